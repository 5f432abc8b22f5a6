// Jumps and loop changes made at random moments while a stepped card takes blocks at the real
// block rate on its own thread: whenever a change lands, the mixer takes the old audio or the new,
// never a block of silence and never a block it has already played. The song is a ramp, so every
// frame heard tells the source frame it came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "DeckSeam.h"
#include "Player.h"
#include "TKCore.h"
#include "TimestretchedChannel.h"
#include "deck_support.h"
#include "fmod_testhooks.hpp"
#include "ramp_deck.h"

namespace {

namespace hooks = pw::testhooks;
using ramp_deck::kRate;
using Clock = std::chrono::steady_clock;

struct Blocks {
    unsigned ms;      // the block length asked for, in ms
    unsigned frames;  // the block it gives
    int slider;       // the tempo slider: 5000 tempo 1, 4000 tempo 1.2
    int cardRate;     // the rate the card mixes at
};

class DeckSplice : public ramp_deck::RampDeck, public testing::WithParamInterface<Blocks> {
protected:
    std::string table() override {
        if (GetParam().cardRate == kRate) return RampDeck::table();
        // A stereo card mixes at the layer's own rate; a four-channel one at the card's.
        const std::string rate = std::to_string(GetParam().cardRate);
        return "output name=\"Card1\" channels=4 caps=4 panel=2 minrate=" + rate + " maxrate=" + rate +
               " sink=memory pacing=stepped\n";
    }
    int slotRole() const override { return GetParam().cardRate == kRate ? 0 : 1; }  // 1: its first pair

    void SetUp() override {
        t_core.SetBufferSizesMS(8192, GetParam().ms);
        RampDeck::SetUp();
    }
    void TearDown() override {
        RampDeck::TearDown();
        t_core.SetBufferSizesMS(8192, 20);  // the default block of 1024 frames
    }
};

TEST_P(DeckSplice, NoChangeLetsTheMixerTakeSilenceOrABlockTwice) {
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer the stretcher renders slower than the card plays: a change's new
    // audio, rendered while the mixer takes blocks on the clock, cannot be ready in time.
    if (GetParam().slider != 5000) GTEST_SKIP() << "a stretched deck does not keep real time under ThreadSanitizer";
#endif
    const unsigned block = GetParam().frames;
    std::vector<char> path(song_.begin(), song_.end());
    path.push_back('\0');
    ASSERT_EQ(t_core.Load(0, path.data(), slot_, slot_, false), 1);
    ASSERT_EQ(deck_test::renderChannel(*t_core.getPlayerObject(0))->getBlockFrames(), block);
    ASSERT_EQ(t_core.SetVolume(0, 10000), 1);
    ASSERT_EQ(t_core.SetTimeStretcher(0, GetParam().slider), 1);
    ASSERT_EQ(t_core.SetPosition(0, 2000), 1);
    hooks::clearReceived("Card1");
    ASSERT_EQ(t_core.Play(0, true), 1);
    // Source frames a card frame plays (the ring is at the song's rate; the mixer resamples it).
    const double pace = 1.0 / t_core.getPlayerObject(0)->GetConfig()->m_fTempoFactor * kRate / GetParam().cardRate;

    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(block) / GetParam().cardRate));
    std::atomic<bool> stepping{true};
    std::atomic<Clock::rep> next{Clock::now().time_since_epoch().count()};  // the mixer's next take
    std::thread mixer([&] {
        for (auto due = Clock::now(); stepping.load();) {
            next.store((due += period).time_since_epoch().count());
            std::this_thread::sleep_until(due);
            if (!hooks::step("Card1", 1)) return;
        }
    });
    std::this_thread::sleep_for(20 * period);
    std::mt19937 random(block);
    int start = 1500, end = 2500;  // ms: the loop sent last
    for (int change = 0; change < 200; ++change) {
        // A block or more on, then within the last half millisecond before a take: a change that
        // leaves the ring without the audio the take needs is heard then.
        std::this_thread::sleep_for(period * (1 + random() % 2));
        const Clock::time_point take{Clock::duration(next.load())};
        std::this_thread::sleep_until(take - std::chrono::microseconds(random() % 500));
        const int p = t_core.GetPosition(0);
        const int by = 100 + static_cast<int>(random() % 200);
        switch (random() % 4) {
            case 0:  // a jump within what the prefetch holds, kept within the song
                EXPECT_EQ(t_core.SetPosition(0, p > 4000 || (p > 1000 && random() % 2) ? p - by : p + by), 1);
                break;
            case 1:  // a loop round play, its end ahead of it
                start = p - by, end = p + by;
                EXPECT_EQ(t_core.SetLoopPoints(0, start, end), 1);
                EXPECT_EQ(t_core.SetLoop(0, true, false), 1);
                break;
            case 2:
                EXPECT_EQ(t_core.SetLoop(0, false, false), 1);
                break;
            default:  // the same loop sent again
                EXPECT_EQ(t_core.SetLoopPoints(0, start, end), 1);
        }
    }
    std::this_thread::sleep_for(4 * period);
    stepping.store(false);
    mixer.join();

    // From the first block that sounds: a block with a frame below the ramp's floor is silence
    // (the ramp starts at 0.05, and every cross-fade lies between two of its frames), unless
    // play goes on after it from the frame after the last one before it: that is the worker
    // late on a busy machine, not a change. A step back that lands, past a seam's cross-fade,
    // less than two blocks behind the frame before is audio played again (jumps
    // and laps go back 100 ms and more from the frame reported a block or more after the last).
    // Away from tempo 1 the stretcher splices its sequences, each played at the source's rate,
    // a few hundred source frames apart and cross-faded, which never steps back that fast: after
    // a late block, play goes on within such a splice.
    const std::vector<double> src = heardFrames();
    const double floor = ramp_deck::frameOf(0.04f);
    const bool exact = GetParam().slider == 5000 && GetParam().cardRate == kRate;
    size_t first = 0;
    while (first < src.size() && src[first] < floor) ++first;
    first += block - first % block;
    int silent = 0, late = 0, twice = 0;
    for (size_t b = first; b + block <= src.size(); b += block) {
        if (std::all_of(src.begin() + long(b), src.begin() + long(b + block), [&](double f) { return f >= floor; }))
            continue;
        size_t before = b, after = b;
        while (before > first && src[before] < floor) --before;
        while (after < src.size() && src[after] < floor) ++after;
        const double splice = exact ? 0.5 : 1000.0;
        const bool goesOn = after < src.size() && std::abs(src[after] - src[before] - pace) < splice;
        ++(goesOn ? late : silent);
    }
    // Past a seam's cross-fade: on a card that resamples the deck, its filter rings for a few
    // tens of frames after it, a few tens of source frames either way; and away from tempo 1 a jump that reaches
    // the stretcher inside its input (a wrap) slides over its sequences' cross-fade, a few
    // hundred frames. A step back is judged from the frame before it to where play goes on
    // forward again, and from the stretcher's scatter about the line on (a loop change restarts
    // it on the line, where the frame heard last lay up to a few hundred frames either side).
    const size_t settle = deck_seam::kDefaultFadeFrames + (exact ? 2 : 48);
    const double least = exact ? 0.5 : 512.0;
    for (size_t f = first + 1; f + settle < src.size(); ++f) {
        if (src[f] > src[f - 1] - 1.5) continue;
        size_t g = f;
        const auto fallsWithin = [&](size_t from) {
            for (size_t k = from + 1; k <= from + settle; ++k)
                if (src[k] < src[k - 1] - 1.5) return true;
            return false;
        };
        while (!exact && g + settle + 1 < src.size() && fallsWithin(g)) ++g;
        const double back = src[f - 1] + pace * static_cast<double>(g + settle + 1 - f) - src[g + settle];
        if (back > least && back < 2.0 * block * pace && twice++ == 0)
            ADD_FAILURE() << "played again at output frame " << f << ": " << back << " source frames back, from "
                          << src[f - 1];
        f = g + settle;
    }
    EXPECT_GT(src.size() - first, 200u * block / 2) << "the card played on";
    EXPECT_EQ(silent, 0) << "silent blocks (and " << late << " of the worker's)";
    EXPECT_EQ(twice, 0) << "audio played twice";
}

INSTANTIATE_TEST_SUITE_P(Blocks, DeckSplice,
                         testing::Values(Blocks{5, 256, 5000, kRate}, Blocks{20, 1024, 5000, kRate},
                                         Blocks{20, 1024, 4000, 48000}),
                         [](const testing::TestParamInfo<Blocks>& info) {
                             const Blocks& b = info.param;
                             return "block" + std::to_string(b.frames) +
                                    (b.slider == 5000 ? "" : "_tempo1_2_" + std::to_string(b.cardRate) + "Hz");
                         });

}  // namespace
