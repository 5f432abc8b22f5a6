// ITKOutputBuffer: renders a deck's audio ahead of the mixer. Its worker asks the source for
// blocks of interleaved float frames and stores them in a float ring; the mixer thread only copies
// blocks out. In bypass mode the worker is stopped and the mixer's read goes straight to the source.
//
// Wake-ups
// - The worker renders when the mixer takes a block: the mixer's read posts a semaphore (a futex
//   wake, which never blocks or allocates) and the worker, waiting on it, renders at once what
//   the take made room for. The wait times out after the block time (1 to 10 ms) as a fallback:
//   a ring no take wakes (paused, held) fills on that pace. After the one block rendered right
//   after a seek, and while the source says it still fetches the new place (sourceFetching), the
//   worker sleeps that time whatever the mixer takes: a mixer that takes faster than real time
//   would otherwise fill the ring with the silence the source gives meanwhile.
//
// Depth
// - At speed s the mixer takes s blocks per block of its own (a scratch goes up to 25x). The deck
//   tells the buffer its speed; at each wake-up the worker renders until the ring holds two mixer
//   blocks' worth at that speed (at least two blocks): the same time of audio ahead at any speed,
//   so a fast scratch never runs the ring dry and normal play keeps its short lead (what the
//   render step changes, a pause, is heard at most two blocks after a change at the mixer). A
//   block shorter than the worker's wake-ups are reliable gets as many more as cover kWakeMarginMs.
// - The ring is sized once, in startBuffering, for that depth at the top speed: the mixer thread
//   never waits for an allocation, and a scratch never outgrows it.
//
// Thread safety
// - The worker (activePullData) runs the source's whole render step under m_lock, so reset and
//   splice wait for a step in progress and never split one. m_lock comes before any lock of the source.
// - The mixer thread calls readFromResampledBuffer without m_lock. Its ring read and reset()'s
//   ring reset are kept apart by m_readGuard: the mixer only try-locks it and plays silence when
//   a reset holds it; reset holds it for the reset alone.
// - startBuffering replaces the ring's storage: call it once, on a new object, before the mixer
//   reads. setBypass(true) joins the worker before it returns.
//
// What the mixer took
// - Every block the mixer reads out of the ring is counted, with the time it was read: the deck
//   reports the position of the audio the mixer takes, not of what the worker rendered ahead.
//   The count starts again at every reset and spliced take, in a new epoch, so a reader can
//   tell a count of the old place from one of the new. The mixer writes the three values under
//   a sequence counter; readers retry a torn read a few times and otherwise give up (never
//   waiting on the mixer).
//
// Splices
// - A change to what the deck plays (a jump, a loop's start, end or switch) is one operation of
//   the ring (splice): under m_lock, so the worker renders nothing meanwhile, the change moves
//   the source to the new audio knowing what the mixer has taken so far, the new audio's first
//   blocks are rendered into a staging buffer and stored behind the old ones, and a mark tells
//   the mixer where they start. The mixer's next take skips what is left of the old audio and
//   takes the new from there, cross-faded over one seam from the audio it would have taken:
//   it takes the old audio or the new, never an empty ring and never a block twice, whenever the
//   call lands. The old audio stays in the ring until then, so the mark needs no lock: the mixer
//   reads it under a sequence counter and applies each mark once.
// - An aligned splice (a loop change) renders from the source frame of the first block the mixer
//   had not taken. Blocks it takes while the new audio is rendered or stored are old audio that
//   the new may not go on from: the change is made again from the block after them (a bounded
//   number of times, so a splice never chases the mixer). A take that began before the new
//   audio was stored read the old: the next take finds the count moved since the mark's and
//   plays on in the old audio while the change is made again. Past the last try, a block taken
//   after the check skips as many new ones, keeping the new audio's place in time. A jump's new
//   audio starts at the next take.
// - The take that applies a splice starts a new epoch of the mixer's count (as a reset does),
//   given by the splice, so the deck counts the new audio's blocks from its first one.
//
// Transport
// - The deck says whether it plays with one atomic store (setPlaying); the mixer's read applies
//   it at its next take. A pause takes one seam's frames more (DeckSeam.h, at the ring's rate)
//   and fades them out, silence after them; a paused ring gives silence and takes nothing, so the
//   resume goes on from the frame the fade ended on, fading in over one seam. A fade out plays
//   the audio it fades, never a splice published after it (a stop's seek): the next play takes
//   that. A fade out that finds nothing of the present place heard yet (a seek emptied the ring
//   since the last take) fades from the frame taken last instead.
// - Paused, the worker renders on up to what it keeps ahead, so a resume is heard at the next
//   take. A ring made paused renders nothing until it first plays: its owner may still seek it
//   or take its render step over (bypass) meanwhile.
//
// Callback safety
// - readFromResampledBuffer (not bypassed) is one ring copy: no allocation, no blocking lock. A
//   short ring gives a silent block, counted; the worker writes the "possible dropout!" line to
//   the debug log at its next wake-up (the mixer thread never logs).
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "CritSect.h"
#include "LABuffer.h"
#include "WorkerThread.h"
#include "com/tarvenkolm/outputbuffering/ITKOutputBufferSource.h"

namespace com_tarvenkolm_outputbuffering {

class ITKOutputBuffer : public WorkerThread, public ITKOutputBufferSource {
public:
    // playing: the transport the mixer starts in (see setPlaying).
    explicit ITKOutputBuffer(ITKOutputBufferSource* source, bool playing = true);
    ~ITKOutputBuffer() override;

    ITKOutputBuffer(const ITKOutputBuffer&) = delete;
    ITKOutputBuffer& operator=(const ITKOutputBuffer&) = delete;

    int objectRunner() override;
    int readFromResampledBuffer(float* out, unsigned int frames, int channels, bool flag) override;

    // Sizes the ring for blocks of frames x channels and starts the worker (start set), or leaves
    // the object bypassed. 0.
    int startBuffering(int frames, int channels, float sampleRate, bool start);
    // Switches between pre-rendering and direct reads. 0.
    int setBypass(bool bypass);
    // One render step: one block into the ring. True when a block was stored.
    bool activePullData();
    // One wake-up of the worker: renders blocks until the ring holds what it keeps ahead (or the
    // source renders nothing). The first wake-up after a reset renders one block only; true then.
    bool fillStep();
    // The worker's thread, from the source's render step: the source still fetches the place a
    // seek asked for. This wake-up renders no more; the next renders one block after a sleep.
    void sourceFetching() { m_bReset.store(true, std::memory_order_release); }

    bool isBypassed() const { return m_bBypass.load(std::memory_order_acquire); }
    unsigned int getFreeSamples() { return m_ring.GetFreeBufferSize(); }
    int64_t getRingSize() const { return m_ring.GetSize(); }
    // Samples rendered and not yet read by the mixer.
    unsigned int getAheadSamples();
    // The speed the mixer plays the ring at (its magnitude; the deck sets it with its speed). Any
    // thread, the mixer's too: one atomic store.
    void setSpeed(float speed);
    // Samples the worker keeps ahead of the mixer at the present speed: at least two blocks.
    unsigned int getKeptAheadSamples() const;
    // True when the worker has nothing to add now: another block would exceed what it keeps ahead,
    // or the source stands still (see setStill).
    bool holdsKeptAhead();
    // Whether the mixer plays the ring or holds it (paused). Any thread: one atomic store; the
    // mixer fades to it over its next take.
    void setPlaying(bool playing);
    // Whether the source stands still (a speed of 0: a platter held): the mixer takes it as a
    // pause, fading out over one seam and taking nothing until it moves again, when it fades in
    // from where it stopped. Any thread: one atomic store.
    void setStill(bool still) { m_bStill.store(still, std::memory_order_release); }
    // Mixer reads in steady play the ring could not serve (silence played), since startBuffering.
    uint64_t getUnderruns() const { return m_uiUnderruns.load(std::memory_order_acquire); }

    // The mixer's reads out of the ring since the last reset.
    struct Taken {
        uint64_t epoch;    // resets so far
        uint64_t frames;   // frames read since the last reset
        int64_t atNs;      // clockNs() of the last read; 0 before the first
    };
    // The steady clock the reads are timed by (ns); a reader compares its own time with atNs on it.
    static int64_t clockNs();
    // Any thread, the mixer's too. False when the mixer was writing the count each time it was
    // tried (take it again later).
    bool getTaken(Taken* taken) const;
    // Empties the ring at a stream position (a seek). 0. ended (optional) gets the count of the
    // epoch the reset ends, read under the read guard: the mixer takes nothing more in it.
    int reset(uint64_t position, Taken* ended = nullptr);

    // A change to what the source plays, made by splice (see "Splices").
    class Change {
    public:
        // Under the buffer's guard, with the worker held off: the source moves to the new audio.
        // taken: what the mixer had taken when the change was made (the first block it has not
        // taken starts there); epoch: the count the mixer takes the new audio in. False: nothing
        // changes, and the ring is left as it is. An aligned change is begun again, with a later
        // count in the same epoch, when the mixer took blocks while its audio was rendered.
        virtual bool begin(const Taken& taken, uint64_t epoch) = 0;

    protected:
        ~Change() = default;
    };
    // Makes the change and splices the new audio in behind the old (see "Splices"); renders up
    // to what the ring keeps ahead, fewer when the source says it still fetches. aligned: the
    // new audio goes on from the first block the mixer had not taken, in time. False when the
    // change changed nothing. Any thread but the mixer's and the worker's.
    bool splice(Change& change, bool aligned);
    // splice with a callable for Change::begin.
    template <typename Begin>
    bool spliceWith(Begin begin, bool aligned) {
        struct Of final : Change {
            explicit Of(Begin& b) : call(b) {}
            bool begin(const Taken& taken, uint64_t epoch) override { return call(taken, epoch); }
            Begin& call;
        } change(begin);
        return splice(change, aligned);
    }

    // Tests: called on the splicing thread before a splice's new audio is stored, after the last
    // check for blocks the mixer took while it was rendered. A take made there reads the old
    // audio, and the change must be made again for it (see "Splices"); on the clock that window
    // is too short to hit at will. Set it while no splice runs.
    void setSpliceRenderHookForTesting(std::function<void()> hook) {
        CRITSECT_SCOPE(m_lock);
        m_spliceRenderHook = std::move(hook);
    }

    // The last frame the mixer took out of the ring (its first two channels; silence after a
    // read the ring could not serve): what a jump must fade from. Any thread.
    void getLastTaken(float* left, float* right) const;

    // Blocks kept ahead at normal speed, and the top speed the ring is sized for.
    static constexpr unsigned int kAheadBlocks = 2;
    static constexpr unsigned int kTopSpeed = 25;
    // Audio the ring holds beyond the block the mixer takes next, at the least: a worker that
    // sleeps a millisecond is not reliably woken much sooner than this on a busy machine.
    static constexpr double kWakeMarginMs = 4.0;

    // The worker's longest wait for a take between steps: the block time in whole milliseconds,
    // clamped to 1..10.
    static unsigned int sleepMilliseconds(unsigned int frames, float sampleRate);

private:
    // Renders up to `most` blocks, until the ring holds what it keeps ahead.
    void fillUpTo(unsigned int most);
    // Worker: waits until the mixer takes a block or `ms` pass, then clears the wake-ups that
    // came meanwhile (one fill answers them all).
    void waitForTake(unsigned int ms);
    // Any thread, the mixer's too: wakes the worker's wait.
    void wakeWorker() { sem_post(&m_wake); }
    // Mixer thread, under m_readGuard: applies a splice published since its last take, crossing
    // from the old audio when crossOld (the take does not fade in from a pause). True when the
    // take starts the splice's epoch: *counted then gets the frames the epoch holds before the
    // block this take reads, and *took whether the block is already in out.
    bool takeSplice(float* out, uint32_t samples, int channels, bool crossOld, uint64_t* epoch, uint64_t* counted,
                    bool* took);
    // Under m_lock: stores a splice's new audio (samples of m_pStaging) behind what the ring holds,
    // with its mark: taken in `epoch`; aligned to what the mixer had taken (`taken`); final when
    // the change is not made again (a jump, or an aligned change's last try); the old audio ending
    // at oldEnd (0: where the new starts). Returns where the old audio ends.
    uint64_t publish(uint64_t samples, uint64_t epoch, bool aligned, const Taken& taken, bool final, uint64_t oldEnd);
    // Under m_lock: waits (bounded) for a take in progress to end.
    void settleTakes();
    // What the mixer took since `taken`: nothing, old audio, or the new audio stored in the epoch
    // `published` (0: none). *now gets the count read.
    enum class TakenSince { Nothing, OldAudio, Spliced };
    TakenSince takenSince(const Taken& taken, uint64_t published, Taken* now) const;
    // Under m_lock: the next epoch of the mixer's count.
    uint64_t nextEpoch() { return ++m_uiEpochs; }
    // Under m_lock: empties the ring at a stream position, the mixer's count starting epoch.
    void resetLocked(uint64_t position, uint64_t epoch, Taken* ended);

    std::atomic<ITKOutputBufferSource*> m_pSource;
    std::atomic<bool> m_bBypass;
    CritSect m_lock;
    CLABuffer<float> m_ring;
    std::atomic<int> m_iChannels;
    std::atomic<unsigned int> m_uiFrames;
    std::atomic<float> m_fSampleRate;
    float* m_pWork;                  // under m_lock
    unsigned int m_uiWorkCapacity;   // samples, under m_lock
    std::mutex m_readGuard;          // mixer try-locks; reset locks
    std::atomic<float> m_fSpeed;
    std::atomic<uint64_t> m_uiUnderruns;
    std::atomic<bool> m_bReset;  // a seek emptied the ring, or the source fetches: one block, then sleep
    // What the mixer took: written by the mixer (and by reset, under m_readGuard) between two
    // increments of m_uiTakenSeq, which is odd while they change.
    std::atomic<uint64_t> m_uiTakenSeq;
    std::atomic<uint64_t> m_uiTakenEpoch;
    std::atomic<uint64_t> m_uiTakenFrames;
    std::atomic<int64_t> m_lTakenAtNs;
    // The mixer's takes, counted up at each one's start and end: odd during one.
    std::atomic<uint64_t> m_uiTakes{0};
    std::atomic<float> m_fLastTakenLeft{0.0f};   // written by the mixer's read
    std::atomic<float> m_fLastTakenRight{0.0f};
    std::atomic<bool> m_bPlaying;
    std::atomic<bool> m_bStill{false};
    std::atomic<bool> m_bHeld;   // made paused and not played yet: the worker renders nothing
    float m_fMixGain;   // mixer thread only: the transport's gain the last take ended on
    sem_t m_wake;       // posted by the mixer's take; the worker waits on it
    // The mark of the last splice, written under m_lock between two increments of m_uiSpliceSeq
    // (odd while they change); the mixer applies each even value once.
    float* m_pSpliceFrom = nullptr;           // mixer thread: the old audio a splice crosses from
    unsigned int m_uiSpliceFadeFrames = 0;    // set by startBuffering: one seam at the ring's rate
    std::atomic<uint64_t> m_uiSpliceSeq{0};
    std::atomic<bool> m_bSpliceValid{false};     // cleared by a reset
    std::atomic<uint64_t> m_uiSpliceStart{0};    // the ring's absolute sample the new audio starts at
    std::atomic<uint64_t> m_uiSpliceEpoch{0};    // the count the new audio is taken in
    std::atomic<bool> m_bSpliceAligned{false};
    std::atomic<uint64_t> m_uiSpliceAlignEpoch{0};   // aligned: the count the change was made in
    std::atomic<uint64_t> m_uiSpliceAlignFrames{0};  // and the frames taken in it by then
    std::atomic<bool> m_bSpliceFinal{true};  // the change is not made again (see takeSplice)
    std::atomic<uint64_t> m_uiSpliceOldEnd{0};  // where the old audio ends (new audio stored since)
    uint64_t m_uiSpliceApplied = 0;  // mixer thread only: the last sequence value applied
    uint64_t m_uiEpochs = 0;         // under m_lock: epochs handed out (resets and splices)
    float* m_pStaging = nullptr;     // under m_lock: the new audio's blocks before they are stored
    unsigned int m_uiStagingCapacity = 0;  // samples
    std::function<void()> m_spliceRenderHook;  // under m_lock; tests only
};

}  // namespace com_tarvenkolm_outputbuffering
