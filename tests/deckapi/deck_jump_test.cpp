// A deck's jumps, loop exits and unload, through the engine's entry points on a stepped card: a
// ramp (every output frame tells the source frame it came from), a click track and a tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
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


class DeckJump : public ramp_deck::RampDeck {
protected:
    void load() {
        std::vector<char> path(song_.begin(), song_.end());
        path.push_back('\0');
        ASSERT_EQ(t_core.Load(0, path.data(), slot_, slot_, false), 1);
        ASSERT_EQ(t_core.SetVolume(0, 10000), 1);
        ASSERT_EQ(t_core.SetTimeStretcher(0, 5000), 1);
    }

    void tone() {
        song_ = file("tone.wav");
        ASSERT_TRUE(deck_test::writeWav(song_, kRate, 2, 24, 30L * kRate, [](long f, int) {
            return static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(f) / kRate));
        }));
    }

    // The table of Card1 at `rate`: a stereo card mixes at the layer's own rate; a four-channel
    // one at the card's.
    std::string tableAt(int rate) {
        if (rate == kRate) return RampDeck::table();
        const std::string hz = std::to_string(rate);
        return "output name=\"Card1\" channels=4 caps=4 panel=2 minrate=" + hz + " maxrate=" + hz +
               " sink=memory pacing=stepped\n";
    }

    void run(unsigned blocks) {
        ASSERT_TRUE(deck_test::stepCard(deck_test::renderChannel(*t_core.getPlayerObject(0)), "Card1", blocks));
    }

    // Runs until the report reaches ms (at most 200 blocks).
    void runTo(int ms) {
        for (unsigned k = 0; k < 200 && t_core.GetPosition(0) < ms; ++k) run(1);
    }

    // Loads the song (unless `loading` is false: it is loaded) at the tempo slider, plays it from
    // `ms` (after `settle`, when given) for 12 blocks, and clears what the card received.
    void playFrom(int slider, int ms, bool loading = true, const std::function<void()>& settle = {}) {
        if (loading) load();
        ASSERT_EQ(t_core.SetTimeStretcher(0, slider), 1);
        ASSERT_EQ(t_core.SetPosition(0, ms), 1);
        ASSERT_EQ(t_core.Play(0, true), 1);
        if (settle) settle();
        run(12);
        hooks::clearReceived("Card1");
    }

    // A jump to `ms` made just before the mixer takes its next block, then `after` more blocks.
    void jumpAtTake(int ms, unsigned after) {
        ASSERT_EQ(t_core.SetPosition(0, ms), 1);
        ASSERT_TRUE(hooks::step("Card1", 1));
        run(after);
    }
};

TEST_F(DeckJump, LeavingALoopPlaysOnWithoutAFrameSkippedOrRepeated) {
    // The loop [start, end) ms is left once the report reaches leaveAt: mid-lap, near the end
    // with the audio ahead rendered past it and wrapped, and just after the mixer took the wrap.
    // With takes inside, the mixer takes a block while each attempt of the change renders its new
    // audio (a slow render, a pre-empted caller), so the change is begun again several times.
    struct Case {
        int start, end, leaveAt;
        bool takesInside;
    };
    const Case cases[] = {{2000, 3000, 2500, false}, {2000, 3000, 2960, false}, {2000, 3000, 2985, false},
                          {2000, 2990, 2975, false}, {1500, 1737, 1725, false}, {1500, 1737, 1510, false},
                          {2000, 2333, 2320, false}, {2000, 3000, 2960, true},  {2000, 3000, 2985, true},
                          {1500, 1737, 1700, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.start << "-" << c.end << " left at " << c.leaveAt
                                        << (c.takesInside ? ", takes inside the change" : ""));
        load();
        ASSERT_EQ(t_core.SetLoopPoints(0, c.start, c.end), 1);
        ASSERT_EQ(t_core.SetLoop(0, true, false), 1);
        ASSERT_EQ(t_core.SetPosition(0, c.start + 100 < c.end ? c.end - 100 : c.start), 1);
        hooks::clearReceived("Card1");
        ASSERT_EQ(t_core.Play(0, true), 1);
        run(8);
        // Two laps at least, then to the place where the loop is left.
        const int lap = c.end - c.start;
        run(static_cast<unsigned>(2 * lap * kRate / 1000 / 1024));
        auto* channel = deck_test::renderChannel(*t_core.getPlayerObject(0));
        auto* ring = channel->getOutputBuffer();
        if (c.takesInside) {
            // To the block the mixer takes at leaveAt, read from what it took (not the clock), the
            // mixer's next block taken and the ring full after it: the change finds both at rest.
            unsigned heardFrame = 0;
            for (unsigned k = 0; k < 200 && heardFrame < c.leaveAt * kRate / 1000u; ++k) {
                ASSERT_TRUE(hooks::stepToRest("Card1", 1));
                for (int spins = 0; !ring->holdsKeptAhead() && spins < 4000; ++spins)
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                ASSERT_EQ(channel->getPosition(&heardFrame, FMOD_TIMEUNIT_PCM, false), 0);
            }
        } else {
            runTo(c.leaveAt);
        }
        for (int spins = 0; !ring->holdsKeptAhead() && spins < 4000; ++spins)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        // A take just before each of the first two stores of the change's new audio, each reading
        // a block of the old audio the ring keeps ahead (the worker renders none meanwhile): the
        // change is begun again after each.
        int attempts = 0;
        if (c.takesInside)
            ring->setSpliceRenderHookForTesting([&] {
                if (++attempts <= 2) {
                    EXPECT_TRUE(hooks::stepToRest("Card1", 1));
                }
            });
        ASSERT_EQ(t_core.SetLoop(0, false, false), 1);
        ring->setSpliceRenderHookForTesting(nullptr);
        if (c.takesInside) {
            EXPECT_GE(attempts, 3) << "the change was not begun a third time";
        }
        run(static_cast<unsigned>(lap * kRate / 1000 / 1024 + 12));
        const std::vector<double> src = heardFrames();
        // Every frame is one on from the one before, but over a seam's cross-fade (a wrap, a fall
        // of half a lap, or the change spliced into the ring), over the first block heard (the
        // play's fade in), and around silence: a wait for the prefetch where what follows the
        // end had to be fetched again.
        const size_t fade = deck_seam::kDefaultFadeFrames;
        std::vector<bool> excused(src.size() + 1024 + fade, false);
        const size_t heard = static_cast<size_t>(
            std::find_if(src.begin(), src.end(), [](double f) { return f != frameOf(0.0f); }) - src.begin());
        std::fill_n(excused.begin() + heard, 1024 + fade, true);
        size_t wraps = 0, outOfLine = 0;
        for (size_t f = 1; f < src.size(); ++f) {
            const bool wrap = src[f] - src[f - 1] < -2.0 && f + fade <= src.size() && src[f + fade - 1] >= 0.0 &&
                              src[f + fade - 1] < src[f - 1] - lap * kRate / 2000.0;
            wraps += wrap;
            if (wrap || src[f] < 0.0) std::fill_n(excused.begin() + f - (wrap ? 0 : std::min(f, fade)), 2 * fade, true);
        }
        // The change's own seam crosses the old audio into the new from the frame after the one
        // heard last: past its cross-fade, play goes on as if nothing had changed.
        for (size_t f = 1; f < src.size(); ++f) {
            if (excused[f] || excused[f - 1] || std::abs(src[f] - src[f - 1] - 1.0) <= 0.05) continue;
            const bool seam = f + fade < src.size() && std::abs(src[f + fade] - src[f - 1] - 1.0 - fade) <= 0.05;
            if (seam) {
                f += fade;
                continue;
            }
            if (outOfLine++ == 0) ADD_FAILURE() << "at output frame " << f << ": " << src[f - 1] << ", " << src[f];
        }
        EXPECT_EQ(outOfLine, 0u);
        EXPECT_GE(wraps, 2u);
        EXPECT_GT(src.back(), c.end * kRate / 1000.0 + 8 * 1024) << "play did not leave the loop";
        ASSERT_EQ(t_core.Unload(0), 1);
        ASSERT_TRUE(hooks::step("Card1", 2));  // the unload's fade
    }
}

// A cue jump onto a beat of a click track at a tempo away from 1, played or paused: the cued click
// is heard with its attack, through one seam's fade in and no other, and every beat from it on
// lands where the tempo puts it from the mixer's first take of the new place, within the
// stretcher's scatter (its choice of splice moves a click by a few ms either way), and not all of
// them one way by the emptied stretcher's lag.
TEST_F(DeckJump, BeatsAfterACueJumpAtATempoKeepTheCuedBeat) {
    song_ = file("clicks.wav");
    ASSERT_TRUE(deck_test::writeClickTrack(song_, kRate, 2, 16, 30.0, 120.0));
    const double period = kRate / 2.0;  // source frames a beat
    struct Case {
        int slider;          // 4000: tempo 1.2, 5400: 0.92, 6000: 0.8
        int from;            // ms where play is when the cue jump to 4000 ms is made
        bool paused = false;  // the jump made while paused, and played from there
    };
    // The click's loudest frame through one seam's fade in from its first frame: its attack.
    double attack = 0.0;
    for (long t = 0; t < kRate / 100; ++t) {
        const double fade = std::min(1.0, (t + 1.0) / deck_seam::fadeFrames(kRate));
        const double click = 0.8 * std::exp(-5.0 * t / (kRate / 100)) * std::sin(2.0 * M_PI * 1000.0 * t / kRate);
        attack = std::max(attack, fade * std::fabs(click));
    }
    for (const Case c : {Case{4000, 4600}, Case{5400, 4600}, Case{6000, 4600}, Case{4000, 3900}, Case{5400, 4300},
                         Case{4000, 4600, true}, Case{6000, 4600, true}}) {
        SCOPED_TRACE(testing::Message() << "slider " << c.slider << ", from " << c.from << " ms"
                                        << (c.paused ? ", paused" : ""));
        load();
        ASSERT_EQ(t_core.SetTimeStretcher(0, c.slider), 1);
        ASSERT_EQ(t_core.SetPosition(0, c.from - 200), 1);
        ASSERT_EQ(t_core.Play(0, true), 1);
        runTo(c.from);
        if (c.paused) {
            ASSERT_EQ(t_core.Play(0, false), 1);
            run(4);
        }
        ASSERT_EQ(t_core.SetPosition(0, 4000), 1);
        hooks::clearReceived("Card1");
        if (c.paused) {
            ASSERT_EQ(t_core.Play(0, true), 1);
        }
        const double stretch = t_core.getPlayerObject(0)->GetConfig()->m_fTempoFactor;  // output per source
        run(static_cast<unsigned>(10 * period * stretch / 1024) + 4);
        const std::vector<float> got = hooks::received("Card1");
        // The new place starts with the block of the cued click (before it: silence while the
        // prefetch fetched the new place, or a block of the old place's quiet between clicks that
        // the mixer took while the call ran). The click is heard from the seam's cross-fade on,
        // which starts from the old place's quiet: a low threshold finds it there.
        constexpr float kHeard = 0.02f;  // the clicks peak at 0.8 and decay to this in 27 ms
        size_t seam = 0;
        while (seam < got.size() / 2 && std::fabs(got[2 * seam]) <= kHeard) ++seam;
        seam -= seam % 1024;
        float loudest = 0.0f;  // of the cued click
        for (size_t f = seam; f < seam + 1024 + kRate / 100 && f < got.size() / 2; ++f)
            loudest = std::max(loudest, std::fabs(got[2 * f]));
        EXPECT_GE(loudest, 0.95 * attack) << "the cued click without its attack";
        std::vector<double> late;  // ms, each click's onset against where the tempo puts it
        size_t quiet = kRate;
        for (size_t f = seam; f < got.size() / 2; ++f) {
            if (std::fabs(got[2 * f]) <= kHeard) {
                ++quiet;
                continue;
            }
            if (quiet > kRate / 10) {
                const double beat = static_cast<double>(seam) + static_cast<double>(late.size()) * period * stretch;
                late.push_back((static_cast<double>(f) - beat) * 1000.0 / kRate);
            }
            quiet = 0;
        }
        ASSERT_GE(late.size(), 9u);
        double mean = 0.0;
        for (size_t n = 1; n < 9; ++n) mean += late[n] / 8.0;
        EXPECT_NEAR(late[0], 0.0, 5.0) << "the cued beat";
        EXPECT_NEAR(mean, 0.0, 2.5) << "beats 2 to 9 on average";
        ASSERT_EQ(t_core.Unload(0), 1);
        ASSERT_TRUE(hooks::step("Card1", 2));
    }
}

// A playing deck unloaded while the mixer runs on another thread: the mixer's stop fade plays the
// last block it took from the deck's ring backwards down to silence, so the tone never steps by
// more than a few times its own step. A block the mixer rendered itself through the deck's
// bypassed ring while the unload stopped it (from a prefetch that is stopping) ends it with a cut.
TEST_F(DeckJump, UnloadingAPlayingDeckFadesOut) {
    tone();
    const float toneStep = static_cast<float>(0.5 * 2.0 * M_PI * 440.0 / kRate);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        load();
        ASSERT_EQ(t_core.SetTimeStretcher(0, round % 2 ? 4000 : 5000), 1);
        ASSERT_EQ(t_core.Play(0, true), 1);
        run(8);
        hooks::clearReceived("Card1");
        // The mixer runs on its own thread meanwhile: before the unload a block every 2 ms once
        // the ring's worker has rendered ahead; from the unload on, when the ring may be gone,
        // a block every block's time, the margin the worker has on a real card.
        auto* ring = deck_test::renderChannel(*t_core.getPlayerObject(0))->getOutputBuffer();
        std::mutex unloading;
        bool unloaded = false;
        std::atomic<bool> stop{false};
        std::thread mixer([&] {
            while (!stop.load()) {
                bool paced = false;
                {
                    std::lock_guard<std::mutex> hold(unloading);
                    paced = unloaded;
                    for (int spins = 0; !unloaded && !ring->holdsKeptAhead() && spins < 400; ++spins)
                        std::this_thread::sleep_for(std::chrono::microseconds(250));
                }
                if (!hooks::step("Card1", 1)) return;
                std::this_thread::sleep_for(paced ? std::chrono::microseconds(1000000L * 1024 / kRate)
                                                  : std::chrono::microseconds(2000));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + round));
        {
            std::lock_guard<std::mutex> hold(unloading);
            unloaded = true;
        }
        EXPECT_EQ(t_core.Unload(0), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.store(true);
        mixer.join();
        const std::vector<float> got = hooks::received("Card1");
        // From where the tone sounds in what the card received (the first blocks may be silent
        // while play starts) to past its end.
        size_t first = 0;
        while (first < got.size() / 2 && std::fabs(got[2 * first]) < 0.25f) ++first;
        float largest = 0.0f;
        size_t at = 0;
        for (size_t f = first + 1; f < got.size() / 2; ++f) {
            const float step = std::fabs(got[2 * f] - got[2 * f - 2]);
            if (step > largest) largest = step, at = f;
        }
        EXPECT_LE(largest, 3.0f * toneStep) << largest / toneStep << " times the tone's step at output frame " << at
                                             << " of " << got.size() / 2;
    }
}

// A far jump (beyond what the prefetch holds, up to 28 s back and ahead, in forward or reverse
// play) with the mixer's take right after the call, or a loop whose start lies that far behind
// play (switched on, or a long loop's wrap): its new place is read before it is played, so it is
// heard from the first block like a jump within the prefetch, without a silent millisecond, and
// the seam steps no more than a few times the tone's own, at tempo 1 and away from it, on a card
// at the song's rate and on one the mixer resamples it for.
class DeckJumpOnCard : public DeckJump, public testing::WithParamInterface<int> {
protected:
    std::string table() override { return tableAt(GetParam()); }
    int slotRole() const override { return GetParam() == kRate ? 0 : 1; }  // 1: its first pair
};

// The card's rate and the block asked for (20 ms: 1024 frames, 5 ms: 256), set before the engine
// starts.
struct SeamCard {
    int rate;
    unsigned ms;
};

class DeckSeamOnCard : public DeckJump, public testing::WithParamInterface<SeamCard> {
protected:
    std::string table() override { return tableAt(GetParam().rate); }
    int slotRole() const override { return GetParam().rate == kRate ? 0 : 1; }
    void SetUp() override {
        t_core.SetBufferSizesMS(8192, GetParam().ms);
        DeckJump::SetUp();
    }
    void TearDown() override {
        DeckJump::TearDown();
        t_core.SetBufferSizesMS(8192, 20);  // the default block of 1024 frames
    }
};

TEST_P(DeckJumpOnCard, AFarJumpIsHeardFromItsFirstBlockWithoutSilence) {
    tone();
    const float toneStep = static_cast<float>(0.5 * 2.0 * M_PI * 440.0 / GetParam());
    // How play gets to `to`: a jump at the take, in reverse play too; a loop [to, end) far behind
    // play switched on (play is past its end: it goes back to `to` at once); a long loop [to, end)
    // set before play, whose start has fallen out of what the prefetch holds when play wraps from
    // `end`.
    enum How { kJump, kReverse, kLoopOn, kLoopSet };
    struct Case {
        int slider;    // 5000: tempo 1, 4000: 1.2, 2500: 1.5, 6000: 0.8
        int from, to;  // ms
        How how;
        int end;  // of the loop, ms
    };
    for (const Case c : {Case{5000, 4800, 500, kJump, 0}, Case{4000, 4800, 500, kJump, 0}, Case{6000, 4800, 500, kJump, 0},
                         Case{5000, 29000, 1000, kJump, 0}, Case{4000, 29000, 1000, kJump, 0},
                         Case{2500, 29000, 1000, kJump, 0}, Case{5000, 1000, 29000, kJump, 0},
                         Case{4000, 1000, 29000, kJump, 0}, Case{2500, 1000, 29000, kJump, 0},
                         Case{5000, 20000, 3000, kLoopOn, 5000}, Case{4000, 20000, 3000, kLoopOn, 5000},
                         Case{2500, 20000, 3000, kLoopOn, 5000}, Case{5000, 11000, 2000, kLoopSet, 12000},
                         Case{4000, 11000, 2000, kLoopSet, 12000}, Case{2500, 11000, 2000, kLoopSet, 12000},
                         Case{5000, 20000, 3000, kReverse, 0}, Case{4000, 20000, 3000, kReverse, 0},
                         Case{5000, 5000, 25000, kReverse, 0}}) {
        SCOPED_TRACE(testing::Message() << "slider " << c.slider << " from " << c.from << " to " << c.to << " ms"
                                        << (c.how == kLoopOn    ? ", loop on"
                                            : c.how == kLoopSet ? ", loop set"
                                            : c.how == kReverse ? ", in reverse"
                                                                : ""));
        const auto loop = [&] {
            ASSERT_EQ(t_core.SetLoopPoints(0, c.to, c.end), 1);
            ASSERT_EQ(t_core.SetLoop(0, true, false), 1);
        };
        if (c.how == kLoopSet) {
            load();
            loop();
        }
        // The prefetch's worker keeps the loop's start ready while play is elsewhere, once play
        // reads on past the jump's own landing, in the time a DJ's loop takes to come round:
        // here, within the first blocks of play, long before the card plays up to the loop's end.
        const auto loopStartReady = [&] {
            LoopSound* source = deck_test::renderChannel(*t_core.getPlayerObject(0))->getLoopSound();
            const unsigned start = static_cast<unsigned>(c.to * (kRate / 1000));
            for (int blocks = 0; blocks < 8 && (blocks == 0 || !source->prefetchHolds(start)); ++blocks) {
                run(1);
                for (int spins = 0; !source->prefetchHolds(start) && spins < 100; ++spins)
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        };
        const auto reverse = [] { ASSERT_EQ(t_core.SetIsReverse(0, true), 1); };
        playFrom(c.slider, c.from, c.how != kLoopSet,
                 c.how == kLoopSet ? loopStartReady : c.how == kReverse ? reverse : std::function<void()>());
        run(4);
        if (c.how == kJump || c.how == kReverse) {
            jumpAtTake(c.to, 12);
        } else {
            // No splice: the loop goes on in the render, and the card takes at its pace.
            if (c.how == kLoopOn) loop();
            run(c.how == kLoopOn ? 13 : 36);
        }
        const std::vector<float> got = hooks::received("Card1");
        const size_t width = static_cast<size_t>(hooks::receivedChannels("Card1"));
        float largest = 0.0f;
        size_t at = 0, silent = 0, longest = 0;
        for (size_t f = 1; f < got.size() / width; ++f) {
            const float step = std::fabs(got[width * f] - got[width * (f - 1)]);
            if (step > largest) largest = step, at = f;
            silent = std::fabs(got[width * f]) < 1e-3f ? silent + 1 : 0;
            longest = std::max(longest, silent);
        }
        // A cross-fade of two places of the tone can cancel for a few frames; a millisecond is a gap.
        EXPECT_LE(longest, static_cast<size_t>(GetParam() / 1000)) << "frames of silence in a row";
        EXPECT_LE(largest, 5.0f * toneStep) << largest / toneStep << " times the tone's step at output frame " << at;
        ASSERT_EQ(t_core.SetIsReverse(0, false), 1);
        ASSERT_EQ(t_core.Unload(0), 1);
        ASSERT_TRUE(hooks::step("Card1", 2));
    }
}

// A running loop at tempo 1, 1.2 and 1.5, set before play or pressed at the report while the
// deck plays (a splice of its ring): over a hundred laps the mean lap lasts the loop's source
// frames (e - s) within half a frame, or a beat loop slides off the other deck's beat. The ramp
// tells the source frame of every output frame; counted on by e - s at each wrap, it keeps to
// the line the tempo and the card's rate draw through the output frames. Each lap's mean offset
// from that line, fitted over the laps, gives how much each lap ran long (the stretcher's
// scatter about the line averages out).
TEST_P(DeckJumpOnCard, LoopLapsLastTheLoopAtEveryTempo) {
    const int s = 2000;  // ms
    const unsigned laps = 100;
    for (const bool pressed : {false, true}) {
        for (const int slider : {5000, 4000, 2500}) {
            load();
            ASSERT_EQ(t_core.SetTimeStretcher(0, slider), 1);
            const double factor = t_core.getPlayerObject(0)->GetConfig()->m_fTempoFactor;  // output per source
            SCOPED_TRACE(testing::Message() << "tempo " << 1.0 / factor << (pressed ? ", pressed" : ", set first"));
            int e = s + 250;
            if (pressed) {
                ASSERT_EQ(t_core.SetPosition(0, s - 100), 1);
                ASSERT_EQ(t_core.Play(0, true), 1);
                runTo(e);
                e = t_core.GetPosition(0);
            } else {
                ASSERT_EQ(t_core.SetPosition(0, s), 1);
            }
            ASSERT_EQ(t_core.SetLoopPoints(0, s, e), 1);
            ASSERT_EQ(t_core.SetLoop(0, true, false), 1);
            if (!pressed) {
                ASSERT_EQ(t_core.Play(0, true), 1);
            }
            run(8);
            hooks::clearReceived("Card1");
            const double lap = std::trunc(e * kRate / 1000.0 + 0.5) - std::trunc(s * kRate / 1000.0 + 0.5);
            const double pace = static_cast<double>(kRate) / GetParam() / factor;  // source frames an output frame
            const double outLap = lap / pace;
            const unsigned block = deck_test::renderChannel(*t_core.getPlayerObject(0))->getBlockFrames();
            run(static_cast<unsigned>((laps + 1) * outLap / block) + 1);
            const std::vector<float> got = hooks::received("Card1");
            const size_t width = static_cast<size_t>(hooks::receivedChannels("Card1"));
            // Each frame counted on to the lap that puts it nearest the line (its offset followed
            // slowly); a frame a quarter lap off it (mid cross-fade, silence) is left out. The
            // line is placed from the first frame that goes on from the one before it: a wrap's
            // cross-fade blends the loop's end into its start, so a take that begins inside it
            // reads as a frame half a lap off, and a line placed there would leave out every lap.
            std::vector<double> offset(laps + 1, 0.0);
            std::vector<size_t> counted(laps + 1, 0);
            double line = 0.0, before = -1.0;
            bool placed = false;
            for (size_t f = 0; f < got.size() / width; ++f) {
                const double src = frameOf(got[width * f]), last = before;
                before = src;
                if (src < 0.0) continue;
                if (!placed && (last < 0.0 || src <= last || src - last > 3.0 * pace)) continue;
                const double at = pace * static_cast<double>(f);
                const double on = placed ? src + lap * std::round((at + line - src) / lap) : src;
                if (placed && std::fabs(on - at - line) > lap / 4) continue;
                line = placed ? line + (on - at - line) / 1024.0 : on - at;
                placed = true;
                const size_t k = static_cast<size_t>(static_cast<double>(f) / outLap);
                if (k > laps) break;
                offset[k] += on - at;
                ++counted[k];
            }
            // The least-squares slope of the laps' mean offsets over laps 1 to laps - 1: a lap
            // that ran long leaves every later one that much further behind the line.
            double n = 0.0, sk = 0.0, so = 0.0, skk = 0.0, sko = 0.0;
            for (size_t k = 1; k < laps; ++k) {
                ASSERT_GT(counted[k], static_cast<size_t>(outLap / 2)) << "lap " << k;
                const double o = offset[k] / static_cast<double>(counted[k]), x = static_cast<double>(k);
                n += 1.0, sk += x, so += o, skk += x * x, sko += x * o;
            }
            const double runLong = -(n * sko - sk * so) / (n * skk - sk * sk);
            EXPECT_NEAR(runLong, 0.0, 0.5) << "source frames a lap ran long, on average (e - s = " << lap << ")";
            ASSERT_EQ(t_core.Unload(0), 1);
            ASSERT_TRUE(hooks::step("Card1", 2));
        }
    }
}

// A cue jump is heard from the asked frame on: after the change, no frame of the stretch just
// before it plays (a run-up from there would be the audio before a cue point), near the place or
// beyond what the prefetch holds, forward and back, at tempo 1 and away from it, with the mixer
// stepped after the call and with it taking blocks on its own clock while the call runs. The
// seams' cross-fades blend the old place or silence into the new one: such a frame lies far from
// the one before it, and only frames that go on from the one before count. Away from tempo 1 the
// stretcher's first sequence may start a few frames off. The song is the ramp.
TEST_P(DeckJumpOnCard, ACueJumpPlaysNothingFromBeforeTheCue) {
    struct Case {
        int slider;    // 5000: tempo 1, 4000: 1.2, 2500: 1.5
        int from, to;  // ms; kEdge: the last few ms the prefetch holds
    };
    constexpr int kEdge = -1;
    const double block = 1024.0 * GetParam() / kRate;  // the card's block, in output frames
    // Stepped, with a clocked mixer, and stepped with the prefetch landing on the new place just
    // as a read that met its fetching silence returns (the read waits for it), before the render
    // asks anything more.
    struct HookReset {
        ~HookReset() {
            LoopSound::s_fetchingReadHook = nullptr;
            LoopSound::s_bStageFarSeeks = true;
        }
    } hookReset;
    void (*const landInRead)(LoopSound&) = [](LoopSound& sound) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (sound.isFetching() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    };
    for (const int mode : {0, 1, 2}) {
        const bool clocked = mode == 1;
        LoopSound::s_fetchingReadHook = mode == 2 ? landInRead : nullptr;
        LoopSound::s_bStageFarSeeks = mode != 2;  // the far jumps then fetch after the change
        for (const Case c : {Case{5000, 2000, 3000}, Case{5000, 3000, 2400}, Case{5000, 1000, 4500},
                             Case{5000, 4800, 1000}, Case{4000, 2000, 3000}, Case{4000, 3000, 2400},
                             Case{4000, 1000, 4500}, Case{4000, 4800, 1000}, Case{2500, 2000, 3000},
                             Case{2500, 1000, 4500}, Case{2500, 4600, 1000}, Case{5000, 1000, kEdge},
                             Case{4000, 1000, kEdge}}) {
            for (int round = 0; round < (clocked ? 2 : 1); ++round) {
                SCOPED_TRACE(testing::Message() << "slider " << c.slider << " from " << c.from << " to "
                                                << (c.to == kEdge ? "the prefetch's edge" : std::to_string(c.to) + " ms")
                                                << (clocked ? ", clocked" : "")
                                                << (mode == 2 ? ", landing in the read" : "") << ", round " << round);
                playFrom(c.slider, c.from);
                LoopSound* source = deck_test::renderChannel(*t_core.getPlayerObject(0))->getLoopSound();
                int to = c.to;
                bool served = false;  // stepped: the prefetch held the new place at the call, or staged it in time
                if (to == kEdge) {
                    // The prefetch's last frame, a block's worth of audio after the place asked.
                    unsigned int top = static_cast<unsigned int>(c.from * kRate / 1000);
                    while (source->prefetchHolds(top + 64)) top += 64;
                    to = static_cast<int>((top - 1024) * 1000.0 / kRate);
                }
                if (clocked) {
                    const auto period = std::chrono::microseconds(static_cast<long>(1e6 * 1024 / kRate));
                    std::atomic<bool> stepping{true};
                    std::thread mixer([&] {
                        for (auto due = std::chrono::steady_clock::now(); stepping.load();) {
                            std::this_thread::sleep_until(due += period);
                            if (!hooks::step("Card1", 1)) return;
                        }
                    });
                    std::this_thread::sleep_for(2 * period + std::chrono::microseconds(round * 7000));
                    EXPECT_EQ(t_core.SetPosition(0, to), 1);
                    std::this_thread::sleep_for(16 * period);
                    stepping.store(false);
                    mixer.join();
                } else {
                    run(2);
                    ASSERT_EQ(t_core.SetPosition(0, to), 1);
                    served = !source->isFetching();
                    ASSERT_TRUE(hooks::step("Card1", 1));
                    run(14);
                }
                const std::vector<float> got = hooks::received("Card1");
                const size_t width = static_cast<size_t>(hooks::receivedChannels("Card1"));
                const double asked = to * kRate / 1000.0;
                const double tolerance = c.slider == 5000 ? 2.0 : 8.0;  // source frames
                size_t before = 0, first = 0;
                double lowest = asked, last = 0.0;
                for (size_t f = 0; f < got.size() / width; ++f) {
                    const double src = frameOf(got[width * f]);
                    // A fade's frame (or the card's resampler ringing round one) is no run-up.
                    const bool line = f > 0 && std::fabs(src - last) < 8.0;
                    if (line && src >= asked - 0.04 * kRate && src < asked - tolerance) {
                        if (before++ == 0) first = f;
                        lowest = std::min(lowest, src);
                    }
                    last = src;
                }
                EXPECT_LE(before, 2u) << before << " frames from up to " << (asked - lowest) * 1000.0 / kRate
                                      << " ms before the cue, from output frame " << first << " (block "
                                      << static_cast<int>(first / block) << ")";
                EXPECT_GT(last, asked + 4 * 1024) << "the new place played on";
#if defined(__SANITIZE_THREAD__)
                // Under ThreadSanitizer a stretched deck's change can outrun the prefetch's fill.
                served = served && c.slider == 5000;
#endif
                if (mode == 0 && served) {
                    // Within the prefetch, or staged: heard from the block the card plays after
                    // the take (its fourth since the clear).
                    size_t f = static_cast<size_t>(3 * block);
                    while (f < static_cast<size_t>(4 * block) && std::fabs(frameOf(got[width * f]) - asked) > 2048.0) ++f;
                    EXPECT_LT(f, static_cast<size_t>(4 * block)) << "the new place was not heard from the next take";
                }
                ASSERT_EQ(t_core.Unload(0), 1);
                ASSERT_TRUE(hooks::step("Card1", 2));
            }
        }
    }
}

// A cue jump within the prefetch, and a loop's wrap, on a bass note (55 Hz at -6 dBFS on the left,
// a ramp on the right that tells the source frame): the seam is one 5 ms linear cross-fade of the
// audio that would have followed (past the loop's end at a wrap) and the audio from the asked
// frame (the loop's start). Judged as a DJ hears it, by the energy above 1 kHz in the 20 ms around
// the seam, against the same two places cross-faded offline over 5 ms (within 3 dB), which a
// 10-frame cross-fade of them exceeds many times over. The two places are the bass as heard
// either side of the seam (a sine of its pitch fitted there), at the card's rate, and
// through the stretcher at a tempo.
TEST_P(DeckSeamOnCard, ACueJumpOnBassCrossesOverFiveMilliseconds) {
    song_ = file("bass.wav");
    const double rate = GetParam().rate;
    ASSERT_TRUE(deck_test::writeWav(song_, kRate, 2, 24, kSongFrames, [&](long f, int c) {
        return c == 0 ? static_cast<float>(0.5 * std::sin(2.0 * M_PI * 55.0 * static_cast<double>(f) / kRate))
                      : ramp_deck::ramp(f);
    }));
    // A 1 kHz second-order high-pass (bilinear Butterworth): the energy of what it lets through.
    const auto highEnergy = [rate](const std::vector<double>& x) {
        const double k = std::tan(M_PI * 1000.0 / rate), q = std::sqrt(0.5);
        const double norm = 1.0 / (1.0 + k / q + k * k);
        const double b0 = norm, b1 = -2.0 * norm, a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - k / q + k * k) * norm;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0, sum = 0.0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double y = b0 * x[i] + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = x[i], y2 = y1, y1 = y;
            if (i >= 64) sum += y * y;  // past the filter's own start
        }
        return sum;
    };
    // The bass heard over output frames [from, to) as a sine of its pitch: its value at frame t.
    const auto fitted = [rate](const std::vector<double>& x, size_t from, size_t to) {
        const double w = 2.0 * M_PI * 55.0 / rate;
        double ss = 0.0, sc = 0.0, cc = 0.0, xs = 0.0, xc = 0.0;
        for (size_t t = from; t < to; ++t) {
            const double sn = std::sin(w * t), cs = std::cos(w * t);
            ss += sn * sn, sc += sn * cs, cc += cs * cs, xs += x[t] * sn, xc += x[t] * cs;
        }
        const double det = ss * cc - sc * sc, a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
        return [=](double t) { return a * std::sin(w * t) + b * std::cos(w * t); };
    };
    // The seam of a jump from `from` to `to` ms, or of a loop [from, to)'s wrap played from its
    // start, at the tempo slider: how far its energy above 1 kHz lies from a 5 ms cross-fade of
    // the same two places, in dB (NaN when it could not be measured).
    const long block = GetParam().ms == 5 ? 256 : 1024;  // frames at the song's rate
    const auto seamDb = [&](int slider, int from, int to, bool loop) {
        const double nan = std::nan("");
        load();
        EXPECT_EQ(t_core.SetTimeStretcher(0, slider), 1);
        const double factor = t_core.getPlayerObject(0)->GetConfig()->m_fTempoFactor;  // output per source
        if (loop) {
            EXPECT_EQ(t_core.SetLoopPoints(0, from, to), 1);
            EXPECT_EQ(t_core.SetLoop(0, true, false), 1);
        }
        EXPECT_EQ(t_core.SetPosition(0, from), 1);
        EXPECT_EQ(t_core.Play(0, true), 1);
        run(12);
        hooks::clearReceived("Card1");
        run(2);
        // The ring holds what it keeps ahead: the seam crosses from the old audio the mixer would
        // have taken.
        auto* ring = deck_test::renderChannel(*t_core.getPlayerObject(0))->getOutputBuffer();
        for (int spins = 0; !ring->holdsKeptAhead() && spins < 4000; ++spins)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        if (!loop) {
            EXPECT_EQ(t_core.SetPosition(0, to), 1);
        }
        run(12);
        const std::vector<float> got = hooks::received("Card1");
        EXPECT_EQ(t_core.Unload(0), 1);
        EXPECT_TRUE(hooks::step("Card1", 2));
        const size_t width = static_cast<size_t>(hooks::receivedChannels("Card1"));
        const size_t frames = got.size() / width;
        std::vector<double> left(frames), src(frames);
        for (size_t f = 0; f < frames; ++f) left[f] = got[width * f], src[f] = frameOf(got[width * f + 1]);
        // The seam: where the ramp leaves its pace (exactly one frame a frame at tempo 1 on the
        // song's rate; through the stretcher or the card's resampler, within a few).
        const double pace = kRate / rate / factor;  // source frames an output frame
        const bool exact = slider == 5000 && GetParam().rate == kRate;
        size_t seam = 1;
        while (seam < frames && std::fabs(src[seam] - src[seam - 1] - pace) < (exact ? 0.5 : 8.0)) ++seam;
        const size_t fade = deck_seam::fadeFrames(rate), half = static_cast<size_t>(rate / 100);  // 10 ms either side
        if (seam <= half || seam + 2 * half + fade >= frames) {
            ADD_FAILURE() << "no seam at " << seam << " of " << frames;
            return nan;
        }
        if (exact) {
            // The two places, read off the ramp away from the seam.
            const double old = src[seam - 1] + 1.0, fresh = src[seam + fade + 8] - static_cast<double>(fade + 8);
            EXPECT_NEAR(fresh, (loop ? from : to) * kRate / 1000.0, 1.0) << "the new place does not start at the asked frame";
            if (loop) {
                EXPECT_NEAR(old, to * kRate / 1000.0, 1.0) << "the wrap is not at the loop's end";
            }
        }
        const auto before = fitted(left, seam - half, seam - 4), after = fitted(left, seam + fade + 8, seam + 2 * half + fade);
        const auto crossed = [&](size_t over) {
            std::vector<double> x(left.begin() + static_cast<long>(seam - half), left.begin() + static_cast<long>(seam + half));
            for (size_t k = 0; k < half; ++k) {
                const double w = k < over ? static_cast<double>(k + 1) / over : 1.0, t = static_cast<double>(seam + k);
                x[half + k] = (1.0 - w) * before(t) + w * after(t);
            }
            return highEnergy(x);
        };
        if (slider == 5000 && std::fabs(before(seam) - after(seam)) > 0.2) {
            EXPECT_GT(10.0 * std::log10(crossed(10) / crossed(fade)), 10.0) << "the bass does not tell the fades apart";
        }
        const std::vector<double> heard(left.begin() + static_cast<long>(seam - half),
                                        left.begin() + static_cast<long>(seam + half));
        return 10.0 * std::log10(highEnergy(heard) / crossed(fade));
    };
    struct Case {
        int from, to;
        bool loop;  // a loop [from, to), played from its start; else a jump
    };
    const int near = 2000 + static_cast<int>(5 * GetParam().ms);                      // 100 or 25 ms ahead
    const int lapEnd = 2000 + static_cast<int>(std::lround(16000.0 * block / kRate));  // sixteen blocks
    for (const Case c : {Case{2000, near, false}, Case{2000, 2630, false}, Case{2000, lapEnd, true}}) {
        SCOPED_TRACE(testing::Message() << (c.loop ? "loop " : "from ") << c.from << (c.loop ? "-" : " to ") << c.to << " ms");
        const double db = seamDb(5000, c.from, c.to, c.loop);
        EXPECT_LT(std::fabs(db), 3.0) << db << " dB against a 5 ms cross-fade of the same two places";
    }
    // At a tempo the stretcher joins its own sequences over a few ms around the seam, which
    // moves its energy by a few dB either way, and smoother is no click: the median of nine
    // jumps to places 2 ms apart (over a period of the bass) is at most 3 dB above the cross-fade.
    for (const int slider : {4000, 2500, 6000}) {  // tempo 1.2, 1.5 and 0.8
        SCOPED_TRACE(testing::Message() << "slider " << slider);
        std::vector<double> dbs;
        for (int k = 0; k < 9; ++k) dbs.push_back(seamDb(slider, 2000, 2630 + 2 * k, false));
        std::sort(dbs.begin(), dbs.end());
        EXPECT_LT(dbs[4], 3.0) << "dB against a 5 ms cross-fade of the same two places, at the median";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, DeckJumpOnCard, testing::Values(44100, 48000),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Hz"; });
INSTANTIATE_TEST_SUITE_P(Cards, DeckSeamOnCard,
                         testing::Values(SeamCard{44100, 20}, SeamCard{44100, 5}, SeamCard{48000, 20}, SeamCard{48000, 5}),
                         [](const testing::TestParamInfo<SeamCard>& info) {
                             return std::to_string(info.param.rate) + "Hz" + std::to_string(info.param.ms) + "ms";
                         });

}  // namespace
