// How far a deck's interpolated report drifts from the sound over a long steady play on a private
// PulseAudio daemon's float null sink: click bursts whose pitch names them (as the position test's),
// the report polled every millisecond, the sink's monitor recorded, and the slope of the report's
// offset from each heard click over the play. The monitor's frames are placed on the steady clock
// twice: at the sink's nominal rate, and at the pace the monitor really delivered them (fitted);
// the sink's clock runs off the steady clock by tens of ppm, which the nominal placing reads as a
// drift of the report. The fitted slope is the report's own.
// Usage: deck_drift_pulse_bench [seconds, default 60] [card rate, default 48000] [tempo, default 1.5]
//        [source frame where play starts, default 110311]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "TimestretchedChannel.h"
#include "coded_clicks.h"
#include "pulse_card.h"
#include "tschannel_rig.h"

namespace {

using pw::test::steadyNowNs;
using tsc_test::GeneratedSound;

using namespace coded_clicks;

constexpr unsigned int kBlockFrames = 1024;

void run(int rate, float tempo, double secs, unsigned int start) {
    tsc_test::PulseCard card(rate, kBlockFrames);
    if (!card.error().empty()) {
        std::fprintf(stderr, "%s\n", card.error().c_str());
        return;
    }
    pw::test::SourceCapture& capture = card.capture();
    GeneratedSound source(240 * kSourceRate, 2, clickSample);
    auto channel = std::make_unique<TimeStretchedChannel>(&card.system(), source.get(), true);
    channel->setTimeStretch(1.0f / tempo, false);
    std::vector<Poll> polls;
    polls.reserve(static_cast<size_t>(secs * 1200));
    if (!source.ok() || channel->setPosition(start, FMOD_TIMEUNIT_PCM) != FMOD_OK ||
        channel->setPaused(false) != FMOD_OK) {
        std::fprintf(stderr, "the deck did not play\n");
        return;
    }
    const int64_t t0 = steadyNowNs();
    while (steadyNowNs() - t0 < static_cast<int64_t>(secs * 1e9)) {
        unsigned int ip = 0;
        const int64_t before = steadyNowNs();
        channel->getPosition(&ip, FMOD_TIMEUNIT_MS, true);
        const int64_t after = steadyNowNs();
        if (after - before < 200000) polls.push_back(Poll{(before + after) / 2, static_cast<double>(ip), 0.0});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    channel->setPaused(true);
    const std::vector<float> got = capture.waitFrames(capture.capturedFrames() + rate / 2);
    channel.reset();
    const pw::test::SourceCapture::PlayClock fitted = capture.playClock(rate);
    const int64_t zero = capture.frameZeroNs(rate);
    std::printf("the sink's pace against the steady clock: %+.1f ppm\n", (fitted.framesPerSecond / rate - 1.0) * 1e6);
    const std::vector<size_t> clicks = onsets(got, 0, 0.3f, rate);
    for (const bool real : {false, true}) {
        // Each heard click (after the first second) against the report when it was heard: the
        // output's latency is a constant in the offset, which leaves the slope alone.
        std::vector<std::pair<double, double>> offsets;  // seconds into the play, ms
        for (size_t onset : clicks) {
            const int64_t heard = real ? fitted.at(static_cast<double>(onset))
                                       : zero + static_cast<int64_t>(static_cast<double>(onset) * 1e9 / rate);
            if (heard < t0 + 1000000000LL || heard > polls.back().ns) continue;
            const int code = burstCode(got, onset, rate);
            if (code < 0) continue;
            const double predicted = reportAt(polls, heard) * kSourceRate / 1000.0;
            double best = 1e18;
            for (unsigned int k = static_cast<unsigned int>(code); clickFrame(k) < 240u * kSourceRate; k += kCodes) {
                const double d = predicted - clickFrame(k);
                if (std::fabs(d) < std::fabs(best)) best = d;
            }
            offsets.push_back({static_cast<double>(heard - t0) * 1e-9, best * 1000.0 / kSourceRate});
        }
        if (offsets.size() < 2) continue;
        double mx = 0.0, my = 0.0, sxx = 0.0, sxy = 0.0;
        for (const auto& [t, o] : offsets) {
            mx += t;
            my += o;
        }
        mx /= static_cast<double>(offsets.size());
        my /= static_cast<double>(offsets.size());
        for (const auto& [t, o] : offsets) {
            sxx += (t - mx) * (t - mx);
            sxy += (t - mx) * (o - my);
        }
        std::printf("monitor placed at its %s: %zu clicks, the report drifts %+.3f ms a minute from the sound\n",
                    real ? "real pace" : "nominal rate", offsets.size(), 60.0 * sxy / sxx);
        // The mean offset over each tenth of the play: a drift is a line; away from tempo 1 the
        // stretcher's sequences move the clicks by a few ms, slowly, which is no line.
        std::printf("  offsets (ms) by tenth of the play:");
        for (int part = 0; part < 10; ++part) {
            double sum = 0.0;
            int count = 0;
            for (const auto& [t, o] : offsets)
                if (t >= 1.0 + (secs - 1.0) * part / 10 && t < 1.0 + (secs - 1.0) * (part + 1) / 10) {
                    sum += o;
                    ++count;
                }
            std::printf(" %+.2f", count ? sum / count : NAN);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 48000;
    const float tempo = argc > 3 ? static_cast<float>(std::atof(argv[3])) : 1.5f;
    // Where play starts (source frame): away from tempo 1 it sets where the stretcher's sequences
    // fall among the clicks.
    const unsigned int start = argc > 4 ? static_cast<unsigned int>(std::atol(argv[4])) : 100 * kPeriod + 311;
    if (!pw::test::PulseServer::binaryAvailable()) {
        std::fprintf(stderr, "pulseaudio is not installed\n");
        return 1;
    }
    std::printf("tempo %.3f, card %d Hz, %.0f s\n", tempo, rate, seconds);
    run(rate, tempo, seconds, start);
    return 0;
}
