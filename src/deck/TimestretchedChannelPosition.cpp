// Seeks, tempo changes and the position report of the time-stretched channel; the tracking of
// the heard position the report gives lives in HeardPosition.cpp.
//
// Threads: Java threads and the mixer thread's vinyl step ask for the position; the mixer
// thread only tries the locks and takes the last report when one is busy.
#include <algorithm>

#include "MixerThread.h"
#include "TimestretchedChannel.h"
#include "StatusCodes.h"

using com_tarvenkolm_outputbuffering::ITKOutputBuffer;

namespace {
constexpr int kBadUnit = FMOD_ERR_INVALID_PARAM;   // 37
}  // namespace

HeardPosition::Ring* TimeStretchedChannel::outputRing() const {
    return m_pOutputBuffer.load(std::memory_order_acquire);
}
double TimeStretchedChannel::ringRate() const {
    return static_cast<double>(m_fSpeed.load(std::memory_order_acquire)) * static_cast<double>(m_format.rate);
}
float TimeStretchedChannel::tempoFactor() const { return m_fTempoFactor.load(std::memory_order_acquire); }
bool TimeStretchedChannel::playsReverse() const { return m_pLoopSound->isReverse(); }
unsigned int TimeStretchedChannel::mixerBlockFrames() const { return m_uiBlockFrames; }
bool TimeStretchedChannel::findJump(double leftFrom, double leftTo, double landedFrom, double landedTo, bool wait,
                                    TimeStretchCorrector::Jump* jump) {
    return m_corrector.findJump(leftFrom, leftTo, landedFrom, landedTo, wait, jump);
}

void TimeStretchedChannel::calculateNewPosition(unsigned int frames) {
    if (!m_bPlaying.load(std::memory_order_acquire)) return;
    m_heard.takenNow(frames);
}

int TimeStretchedChannel::getPosition(unsigned int* position, unsigned int unit, bool interpolate) {
    if (!m_pLoopSound) return TK_CHANNEL_NONE;
    if (!position) return kBadUnit;
    // The vinyl step asks from the mixer thread, which never waits for a lock: when a control
    // thread holds one, the step gets the previous report (at most one block old).
    const bool wait = !pw::rt::onMixerThread();
    m_heard.accountTaken(wait);
    if (unit == FMOD_TIMEUNIT_PCM) {
        *position = m_heard.heard();
        return 0;
    }
    if (unit != FMOD_TIMEUNIT_MS) return kBadUnit;

    const unsigned int heard = m_heard.heard();
    int result = 0;
    unsigned int report = m_pLoopSound->ConvertPCM2MS(heard);
    if (interpolate) {
        bool paused = true;
        {
            CRITSECT_TRY_SCOPE(lock, m_channelLock, wait);
            if (!lock.owns()) {
                *position = m_uiLastReportMs.load(std::memory_order_acquire);
                return 0;
            }
            if (m_pChannel) {
                bool ignored = false;
                result = m_pChannel->getPaused(&ignored);
                paused = !m_bPlaying.load(std::memory_order_acquire);
            } else {
                result = TK_CHANNEL_NONE;
            }
        }
        if (!paused && m_heard.valid()) {
            double frame = 0.0;
            const HeardPosition::Now now = m_heard.sourceNow(wait, &frame);
            if (now == HeardPosition::Now::Busy) {
                *position = m_uiLastReportMs.load(std::memory_order_acquire);
                return 0;
            }
            if (now == HeardPosition::Now::Known)
                report = m_pLoopSound->ConvertPCM2MS(frame <= 0.0 ? 0u : static_cast<unsigned int>(frame));
        }
    }
    // The length read once at construction: asking the sound goes through its decoder's object.
    if (m_bLengthKnown && report > m_uiLengthMs) report = m_uiLengthMs;
    m_uiLastReportMs.store(report, std::memory_order_release);
    *position = report;
    return result;
}

unsigned int TimeStretchedChannel::GetPositionVinylScratch() {
    unsigned int ms = 0;
    getPosition(&ms, FMOD_TIMEUNIT_MS, true);
    return ms;
}

unsigned int TimeStretchedChannel::getPositionRawMs() {
    if (!m_pLoopSound) return 0;
    return m_pLoopSound->ConvertPCM2MS(m_pLoopSound->getPositionPCM());
}

int TimeStretchedChannel::flushBuffers() {
    // Waits out a render step in progress: the stretcher is never cleared under a running step.
    const auto render = pw::rt::lockReportingMixerWait(m_renderGuard, "channel render guard");
    m_stretch.clear();
    m_heard.flush();
    return 1;
}

// The ring about to be emptied holds audio the mixer never hears: the fade after the jump must
// start from the frame it took last, in the source's scale (the output carries gain and pan).
void TimeStretchedChannel::handHeardFrameToSource(com_tarvenkolm_outputbuffering::ITKOutputBuffer& ring) {
    float heard[2] = {0.0f, 0.0f};
    ring.getLastTaken(&heard[0], &heard[1]);
    const float pan = m_fPan.load(std::memory_order_acquire);
    const float gain = m_fGain.load(std::memory_order_acquire);
    const float gains[2] = {gain * std::min(1.0f, std::max(0.0f, 1.0f - pan)),
                            gain * std::min(1.0f, std::max(0.0f, 1.0f + pan))};
    for (int c = 0; c < 2; ++c) heard[c] = gains[c] > 1e-6f ? heard[c] / gains[c] : 0.0f;
    // A primed seek's source has already crossed into its run-up, which was dropped.
    if (m_pLoopSound->isSeekPending()) m_pLoopSound->setHeardFrame(heard[0], heard[1]);
    m_stretch.crossFrom(heard[0], heard[1]);
}

int TimeStretchedChannel::setPosition(unsigned int position, unsigned int unit) { return seek(position, unit); }

int TimeStretchedChannel::seek(unsigned int position, unsigned int unit) {
    if (!m_pLoopSound) return TK_CHANNEL_NONE;
    if (unit != FMOD_TIMEUNIT_MS && unit != FMOD_TIMEUNIT_PCM) return kBadUnit;
    const unsigned int heard = unit == FMOD_TIMEUNIT_MS ? m_pLoopSound->ConvertMS2PCM(position) : position;
    // A place the source refuses (past the loop's end while looping) leaves play as it is: the
    // ring, the tracker and the stretcher go on untouched.
    if (!m_pLoopSound->accepts(heard)) return FMOD_ERR_BADCOMMAND;
    // A place the prefetch does not hold is decoded first, while the old audio plays on, with
    // room before it for a primed start's run-up, or for what reverse play reads: the jump is
    // then heard from its first block, as one within the prefetch is.
    const float lead = m_pLoopSound->isReverse() ? m_format.rate : m_format.rate / 4.0f;
    m_pLoopSound->stage(heard, static_cast<unsigned int>(lead));
    auto* ring = m_pOutputBuffer.load(std::memory_order_acquire);
    if (!ring || ring->isBypassed()) return applySeek(position, unit, heard, true);
    // One splice of the ring: the jump is heard from the mixer's next take, which finds the old
    // audio or the new whenever the call lands.
    int result = 0;
    ring->spliceWith(
        [&](const ITKOutputBuffer::Taken& taken, uint64_t epoch) {
            const auto render = pw::rt::lockReportingMixerWait(m_renderGuard, "channel render guard");
            result = applySeekLocked(position, unit, heard, true, &taken, epoch);
            return true;
        },
        false);
    return result;
}

int TimeStretchedChannel::applySeek(unsigned int position, unsigned int unit, unsigned int heard, bool prime) {
    // The whole seek is one step for the render thread: while it runs, render steps play silence
    // (they only try the guard), so no block is rendered from the old position into the emptied
    // ring, and the stretcher is cleared while nothing uses it.
    const auto render = pw::rt::lockReportingMixerWait(m_renderGuard, "channel render guard");
    return applySeekLocked(position, unit, heard, prime, nullptr, 0);
}

int TimeStretchedChannel::applySeekLocked(unsigned int position, unsigned int unit, unsigned int heard, bool prime,
                                          const ITKOutputBuffer::Taken* spliced, uint64_t epoch) {
    m_stretch.clear();
    // The walk starts where the prefetch lands (whole words), or a reverse read from just below
    // it would never count.
    const unsigned int landing = m_pLoopSound->landingFrame(heard);
    bool continues = false;
    {
        HeardPosition::Locked tracker(m_heard);
        // A seek to the frame after the last one the mixer took, on the 1:1 path forward and
        // within the prefetch (a loop left after the ring had wrapped, the audio ahead rendered
        // again): the new audio goes on from what was heard, with nothing to fade across. A
        // splice counts what the mixer had taken when it began.
        if (spliced)
            tracker.accountCount(*spliced);
        else
            tracker.accountTaken();
        continues = tracker.playedUpTo(heard) && m_fTempoFactor.load(std::memory_order_acquire) == 1.0f &&
                    !m_pLoopSound->isReverse() && m_pLoopSound->prefetchHolds(heard);
        // The splice's take starts the count of the new audio; what the mixer still takes of the
        // old counts for nothing.
        tracker.restart(heard, landing, spliced ? &epoch : nullptr);
    }
    // A splice cross-fades into the new audio at the mixer's take: the source starts it as it is,
    // or, beyond the prefetch, from silence (the old audio's fade lies in the splice).
    const bool near = m_pLoopSound->prefetchHolds(heard);
    if (spliced) {
        continues = near;
        if (!near) m_pLoopSound->setHeardFrame(0.0f, 0.0f);
    }
    m_uiLastQueued = heard;
    // Away from tempo 1 the emptied stretcher starts a little before the frame asked, and the
    // render step drops its output up to that frame, so that the frame and the beats after it
    // keep one line (primedStart). Within a loop the run-up stays inside it.
    unsigned int start = heard;
    m_stretch.cancelPrime();
    const float factor = m_fTempoFactor.load(std::memory_order_acquire);
    if (prime && factor != 1.0f && !m_pLoopSound->isReverse()) {
        unsigned int loopStart = 0, loopEnd = 0;
        m_pLoopSound->getLoopTarget(&loopStart, &loopEnd);
        start = m_stretch.primedStart(heard, factor, m_pLoopSound->isLoopEnabled(), loopStart, loopEnd);
    }
    int result = 0;
    if (start != heard)
        result = m_pLoopSound->setPositionPCM(start, spliced && near);
    else if (unit == FMOD_TIMEUNIT_MS)
        result = continues ? m_pLoopSound->setPositionPCM(heard, true) : m_pLoopSound->setPositionMs(position);
    else
        result = m_pLoopSound->setPositionPCM(position, continues);
    m_corrector.reset(static_cast<double>(start != heard ? m_pLoopSound->landingFrame(start) : landing));
    // Within the prefetch the run-up's output is dropped here, while the mixer still plays the
    // old audio from the ring, not in the render step that refills the emptied ring: that
    // would keep the ring empty for a run-up's worth of stretching longer.
    if (m_stretch.primePending() && m_pLoopSound->prefetchHolds(start)) {
        bool fetching = false;
        m_stretch.dropPrimedOutput(m_uiBlockFrames, factor, &fetching);
        if (spliced) m_stretch.cancelSeam();
    }
    if (spliced) {
        m_stretch.crossFrom(0.0f, 0.0f);
        return result;
    }
    // A new epoch of the ring's count: what the mixer still takes of the old place counts for
    // nothing.
    if (auto* ring = m_pOutputBuffer.load(std::memory_order_acquire)) {
        ring->reset(position);
        // The fade into the new place starts from the frame the mixer takes last before it, which
        // the next render step reads: a take that meets the emptied ring first plays silence,
        // and a fade out from the old audio after it would click.
        if (!ring->isBypassed()) m_bHandHeardFrame.store(true, std::memory_order_release);
    }
    return result;
}

void TimeStretchedChannel::setTimeStretch(float factor, bool resync) {
    bool paused = true;
    float volume = 1.0f;
    {
        CRITSECT_SCOPE(m_channelLock);
        bool ignored = false;
        if (!m_pChannel || m_pChannel->getPaused(&ignored) != FMOD_OK) {
            m_fTempoFactor.store(factor, std::memory_order_release);
            return;
        }
        paused = !m_bPlaying.load(std::memory_order_acquire);
    }
    {
        CRITSECT_SCOPE(m_channelLock);
        if (!m_pChannel || m_pChannel->getVolume(&volume) != FMOD_OK) {
            m_fTempoFactor.store(factor, std::memory_order_release);
            return;
        }
    }
    // Audible playback keeps the stretcher's backlog and the pre-rendered ring: the new tempo
    // reaches the output with the blocks rendered from now on.
    if ((!paused && volume != 0.0f) || factor == m_fTempoFactor.load(std::memory_order_acquire) || !resync) {
        m_fTempoFactor.store(factor, std::memory_order_release);
        return;
    }
    unsigned int p = 0;
    if (getPosition(&p, FMOD_TIMEUNIT_MS, true) == 0) setPosition(p, FMOD_TIMEUNIT_MS);
    m_fTempoFactor.store(factor, std::memory_order_release);
}
