// A slot retriggered like a drum pad while it still sounds, on a stepped card paced at the real
// block rate: every trigger is heard as one attack, and no call waits for the mixer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sampler_test_support.h"

namespace {

using namespace samplertest;
using Clock = std::chrono::steady_clock;

constexpr int kTriggers = 8;
constexpr size_t kWindowFrames = 256;  // divides the block: an attack starts a window

// A hit: a tone that falls by 1/e every 30 ms, so that it still sounds (about -20 dB) when the
// next trigger comes three blocks later.
bool writeHit(const std::string& path) {
    return deck_test::writeWav(path, kRate, 2, 16, kSampleFrames, [](long f, int) {
        const double t = static_cast<double>(f) / kRate;
        return static_cast<float>(0.8 * std::exp(-t / 0.03) * std::sin(2 * M_PI * kToneHz * t + 0.3));
    });
}

// Windows whose peak doubles the one before and passes -10 dBFS: where an attack begins.
int onsets(const std::vector<float>& left) {
    int count = 0;
    float before = 0.0f;
    for (size_t w = 0; w + kWindowFrames <= left.size(); w += kWindowFrames) {
        float peak = 0.0f;
        for (size_t f = w; f < w + kWindowFrames; ++f) peak = std::max(peak, std::fabs(left[f]));
        if (peak > 0.3f && peak > 2.0f * before) ++count;
        before = peak;
    }
    return count;
}

using SampleRetrigger = SamplerOnCards;

TEST_F(SampleRetrigger, EachTriggerIsOneAttackAndNoCallWaitsForTheMixer) {
    const std::string hit = m_dir + "/hit.wav";
    ASSERT_TRUE(writeHit(hit));
    std::vector<char> path = narrow(hit);
    ASSERT_EQ(t_core.SetupSampler(0), 1);
    ASSERT_EQ(t_core.LoadSample(5, path.data(), false, false), 1);

    const auto blockPeriod = std::chrono::duration<double>(static_cast<double>(kBlockFrames) / kRate);
    std::atomic<bool> stepping{true};
    std::atomic<int> steps{0};
    hooks::clearReceived("Card1");
    std::thread stepper([&] {
        auto due = Clock::now();
        while (stepping.load()) {
            due += std::chrono::duration_cast<Clock::duration>(blockPeriod);
            std::this_thread::sleep_until(due);
            if (!hooks::step("Card1", 1)) return;
            steps.fetch_add(1);
        }
    });
    auto waitSteps = [&](int n) {
        const int until = steps.load() + n;
        while (steps.load() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    auto timed = [](auto call) {
        const auto start = Clock::now();
        EXPECT_EQ(call(), 1);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };

    std::vector<double> ms;
    for (int trigger = 0; trigger < kTriggers; ++trigger) {
        waitSteps(3);
        ms.push_back(timed([] { return t_core.PlaySample(5, false); }));
    }
    waitSteps(3);
    const double unloadMs = timed([] { return t_core.UnloadSample(5); });  // still sounding
    waitSteps(4);
    stepping.store(false);
    stepper.join();

    std::vector<float> left;
    const std::vector<float> got = hooks::received("Card1");
    for (size_t i = 0; i < got.size(); i += 2) left.push_back(got[i]);
    EXPECT_EQ(onsets(left), kTriggers) << "a retrigger plays the attack once, and the fades none";
    // A call that waited for the mixer would take a block at least (23 ms here, 45.9 ms at the
    // median before): the bounds are in blocks, so a sanitizer's or a busy machine's slower calls
    // still pass and a wait still fails.
    const double blockMs = 1000.0 * kBlockFrames / kRate;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_LT(sorted[sorted.size() / 2], blockMs / 4) << "median PlaySample, ms";
    EXPECT_LT(sorted.back(), blockMs) << "slowest PlaySample, ms";
    EXPECT_LT(unloadMs, blockMs) << "UnloadSample of a sounding slot, ms";
}

}  // namespace
