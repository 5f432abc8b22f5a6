// HeardPosition: the position a time-stretched deck reports, tracked from what the mixer takes.
//
// The position it reports is the source frame at the end of the last block the *mixer took* out
// of the output ring (mapped back through the TimeStretchCorrector), not the blocks rendered
// ahead into the ring nor the prefetch position; interpolated, it follows the mixer's pace
// through the ring (HeardPosition.cpp).
//
// Thread safety
// - The render thread queues every block it renders; control threads seek, flush and ask for the
//   position; the mixer thread's vinyl step asks for the position too. Each public method says
//   which thread calls it and whether it takes the lock.
// - The lock guards the position queue, the blocks the mixer took and its pace. The channel never
//   takes it inside its own channel lock, nor that one inside it. On the mixer thread it is only
//   tried (accountTaken and sourceNow with wait false). The mixer's own part is lock-free: the
//   output ring counts what it reads.
// - The tracker owns its state. What it needs of the deck as it plays (the ring, the rate the
//   mixer plays it at, tempo factor, direction, the corrector's jumps, block size) it asks the
//   deck through HeardPosition::Deck at each call that needs it; the deck outlives it. The
//   answers are atomics or values fixed before anything renders, and the corrector's lock is
//   only tried on the mixer thread, so the mixer thread's calls stay lock-free. The mixer's rate
//   is set once, at construction.
//
// Callback safety
// - Queuing a block allocates nothing: the queue is reserved at construction.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CritSect.h"
#include "TimeStretchCorrector.h"
#include "com/tarvenkolm/outputbuffering/ITKOutputBuffer.h"

// One rendered block: the source frame at which it ends and its length in output frames.
struct PosList {
    uint32_t position;
    uint32_t frames;
};

class HeardPosition {
public:
    using Ring = com_tarvenkolm_outputbuffering::ITKOutputBuffer;

    // What the tracker reads of the deck, asked at each call that needs it (the deck sets some
    // of it after it has built the tracker, and the rest changes as it plays). Any thread, the
    // mixer's too: none allocates, and there none waits for a lock (findJump is asked with wait
    // false).
    struct Deck {
        // The output ring; null while there is none.
        virtual Ring* outputRing() const = 0;
        // Ring frames a second the mixer plays: the turntable speed times the source's rate.
        virtual double ringRate() const = 0;
        virtual float tempoFactor() const = 0;
        virtual bool playsReverse() const = 0;
        // The mixer's block, in frames.
        virtual unsigned int mixerBlockFrames() const = 0;
        // The corrector's latest jump within the ranges (TimeStretchCorrector::findJump).
        virtual bool findJump(double leftFrom, double leftTo, double landedFrom, double landedTo, bool wait,
                              TimeStretchCorrector::Jump* jump) = 0;

    protected:
        ~Deck() = default;
    };

    // The deck outlives the tracker; the tracker asks it nothing while it is built.
    explicit HeardPosition(Deck& deck);

    HeardPosition(const HeardPosition&) = delete;
    HeardPosition& operator=(const HeardPosition&) = delete;

    // Construction only, before anything renders: the mixer's rate (0: unknown).
    void setMixRate(int mixRate) { m_iMixRate = mixRate; }

    // Any thread, no lock: the source frame at the end of the last block the mixer took.
    unsigned int heard() const { return m_uiHeardPosition.load(std::memory_order_acquire); }
    // Any thread, no lock: whether the mixer has taken a block since the last seek, flush or
    // paused step.
    bool valid() const { return m_bPositionValid.load(std::memory_order_acquire); }
    // Render thread, no lock: a paused step rendered silence.
    void invalidate() { m_bPositionValid.store(false, std::memory_order_release); }

    // Render thread; takes the lock. What the mixer took meanwhile leaves the queue first, then
    // the block ending on source frame `at` joins it.
    void queue(unsigned int at, unsigned int frames);
    // Render thread with the ring bypassed (the mixer's read); takes the lock: the mixer takes
    // the block just queued, now.
    void takenNow(unsigned int frames);
    // Any thread; takes the lock (wait false: only tries it, and accounts nothing when busy).
    // Accounts what the mixer has taken out of the output ring against the position queue.
    void accountTaken(bool wait);
    // Control thread (a flush); takes the lock: accounts what the mixer took, and the blocks
    // still in the ring leave the queue.
    void flush();

    enum class Now { Busy, Unknown, Known };
    // Any thread; takes the lock (wait false: only tries it, Busy when it could not). The source
    // frame of the audio the mixer is taking now into *frame (Known), or Unknown when there is
    // none to tell.
    Now sourceNow(bool wait, double* frame);

    // The blocks queued at one moment and the frame heard then, kept apart from the tracker: a
    // change of the ring that is begun again later (a splice the mixer took blocks under) tells
    // from them where play stands, after its own seek has emptied the queue.
    class Kept {
    public:
        unsigned int heard() const { return m_heard; }
        // The end of the last block the mixer has taken by the count `taken`, of the blocks kept
        // (the frame heard when none); false, and *heard untouched, when the count is of another
        // epoch of the ring than theirs.
        bool heardBy(const Ring::Taken& taken, unsigned int* heard) const;

    private:
        friend class HeardPosition;
        std::vector<PosList> m_blocks;
        uint64_t m_uiRingStart = 0;
        uint64_t m_uiRingEpoch = 0;
        unsigned int m_heard = 0;
    };

    // The lock held for a step of several checks and changes in one holding (a seek, a loop
    // change). Control threads; waits for the lock.
    class Locked {
    public:
        explicit Locked(HeardPosition& tracker);

        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

        // What the mixer has taken out of the ring now, or by the count `taken` (getTaken's or
        // a splice's).
        void accountTaken() { m_tracker.accountTakenLocked(); }
        void accountCount(const Ring::Taken& taken) { m_tracker.accountCountLocked(taken); }
        unsigned int heard() const { return m_tracker.m_uiHeardPosition.load(std::memory_order_acquire); }
        // The blocks still queued and the frame heard, kept (see Kept).
        Kept keep() const;
        // Whether the mixer has taken blocks since the last seek or flush, play has moved on from
        // the frame the last seek asked, and the last block taken ends on `frame`.
        bool playedUpTo(unsigned int frame) const;
        // A seek to `heard`, whose prefetch lands on `landing`: the queue, what was taken and
        // the pace start again. epoch: a splice's, which the ring's count starts again at (what
        // the mixer still takes of the old audio counts for nothing); null: the next count says.
        void restart(unsigned int heard, unsigned int landing, const uint64_t* epoch);

    private:
        HeardPosition& m_tracker;
        CritSectScope m_scope;
    };

private:
    void accountTakenLocked();
    // Accounts one count of the ring (getTaken's or a reset's); a count of an epoch before the
    // queue's counts nothing.
    void accountCountLocked(const Ring::Taken& taken);
    // Takes the queued blocks that end at or before ring frame `taken`, read by the mixer at atNs.
    void accountLocked(uint64_t taken, int64_t atNs);
    // Of `blocks`, the first starting at ring frame `start`, how many end at or before ring frame
    // `taken`: the ones the mixer has taken.
    static size_t countTaken(const std::vector<PosList>& blocks, uint64_t start, uint64_t taken);
    // The ring frame where the queue's last block ends.
    uint64_t queueRingEnd() const;
    // Feeds one take (the ring frame it began at, and when) to the smoothed pace.
    void observeTake(double ringFrame, int64_t atNs);
    // The source frame of the audio the mixer is taking now; false when there is none to tell.
    bool sourceNowLocked(double* frame);
    // How much earlier, on average, the mixer reads a block than it plays the block's first frame
    // (ns): it reads a block when its resampler needs it, part-way through one of its own blocks.
    int64_t takeLeadNs(double ringRate);

    Deck& m_deck;

    std::vector<PosList> m_positionQueue;  // under m_positionLock
    CritSect m_positionLock;
    // The source frame at the end of the last block the mixer took: the heard position.
    std::atomic<unsigned int> m_uiHeardPosition;
    // Under m_positionLock from here to m_dReportedFrames. The output ring's frame where the
    // queue's front block starts, and the ring's epoch (resets) the queue is counted in.
    uint64_t m_uiQueueRingStart;
    uint64_t m_uiRingEpoch;
    // The last blocks the mixer took, in a circle: where each starts in the ring, the source
    // frames it begins and ends at, its frames.
    struct TakenBlock {
        uint64_t ringStart;
        unsigned int from;
        unsigned int to;
        unsigned int frames;
    };
    static constexpr size_t kTakenHistory = 16;
    TakenBlock m_taken[kTakenHistory];
    size_t m_uiTakenCount;
    size_t m_uiTakenNext;
    // The mixer's pace through the ring, smoothed over its takes: ring frame m_dLineFrames at
    // m_lLineNs (steady clock), advancing at the rate the mixer plays the ring.
    bool m_bLineValid;
    double m_dLineFrames;
    int64_t m_lLineNs;
    // The furthest ring frame a report has stood for since the last seek.
    double m_dReportedFrames;
    // The frame the last seek's prefetch lands on, and whether play still stands there: until it
    // moves on, blocks queued at the landing frame stand for the frame asked.
    unsigned int m_uiSeekLanding = 0;
    bool m_bHoldAtAsked = false;
    // The mixer's rate, read at construction (0: unknown); takeLeadNs's answer for the ring rate
    // it was last asked about.
    int m_iMixRate;
    double m_dLeadRingRate;
    int64_t m_lLeadNs;
    std::atomic<bool> m_bPositionValid;
};
