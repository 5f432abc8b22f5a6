// The coded click track of the pulse position test and its bench, and what reads it back: short
// tone bursts whose pitch (16 steps, which the stretcher keeps) names the click modulo 16, their
// onsets and codes in a recording, and the deck's report polled against the clock.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace coded_clicks {

constexpr int kSourceRate = 44100;
constexpr unsigned int kPeriod = kSourceRate / 40;  // a click every 25 ms of source
constexpr unsigned int kBurst = 132;                // 3 ms
constexpr int kCodes = 16;

inline double codeHz(unsigned int code) { return 1000.0 + 200.0 * code; }
// Click k lies in the k-th period, off its middle by up to a quarter period, pseudo-randomly: on
// a regular grid the clicks would meet the stretcher's sequences at a few phases only, and their
// mean would not be the mean over the sequences.
inline unsigned int clickFrame(unsigned int k) {
    const unsigned int hash = (k * 2654435761u) >> 16;
    return k * kPeriod + kPeriod / 4 + hash % (kPeriod / 2);
}

inline float clickSample(unsigned int frame, int channel) {
    if (channel != 0) return 0.0f;
    const unsigned int k = frame / kPeriod;
    const unsigned int at = clickFrame(k);
    if (frame < at || frame >= at + kBurst) return 0.0f;
    return 0.8f * static_cast<float>(std::cos(2.0 * M_PI * codeHz(k % kCodes) * (frame - at) / kSourceRate));
}

struct Poll {
    int64_t ns;
    double interpolated;  // ms
    double plain;         // ms, not interpolated
};

// The report at time t, linear between the polls around it.
inline double reportAt(const std::vector<Poll>& polls, int64_t t) {
    auto it = std::lower_bound(polls.begin(), polls.end(), t, [](const Poll& p, int64_t v) { return p.ns < v; });
    if (it == polls.begin()) return it->interpolated;
    if (it == polls.end()) return polls.back().interpolated;
    const Poll& b = *it;
    const Poll& a = *(it - 1);
    if (b.interpolated < a.interpolated) return t - a.ns < b.ns - t ? a.interpolated : b.interpolated;  // a wrap
    const double w = static_cast<double>(t - a.ns) / static_cast<double>(b.ns - a.ns);
    return a.interpolated + w * (b.interpolated - a.interpolated);
}

// Onsets on one side of the capture: the first frame off silence after 2 ms of quiet, when the
// signal rises above `threshold` within the next few frames (a card at another rate interpolates
// the first frame of a burst).
inline std::vector<size_t> onsets(const std::vector<float>& capture, int side, float threshold, int rate) {
    std::vector<size_t> found;
    const size_t quietNeeded = static_cast<size_t>(rate) / 500;
    const size_t frames = capture.size() / 2;
    auto at = [&](size_t f) { return std::fabs(capture[2 * f + static_cast<size_t>(side)]); };
    size_t quiet = quietNeeded;
    for (size_t f = 0; f < frames; ++f) {
        const float v = at(f);
        if (v > 0.02f && quiet >= quietNeeded) {
            for (size_t g = f; g < std::min(frames, f + 3); ++g)
                if (at(g) > threshold) {
                    found.push_back(f);
                    break;
                }
        }
        quiet = v > 0.02f ? 0 : quiet + 1;
    }
    return found;
}

// The code of the burst heard at `onset` (its pitch from zero crossings), or -1 when unclear.
inline int burstCode(const std::vector<float>& capture, size_t onset, int rate) {
    const size_t length = static_cast<size_t>(0.0028 * rate);
    if (2 * (onset + length) > capture.size()) return -1;
    int crossings = 0;
    double first = -1.0, last = -1.0;
    for (size_t f = onset + 1; f < onset + length; ++f) {
        const float a = capture[2 * (f - 1)], b = capture[2 * f];
        if ((a < 0.0f) != (b < 0.0f)) {
            const double at = static_cast<double>(f - 1) + static_cast<double>(a) / static_cast<double>(a - b);
            if (first < 0.0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 3 || last <= first) return -1;
    const double hz = (crossings - 1) / 2.0 * rate / (last - first);
    const int code = static_cast<int>(std::lround((hz - 1000.0) / 200.0));
    if (code < 0 || code >= kCodes || std::fabs(hz - codeHz(static_cast<unsigned int>(code))) > 80.0) return -1;
    return code;
}

}  // namespace coded_clicks
