// ChannelImpl: the body of one playing voice of a system (what playDSP and playSound start).
//
// Callers hold handles, not bodies (channel_pool.hpp): a body serves one playback after another,
// and a handle resolves only while its own playback lasts. A stale handle (a stopped channel, a
// one-shot that ended and was reaped) stays safe to call and never reaches a later playback:
// stop answers FMOD_OK, isPlaying answers false, every other call FMOD_ERR_INVALID_HANDLE.
// FMOD_CHANNEL_REUSE with a live handle restarts that same handle.
//
// Thread safety: setting calls write atomics and never wait. Structural calls (start, stop) run
// under the system's graph lock; stop waits for the channel's own in-flight count only (see the
// removal protocol in dsp_unit.hpp, the same pattern with `state` in place of `owner`), never for
// the mixer to render a block.
//
// Fading out. A channel that goes silent while it sounds (a pause, a stop) must not be cut
// mid-waveform. Its fade never pulls the source or runs the chain again: the mixer plays the last
// block it mixed for the channel backwards, from the frame before the last one heard, under a
// gain falling from the level that block ended on to zero. The waveform stays continuous at the
// cut, nothing the caller changed after the pause or stop (a seek above all) is heard in the fade,
// and no callback of the caller's units runs for it. Pulling one more block instead would play
// whatever the source was told since (the sampler seeks to 0 between its pause and its stop: the
// attack, twice), and after a stop it would run the caller's units, which may be freed as soon
// as stop returns. So a stop needs no wait: the body is handed to the mixer in the Fading state
// with its source, head and chain already let go (its handle stale); the mixer plays the fade at
// its next block and marks the body Ended, and the next start on the system (or its close) gives
// it back to the pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "channel_pool.hpp"
#include "dsp_unit.hpp"
#include "resampler.hpp"
#include "services.hpp"
#include "speakers.hpp"
#include "spectrum.hpp"

namespace pw::mix {

// Idle: in the pool or being started. Playing: in the mix. Fading: stopped by its caller, in the
// mix for its fade only. Ended: a one-shot that ran out, or a fade that is over; out of the mix,
// given back by the next reap. Stopped: taken out of the mix at once.
enum class ChannelState { Idle, Playing, Fading, Ended, Stopped };

struct ChannelImpl : FMOD::Channel {
    SystemImpl* system = nullptr;  // the system of the current playback (set by the pool)
    int slot = -1;  // graph lock: index in the system's active table while playing
    uint32_t index = 0;                    // place in the pool, fixed
    std::atomic<uint64_t> generation{0};  // moves on once per playback, when it is over for its caller

    std::atomic<ChannelState> state{ChannelState::Idle};
    std::atomic<int> inflight{0};

    // Settings: any thread, read by the mixer once per block.
    std::atomic<bool> paused{false};
    std::atomic<bool> mute{false};
    std::atomic<float> volume{1.0f};
    std::atomic<float> frequency{44100.0f};
    std::atomic<float> pan{0.0f};
    std::atomic<float> matrix[kMaxSpeakers][kMaxInputs];
    std::atomic<void*> userData{nullptr};

    // Structure: written under the graph lock while the channel is out of the mix; read by the
    // mixer only between its in-flight increment and decrement.
    std::unique_ptr<ChannelSource> source;
    std::mutex sourceLock;  // forwarded source calls vs. the source being replaced or freed
    int channels = 0;
    bool handleExpired = false;  // the playback's handle went stale before the body went back (pool)
    DSPImpl* head = nullptr;  // the unit a DSP channel plays; null for sounds
    Chain chain;

    // Mixer thread state.
    Resampler resampler;
    SpectrumRing ring;
    // The last block mixed, after the chain and before the speaker matrix: what a fade plays
    // backwards. Sized at start for the block length and the channel count (out of the mix).
    std::vector<float> tail;
    // The speaker gains (matrix x volume x pan, 0 when muted) the last block ended on: each block
    // ramps from these to the current settings, so no level change steps. `gainsFresh` (set at
    // start, out of the mix) takes the first block's gains as they are; `rendering` says the last
    // block pulled the source, so that `tail` holds it and a pause or stop has a fade to play.
    float appliedGain[kMaxSpeakers][kMaxInputs] = {};
    bool gainsFresh = true;
    bool rendering = false;

    ChannelImpl() {
        for (auto& row : matrix)
            for (auto& level : row) level.store(0.0f, std::memory_order_relaxed);
    }

    bool live() const { return state.load(std::memory_order_acquire) == ChannelState::Playing; }

    // The default routing: mono to both front speakers, input i to speaker i otherwise.
    void resetMatrix();

};

// Graph lock held. Takes a playing channel out of the mix, waits for its in-flight pass, frees its
// source and clears its head. `finalState` is Stopped or Ended.
void retireChannel(SystemImpl* system, ChannelImpl* channel, ChannelState finalState);
// Graph lock held. Channel::stop while the mixer thread runs: the channel is over for its caller
// at once (handle stale, source freed, head and chain let go, none of their callbacks running or
// to run) and the mixer fades out what it played last. Waits for nothing but a pass of the mixer
// that is inside the channel's units right now.
void handOverChannel(SystemImpl* system, ChannelImpl* channel);
// Graph lock held. Retires the channel if it still plays, empties its chain, and gives the body
// back to the pool: its handle is stale from here on.
void releaseChannel(SystemImpl* system, ChannelImpl* channel);

}  // namespace pw::mix
