#include "CueDriftFollower.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Catmull-Rom through p1 (f = 0) and p2 (f = 1).
inline float cubic(float p0, float p1, float p2, float p3, float f) {
    return p1 + 0.5f * f * (p2 - p0 + f * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + f * (3.0f * (p1 - p2) + p3 - p0)));
}

}  // namespace

void CueDriftFollower::restart() {
    std::memset(m_history, 0, sizeof m_history);
    // A block at pace 1 reads as many frames as it plays, two frames behind the ring (the history's
    // last two, silence, play first).
    m_position = kHistory - 2;
    m_error = 0.0;
    m_drift = 0.0;
    m_pace = 1.0;
}

bool CueDriftFollower::render(CLABuffer<float>& ring, int channels, uint64_t ahead, uint64_t target, int rate,
                              float* scratch, float* out, unsigned int frames) {
    if (channels < 1 || channels > kMaxChannels || frames == 0 || rate <= 0) return false;
    const auto width = static_cast<size_t>(channels);
    // The fill's distance from its target, smoothed: the two cards' blocks arrive in either order,
    // so what a single read sees swings by a block either way.
    const double error = (static_cast<double>(ahead) - static_cast<double>(target)) / channels;
    const double weight = std::min(1.0, frames / (rate * kSmoothingSeconds));
    const double smoothed = m_error + weight * (error - m_error);
    const double correction = smoothed / (rate * kResponseSeconds);
    double pace = std::clamp(1.0 + correction + m_drift, 1.0 - kMaxDeviation, 1.0 + kMaxDeviation);

    // scratch: the history, then the frames read now. Output frame k lies at m_position + k x pace;
    // the cubic reaches one frame before it and two after.
    // A ring its filler has fallen behind on may hold a frame or two less than this pace reads:
    // the block is then read that much slower, within the same bound, rather than not at all.
    const double held = static_cast<double>(ahead / width);
    if (frames > 1 && m_position + (frames - 1) * pace >= held + 2.0)
        pace = std::max(1.0 - kMaxDeviation, std::min(pace, (held + 2.0 - m_position) / (frames - 1) - 1e-9));
    const double last = m_position + (frames - 1) * pace;
    const auto read = static_cast<size_t>(std::max(0.0, std::floor(last) - 1.0));
    std::memcpy(scratch, m_history, sizeof(float) * kHistory * width);
    if (read && ring.ReadBufferForward(scratch + kHistory * width, read * width, true) != 1) return false;
    m_error = smoothed;
    m_drift = std::clamp(m_drift + correction * frames / (rate * kLearnSeconds), -kMaxDeviation, kMaxDeviation);
    m_pace = pace;

    for (unsigned int k = 0; k < frames; ++k) {
        const double t = m_position + k * pace;
        const auto i = static_cast<size_t>(t);
        const auto f = static_cast<float>(t - static_cast<double>(i));
        const float* p = scratch + (i - 1) * width;
        for (size_t c = 0; c < width; ++c)
            out[k * width + c] = cubic(p[c], p[width + c], p[2 * width + c], p[3 * width + c], f);
    }
    std::memcpy(m_history, scratch + read * width, sizeof(float) * kHistory * width);
    m_position += frames * pace - static_cast<double>(read);
    return true;
}
