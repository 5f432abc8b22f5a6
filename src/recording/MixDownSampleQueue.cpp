#include "MixDownSampleQueue.h"

#include <new>

// Named, so that while debugging is on each Enter and Leave is logged (the writer's and a control
// thread's; the capture callback on the mixer thread takes no lock).
CritSect csLockSampleQueue("SampleQueue");

bool MixDownSampleQueue::allocate(uint32_t blockFrames, uint32_t blockCount) {
    release();
    if (blockFrames == 0 || blockCount == 0) return false;
    const size_t slots = static_cast<size_t>(blockCount) + 1;  // + the producer's spare
    try {
        m_samples.assign(slots * blockFrames * kChannels, 0.0f);
        m_frames.assign(slots, 0);
    } catch (const std::bad_alloc&) {
        release();
        return false;
    }
    m_slots = static_cast<uint32_t>(slots);
    m_blockFrames = blockFrames;
    return true;
}

void MixDownSampleQueue::release() {
    std::vector<float>().swap(m_samples);
    std::vector<uint32_t>().swap(m_frames);
    m_blockFrames = 0;
    m_slots = 1;
    m_head.store(0, std::memory_order_relaxed);
    m_tail.store(0, std::memory_order_relaxed);
    m_dropped.store(0, std::memory_order_relaxed);
}

bool MixDownSampleQueue::append(uint32_t frames) {
    if (m_blockFrames == 0) return false;
    if (frames > m_blockFrames) frames = m_blockFrames;
    const uint32_t tail = m_tail.load(std::memory_order_relaxed);  // only this thread moves it
    m_frames[tail] = frames;
    // The spare may move on unless the slot after it is the oldest queued block: the queue is
    // full, and this block is dropped (its slot stays the spare).
    const uint32_t next = (tail + 1) % m_slots;
    if (next == m_head.load(std::memory_order_acquire)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    m_tail.store(next, std::memory_order_release);
    return true;
}

size_t MixDownSampleQueue::size() {
    CRITSECT_ENTER(csLockSampleQueue);
    const size_t count = countLocked();
    CRITSECT_LEAVE(csLockSampleQueue);
    return count;
}

MixDownSampleQueue::Block MixDownSampleQueue::front() {
    CRITSECT_ENTER(csLockSampleQueue);
    const uint32_t slot = m_head.load(std::memory_order_relaxed);
    CRITSECT_LEAVE(csLockSampleQueue);
    return Block{m_frames[slot], &m_samples[static_cast<size_t>(slot) * m_blockFrames * kChannels]};
}

void MixDownSampleQueue::popFront() {
    CRITSECT_ENTER(csLockSampleQueue);
    if (countLocked() > 0) m_head.store((m_head.load(std::memory_order_relaxed) + 1) % m_slots, std::memory_order_release);
    CRITSECT_LEAVE(csLockSampleQueue);
}

void MixDownSampleQueue::clear() {
    CRITSECT_ENTER(csLockSampleQueue);
    m_head.store(m_tail.load(std::memory_order_acquire), std::memory_order_release);
    CRITSECT_LEAVE(csLockSampleQueue);
}
