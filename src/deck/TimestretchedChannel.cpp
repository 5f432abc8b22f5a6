// Construction, teardown, transport switches, FMOD-channel forwarders, deck recording and the
// beat list of the time-stretched channel. The render step lives in
// TimestretchedChannelRender.cpp, position and tempo in TimestretchedChannelPosition.cpp, speed
// and the scratch low-pass in TimestretchedChannelSpeed.cpp.
#include "TimestretchedChannel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DebugLog.h"
#include "FMODSystem.h"
#include "MixerThread.h"
#include "TKCore.h"
#include "StatusCodes.h"

namespace {

constexpr int kBadArgument = FMOD_ERR_UNSUPPORTED;  // 82
constexpr int kNoList = -5;
constexpr int kRecorderRole = 1;

}  // namespace

TimeStretchedChannel::TimeStretchedChannel(FMODSystem* system, FMOD::Sound* sound, bool loopMode)
    : m_pChannel(nullptr),
      m_pRenderDSP(nullptr),
      m_pLowPassDSP(nullptr),
      m_pSystem(nullptr),
      m_pLoopSound(nullptr),
      m_pLineInSound(nullptr),
      m_fTempoFactor(1.0f),
      m_pResampler(nullptr),
      m_fPan(0.0f),
      m_fGain(1.0f),
      m_fSpeed(1.0f),
      m_fHighResPitch(1.0f),
      m_fKeptSpeakerLevels{},
      m_pOutputBuffer(nullptr),
      m_bPlaying(false),
      m_uiLastQueued(0),
      m_bStepQueued(false),
      m_stretch(m_pLoopSound, m_format, m_corrector),
      m_rawRead{},
      m_bDetached(false),
      m_uiBlockFrames(kDefaultBlockFrames),
      m_heard(*this),
      m_uiLengthMs(0),
      m_bLengthKnown(false),
      m_uiLastReportMs(0),
      m_fPendingVinylSpeed(kNoPendingSpeed) {
    if (!system) return;

    m_pSystem = system;
    if (loopMode) {
        m_pLoopSound = new LoopSound(sound);
        unsigned int lengthMs = 0;
        if (m_pLoopSound->getLength(&lengthMs, FMOD_TIMEUNIT_MS) == FMOD_OK) {
            m_uiLengthMs = lengthMs;
            m_bLengthKnown = true;
        }
    } else
        m_pLineInSound = sound;

    m_format = SourceFormat::of(sound);
    m_stretch.setUp(CTKCore::g_uiTimeStretcherQuality);

    {
        CRITSECT_SCOPE(m_channelLock);
        if (m_pLoopSound) {
            FMOD_DSP_DESCRIPTION desc;
            std::memset(&desc, 0, sizeof desc);
            std::strncpy(desc.name, "Player", sizeof desc.name - 1);
            desc.version = 1;
            desc.channels = 2;
            desc.read = &TimeStretchedChannel::DSPReadCallback;
            desc.userdata = this;
            if (m_pSystem->createDSP(&desc, &m_pRenderDSP) == FMOD_OK && m_pRenderDSP) {
                float frequency = 0.0f, volume = 1.0f, pan = 0.0f;
                int priority = 0;
                m_pRenderDSP->getDefaults(&frequency, &volume, &pan, &priority);
                m_pRenderDSP->setDefaults(m_format.rate, volume, pan, 0);
                m_pSystem->playDSP(FMOD_CHANNEL_REUSE, m_pRenderDSP, true, &m_pChannel);
                unsigned int length = kDefaultBlockFrames;
                int count = 0;
                if (m_pSystem->getDSPBufferSize(&length, &count) != FMOD_OK || length == 0)
                    length = kDefaultBlockFrames;
                m_uiBlockFrames = length;
                int mixRate = 0;
                if (m_pSystem->getSoftwareFormat(&mixRate, nullptr, nullptr, nullptr, nullptr, nullptr) == FMOD_OK)
                    m_heard.setMixRate(mixRate);
                m_stretch.prime(length);
                startBuffering(static_cast<int>(length), 2);
                m_pSystem->createDSPByType(FMOD_DSP_TYPE_LOWPASS, &m_pLowPassDSP);
                if (m_pChannel && m_pLowPassDSP) {
                    m_pChannel->addDSP(m_pLowPassDSP, nullptr);
                    m_pLowPassDSP->setActive(true);
                    m_pLowPassDSP->setBypass(false);
                }
            }
        } else if (m_pLineInSound) {
            FMOD_DSP_DESCRIPTION desc;
            std::memset(&desc, 0, sizeof desc);
            std::strncpy(desc.name, "TimeStretchChannelGain", sizeof desc.name - 1);
            desc.version = 1;
            desc.channels = 0;
            desc.read = &TimeStretchedChannel::GainFactor;
            desc.userdata = this;
            ERRCHECK_HERE(m_pSystem->playSound(FMOD_CHANNEL_REUSE, m_pLineInSound, true, &m_pChannel));
            ERRCHECK_HERE(m_pSystem->createDSP(&desc, &m_pRenderDSP));
            if (m_pChannel && m_pRenderDSP) {
                ERRCHECK_HERE(m_pChannel->addDSP(m_pRenderDSP, nullptr));
                ERRCHECK_HERE(m_pRenderDSP->setActive(true));
            }
        }
    }
    setScratchIntensity(0.0f);
}

TimeStretchedChannel::~TimeStretchedChannel() {
    // The FMOD channel stops first, the ring's worker after it. The mixer keeps taking blocks
    // from the ring until the channel is stopped, and its stop fade plays the last block it took:
    // a ring bypassed before would hand its passes to the render step on the mixer thread (the
    // stretcher, the loop lock, the position lock a Java thread may hold) over a source whose
    // prefetch is stopping.
    FMOD::Channel* channel = nullptr;
    FMOD::DSP* lowPass = nullptr;
    FMOD::DSP* render = nullptr;
    {
        // Only forget them under the lock. Stopping the channel waits for a "Player" callback in
        // progress, and that callback (the vinyl step) takes this lock: stopping while holding it
        // deadlocks. A callback that runs before the stop finds no channel and no low-pass.
        CRITSECT_SCOPE(m_channelLock);
        m_bDetached.store(true, std::memory_order_release);
        channel = m_pChannel;
        lowPass = m_pLowPassDSP;
        render = m_pRenderDSP;
        m_pChannel = nullptr;
        m_pLowPassDSP = nullptr;
        m_pRenderDSP = nullptr;
    }
    // Stopping the channel returns only once no "Player" callback runs, and none runs after; the
    // bypass then joins the ring's worker. From here on no thread renders, so the DSPs, the
    // stretcher and the sources can go.
    if (channel) channel->stop();
    if (auto* ring = m_pOutputBuffer.load(std::memory_order_acquire)) ring->setBypass(true);
    if (m_pLoopSound) m_pLoopSound->stopBuffering();
    if (lowPass) {
        lowPass->remove();
        lowPass->release();
    }
    if (render) render->release();
    m_stretch.tearDown();
    // The ring's worker is joined (bypass above), so nothing reads the loop source any more.
    if (auto* ring = m_pOutputBuffer.exchange(nullptr)) {
        ring->setBypass(true);
        delete ring;
    }
    delete m_pLoopSound;
    m_pLoopSound = nullptr;
    delete m_pResampler.exchange(nullptr);
}

int TimeStretchedChannel::startBuffering(int frames, int channels) {
    if (auto* old = m_pOutputBuffer.exchange(nullptr)) {
        old->setBypass(true);
        delete old;
    }
    auto* buffer = new com_tarvenkolm_outputbuffering::ITKOutputBuffer(
        static_cast<com_tarvenkolm_outputbuffering::ITKOutputBufferSource*>(this),
        m_bPlaying.load(std::memory_order_acquire));
    buffer->setSpeed(m_fSpeed.load(std::memory_order_acquire));
    buffer->startBuffering(frames, channels, m_format.rate, true);
    m_pOutputBuffer.store(buffer, std::memory_order_release);
    return 1;
}

int TimeStretchedChannel::stopBuffering() {
    if (auto* ring = m_pOutputBuffer.load(std::memory_order_acquire)) ring->setBypass(true);
    if (m_pLoopSound) m_pLoopSound->stopBuffering();
    return 1;
}

int TimeStretchedChannel::setPaused(bool paused) {
    CRITSECT_SCOPE(m_channelLock);
    if (!m_pChannel) return TK_CHANNEL_SILENT;
    m_bPlaying.store(!paused, std::memory_order_release);
    // The output ring fades the pause or the resume in at the mixer's next take and, paused,
    // holds what it has rendered ahead. The FMOD channel runs from the first call on, so the
    // "Player" callback (and the vinyl step in it) keeps running.
    if (auto* ring = m_pOutputBuffer.load(std::memory_order_acquire)) ring->setPlaying(!paused);
    return m_pChannel->setPaused(false);
}

int TimeStretchedChannel::getPaused(bool* paused) {
    CRITSECT_SCOPE(m_channelLock);
    if (!m_pChannel) return TK_CHANNEL_NONE;
    const FMOD_RESULT r = m_pChannel->getPaused(paused);
    if (paused) *paused = !m_bPlaying.load(std::memory_order_acquire);
    return r;
}

int TimeStretchedChannel::stop() {
    FMOD::Channel* channel = nullptr;
    {
        CRITSECT_SCOPE(m_channelLock);
        if (!m_pChannel) return TK_CHANNEL_SILENT;
        m_bDetached.store(true, std::memory_order_release);
        channel = m_pChannel;
        m_pChannel = nullptr;
    }
    // Outside the lock: the stop waits for a "Player" callback in progress, which may be waiting
    // for this lock in its vinyl step (see the destructor).
    channel->setPaused(true);
    const FMOD_RESULT r = channel->stop();
    if (auto* ring = m_pOutputBuffer.load(std::memory_order_acquire)) ring->setBypass(true);
    if (m_pLoopSound) m_pLoopSound->stopBuffering();
    return r;
}

FMOD::Channel* TimeStretchedChannel::getFMODChannel() {
    CRITSECT_SCOPE(m_channelLock);
    return m_pChannel;
}

FMOD::DSP* TimeStretchedChannel::getLowPassDSP() {
    CRITSECT_SCOPE(m_channelLock);
    return m_pLowPassDSP;
}

// Loop source forwarders ------------------------------------------------------------------------

int TimeStretchedChannel::setLoopCount(int count) {
    if (!m_pLoopSound) return TK_CHANNEL_NONE;
    if (count != 0 && count != -1) return FMOD_ERR_INVALID_PARAM;
    const bool on = count == -1;
    // The switch sent again changes nothing, so the audio rendered ahead stays as it is.
    if (m_pLoopSound->isLoopEnabled() == on) return 0;
    const unsigned int renderedBefore = m_pLoopSound->getReaderPosition();
    m_pLoopSound->setLoop(on);
    if (on) rerenderPastLoopEnd(renderedBefore);
    return 0;
}

int TimeStretchedChannel::setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end,
                                        unsigned int endUnit) {
    if (!m_pLoopSound) return TK_CHANNEL_NONE;
    if (startUnit != endUnit) return FMOD_ERR_INVALID_PARAM;
    int result = FMOD_ERR_INVALID_PARAM;
    const unsigned int renderedBefore = m_pLoopSound->getReaderPosition();
    unsigned int startBefore = 0, endBefore = 0;
    m_pLoopSound->getLoopTarget(&startBefore, &endBefore);
    if (startUnit == FMOD_TIMEUNIT_MS) result = m_pLoopSound->setLoopPoints(start, end);
    if (startUnit == FMOD_TIMEUNIT_PCM) result = m_pLoopSound->setLoopPointsPCM(start, end);
    if (result != 0) return result;
    // The same loop sent again changes nothing, so the audio rendered ahead stays as it is.
    unsigned int startNow = 0, endNow = 0;
    m_pLoopSound->getLoopTarget(&startNow, &endNow);
    if (startNow != startBefore || endNow != endBefore) rerenderPastLoopEnd(renderedBefore);
    return result;
}

void TimeStretchedChannel::rerenderPastLoopEnd(unsigned int renderedBefore) {
    auto* ring = m_pOutputBuffer.load(std::memory_order_acquire);
    if (!ring || ring->isBypassed() || !m_pLoopSound->isLoopEnabled()) return;
    // The window play is to follow: an end the source still plans to apply at a safe point is
    // already the end the audio after the mixer's next take must keep.
    unsigned int loopStart = 0, loopEnd = 0;
    m_pLoopSound->getLoopTarget(&loopStart, &loopEnd);
    unsigned int heard = 0;
    if (getPosition(&heard, FMOD_TIMEUNIT_PCM, false) != 0) return;
    // Only forward play that has rendered past the end. The source's reader runs on the prefetch
    // worker: by now it may already have wrapped to the loop start (it reads behind what is
    // heard), with the ring still holding what it had rendered past the end before the change,
    // so its place before the change counts too.
    const unsigned int renderedNow = m_pLoopSound->getReaderPosition();
    const bool renderedPast = renderedBefore > loopEnd || renderedNow > loopEnd || renderedNow < heard;
    if (m_pLoopSound->isReverse() || !renderedPast || loopEnd <= loopStart) return;
    // An end set from the report may lie a little behind play already: the report moves in
    // whole mixer blocks, and an end in milliseconds rounds. The mixer has then played that far
    // past the end, so play goes on as far into the loop, and the loop keeps the beat its end
    // sets. An end a whole lap or more behind play is left to the source's next read.
    if (heard >= loopEnd && heard - loopEnd >= loopEnd - loopStart) return;
    // The ring and the stretcher start again from the frame of the first block the mixer has not
    // taken, as one splice of the ring: the mixer's next take finds the old audio or the new,
    // and blocks it takes while the new audio is rendered stand for as many new ones, so play
    // goes on in time. That frame comes from what the mixer had taken when the splice began.
    // The emptied stretcher starts as much later in the source as its sound would lag the line
    // (earlier below tempo 1), so the deck stays on the beat it played; within the loop, on its
    // circle. Unlike a cue jump's, this start need not sound itself: it is not primed.
    const float factor = m_fTempoFactor.load(std::memory_order_acquire);
    // The blocks the ring held when the change began, and the frame heard then: a change begun
    // again later counts from them (the seek below empties the queue).
    HeardPosition::Kept before;
    bool again = false;
    ring->spliceWith(
        [&](const com_tarvenkolm_outputbuffering::ITKOutputBuffer::Taken& taken, uint64_t epoch) {
            const auto render = pw::rt::lockReportingMixerWait(m_renderGuard, "channel render guard");
            {
                HeardPosition::Locked tracker(m_heard);
                if (!again) {
                    tracker.accountCount(taken);
                    before = tracker.keep();
                    heard = before.heard();
                } else {
                    // The end of the last block the mixer has taken since the change began: every
                    // attempt counts from the blocks the ring held then, not from the last attempt.
                    before.heardBy(taken, &heard);
                }
                again = true;
            }
            const long lag = factor != 1.0f ? std::lround(m_stretch.emptyStretcherLag(factor)) : 0L;
            const long length = static_cast<long>(loopEnd - loopStart);
            unsigned int from = heard;
            if (heard >= loopStart) {
                // Past the end (by less than a lap, give or take the blocks just taken) on round
                // the circle.
                long into = (static_cast<long>(heard - loopStart) + lag) % length;
                if (into < 0) into += length;
                from = loopStart + static_cast<unsigned int>(into);
            } else {
                from = static_cast<unsigned int>(std::max(0L, static_cast<long>(heard) + lag));
            }
            applySeekLocked(from, FMOD_TIMEUNIT_PCM, from, false, &taken, epoch);
            return true;
        },
        true);
}

int TimeStretchedChannel::addPlaybackSnippet(unsigned int startMs, unsigned int endMs) {
    if (!m_pLoopSound) return TK_CHANNEL_NONE;
    return m_pLoopSound->addPlaybackSnippetMs(startMs, endMs);
}

int TimeStretchedChannel::setReverse(bool reverse) {
    if (!m_pLoopSound) return TK_CHANNEL_NONE;
    return m_pLoopSound->setReverse(reverse);
}

// FMOD-channel forwarders -----------------------------------------------------------------------

#define PW_CHANNEL_FORWARD(noChannel, call)       \
    do {                                          \
        CRITSECT_SCOPE(m_channelLock);            \
        if (!m_pChannel) return (noChannel);      \
        return m_pChannel->call;                  \
    } while (0)

int TimeStretchedChannel::setVolume(float volume) { PW_CHANNEL_FORWARD(TK_CHANNEL_NONE, setVolume(volume)); }
int TimeStretchedChannel::getVolume(float* volume) { PW_CHANNEL_FORWARD(TK_CHANNEL_NONE, getVolume(volume)); }
int TimeStretchedChannel::setMute(bool mute) { PW_CHANNEL_FORWARD(TK_CHANNEL_NONE, setMute(mute)); }
int TimeStretchedChannel::setFrequency(float hz) { PW_CHANNEL_FORWARD(TK_CHANNEL_NONE, setFrequency(hz)); }
int TimeStretchedChannel::setSpeakerMix(float frontLeft, float frontRight, float center, float lfe, float backLeft,
                                        float backRight, float sideLeft, float sideRight) {
    PW_CHANNEL_FORWARD(TK_CHANNEL_NONE,
                       setSpeakerMix(frontLeft, frontRight, center, lfe, backLeft, backRight, sideLeft, sideRight));
}
int TimeStretchedChannel::setSpeakerLevels(FMOD_SPEAKER speaker, float* levels, int count) {
    if (count != 2 || static_cast<int>(speaker) > 15) return kBadArgument;
    PW_CHANNEL_FORWARD(TK_CHANNEL_NONE, setSpeakerLevels(speaker, levels, 2));
}
int TimeStretchedChannel::getSpectrum(float* values, int count, int channelOffset, FMOD_DSP_FFT_WINDOW window) {
    PW_CHANNEL_FORWARD(TK_CHANNEL_NONE, getSpectrum(values, count, channelOffset, window));
}
int TimeStretchedChannel::getCurrentSound(FMOD::Sound** sound) {
    PW_CHANNEL_FORWARD(TK_CHANNEL_NONE, getCurrentSound(sound));
}
int TimeStretchedChannel::addDSP(FMOD::DSP* dsp, FMOD::DSPConnection** connection) {
    PW_CHANNEL_FORWARD(TK_CHANNEL_SILENT, addDSP(dsp, connection));
}

#undef PW_CHANNEL_FORWARD

int TimeStretchedChannel::setPan(float pan) {
    CRITSECT_SCOPE(m_channelLock);
    if (!m_pChannel) return TK_CHANNEL_NONE;
    if (pan < -1.0f) pan = -1.0f;
    if (pan > 1.0f) pan = 1.0f;
    m_fPan.store(pan, std::memory_order_release);
    return 0;
}

// Deck recording --------------------------------------------------------------------------------

int TimeStretchedChannel::PlayerMixDown_openFile(char* path, int format, int bitrate) {
    FMOD::DSP* capture = nullptr;
    const int r = m_recorder.setup(m_pSystem, kRecorderRole, &capture, nullptr, 0, nullptr);
    {
        CRITSECT_SCOPE(m_channelLock);
        if (m_pChannel && capture) m_pChannel->addDSP(capture, nullptr);
    }
    if (r != 1) return r;
    return m_recorder.openFile(path, static_cast<unsigned int>(format), static_cast<unsigned int>(bitrate), false,
                               -1, -1, -1.0f, -1, nullptr, nullptr);
}

int TimeStretchedChannel::PlayerMixDown_start() { return m_recorder.start(); }

int TimeStretchedChannel::PlayerMixDown_close() { return m_recorder.close(); }

// Beat list ---------------------------------------------------------------------------------------

int TimeStretchedChannel::setBeatEvents(std::vector<Event*>* events) { return m_beats.set(events) ? 1 : kNoList; }
