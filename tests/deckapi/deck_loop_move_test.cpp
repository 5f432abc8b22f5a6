// A running loop whose start or end moves, through the engine's entry points on a stepped card.
// The song is a ramp, so every output frame tells the source frame it came from, through the
// stretcher too: the laps after the change must wrap from the new end to the new start and last
// the new length from the first one, and the same loop sent again must leave the audio alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "DeckSeam.h"
#include "LoopSound.h"
#include "Player.h"
#include "TKCore.h"
#include "TimestretchedChannel.h"
#include "deck_support.h"
#include "fmod_testhooks.hpp"
#include "ramp_deck.h"

namespace {

namespace hooks = pw::testhooks;

using ramp_deck::frameOf;
using ramp_deck::kRate;
using ramp_deck::kSongFrames;
constexpr double kBlockMs = 1024 * 1000.0 / kRate;
constexpr int kLoopStart = 2000, kLoopEnd = 3000;  // ms
constexpr unsigned kSettleBlocks = 8;              // before the change: ring and stretcher steady

double msFrames(int ms) { return std::trunc(ms * kRate / 1000.0 + 0.5); }

class DeckLoopMove : public ramp_deck::RampDeck {
protected:
    // A few milliseconds a block: the deck's ring is rendered as soon as the card takes a
    // block, and a card stepped much faster than that would outrun the prefetch worker (about
    // five blocks a millisecond), which then never fills the window behind play as it does in
    // real time. The first blocks after play give it the time to fill around the new place.
    void run(unsigned blocks, std::chrono::milliseconds pace = std::chrono::milliseconds(3)) {
        ASSERT_TRUE(deck_test::stepCard(deck_test::renderChannel(*t_core.getPlayerObject(0)), "Card1", blocks, pace));
    }

    uint64_t ringResets() {
        com_tarvenkolm_outputbuffering::ITKOutputBuffer::Taken taken{};
        auto* ring = deck_test::renderChannel(*t_core.getPlayerObject(0))->getOutputBuffer();
        // A count the mixer is writing (its thread pre-empted between the stores) is read again,
        // as the engine's own readers do.
        bool read = false;
        for (int tries = 0; tries < 100000 && !(read = ring->getTaken(&taken)); ++tries) std::this_thread::yield();
        EXPECT_TRUE(read);
        return taken.epoch;
    }
};

// Where play wraps: the frame after the highest one before a fall of more than a quarter of a lap
// within a seam and 64 frames (the wrap's cross-fade slides down over the seam; in steady play the
// stretcher's splices step back a few hundred frames at most).
std::vector<size_t> wrapsIn(const std::vector<double>& src, double lapFrames) {
    std::vector<size_t> wraps;
    const size_t window = deck_seam::kDefaultFadeFrames + 64;
    for (size_t f = 1; f < src.size(); ++f) {
        const auto from = src.begin() + static_cast<long>(f > window ? f - window : 0);
        const auto top = std::max_element(from, src.begin() + static_cast<long>(f));
        if (src[f] < *top - lapFrames / 4) {
            wraps.push_back(static_cast<size_t>(top - src.begin()) + 1);
            f += static_cast<size_t>(lapFrames / 2);
        }
    }
    return wraps;
}

// At 1:1 each frame is one on from the one before. The frames that are not, between the wraps
// (each with its cross-faded frames, a seam's at most) and measured against the last frame before the next
// wrap: a splice that skips or repeats frames puts everything before it out of line.
size_t outOfLine(const std::vector<double>& src, const std::vector<size_t>& wraps) {
    size_t count = 0, from = 0;
    for (size_t k = 0; k <= wraps.size(); ++k) {
        const size_t to = k < wraps.size() ? wraps[k] : src.size();
        for (size_t f = from; f < to; ++f)
            if (std::abs(src[f] - src[to - 1] + static_cast<double>(to - 1 - f)) > 0.05) ++count;
        from = to + deck_seam::kDefaultFadeFrames;
    }
    return count;
}

TEST_F(DeckLoopMove, TheFirstLapAfterAMoveRunsFromTheNewStartToTheNewEnd) {
    struct Case {
        const char* label;
        int reportAt;  // the change is made once the report reaches it (ms, within a block)
        // The new loop from the reported position p (ms).
        int (*start)(int p);
        int (*end)(int p);
        bool resend;
        bool jumpPast = false;  // instead, a jump past the loop's end, which a loop refuses
    };
    const Case cases[] = {
        {"loop-out pulled back to the report", 2600, [](int) { return kLoopStart; }, [](int p) { return p; }, false},
        {"loop-out just ahead of the report", 2600, [](int) { return kLoopStart; }, [](int p) { return p + 15; },
         false},
        {"halved", 2440, [](int) { return kLoopStart; }, [](int) { return (kLoopStart + kLoopEnd) / 2; }, false},
        {"doubled near the end", 2940, [](int) { return kLoopStart; }, [](int) { return 2 * kLoopEnd - kLoopStart; },
         false},
        {"loop-in moved to the report", 2600, [](int p) { return p; }, [](int) { return kLoopEnd; }, false},
        {"loop-in moved ahead of the report", 2880, [](int p) { return p + 10; }, [](int) { return kLoopEnd; },
         false},
        {"the same loop sent again", 2940, [](int) { return kLoopStart; }, [](int) { return kLoopEnd; }, true},
        {"a jump past the loop's end", 2940, [](int) { return kLoopStart; }, [](int) { return kLoopEnd; }, true, true},
    };
    struct Tempo {
        int slider;
        double factor;
        double tolerance;  // source frames: a few at 1:1, the stretcher's splices above
        double spliceLag;  // source frames the stretcher's sound may lag a re-render's start
    };
    for (const Tempo& tempo : {Tempo{5000, 1.0, 12.0, 0.0}, Tempo{4000, 1.2, 600.0, 4000.0}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.label << " at tempo " << tempo.factor);
            std::vector<char> path(song_.begin(), song_.end());
            path.push_back('\0');
            ASSERT_EQ(t_core.Load(0, path.data(), slot_, slot_, false), 1);
            ASSERT_EQ(t_core.SetVolume(0, 10000), 1);
            ASSERT_EQ(t_core.SetTimeStretcher(0, tempo.slider), 1);
            ASSERT_EQ(t_core.SetLoopPoints(0, kLoopStart, kLoopEnd), 1);
            ASSERT_EQ(t_core.SetLoop(0, true, false), 1);
            const double lead = kSettleBlocks * kBlockMs * tempo.factor;
            ASSERT_EQ(t_core.SetPosition(0, c.reportAt - static_cast<int>(lead)), 1);
            hooks::clearReceived("Card1");
            ASSERT_EQ(t_core.Play(0, true), 1);
            run(kSettleBlocks, std::chrono::milliseconds(10));
            int p = t_core.GetPosition(0);
            for (unsigned k = 0; k < 40 && p < c.reportAt; ++k) {
                run(1);
                p = t_core.GetPosition(0);
            }
            const int start = c.start(p), end = c.end(p);
            ASSERT_LT(p, kLoopEnd);
            ASSERT_LE(p, end);
            const std::vector<double> played = heardFrames();
            ASSERT_FALSE(played.empty());
            ASSERT_NEAR(played.back() * 1000.0 / kRate, p, 100.0) << "the report is not what the card plays";
            const uint64_t resets = ringResets();
            hooks::clearReceived("Card1");
            if (c.jumpPast) {
                ASSERT_EQ(t_core.SetPosition(0, kLoopEnd + 300), 1);
            } else {
                ASSERT_EQ(t_core.SetLoopPoints(0, start, end), 1);
                ASSERT_EQ(t_core.SetLoop(0, true, false), 1);
            }
            const double lapMs = end - start;
            // Long enough for two whole laps after the change, or for one that ran to the old end.
            run(static_cast<unsigned>((std::max(end, kLoopEnd) - p + 2 * lapMs + 300) / tempo.factor / kBlockMs));

            std::vector<double> src = heardFrames();
            const double s = msFrames(start), e = msFrames(end);
            // Where the re-render starts outside what the prefetch holds, the splice may play
            // silence while the source fetches it (the old audio fades out into it); nowhere else.
            const auto silent = [](double f) { return f < 0.0; };
            const size_t gap = static_cast<size_t>(std::count_if(src.begin(), src.end(), silent));
            const auto splice = src.begin() + std::min<long>(4096, static_cast<long>(src.size()));
            ASSERT_EQ(std::count_if(splice, src.end(), silent), 0);
            src.erase(std::remove_if(src.begin(), src.end(), silent), src.end());
            SCOPED_TRACE(testing::Message() << gap << " silent frames at the splice");
            const std::vector<size_t> wraps = wrapsIn(src, e - s);
            ASSERT_GE(wraps.size(), 2u) << "the first lap after the change ran past the laps it had";
            // The frames either side of every wrap: the last one before it is the new end's, and
            // over the seam the frames past the end fade out under the new start's, the lowest
            // frame heard the seam's last, a seam less one on from the new start. A wrap where the
            // change is spliced in (the first blocks) may be off by as much as the mixer took
            // past the report (a block: play then goes on as far into the loop), and at a tempo
            // by the stretcher's lag, which the re-render starts ahead by to stay on the beat.
            const size_t span = std::min<size_t>(2048, static_cast<size_t>((e - s) / 3));
            for (size_t w : wraps) {
                const auto at = src.begin() + static_cast<long>(w);
                const double last = *std::max_element(at - static_cast<long>(std::min(w, span)), at);
                const double first = *std::min_element(at, at + static_cast<long>(std::min(src.size() - w, span)));
                const double off = tempo.tolerance + (w < 2 * 1024 ? 1024 * tempo.factor + tempo.spliceLag : 0.0);
                EXPECT_NEAR(last, e - 1, off) << "wrap at output frame " << w;
                // Away from tempo 1 the stretcher's sequences cross the seam's slide wherever their
                // best match lies: the lowest frame after it lies within its lag of the seam's end.
                const double lowest = tempo.factor == 1.0 ? off : off + tempo.spliceLag;
                EXPECT_NEAR(first, s + deck_seam::kDefaultFadeFrames - 1, lowest) << "wrap at output frame " << w;
            }
            // The first whole lap after the change (a wrap at the splice begins it).
            const size_t lap = wraps[0] < 2 * 1024 ? 1 : 0;
            ASSERT_GT(wraps.size(), lap + 1);
            EXPECT_NEAR(static_cast<double>(wraps[lap + 1] - wraps[lap]), (e - s) / tempo.factor, tempo.tolerance);
            // A re-sent loop and a refused jump leave the ring alone; a move splices its re-render
            // in without a frame skipped or repeated (one cross-fade out of line at most).
            if (c.resend) {
                EXPECT_EQ(ringResets(), resets);
            }
            if (tempo.factor == 1.0) {
                EXPECT_LE(outOfLine(src, wraps), c.resend ? 0u : deck_seam::kDefaultFadeFrames);
            }
            ASSERT_EQ(t_core.Unload(0), 1);
        }
    }
}

}  // namespace
