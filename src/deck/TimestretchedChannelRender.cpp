// The render step of the time-stretched channel: one block of interleaved stereo float, pulled
// from the loop source through the stretcher (or straight through at tempo 1.0), panned, gained
// and accounted in the position queue. Runs on the render thread only (see the header).
#include <cmath>
#include <cstring>

#include "DebugLog.h"
#include "MixerThread.h"
#include "TimestretchedChannel.h"
#include "StatusCodes.h"

namespace {


float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void zero(float* out, size_t samples) {
    if (out && samples) std::memset(out, 0, samples * sizeof(float));
}

}  // namespace

FMOD_RESULT TimeStretchedChannel::DSPReadCallback(FMOD_DSP_STATE* state, float* /*in*/, float* out,
                                                  unsigned int length, int /*inChannels*/, int outChannels) {
    void* user = nullptr;
    if (!state || !state->instance || state->instance->getUserData(&user) != FMOD_OK || !user)
        return static_cast<FMOD_RESULT>(TK_CHANNEL_NONE);
    auto* self = static_cast<TimeStretchedChannel*>(user);
    return static_cast<FMOD_RESULT>(self->readFromBufferedResampledBuffer(out, length, outChannels));
}

int TimeStretchedChannel::readFromBufferedResampledBuffer(float* out, unsigned int frames, int channels) {
    if (!m_bDetached.load(std::memory_order_acquire)) {
        if (pw::rt::onMixerThread()) applyPendingVinylSpeed();
        calculateVinylScratch(true);
    }
    if (auto* ring = m_pOutputBuffer.load(std::memory_order_acquire))
        return ring->readFromResampledBuffer(out, frames, channels, m_bPlaying.load(std::memory_order_acquire));
    return readFromResampledBuffer(out, frames, channels, m_bPlaying.load(std::memory_order_acquire));
}

int TimeStretchedChannel::readFromResampledBuffer(float* out, unsigned int frames, int channels, bool /*flag*/) {
    // The ring renders ahead of the mixer: a block whose source the prefetch does not hold yet
    // waits for it, and the ring renders it at its next try. Rendered now, the read would come up
    // short, and the block would cut to silence and back in at full level.
    auto* ring = m_pOutputBuffer.load(std::memory_order_acquire);
    if (ring && !ring->isBypassed() && !pw::rt::onMixerThread() && m_pLoopSound &&
        !m_pLoopSound->prefetchReady(sourceFramesFor(frames))) {
        zero(out, static_cast<size_t>(frames) * static_cast<size_t>(channels > 0 ? channels : 0));
        return TK_CHANNEL_SILENT;
    }
    // Standing still, the source gives nothing: a resampler at pitch 0 would hold its last
    // sample, and the ring would store that.
    com_tarvenkolm_resampler::ITKResampler* resampler = m_pResampler.load(std::memory_order_acquire);
    if (resampler && renderSpeed() != 0.0f) return resampler->readFromBuffer(out, frames, channels);
    return readFromBuffer(out, frames, channels);
}

float TimeStretchedChannel::renderSpeed() const {
    return m_pResampler.load(std::memory_order_acquire) ? m_fHighResPitch.load(std::memory_order_acquire)
                                                        : m_fSpeed.load(std::memory_order_acquire);
}

unsigned int TimeStretchedChannel::sourceFramesFor(unsigned int frames) const {
    // Twice the source a block plays at the present speed and tempo, and what an emptied
    // stretcher reads before its first output (under an eighth of a second).
    const double pace = std::fabs(static_cast<double>(renderSpeed())) * m_fTempoFactor.load(std::memory_order_acquire);
    const double want = 2.0 * frames * pace + static_cast<double>(m_format.rate) / 8.0;
    return want < 1e9 ? static_cast<unsigned int>(want) : 1000000000u;
}

int TimeStretchedChannel::readFromBuffer(float* out, unsigned int frames, int channels) {
    const size_t samples = static_cast<size_t>(frames) * static_cast<size_t>(channels > 0 ? channels : 0);
    // A running output ring renders on while the deck is paused (up to what it keeps ahead): it
    // fades the pause at the mixer's take and holds the rest for the resume. Read straight by
    // the mixer, a paused channel renders silence.
    auto* ring = m_pOutputBuffer.load(std::memory_order_acquire);
    const bool playing = (ring && !ring->isBypassed()) || m_bPlaying.load(std::memory_order_acquire);
    const float speed = renderSpeed();
    if (playing && speed != 0.0f) {
        // The ring's worker and a bypassed mixer read may overlap for one block while the ring
        // switches modes; the stretcher is never shared, the loser plays silence.
        std::unique_lock<std::mutex> guard(m_renderGuard, std::try_to_lock);
        if (!guard.owns_lock()) {
            zero(out, samples);
            return TK_CHANNEL_SILENT;
        }
        m_bStepQueued = false;
        if (m_bHandHeardFrame.exchange(false, std::memory_order_acq_rel)) {
            if (ring && !ring->isBypassed()) handHeardFrameToSource(*ring);
        }
        readCallback(nullptr, out, frames, 0, channels);
        // A far seek the prefetch has not served yet renders silence: the ring's worker renders
        // the rest after its timed wait rather than at the mixer's next take.
        if (ring && !ring->isBypassed() && m_pLoopSound && m_pLoopSound->isFetching()) ring->sourceFetching();
        // Every block rendered takes its place in the queue, a silent one (the end of the
        // source) too, or the blocks after it would be accounted against the mixer's reads one
        // block early.
        if (!m_bStepQueued) queuePosition(m_uiLastQueued, frames);
        // With the output ring running, the block waits in the ring: it is accounted when the
        // mixer takes it. Without it, the mixer takes the block now.
        if (!ring || ring->isBypassed()) calculateNewPosition(frames);
        return 0;
    }
    zero(out, samples);
    m_heard.invalidate();
    return TK_CHANNEL_SILENT;
}

int TimeStretchedChannel::readCallback(float* /*in*/, float* out, unsigned int length, int /*inChannels*/,
                                       int /*outChannels*/) {
    if (!m_pLoopSound || !out) {
        // Silence, never whatever the caller's buffer held before (the ring would store it).
        zero(out, static_cast<size_t>(length) * 2);
        return 0;
    }
    const float pan = m_fPan.load(std::memory_order_acquire);
    const float gain = m_fGain.load(std::memory_order_acquire);
    const float left = gain * clamp01(1.0f - pan);
    const float right = gain * clamp01(1.0f + pan);

    // One reading of the tempo per block: the stretcher and the position mapping must agree.
    const float factor = m_fTempoFactor.load(std::memory_order_acquire);
    const int result = factor == 1.0f ? renderDirect(out, length, 1.0f, 1.0f)
                                      : renderStretched(out, length, 1.0f, 1.0f, factor);
    applyLevels(out, length, left, right);
    return result;
}

void TimeStretchedChannel::applyLevels(float* out, unsigned int len, float left, float right) {
    const float fromLeft = m_fLevelLeft < 0.0f ? left : m_fLevelLeft;
    const float fromRight = m_fLevelRight < 0.0f ? right : m_fLevelRight;
    m_fLevelLeft = left;
    m_fLevelRight = right;
    if (fromLeft == left && fromRight == right) {
        if (left == 1.0f && right == 1.0f) return;
        for (unsigned int i = 0; i < len; ++i) {
            out[2 * i] *= left;
            out[2 * i + 1] *= right;
        }
        return;
    }
    // Linear over the block, reaching the new levels on its last frame.
    const float stepLeft = (left - fromLeft) / static_cast<float>(len);
    const float stepRight = (right - fromRight) / static_cast<float>(len);
    for (unsigned int i = 0; i < len; ++i) {
        const float k = static_cast<float>(i + 1);
        out[2 * i] *= i + 1 == len ? left : fromLeft + stepLeft * k;
        out[2 * i + 1] *= i + 1 == len ? right : fromRight + stepRight * k;
    }
}

int TimeStretchedChannel::renderStretched(float* out, unsigned int len, float left, float right, float factor) {
    bool fetching = false;
    const unsigned int received = m_stretch.render(out, len, left, right, factor, &fetching);
    if (received == 0 || fetching) return 0;
    queuePosition(m_corrector.walkToBacklog(m_stretch.stretcherBacklog(factor)), len);
    return 0;
}

int TimeStretchedChannel::renderDirect(float* out, unsigned int len, float left, float right) {
    const unsigned int request = m_format.requestBytes(len, m_pLoopSound->strideBytes());
    // Stretched play that has just ended fades out under this block.
    const unsigned int kept = m_stretch.endStretched(len);
    unsigned int got = 0;
    if (request) m_pLoopSound->readData(m_rawRead, request, &got, m_corrector);
    if (got > request) got = request;

    // A stereo block has room for len frames of two samples; wider sources are cut to their
    // first two channels rather than written past the block.
    const unsigned int frames = m_format.toStereo(m_rawRead, got, out, len);
    for (unsigned int i = 0; i < frames; ++i) {
        out[2 * i] *= left;
        out[2 * i + 1] *= right;
    }
    zero(out + 2 * static_cast<size_t>(frames), 2 * static_cast<size_t>(len - frames));
    m_stretch.playedDirect(out, len, kept, left, right);
    if (frames == 0) return 0;
    queueStep(frames, len, 1.0f);
    return 0;
}

// Direct play maps the block back to the source by walking the frames read x 1 / factor source
// frames from where the reads began; the block queued is the whole block, silence included.
void TimeStretchedChannel::queueStep(unsigned int walked, unsigned int frames, float factor) {
    const float ratio = 1.0f / factor;
    queuePosition(m_corrector.getSamplePCMPos(static_cast<double>(ratio), walked), frames);
}

void TimeStretchedChannel::queuePosition(int64_t position, unsigned int frames) {
    const unsigned int at = static_cast<unsigned int>(position < 0 ? 0 : position);
    m_heard.queue(at, frames);
    m_uiLastQueued = at;
    m_bStepQueued = true;
}

FMOD_RESULT TimeStretchedChannel::GainFactor(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length,
                                             int inChannels, int outChannels) {
    if (!state || !state->instance || length == 0 || inChannels <= 0) return static_cast<FMOD_RESULT>(TK_CHANNEL_NONE);
    void* user = nullptr;
    if (state->instance->getUserData(&user) != FMOD_OK || !user) return FMOD_OK;
    auto* self = static_cast<TimeStretchedChannel*>(user);
    const float gain = self->m_fGain.load(std::memory_order_acquire);
    if (in && out && gain == 1.0f) {
        // The narrower of the two buffers bounds the copy: taking the wider one would read past
        // the input or write past the output when their widths differ.
        const int width = outChannels > 0 && outChannels < inChannels ? outChannels : inChannels;
        std::memcpy(out, in, static_cast<size_t>(length) * static_cast<size_t>(width) * sizeof(float));
        return FMOD_OK;
    }
    if (in && out) {
        const size_t n = static_cast<size_t>(length) * static_cast<size_t>(inChannels);
        for (size_t k = 0; k < n; ++k) out[k] = in[k] * gain;
        return FMOD_OK;
    }
    debugMsg("gain buffer is not valid! Aborting!\n");
    return FMOD_OK;
}
