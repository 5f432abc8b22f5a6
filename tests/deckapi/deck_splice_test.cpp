// Jumps and loop changes made at random moments while a stepped card takes blocks at the real
// block rate on its own thread: whenever a change lands, the mixer takes the old audio or the new,
// never a block of silence and never a block it has already played. The song is a ramp, so every
// frame heard tells the source frame it came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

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
    unsigned ms;     // the block length asked for, in ms
    unsigned frames; // the block it gives at 44.1 kHz
};

class DeckSplice : public ramp_deck::RampDeck, public testing::WithParamInterface<Blocks> {
protected:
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
    const unsigned block = GetParam().frames;
    std::vector<char> path(song_.begin(), song_.end());
    path.push_back('\0');
    ASSERT_EQ(t_core.Load(0, path.data(), slot_, slot_, false), 1);
    ASSERT_EQ(deck_test::renderChannel(*t_core.getPlayerObject(0))->getBlockFrames(), block);
    ASSERT_EQ(t_core.SetVolume(0, 10000), 1);
    ASSERT_EQ(t_core.SetTimeStretcher(0, 5000), 1);
    ASSERT_EQ(t_core.SetPosition(0, 2000), 1);
    hooks::clearReceived("Card1");
    ASSERT_EQ(t_core.Play(0, true), 1);

    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(block) / kRate));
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
    // late on a busy machine, not a change. A step back that lands, past any ten-frame
    // cross-fade, less than two blocks behind the frame before is audio played again (jumps
    // and laps go back 100 ms and more from the frame reported a block or more after the last).
    const std::vector<double> src = heardFrames();
    const double floor = ramp_deck::frameOf(0.04f);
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
        const bool goesOn = after < src.size() && std::abs(src[after] - src[before] - 1.0) < 0.5;
        ++(goesOn ? late : silent);
    }
    for (size_t f = first + 1; f + 12 < src.size(); ++f) {
        if (src[f] > src[f - 1] - 1.5) continue;
        const double back = src[f - 1] + 1.0 - (src[f + 12] - 12.0);
        twice += back > 0.5 && back < 2.0 * block;
        f += 12;
    }
    EXPECT_GT(src.size() - first, 200u * block / 2) << "the card played on";
    EXPECT_EQ(silent, 0) << "silent blocks (and " << late << " of the worker's)";
    EXPECT_EQ(twice, 0) << "audio played twice";
}

INSTANTIATE_TEST_SUITE_P(Blocks, DeckSplice, testing::Values(Blocks{5, 256}, Blocks{20, 1024}),
                         [](const testing::TestParamInfo<Blocks>& info) {
                             return "block" + std::to_string(info.param.frames);
                         });

}  // namespace
