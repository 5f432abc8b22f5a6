// TimeStretchedChannel: one deck output on one output slot. In loop mode it plays the deck's
// source through LoopSound, a SoundTouch stretcher (tempo without pitch) and an output ring that
// pre-renders blocks on its own worker; the audio layer plays the result through a generator DSP
// named "Player", whose channel frequency is the turntable speed (tempo and pitch together). In
// line-in mode it plays the line-in sound directly through a gain DSP.
// The deck's words (taken, heard, seam, splice, epoch, landing, run-up...): DeckWords.h.
//
// The position it reports is the one its HeardPosition tracks from what the mixer takes out of
// the output ring (HeardPosition.h).
//
// Thread safety
// - Render thread: the output ring's worker (or the mixer thread while the ring is bypassed)
//   runs readFromResampledBuffer / readFromBuffer / readCallback / calculateNewPosition. Only
//   that thread, or a seek holding m_renderGuard (which clears the stretcher and may run a
//   primed start's run-up through it), ever touches the stretcher and the work buffer; one
//   render step at a time is enforced by m_renderGuard (a second caller gets silence, never a
//   shared stretcher).
// - Mixer thread: DSPReadCallback (vinyl step, then a ring copy) and GainFactor, both under the
//   mixer-thread mark the audio layer sets (MixerThread.h). There the channel lock is only
//   tried: a busy lock gives the vinyl step the previous position report and parks its speed
//   for the next callback. The source's length is read once at construction, never from the sound there.
// - stop() and the destructor stop the FMOD channel outside the channel lock: stopping waits for
//   a callback in progress, and that callback may be trying the lock.
// - Control threads (Java, through CMonitor): everything else. Seeks and flushes touch the
//   stretcher only while they hold m_renderGuard, between two render steps.
// - Locks: the channel lock guards the FMOD channel and its DSPs; the tracker's lock guards the
//   position queue, the blocks the mixer took and its pace. Neither is ever taken inside the
//   other. The mixer's own part is lock-free: the output ring counts what it reads. The render
//   step reads playing, speed, tempo factor, pan, gain and pitch shift as atomics without a lock.
//
// Callback safety
// - A render step in steady state allocates nothing: the work buffer grows only when a block
//   needs more than its capacity (the constructor sizes it for the mixer's block), the step
//   buffers are fixed members, the position queue is reserved at construction, and the
//   stretcher's queues are grown at construction for the deck's whole tempo range, so a tempo
//   change does not allocate either.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "BeatTimes.h"
#include "CritSect.h"
#include "Event.h"
#include "HeardPosition.h"
#include "LoopSound.h"
#include "MixDown.h"
#include "SourceFormat.h"
#include "StretchStage.h"
#include "TimeStretchCorrector.h"
#include "TimestretchedChannelBeatListener.h"
#include "VirtualVinylController.h"
#include "com/tarvenkolm/outputbuffering/ITKOutputBuffer.h"
#include "com/tarvenkolm/outputbuffering/ITKOutputBufferSource.h"
#include "com/tarvenkolm/resampler/ITKResampler.h"
#include "com/tarvenkolm/resampler/ITKResamplerSource.h"
#include "fmod.hpp"

class FMODSystem;

// final: the bases have no virtual destructor (owners delete through this type), and nothing
// derives from the channel.
class TimeStretchedChannel final : public BeatResultListener,
                             public com_tarvenkolm_resampler::ITKResamplerSource,
                             public com_tarvenkolm_outputbuffering::ITKOutputBufferSource,
                             public CVirtualVinylController,
                             private HeardPosition::Deck {
public:
    static constexpr unsigned int kDefaultBlockFrames = 1024;
    static constexpr size_t kSpeakerCount = 8;

    // loopMode true: loop mode over sound; false: line-in mode playing sound. A null system
    // leaves an inert channel (members only).
    TimeStretchedChannel(FMODSystem* system, FMOD::Sound* sound, bool loopMode);
    ~TimeStretchedChannel();

    TimeStretchedChannel(const TimeStretchedChannel&) = delete;
    TimeStretchedChannel& operator=(const TimeStretchedChannel&) = delete;

    // BeatResultListener: keeps a copy of the list, times in ms. 1; -5 for null.
    int setBeatEvents(std::vector<Event*>* events) override;
    // ITKResamplerSource: one render step. 0 after a rendered block, 33 after a silent one.
    int readFromBuffer(float* out, unsigned int frames, int channels) override;
    // ITKOutputBufferSource: the resampler's read or the channel's own render step.
    int readFromResampledBuffer(float* out, unsigned int frames, int channels, bool flag) override;
    // CVirtualVinylController.
    int SetFrequencyHighResPitch(double speed) override;
    unsigned int GetPositionVinylScratch() override;

    // Construction helpers and teardown -------------------------------------------------------
    // Replaces the output ring and starts its worker. The constructor calls it while the FMOD
    // channel is still paused; the mixer reads the ring pointer without a lock, so never call it
    // on a channel that plays.
    int startBuffering(int frames, int channels);
    int stopBuffering();

    // Render entry points ---------------------------------------------------------------------
    static FMOD_RESULT DSPReadCallback(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length,
                                       int inChannels, int outChannels);
    static FMOD_RESULT GainFactor(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length,
                                  int inChannels, int outChannels);
    int readCallback(float* in, float* out, unsigned int length, int inChannels, int outChannels);
    void calculateNewPosition(unsigned int frames);
    int readFromBufferedResampledBuffer(float* out, unsigned int frames, int channels);

    // Transport and position ------------------------------------------------------------------
    int setPaused(bool paused);
    int getPaused(bool* paused);
    int setPosition(unsigned int position, unsigned int unit);
    int getPosition(unsigned int* position, unsigned int unit, bool interpolate);
    unsigned int getPositionRawMs();
    int flushBuffers();
    int stop();

    // Tempo, speed and pitch ------------------------------------------------------------------
    void setTimeStretch(float factor, bool resync);
    float getTimeStretch() const { return m_fTempoFactor.load(std::memory_order_acquire); }
    int setPitch(float speed);
    int setHighResPitch(float speed);
    int setScratchIntensity(float intensity);
    int setPitchShift(float semitones);

    // Loops, snippets, direction --------------------------------------------------------------
    // A loop switched on or a window that moves is heard from the mixer's next take (the ring
    // is rendered again where it holds audio past the new end); the same switch or window sent
    // again leaves the ring alone.
    int setLoopCount(int count);
    int setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit);
    int addPlaybackSnippet(unsigned int startMs, unsigned int endMs);
    int setReverse(bool reverse);

    // Levels, routing and FMOD-channel forwarders ---------------------------------------------
    int setVolume(float volume);
    int getVolume(float* volume);
    int setMute(bool mute);
    int setFrequency(float hz);
    int setSpeakerMix(float frontLeft, float frontRight, float center, float lfe, float backLeft, float backRight,
                      float sideLeft, float sideRight);
    int setSpeakerLevels(FMOD_SPEAKER speaker, float* levels, int count);
    int getSpectrum(float* values, int count, int channelOffset, FMOD_DSP_FFT_WINDOW window);
    int getCurrentSound(FMOD::Sound** sound);
    int addDSP(FMOD::DSP* dsp, FMOD::DSPConnection** connection);
    int setPan(float pan);
    void setGain(float gain) { m_fGain.store(gain, std::memory_order_release); }
    float getPan() const { return m_fPan.load(std::memory_order_acquire); }
    float getGain() const { return m_fGain.load(std::memory_order_acquire); }

    // Deck recording --------------------------------------------------------------------------
    int PlayerMixDown_openFile(char* path, int format, int bitrate);
    int PlayerMixDown_start();
    int PlayerMixDown_close();

    // The levels CMonitor::SetupSpeakerMixes last gave each speaker; only it reads and writes them.
    float* keptSpeakerLevels() { return m_fKeptSpeakerLevels; }

    // Diagnostics and tests -------------------------------------------------------------------
    LoopSound* getLoopSound() { return m_pLoopSound; }
    com_tarvenkolm_outputbuffering::ITKOutputBuffer* getOutputBuffer() { return m_pOutputBuffer.load(std::memory_order_acquire); }
    FMOD::Channel* getFMODChannel();
    FMOD::DSP* getLowPassDSP();
    unsigned int getBlockFrames() const { return m_uiBlockFrames; }
    size_t getBeatEventCount() { return m_beats.count(); }
    double getBeatEventTime(size_t index) { return m_beats.time(index); }

private:
    // Render stages (TimestretchedChannelRender.cpp).
    int renderStretched(float* out, unsigned int len, float left, float right, float factor);
    int renderDirect(float* out, unsigned int len, float left, float right);
    // Scales a rendered block by the sides' levels (gain and pan), ramping from the levels of the
    // block before so that a change never steps.
    void applyLevels(float* out, unsigned int len, float left, float right);
    void queueStep(unsigned int walked, unsigned int frames, float factor);
    void queuePosition(int64_t position, unsigned int frames);
    // A loop change while the ring holds audio rendered past the loop's end, which the mixer
    // has not taken yet: that audio is rendered again from the frame the mixer takes next, as one
    // splice of the ring. The end is the one the source plays next, also while it still plans to
    // apply it.
    // renderedBefore: the source reader's place before the change.
    void rerenderPastLoopEnd(unsigned int renderedBefore);
    // setPosition: a cue jump, the emptied stretcher primed (see primedStart).
    int seek(unsigned int position, unsigned int unit);
    // The seek to `heard`, under the render guard: stretcher, position queue, ring and source
    // start again there. The source's result. applySeekLocked: the render guard held. spliced:
    // the seek is the change of a splice of the ring (what the mixer had taken, and the epoch
    // it takes the new audio in), which leaves the ring to the splice; null: the ring is emptied.
    int applySeek(unsigned int position, unsigned int unit, unsigned int heard, bool prime);
    int applySeekLocked(unsigned int position, unsigned int unit, unsigned int heard, bool prime,
                        const com_tarvenkolm_outputbuffering::ITKOutputBuffer::Taken* spliced, uint64_t epoch);
    // After a seek emptied the ring: the source's fade starts from what the mixer took last.
    void handHeardFrameToSource(com_tarvenkolm_outputbuffering::ITKOutputBuffer& ring);
    // The speed the render step reads the source at: the resampler's pitch when it runs, else the
    // channel's speed.
    float renderSpeed() const;
    // The source frames the prefetch must hold before the ring renders a block of `frames`.
    unsigned int sourceFramesFor(unsigned int frames) const;
    // The channel lock held by the caller.
    int setPitchLocked(float speed);
    int setHighResPitchLocked(float speed);
    int setScratchIntensityLocked(float intensity);
    // Tells the output ring whether the render speed is 0 (see ITKOutputBuffer::setStill).
    void markStillLocked();
    // Mixer thread: applies a vinyl speed that an earlier callback had to park.
    void applyPendingVinylSpeed();

    FMOD::Channel* m_pChannel;        // under m_channelLock
    FMOD::DSP* m_pRenderDSP;          // under m_channelLock
    FMOD::DSP* m_pLowPassDSP;         // under m_channelLock
    FMODSystem* m_pSystem;
    CritSect m_channelLock;
    LoopSound* m_pLoopSound;
    FMOD::Sound* m_pLineInSound;
    // The source's rate (the channel's frequency at speed 1) and sample layout.
    SourceFormat m_format;
    std::atomic<float> m_fTempoFactor;
    std::atomic<com_tarvenkolm_resampler::ITKResampler*> m_pResampler;
    std::atomic<float> m_fPan;
    std::atomic<float> m_fGain;
    // Render thread only: the sides' levels the last block ended on; negative before the first.
    float m_fLevelLeft = -1.0f;
    float m_fLevelRight = -1.0f;
    std::atomic<float> m_fSpeed;
    std::atomic<float> m_fHighResPitch;
    float m_fKeptSpeakerLevels[kSpeakerCount];
    // Published once the ring runs: the render DSP may already be pulled by the mixer thread.
    std::atomic<com_tarvenkolm_outputbuffering::ITKOutputBuffer*> m_pOutputBuffer;
    std::atomic<bool> m_bPlaying;
    // Render thread (and seeks, which hold the render guard): where the last queued block ends,
    // and whether the present step has queued its block.
    unsigned int m_uiLastQueued;
    bool m_bStepQueued;
    TimeStretchCorrector m_corrector;
    // The stretcher, its work buffer and a primed start: render thread, or under m_renderGuard.
    StretchStage m_stretch;
    BeatTimes m_beats;
    unsigned char m_rawRead[SourceFormat::kMostReadBytes];  // render thread only
    CMixDown m_recorder;

    // Set by a seek that emptied the ring: the next render step hands the source the frame the
    // mixer took last (silence when it found the emptied ring meanwhile) to fade from.
    std::atomic<bool> m_bHandHeardFrame{false};
    // One render step at a time (the ring's worker and a bypassed mixer read could overlap while
    // the ring switches modes). try_lock only: a second renderer gets silence.
    std::mutex m_renderGuard;
    // Set by stop() and the destructor before they stop the FMOD channel outside the channel
    // lock: the callbacks still running until then skip the vinyl step, which has nothing left
    // to steer (and would only report the missing channel from the mixer thread).
    std::atomic<bool> m_bDetached;
    unsigned int m_uiBlockFrames;
    // HeardPosition::Deck: what the tracker asks of the deck as it plays
    // (TimestretchedChannelPosition.cpp).
    HeardPosition::Ring* outputRing() const override;
    double ringRate() const override;
    float tempoFactor() const override;
    bool playsReverse() const override;
    unsigned int mixerBlockFrames() const override;
    bool findJump(double leftFrom, double leftTo, double landedFrom, double landedTo, bool wait,
                  TimeStretchCorrector::Jump* jump) override;
    // The heard position: what the mixer has taken, reported.
    HeardPosition m_heard;
    // The source's length in ms, read once at construction (m_bLengthKnown false: none).
    unsigned int m_uiLengthMs;
    bool m_bLengthKnown;
    // The last millisecond report, answered on the mixer thread when the channel lock is busy.
    std::atomic<unsigned int> m_uiLastReportMs;
    // A vinyl speed the mixer thread could not apply (channel lock busy); NaN: none.
    std::atomic<float> m_fPendingVinylSpeed;
    static constexpr float kNoPendingSpeed = std::numeric_limits<float>::quiet_NaN();
};
