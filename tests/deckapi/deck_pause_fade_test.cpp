// A deck's pause, resume and stop on a tone, and its platter held still and let go, through the
// engine's entry points on a stepped card: each fades over one seam (5 ms) at the block the mixer
// takes next, and none steps further than the tone does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Player.h"
#include "TKCore.h"
#include "TimestretchedChannel.h"
#include "deck_support.h"
#include "fmod_testhooks.hpp"

namespace {

namespace hooks = pw::testhooks;

constexpr int kRate = 44100;
constexpr double kHz = 440.0;
constexpr float kAmplitude = 0.5f;  // -6 dBFS

double largestStep(const std::vector<float>& lr, size_t from, size_t to) {
    double most = 0.0;
    for (size_t i = std::max<size_t>(from, 2); i < to && i < lr.size(); ++i)
        most = std::max(most, static_cast<double>(std::fabs(lr[i] - lr[i - 2])));
    return most;
}

class DeckPauseFade : public deck_test::EngineOnTable {
protected:
    // Lets blocks through one at a time, each once the deck's ring holds what it keeps ahead; on
    // return the mixer has taken the next block and waits to hand it over, so a call made now
    // is first heard in the block after it.
    void run(unsigned blocks) {
        for (unsigned b = 0; b < blocks; ++b) {
            fill();
            ASSERT_TRUE(hooks::stepToRest("Card1", 1));
        }
    }
    // Waits (bounded) until the deck's ring holds what it keeps ahead.
    void fill() {
        auto* ring = deck_test::renderChannel(*t_core.getPlayerObject(0))->getOutputBuffer();
        for (int spins = 0; !ring->holdsKeptAhead() && spins < 4000; ++spins)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
};

TEST_F(DeckPauseFade, PauseResumeAndStopFadeAtTheNextTakeWithoutAClick) {
    ASSERT_EQ(initResult_, 1);
    const int slot = deck_test::findSlot("Card1", 0);
    ASSERT_GE(slot, 0);
    const std::string song = file("tone.wav");
    ASSERT_TRUE(deck_test::writeWav(song, kRate, 2, 24, 30L * kRate, [](long f, int) {
        return kAmplitude * static_cast<float>(std::sin(2.0 * M_PI * kHz * static_cast<double>(f) / kRate));
    }));
    struct Case {
        const char* label;
        int slider;  // tempo
        std::function<int()> off, on;
        // What the pause may still hold past its fade: nothing, but the ringing of the scratch
        // low-pass that the platter's speed switches in (below -80 dB).
        float floor = 0.0f;
    };
    const Case cases[] = {
        {"pause and resume", 5000, [] { return t_core.Play(0, false); }, [] { return t_core.Play(0, true); }},
        {"pause and resume at tempo 1.2", 4000, [] { return t_core.Play(0, false); },
         [] { return t_core.Play(0, true); }},
        {"stop and play", 5000, [] { return t_core.Stop(0); }, [] { return t_core.Play(0, true); }},
        // The platter held still and let go: a speed of 0 is heard as a pause.
        {"platter held and let go", 5000,
         [] { return t_core.enableVirtualVinyl(0, true) == 1 ? t_core.setVirtualVTMode(0, 0.0) : 0; },
         [] { return t_core.setVirtualVTMode(0, 1.0); }, 1e-4f},
        {"platter held and let go at tempo 1.2", 4000,
         [] { return t_core.enableVirtualVinyl(0, true) == 1 ? t_core.setVirtualVTMode(0, 0.0) : 0; },
         [] { return t_core.setVirtualVTMode(0, 1.0); }, 1e-4f},
    };
    constexpr int kChanges = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<char> path(song.begin(), song.end());
        path.push_back('\0');
        ASSERT_EQ(t_core.Load(0, path.data(), slot, slot, false), 1);
        ASSERT_EQ(t_core.SetVolume(0, 10000), 1);
        ASSERT_EQ(t_core.SetTimeStretcher(0, c.slider), 1);
        ASSERT_EQ(t_core.Play(0, true), 1);
        run(6);
        hooks::clearReceived("Card1");
        run(4);
        const std::vector<float> steady = hooks::received("Card1");
        const size_t block = steady.size() / 2 / 4;
        ASSERT_GT(block, 0u);
        const double tone = largestStep(steady, 0, steady.size());
        ASSERT_GT(tone, 0.02);
        for (int k = 0; k < kChanges; ++k) {
            SCOPED_TRACE(k);
            hooks::clearReceived("Card1");
            // The audio the fade out plays is rendered (a platter held still renders no more).
            fill();
            ASSERT_EQ(c.off(), 1);
            run(4);
            const int paused = t_core.GetPosition(0);
            run(2);
            EXPECT_EQ(t_core.GetPosition(0), paused) << "a paused deck's report moved";
            ASSERT_EQ(c.on(), 1);
            run(4);
            const std::vector<float> got = hooks::received("Card1");
            ASSERT_EQ(got.size(), 2 * 10 * block);
            // The block the mixer had taken before the call plays whole, the next one fades out
            // and the rest of the pause is silence; the resume fades in over the next take.
            const auto blockPeak = [&](size_t b) {
                double peak = 0.0;
                for (size_t i = 2 * b * block; i < 2 * (b + 1) * block; ++i)
                    peak = std::max(peak, static_cast<double>(std::fabs(got[i])));
                return peak;
            };
            EXPECT_GT(blockPeak(0), 0.1) << "the pause cut the block taken before it";
            EXPECT_GT(blockPeak(1), 0.1) << "the pause cut the block it fades";
            EXPECT_LT(std::fabs(got[2 * 2 * block - 2]), tone) << "the pause was not heard at the next take";
            for (size_t b = 2; b < 7; ++b) EXPECT_LE(blockPeak(b), c.floor) << "block " << b << " of the pause";
            EXPECT_GT(blockPeak(7), 0.1) << "the resume was not heard at the next take";
            // The fades last one seam (5 ms, 220 frames): the pause is silent from there on, and
            // the resume plays at full level from there, so a beat's attack at a cue is kept.
            const size_t seam = 220;
            for (size_t i = 2 * (block + seam); i < 2 * 2 * block; ++i)
                ASSERT_LE(std::fabs(got[i]), c.floor) << "the pause still sounds at frame " << i / 2 - block << " of its fade";
            double resumed = 0.0;
            for (size_t i = 2 * (7 * block + seam); i < 2 * (7 * block + seam + 120); ++i)
                resumed = std::max(resumed, static_cast<double>(std::fabs(got[i])));
            EXPECT_GT(resumed, 0.95 * kAmplitude) << "the resume was not at full level after its fade";
            if (c.slider == 5000) {
                // At 1:1 the fade out is the tone the block before it played, going on, times a
                // gain falling by 1/220 a frame: a stop's seek to the start of the song is never
                // heard inside it.
                const double w = 2.0 * M_PI * kHz / kRate;
                double sine = 0.0, cosine = 0.0;
                for (size_t j = 0; j < block; ++j) {
                    sine += got[2 * j] * std::sin(w * static_cast<double>(j));
                    cosine += got[2 * j] * std::cos(w * static_cast<double>(j));
                }
                const double phase = std::atan2(cosine, sine);
                double worst = 0.0;
                for (size_t f = block; f < block + seam; ++f) {
                    const double gain = 1.0 - static_cast<double>(f - block + 1) / seam;
                    const double want = gain * kAmplitude * std::sin(w * static_cast<double>(f) + phase);
                    worst = std::max(worst, std::fabs(got[2 * f] - want));
                }
                EXPECT_LT(worst, 0.01) << "the fade out is not the tone going on, falling linearly over 220 frames";
            }
            for (const size_t at : {size_t{0}, size_t{6}}) {
                const double step = largestStep(got, 2 * at * block, 2 * (at + 4) * block);
                EXPECT_LE(step, 3.0 * tone) << "the change from block " << at << " steps " << step / tone
                                            << " times the tone";
            }
        }
        ASSERT_EQ(t_core.Unload(0), 1);
    }
}

}  // namespace
