// The output ring with a counting source: renders two blocks ahead, plays silence on underrun,
// stores nothing for a failed render, waits for a running render on reset, and bypasses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "com/tarvenkolm/outputbuffering/ITKOutputBuffer.h"

namespace {

using com_tarvenkolm_outputbuffering::ITKOutputBuffer;
using com_tarvenkolm_outputbuffering::ITKOutputBufferSource;

// Every sample it renders is the count of samples rendered before it.
class CountingSource : public ITKOutputBufferSource {
public:
    int readFromResampledBuffer(float* buffer, unsigned int frames, int channels, bool flag) override {
        calls.fetch_add(1);
        lastFlag.store(flag);
        if (fail.load()) return 5;
        {
            std::unique_lock<std::mutex> lock(gateMutex);
            inRender = true;
            gateCv.notify_all();
            gateCv.wait(lock, [&] { return gateOpen; });
            inRender = false;
        }
        const unsigned int n = frames * static_cast<unsigned int>(channels);
        for (unsigned int i = 0; i < n; ++i) buffer[i] = static_cast<float>(next.fetch_add(1));
        return 0;
    }
    void closeGate() {
        std::lock_guard<std::mutex> lock(gateMutex);
        gateOpen = false;
    }
    void openGate() {
        std::lock_guard<std::mutex> lock(gateMutex);
        gateOpen = true;
        gateCv.notify_all();
    }
    void waitInRender() {
        std::unique_lock<std::mutex> lock(gateMutex);
        gateCv.wait(lock, [&] { return inRender; });
    }
    std::atomic<int> calls{0};
    std::atomic<bool> fail{false};
    std::atomic<bool> lastFlag{false};
    std::atomic<unsigned int> next{1};  // 0 would look like silence
    std::mutex gateMutex;
    std::condition_variable gateCv;
    bool gateOpen = true;
    bool inRender = false;
};

// Polls a condition with short sleeps; gives up after a generous bound so a fault fails, not hangs.
template <typename F>
bool eventually(F condition) {
    for (int i = 0; i < 20000; ++i) {
        if (condition()) return true;
        usleep(500);
    }
    return condition();
}

std::vector<float> counting(unsigned int first, unsigned int count) {
    std::vector<float> v(count);
    for (unsigned int i = 0; i < count; ++i) v[i] = static_cast<float>(first + i);
    return v;
}

TEST(ITKOutputBuffer, SleepIsTheBlockTimeClampedToOneToTenMilliseconds) {
    struct Case {
        unsigned int frames;
        float rate;
        unsigned int ms;
    };
    for (const Case& c : {Case{1024, 44100, 10}, Case{256, 44100, 5}, Case{32, 48000, 1}, Case{441, 44100, 10},
                          Case{44, 44100, 1}, Case{88, 44100, 1}, Case{89, 44100, 2}, Case{1024, 0, 10}}) {
        EXPECT_EQ(ITKOutputBuffer::sleepMilliseconds(c.frames, c.rate), c.ms) << c.frames << "@" << c.rate;
    }
}

TEST(ITKOutputBuffer, RendersTwoBlocksAheadThenPlaysThemInOrder) {
    CountingSource source;
    ITKOutputBuffer ob(&source);
    ASSERT_EQ(ob.startBuffering(1024, 2, 44100.0f, true), 0);
    // Room for two blocks ahead at the top scratch speed, twice over (what was read stays behind).
    EXPECT_EQ(ob.getRingSize(), 2048 * 2 * 25 * 2 + 9);
    EXPECT_FALSE(ob.isBypassed());
    EXPECT_EQ(ob.getKeptAheadSamples(), 2u * 2048);
    ASSERT_TRUE(eventually([&] { return ob.holdsKeptAhead(); }));
    EXPECT_EQ(ob.getAheadSamples(), 2u * 2048);
    usleep(30000);                      // a few more wake-ups with nothing taken
    EXPECT_EQ(source.calls.load(), 2);  // a third block is not rendered
    EXPECT_FALSE(source.lastFlag.load());

    std::vector<float> block(2048);
    unsigned int expectedFirst = 1;
    for (int played = 0; played < 12;) {
        ASSERT_EQ(ob.readFromResampledBuffer(block.data(), 1024, 2, true), 0);
        if (block[0] == 0.0f) {  // an underrun: silence, nothing consumed; read again later
            EXPECT_EQ(block, std::vector<float>(2048, 0.0f));
            usleep(1000);
            continue;
        }
        ASSERT_EQ(block, counting(expectedFirst, 2048)) << played;
        expectedFirst += 2048;
        ++played;
    }
    ASSERT_EQ(ob.setBypass(true), 0);
    EXPECT_TRUE(ob.isBypassed());
    const unsigned int rendered = source.next.load();
    ASSERT_EQ(ob.readFromResampledBuffer(block.data(), 1024, 2, true), 0);
    EXPECT_EQ(block, counting(rendered, 2048));  // straight from the source
    EXPECT_TRUE(source.lastFlag.load());        // the flag passes through
}

// Scratching: at speed s the mixer takes s blocks per mixer block, one mixer block per wake-up of
// the worker here. Every block the mixer asks for is there, in order, up to the top speed; back at
// speed 1 the worker keeps two blocks ahead again.
TEST(ITKOutputBuffer, KeepsUpWithTheMixerAtEveryScratchSpeed) {
    for (const unsigned int speed : {1u, 3u, 10u, 25u}) {
        SCOPED_TRACE(speed);
        CountingSource source;
        ITKOutputBuffer ob(&source);
        ASSERT_EQ(ob.startBuffering(1024, 2, 44100.0f, true), 0);
        ob.stopThread();  // the test wakes the worker
        ob.setSpeed(-static_cast<float>(speed));  // reverse takes as much
        EXPECT_EQ(ob.getKeptAheadSamples(), 2 * speed * 2048u);  // as long ahead as two blocks at 1x
        std::vector<float> block(2048);
        unsigned int expectedFirst = 1;
        auto play = [&](unsigned int wakes, unsigned int blocksPerWake) {
            for (unsigned int wake = 0; wake < wakes; ++wake) {
                ob.fillStep();
                for (unsigned int b = 0; b < blocksPerWake; ++b) {
                    ASSERT_EQ(ob.readFromResampledBuffer(block.data(), 1024, 2, true), 0);
                    ASSERT_EQ(block, counting(expectedFirst, 2048)) << wake;
                    expectedFirst += 2048;
                }
            }
        };
        play(60, speed);
        ob.setSpeed(1.0f);
        EXPECT_EQ(ob.getKeptAheadSamples(), 2u * 2048);
        play(8, 1);
        EXPECT_EQ(ob.getUnderruns(), 0u);
    }
}

// Steady play in real time: a reader takes one block per block time, as the mixer does, while the
// worker keeps the ring. The ring never runs dry, and never holds more than two blocks ahead, or,
// for a block shorter than the worker's wake-ups are reliable, what 4 ms of audio needs beyond one.
TEST(ITKOutputBuffer, SteadyPlayKeepsTwoBlocksAheadOrTheWakeUpMargin) {
    struct Case {
        unsigned int frames;
        float rate;
        unsigned int mostBlocks;
    };
    for (const Case& c : {Case{1024, 44100, 2}, Case{512, 48000, 2}, Case{256, 44100, 2}, Case{128, 44100, 3},
                          Case{64, 48000, 4}}) {
        SCOPED_TRACE(c.frames);
        CountingSource source;
        ITKOutputBuffer ob(&source);
        ASSERT_EQ(ob.startBuffering(static_cast<int>(c.frames), 2, c.rate, true), 0);
        const unsigned int block = 2 * c.frames;
        ASSERT_TRUE(eventually([&] { return ob.holdsKeptAhead(); }));
        std::vector<float> out(block);
        const auto blockTime = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * c.frames / c.rate));
        auto due = std::chrono::steady_clock::now();
        unsigned int most = 0;
        for (int b = 0; b < static_cast<int>(0.25 * c.rate / c.frames); ++b) {
            due += blockTime;
            std::this_thread::sleep_until(due);
            most = std::max(most, ob.getAheadSamples());
            ASSERT_EQ(ob.readFromResampledBuffer(out.data(), c.frames, 2, true), 0);
        }
        EXPECT_LE(most, c.mostBlocks * block) << most / block << " blocks ahead";
        // Blocks under 256 frames leave the worker a few milliseconds: on a machine loaded by
        // the parallel suite (or a sanitizer) a late wake-up there says nothing of the ring, so
        // only their depth is checked here; the decks benchmark plays them against a server.
        if (c.frames >= 256) {
            EXPECT_EQ(ob.getUnderruns(), 0u);
        }
    }
}

TEST(ITKOutputBuffer, EmptyRingPlaysSilence) {
    CountingSource source;
    ITKOutputBuffer ob(&source);
    std::vector<float> block(512, 3.0f);
    EXPECT_EQ(ob.readFromResampledBuffer(block.data(), 256, 2, true), 0);
    EXPECT_EQ(block, std::vector<float>(512, 0.0f));
    EXPECT_EQ(source.calls.load(), 0);
}

TEST(ITKOutputBuffer, StartedWithoutRenderingReadsTheSourceDirectly) {
    CountingSource source;
    ITKOutputBuffer ob(&source);
    ASSERT_EQ(ob.startBuffering(64, 2, 48000.0f, false), 0);
    EXPECT_TRUE(ob.isBypassed());
    std::vector<float> block(128);
    struct Read {
        bool flag;
    };
    unsigned int first = 1;
    for (const Read& r : {Read{true}, Read{false}, Read{true}}) {
        ASSERT_EQ(ob.readFromResampledBuffer(block.data(), 64, 2, r.flag), 0);
        EXPECT_EQ(block, counting(first, 128));
        EXPECT_EQ(source.lastFlag.load(), r.flag);
        first += 128;
    }
    source.fail = true;
    EXPECT_EQ(ob.readFromResampledBuffer(block.data(), 64, 2, true), 5);  // the source's result
}

TEST(ITKOutputBuffer, BypassWithoutSourceIs33) {
    ITKOutputBuffer ob(nullptr);
    ob.startBuffering(64, 2, 44100.0f, false);
    std::vector<float> block(128, 7.0f);
    EXPECT_EQ(ob.readFromResampledBuffer(block.data(), 64, 2, true), 33);
    EXPECT_EQ(block, std::vector<float>(128, 7.0f));
    EXPECT_FALSE(ob.activePullData());  // no source: nothing rendered, nothing stored
    EXPECT_EQ(ob.getFreeSamples(), static_cast<unsigned int>(64 * 2 * 2 * 25 * 2 + 1));
}

TEST(ITKOutputBuffer, FailedRenderStoresNothing) {
    CountingSource source;
    ITKOutputBuffer ob(&source);  // not started: the test runs the render steps
    const unsigned int freeBefore = ob.getFreeSamples();
    source.fail = true;
    ob.activePullData();
    EXPECT_EQ(source.calls.load(), 1);
    EXPECT_EQ(ob.getFreeSamples(), freeBefore);
    source.fail = false;
    ob.activePullData();
    EXPECT_EQ(ob.getFreeSamples(), freeBefore - 2048);
    std::vector<float> block(2048);
    ASSERT_EQ(ob.readFromResampledBuffer(block.data(), 1024, 2, true), 0);
    EXPECT_EQ(block, counting(1, 2048));
}

TEST(ITKOutputBuffer, ResetWaitsForTheRunningRenderAndEmptiesTheRing) {
    CountingSource source;
    ITKOutputBuffer ob(&source);
    ob.activePullData();  // one block in the ring
    source.closeGate();
    std::thread worker([&] { ob.activePullData(); });
    source.waitInRender();
    std::atomic<bool> resetDone{false};
    std::thread control([&] {
        ob.reset(12345);
        resetDone = true;
    });
    usleep(20000);
    EXPECT_FALSE(resetDone.load());  // a reset never splits a render step
    source.openGate();
    worker.join();
    control.join();
    EXPECT_TRUE(resetDone.load());
    std::vector<float> block(2048, 9.0f);
    ASSERT_EQ(ob.readFromResampledBuffer(block.data(), 1024, 2, true), 0);
    EXPECT_EQ(block, std::vector<float>(2048, 0.0f));  // both blocks went with the reset
    ob.activePullData();
    ASSERT_EQ(ob.readFromResampledBuffer(block.data(), 1024, 2, true), 0);
    EXPECT_EQ(block, counting(1 + 2 * 2048, 2048));
}

// The mixer's take wakes the worker, which renders the block it made room for at once rather
// than at its next timed wake-up (10 ms at 1024 frames). Judged against a control: how late a
// thread waiting on a condition variable wakes on this machine now.
TEST(ITKOutputBuffer, TheMixersTakeWakesTheWorker) {
    using Clock = std::chrono::steady_clock;
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const auto waitFor = [](const std::function<bool()>& done) {
        const auto t0 = Clock::now();
        while (!done() && Clock::now() - t0 < std::chrono::milliseconds(100)) std::this_thread::yield();
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    constexpr int kTakes = 25;
    std::vector<double> control;
    {
        std::mutex m;
        std::condition_variable cv;
        std::atomic<int> asked{0}, seen{0};
        std::thread waiter([&] {
            std::unique_lock<std::mutex> lock(m);
            while (seen.load() < kTakes) {
                cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return asked.load() > seen.load(); });
                if (asked.load() > seen.load()) seen.fetch_add(1);
            }
        });
        for (int k = 1; k <= kTakes; ++k) {
            usleep(3000);
            asked.store(k);
            cv.notify_one();
            control.push_back(waitFor([&] { return seen.load() >= k; }));
        }
        waiter.join();
    }
    CountingSource source;
    ITKOutputBuffer ob(&source);
    ASSERT_EQ(ob.startBuffering(1024, 2, 44100.0f, true), 0);
    ASSERT_TRUE(eventually([&] { return ob.holdsKeptAhead(); }));
    std::vector<float> block(2048);
    std::vector<double> lags;
    for (int k = 0; k < kTakes; ++k) {
        usleep(3000);  // the worker waits again
        const int calls = source.calls.load();
        ASSERT_EQ(ob.readFromResampledBuffer(block.data(), 1024, 2, true), 0);
        lags.push_back(waitFor([&] { return source.calls.load() > calls; }));
    }
    EXPECT_EQ(ob.getUnderruns(), 0u);
    EXPECT_LT(median(lags), std::max(2.0, 4.0 * median(control)))
        << "control " << median(control) << " ms";
}

}  // namespace
