// Measurements of what a card received: level and the frequency of a steady tone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pw::test {

// One channel of interleaved samples.
std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int channel);
// Root mean square of the samples; 0 for none.
double rms(const std::vector<float>& samples);
// The same of channel `channel` of interleaved samples, over frames [fromFrame, toFrame).
double rms(const std::vector<float>& interleaved, int channels, int channel, size_t fromFrame = 0,
           size_t toFrame = SIZE_MAX);
// The frequency of a steady tone from its rising zero crossings (0 for fewer than two).
double toneHz(const std::vector<float>& samples, double rate);

}  // namespace pw::test
