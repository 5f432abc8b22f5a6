// The heard-position tracker of the time-stretched channel.
//
// The reported position is the audio the mixer is taking from the deck: every rendered block is
// queued with the source frame at which it ends, and leaves the queue when the mixer takes it
// out of the output ring, so the blocks rendered ahead into the ring are not counted yet. The
// heard position is the end of the block taken last. The interpolated report follows the
// mixer's pace through the ring: a line at the rate the mixer plays the ring, smoothed over its
// reads (it reads in bursts, as the sound server asks), placed where a block's first frame
// really plays, and mapped to the source through the blocks taken and those still waiting. The
// ring frame a report stands for never goes back, so while the deck plays forward at a steady
// tempo the report never steps back, whatever the rhythm in which the ring is refilled or read.
//
// Threads: Java threads and the mixer thread's vinyl step ask for the position; the mixer
// thread only tries the lock.
#include "HeardPosition.h"

#include <algorithm>
#include <cmath>

#include "MixerThread.h"

namespace {
// The ring holds up to a hundred blocks ahead at the top scratch speed, each queued until the
// mixer takes it.
constexpr size_t kQueueReserve = 256;
// A block whose source span is this small stood still: the source gave silence.
constexpr double kStandstillFrames = 16.0;
}  // namespace

HeardPosition::HeardPosition(Deck& deck)
    : m_deck(deck),
      m_uiHeardPosition(0),
      m_uiQueueRingStart(0),
      m_uiRingEpoch(0),
      m_taken{},
      m_uiTakenCount(0),
      m_uiTakenNext(0),
      m_bLineValid(false),
      m_dLineFrames(0.0),
      m_lLineNs(0),
      m_dReportedFrames(0.0),
      m_iMixRate(0),
      m_dLeadRingRate(0.0),
      m_lLeadNs(0),
      m_bPositionValid(false) {
    m_positionQueue.reserve(kQueueReserve);
}

void HeardPosition::queue(unsigned int at, unsigned int frames) {
    CRITSECT_SCOPE(m_positionLock);
    // What the mixer took meanwhile leaves the queue first: it never grows beyond the ring.
    accountTakenLocked();
    m_positionQueue.push_back(PosList{at, frames});
}

void HeardPosition::takenNow(unsigned int frames) {
    CRITSECT_SCOPE(m_positionLock);
    // Without the output ring the mixer takes the block just queued, now.
    accountLocked(m_uiQueueRingStart + frames, Ring::clockNs());
}

size_t HeardPosition::countTaken(const std::vector<PosList>& blocks, uint64_t start, uint64_t taken) {
    size_t done = 0;
    while (done < blocks.size() && start + blocks[done].frames <= taken) start += blocks[done++].frames;
    return done;
}

uint64_t HeardPosition::queueRingEnd() const {
    uint64_t end = m_uiQueueRingStart;
    for (const PosList& block : m_positionQueue) end += block.frames;
    return end;
}

void HeardPosition::accountLocked(uint64_t taken, int64_t atNs) {
    const size_t done = countTaken(m_positionQueue, m_uiQueueRingStart, taken);
    if (done == 0) return;
    uint64_t start = m_uiQueueRingStart;
    for (size_t i = 0; i < done; ++i) {
        const PosList& block = m_positionQueue[i];
        const unsigned int heard = m_uiHeardPosition.load(std::memory_order_relaxed);
        unsigned int position = block.position;
        // A block that stood still after a seek (the silence while the prefetch fetches) ends on
        // the frame the prefetch lands on, a few frames before the one asked: the report stays
        // on the one asked until play moves on.
        if (m_bHoldAtAsked) {
            if (position == m_uiSeekLanding)
                position = heard;
            else
                m_bHoldAtAsked = false;
        }
        m_taken[m_uiTakenNext] = TakenBlock{start, heard, position, block.frames};
        m_uiTakenNext = (m_uiTakenNext + 1) % kTakenHistory;
        if (m_uiTakenCount < kTakenHistory) ++m_uiTakenCount;
        m_uiHeardPosition.store(position, std::memory_order_release);
        start += block.frames;
    }
    m_positionQueue.erase(m_positionQueue.begin(), m_positionQueue.begin() + static_cast<std::ptrdiff_t>(done));
    m_uiQueueRingStart = start;
    m_bPositionValid.store(true, std::memory_order_release);
    // The mixer reads one block at a time: the last read began a block before the count.
    observeTake(static_cast<double>(taken) - static_cast<double>(m_deck.mixerBlockFrames()), atNs);
}

void HeardPosition::accountTakenLocked() {
    auto* ring = m_deck.outputRing();
    if (!ring || ring->isBypassed()) return;
    Ring::Taken taken{};
    if (ring->getTaken(&taken)) accountCountLocked(taken);
}

void HeardPosition::accountCountLocked(const Ring::Taken& taken) {
    // A count of the ring from before the last seek's reset holds none of the blocks queued
    // since (they are counted from the reset on).
    if (taken.epoch < m_uiRingEpoch) return;
    m_uiRingEpoch = taken.epoch;
    accountLocked(taken.frames, taken.atNs);
}

void HeardPosition::accountTaken(bool wait) {
    CRITSECT_TRY_SCOPE(lock, m_positionLock, wait);
    if (lock.owns()) accountTakenLocked();
}

int64_t HeardPosition::takeLeadNs(double ringRate) {
    if (m_iMixRate <= 0 || !(ringRate > 0.0)) return 0;
    if (ringRate == m_dLeadRingRate) return m_lLeadNs;
    // A block of the ring lasts u of the mixer's blocks; block k begins frac(k u) into one of
    // them. At u = 1 (the card's rate, normal speed) that is always the start.
    const double u = static_cast<double>(m_iMixRate) / ringRate;
    double sum = 0.0;
    constexpr int kBlocks = 64;
    for (int k = 0; k < kBlocks; ++k) {
        double f = k * u - std::floor(k * u);
        if (f > 1.0 - 1e-6) f = 0.0;
        sum += f;
    }
    const double mixerBlockNs = 1e9 * static_cast<double>(m_deck.mixerBlockFrames()) / m_iMixRate;
    m_dLeadRingRate = ringRate;
    m_lLeadNs = static_cast<int64_t>(sum / kBlocks * mixerBlockNs);
    return m_lLeadNs;
}

void HeardPosition::observeTake(double ringFrame, int64_t atNs) {
    const double ringRate = m_deck.ringRate();
    if (!(ringRate > 0.0) || atNs <= 0) {
        m_bLineValid = false;
        return;
    }
    const int64_t at = atNs + takeLeadNs(ringRate);
    if (m_bLineValid) {
        const double predicted = m_dLineFrames + ringRate * static_cast<double>(at - m_lLineNs) * 1e-9;
        const double error = ringFrame - predicted;
        // The mixer reads in bursts as the sound server asks for data: its pace is the average.
        // One late read (the mixer thread held up while the server's buffer plays on) moves it
        // by at most a block's share; a far miss is a break (a dropout, a pause) and starts the
        // pace again.
        constexpr double kSmoothing = 1.0 / 16.0;
        const double block = static_cast<double>(m_deck.mixerBlockFrames());
        if (std::fabs(error) <= 4.0 * block) {
            m_dLineFrames = predicted + kSmoothing * std::min(std::max(error, -block), block);
            m_lLineNs = at;
            return;
        }
    }
    m_bLineValid = true;
    m_dLineFrames = ringFrame;
    m_lLineNs = at;
}

bool HeardPosition::sourceNowLocked(double* frame) {
    if (!m_bLineValid || m_uiTakenCount == 0) return false;
    const double ringRate = m_deck.ringRate();
    double x = m_dLineFrames + ringRate * static_cast<double>(Ring::clockNs() - m_lLineNs) * 1e-9;
    // Never beyond what has been rendered, never before the oldest block kept, never back.
    const double rendered = static_cast<double>(queueRingEnd());
    const TakenBlock& oldest = m_taken[(m_uiTakenNext + kTakenHistory - m_uiTakenCount) % kTakenHistory];
    x = std::min(x, rendered);
    x = std::max(x, static_cast<double>(oldest.ringStart));
    x = std::max(x, m_dReportedFrames);
    m_dReportedFrames = x;

    // The block that holds ring frame x: a taken one, or one still waiting in the ring.
    TakenBlock block{};
    bool found = false;
    for (size_t i = 0; i < m_uiTakenCount && !found; ++i) {
        const TakenBlock& t = m_taken[(m_uiTakenNext + kTakenHistory - 1 - i) % kTakenHistory];
        if (x >= static_cast<double>(t.ringStart)) {
            block = t;
            found = true;
        }
    }
    uint64_t start = m_uiQueueRingStart;
    unsigned int from = m_uiHeardPosition.load(std::memory_order_relaxed);
    bool hold = m_bHoldAtAsked;
    for (const PosList& q : m_positionQueue) {
        if (x < static_cast<double>(start)) break;
        hold = hold && q.position == m_uiSeekLanding;
        const unsigned int to = hold ? from : q.position;
        block = TakenBlock{start, from, to, q.frames};
        found = true;
        from = to;
        start += q.frames;
    }
    if (!found || block.frames == 0) return false;
    const double frames = static_cast<double>(block.frames);
    const double progress = std::min(std::max(0.0, x - static_cast<double>(block.ringStart)), frames);
    const double factor = static_cast<double>(m_deck.tempoFactor());
    const bool reverse = m_deck.playsReverse();
    const double dir = reverse ? -1.0 : 1.0;
    const double begin = block.from, end = block.to;
    const double span = end - begin;
    const double expected = frames / factor;
    // Source frames a block may stand for beyond its nominal share: the stretcher's backlog
    // varies from block to block by up to a sequence.
    const double slack = expected + 2.0;
    double at = 0.0;
    TimeStretchCorrector::Jump jump{};
    if (dir * span >= 0.0 && dir * span <= 2.0 * expected + 2.0) {
        at = begin + span * progress / frames;
    } else if (std::fabs(span) <= kStandstillFrames) {
        // The source stood still (the silence of a far jump, while the prefetch fetches): the
        // block ends where it began, on the frame asked, give or take the prefetch's word.
        at = begin;
    } else if (m_deck.findJump(reverse ? begin - slack : begin - 2.0, reverse ? begin + 2.0 : begin + slack,
                               reverse ? end - 2.0 : end - slack, reverse ? end + slack : end + 2.0,
                               !pw::rt::onMixerThread(), &jump)) {
        // A jump inside the block (a loop's wrap): the block plays on from where it began up to
        // the frame the jump left, then from the frame it landed on, each part its share of the
        // block. The report wraps when the mixer takes the wrap.
        const double before = std::max(0.0, dir * (jump.left - begin));
        const double after = std::max(0.0, dir * (end - jump.landed));
        const double walked = (before + after) * progress / frames;
        at = walked < before ? begin + dir * walked : jump.landed + dir * (walked - before);
    } else {
        // A jump the walk did not keep: on from where the block began; the next block lands
        // after the jump.
        at = begin + dir * progress / factor;
    }
    *frame = at;
    return true;
}

void HeardPosition::flush() {
    CRITSECT_SCOPE(m_positionLock);
    accountTakenLocked();
    // The blocks still in the ring leave the queue: the next one queued is stored after them.
    m_uiQueueRingStart = queueRingEnd();
    m_positionQueue.clear();
    m_bPositionValid.store(false, std::memory_order_release);
}

HeardPosition::Now HeardPosition::sourceNow(bool wait, double* frame) {
    CRITSECT_TRY_SCOPE(lock, m_positionLock, wait);
    if (!lock.owns()) return Now::Busy;
    return sourceNowLocked(frame) ? Now::Known : Now::Unknown;
}

HeardPosition::Locked::Locked(HeardPosition& tracker)
    : m_tracker(tracker), m_scope(tracker.m_positionLock, __func__, __FILE__, __LINE__) {}

bool HeardPosition::Locked::playedUpTo(unsigned int frame) const {
    return m_tracker.m_bPositionValid.load(std::memory_order_acquire) && !m_tracker.m_bHoldAtAsked &&
           m_tracker.m_uiHeardPosition.load(std::memory_order_acquire) == frame;
}

HeardPosition::Kept HeardPosition::Locked::keep() const {
    Kept kept;
    kept.m_blocks = m_tracker.m_positionQueue;
    kept.m_uiRingStart = m_tracker.m_uiQueueRingStart;
    kept.m_uiRingEpoch = m_tracker.m_uiRingEpoch;
    kept.m_heard = m_tracker.m_uiHeardPosition.load(std::memory_order_acquire);
    return kept;
}

bool HeardPosition::Kept::heardBy(const Ring::Taken& taken, unsigned int* heard) const {
    if (taken.epoch != m_uiRingEpoch) return false;
    const size_t done = countTaken(m_blocks, m_uiRingStart, taken.frames);
    *heard = done == 0 ? m_heard : m_blocks[done - 1].position;
    return true;
}

void HeardPosition::Locked::restart(unsigned int heard, unsigned int landing, const uint64_t* epoch) {
    HeardPosition& t = m_tracker;
    t.m_positionQueue.clear();
    t.m_bPositionValid.store(false, std::memory_order_release);
    t.m_uiHeardPosition.store(heard, std::memory_order_release);
    // The ring starts again at its frame 0 (the seek resets it), and so does what it stands for.
    t.m_uiQueueRingStart = 0;
    t.m_uiTakenCount = 0;
    t.m_bLineValid = false;
    t.m_dReportedFrames = 0.0;
    t.m_uiSeekLanding = landing;
    t.m_bHoldAtAsked = true;
    if (epoch) t.m_uiRingEpoch = *epoch;
}
