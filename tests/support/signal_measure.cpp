#include "signal_measure.hpp"

#include <algorithm>
#include <cmath>

namespace pw::test {

std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int channel) {
    std::vector<float> one;
    for (size_t i = static_cast<size_t>(channel); i < interleaved.size(); i += static_cast<size_t>(channels))
        one.push_back(interleaved[i]);
    return one;
}

double rms(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float s : samples) sum += double(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

double rms(const std::vector<float>& interleaved, int channels, int channel, size_t fromFrame, size_t toFrame) {
    const size_t n = static_cast<size_t>(channels);
    const size_t to = std::min(toFrame, interleaved.size() / n);
    if (fromFrame >= to) return 0.0;
    return rms(channelOf(std::vector<float>(interleaved.begin() + fromFrame * n, interleaved.begin() + to * n), channels,
                         channel));
}

double toneHz(const std::vector<float>& samples, double rate) {
    long first = -1, last = -1, crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            if (first < 0) first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

}  // namespace pw::test
