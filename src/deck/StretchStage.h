// StretchStage: the time-stretched channel's stretcher stage. It owns the SoundTouch stretcher
// (tempo without pitch) and the work buffer its frames pass through, feeds it from the deck's
// loop source, and carries a primed start: the run-up fed ahead of a cue so that the asked frame
// and the beats after it keep one line, and the seam its first output crosses over on. It
// answers the lag it adds to the sound (stretcherBacklog, emptyStretcherLag), from which the
// channel maps its blocks back to the source.
//
// Threads: past the channel's construction, only its render thread, or a seek holding the
// channel's render guard (between two render steps), calls anything but setPitchShift. A render step allocates nothing:
// the work buffer is sized for the mixer's block and the stretcher's queues are grown for the
// deck's whole tempo range by prime().
#pragma once

#include <atomic>
#include <vector>

#include "SourceFormat.h"

class LoopSound;
class TimeStretchCorrector;

class Stretcher;  // the SoundTouch stretcher, its output readable in place (StretchStage.cpp)

class StretchStage {
public:
    static constexpr unsigned int kMinWorkFloats = 8192;
    static constexpr unsigned int kStepBytes = SourceFormat::kMostReadBytes;
    // Source reads one stretched block may make before it gives up on the stretcher producing a
    // whole block (a source that keeps delivering a few bytes must not stall the render thread).
    static constexpr unsigned int kMaxReadsPerBlock = 64;

    // source: the loop source the channel reads (null on a line-in channel), read where the
    // channel keeps it, and its layout; corrector: the walk of the source's reads. None is used
    // until setUp().
    StretchStage(LoopSound* const& source, const SourceFormat& format, TimeStretchCorrector& corrector);
    ~StretchStage();

    StretchStage(const StretchStage&) = delete;
    StretchStage& operator=(const StretchStage&) = delete;

    // Creates the stretcher with the settings of the quality step, for the source's rate.
    void setUp(unsigned int quality);
    // Sizes the work buffer for a block of blockFrames and grows the stretcher's queues (see
    // StretchStage.cpp), before any render thread runs.
    void prime(unsigned int blockFrames);
    // Drops and deletes the stretcher; nothing renders any more.
    void tearDown();

    // Empties the stretcher (its queues keep their storage).
    void clear();
    void setPitchShift(float semitones) { m_fPitchShift.store(semitones, std::memory_order_release); }

    // The stretched block: sets the stretcher to the tempo factor, feeds it from the source (after
    // a primed start, dropping its output up to the asked frame first) and writes `len` frames of
    // its output, scaled by the sides' levels, to out; frames it has not are silence. The frames
    // it took; *fetching set: the block is a far seek's fetching silence, which stands still.
    unsigned int render(float* out, unsigned int len, float left, float right, float factor, bool* fetching);
    // Before a direct (tempo 1) block: when stretched play went on until now, restarts the source
    // where the listener is and empties the stretcher, keeping its next `len` frames of output to
    // fade out under the block. The frames kept (0: stretched play had not run).
    unsigned int endStretched(unsigned int len);
    // After the direct block in out (len frames, at the sides' levels): the `kept` frames of
    // endStretched fade out under it, a primed start is dropped (the source plays as read), and
    // its last frame is the one a later seam crosses over from.
    void playedDirect(float* out, unsigned int len, unsigned int kept, float left, float right);

    // Source frames by which an emptied stretcher's sound at this tempo factor lags the line of
    // the frame it starts from (0 on the 1:1 path); *sequence gets the stretcher's sequence in
    // frames. It sets the stretcher's tempo to the factor's, as the next render step would.
    double emptyStretcherLag(float factor, double* sequence = nullptr);
    // Source frames the stretcher holds behind the frame its next output ends on: its unread
    // input and its unplayed output, less the lead of the sound's line.
    double stretcherBacklog(float factor);

    // Where an emptied stretcher starts for play from `frame` at this tempo factor (within the
    // loop when looping holds it); when not there, the render step then drops the stretcher's
    // output up to that frame's place (see primedStart).
    unsigned int primedStart(unsigned int frame, float factor, bool looping, unsigned int loopStart,
                             unsigned int loopEnd);
    // After a primed start (in the seek within the prefetch, else in the next render step before
    // its own pull): drops the stretcher's output up to the asked frame, `len` frames a round.
    // Only audio of the new place shows where the line puts the asked frame, so while the source
    // is fetching (or the prefetch has landed but holds nothing yet) it drops nothing and leaves
    // the drop pending: *fetching is set and what was read is left in the work buffer (the frames
    // returned), as pull does.
    unsigned int dropPrimedOutput(unsigned int len, float factor, bool* fetching);
    // A primed start's output is still to drop.
    bool primePending() const { return m_bPrimePending; }
    // No primed start to carry out: nothing to drop, no run-up to silence.
    void cancelPrime();
    // The next block's first frames do not cross over.
    void cancelSeam() { m_bPrimeSeam = false; }
    // The frame (source scale, left and right) the first one after a primed start's dropped
    // output crosses over from.
    void crossFrom(float left, float right);

private:
    // In a primed start's drop, of the next `most` frames to go: keeps the asked frame's audio
    // (its attack, as the source holds it) when its first sound comes before the line's place.
    // The run-up is silence, so the first sound is the asked frame's own, or lies as many frames
    // after it as its audio starts with digital silence.
    void keepAttack(unsigned int most);
    // Plays the kept attack over the first `frames` work frames: whole for one seam, then
    // crossing into the line's audio over the stretcher's overlap, as its own sequences join.
    void playAttack(unsigned int frames);
    bool growWork(unsigned int floats);
    // Feeds the stretcher from the source until it has `len` frames out (or the source ends) and
    // takes up to `len` of them into the work buffer; the frames taken (take false: takes none,
    // and answers the frames it has out). Given `fetching`, an empty stretcher is not fed the
    // silence of a far seek still being fetched: what was read goes into the work buffer as it
    // is, and *fetching is set.
    unsigned int pull(unsigned int len, bool* fetching = nullptr, bool take = true);
    // Bytes one read of the source asks for a block of len frames (0: none).
    unsigned int requestBytes(unsigned int len) const;
    // A primed start's run-up in the `frames` work frames about to feed the stretcher: silenced,
    // and the asked frame's audio faded in from it.
    void silenceRunUp(unsigned int frames);
    // Grows the stretcher's buffers for the largest backlog a tempo change can leave, so that no
    // render step allocates inside it.
    void primeStretcher(unsigned int blockFrames);

    LoopSound* const& m_pLoopSound;
    const SourceFormat& m_format;
    TimeStretchCorrector& m_corrector;
    std::atomic<float> m_fPitchShift{0.0f};
    Stretcher* m_pStretcher = nullptr;
    unsigned int m_uiWorkCapacity = 0;
    float* m_pWork = nullptr;
    // A primed start's asked frame, up to which the next render step drops the stretcher's
    // output, and the frame (source scale, left and right) the first one after it crosses over
    // from: the last one rendered, or the one the mixer took last when a seek emptied the ring.
    bool m_bPrimePending = false;
    bool m_bPrimeSeam = false;  // dropped: the next block's first frames cross over
    unsigned int m_uiPrimeFrame = 0;
    float m_fLastOut[2] = {0.0f, 0.0f};
    // The run-up starts near the end of the loop [start, end) and wraps to the asked frame.
    bool m_bPrimeAround = false;
    unsigned int m_uiPrimeLoopStart = 0;
    unsigned int m_uiPrimeLoopEnd = 0;
    // Source frames of a primed start's run-up not fed yet, which feed the stretcher as silence,
    // and the frames of the fade in from it at the asked frame still to go (see primedStart).
    unsigned int m_uiRunUpLeft = 0;
    unsigned int m_uiRunUpFade = 0;
    // A primed start's cued attack, the source from the asked frame as read (a seam and the
    // stretcher's overlap at the source's rate, sized at set-up), its frames kept to play, and the
    // next one to play.
    std::vector<float> m_attack;
    unsigned int m_uiAttackFrames = 0;
    unsigned int m_uiAttackWhole = 0;  // of them, played whole before the join
    unsigned int m_uiAttackAt = 0;
    // Of the attack, the source's frames from the asked frame kept so far.
    unsigned int m_uiAskedFrames = 0;
    // Frames of digital silence the asked frame's audio starts with (counted over the run-up's
    // fade in), and whether the count goes on.
    unsigned int m_uiAskedQuiet = 0;
    bool m_bAskedQuiet = false;
    unsigned char m_step[kStepBytes];
};
