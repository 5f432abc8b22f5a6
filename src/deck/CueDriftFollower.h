// CueDriftFollower: plays a cue tap's ring on another card at the pace the ring is filled. The two
// cards' clocks differ by a little (tens of parts per million, more between two USB cards), so a
// reader that takes exactly one block per block of its own card slowly runs its ring dry or lets it
// grow, and then must drop or repeat audio: a hole or a skip in the headphones. Instead the reader
// reads a little faster or slower than its card plays, by the ring's fill against where it should
// stand (smoothed over seconds, the drift learnt; at most kMaxDeviation either way), and resamples
// what it reads to its block with a four-point cubic interpolation. The audio stays whole; its
// pitch moves by the drift alone (100 ppm is a sixth of a cent).
//
// Thread safety: the cue system's mixer thread only (the tap's one reader). Never allocates: the
// history and the scratch are sized at construction.
#pragma once

#include <cstdint>

#include "LABuffer.h"

class CueDriftFollower {
public:
    static constexpr int kMaxChannels = 8;
    // The pace moves at most 0.2 % from 1 (three cents), and slowly: the fill's distance from its
    // target, smoothed over two seconds, moves it by 1 / kResponseSeconds per second's frames off,
    // and the drift this learns over kLearnSeconds holds it there once the fill is back on target.
    // Critically damped: the fill settles within a minute, without swinging, and a block gained or
    // lost at a jump barely moves the pace.
    static constexpr double kMaxDeviation = 0.002;
    static constexpr double kSmoothingSeconds = 2.0;
    static constexpr double kResponseSeconds = 10.0;
    static constexpr double kLearnSeconds = 40.0;

    // Starts again from silence at pace 1: the ring is read from its oldest frame on.
    void restart();
    // Renders `frames` frames of `channels` (1..kMaxChannels) into out (interleaved), reading the
    // ring (interleaved, `channels` per frame) at the pace its fill asks: `ahead` floats held
    // before the read, `target` where the fill should stand, at `rate` frames per second. `scratch`
    // holds at least (frames x (1 + kMaxDeviation) + 8) frames. False, out untouched, when the ring
    // holds too little for the block even at the slowest pace (it ran dry).
    bool render(CLABuffer<float>& ring, int channels, uint64_t ahead, uint64_t target, int rate, float* scratch,
                float* out, unsigned int frames);
    // The last block's pace, and the drift learnt (both as 1 + the deviation).
    double pace() const { return m_pace; }
    double drift() const { return 1.0 + m_drift; }

private:
    static constexpr int kHistory = 4;  // frames kept from the last read: the cubic's reach back
    float m_history[kHistory * kMaxChannels] = {};
    double m_position = 2.0;  // where the next output frame lies, from the history's first frame
    double m_error = 0.0;     // the fill's distance from its target in frames, smoothed
    double m_drift = 0.0;     // the pace the two clocks' drift asks, learnt
    double m_pace = 1.0;
};
