// MixDownSampleQueue: the blocks one capture unit hands to the recorder's writer, oldest first.
//
// Storage is a fixed pool of stereo float blocks made on the control thread before the unit can
// run, arranged as a ring of kept-count + 1 slots. The slot at the tail is never part of the queue:
// it is the producer's spare, which it fills and then publishes with append. That is what lets the
// capture callback run without allocating and without a lock.
// Every block carries its own frame count, so blocks of different lengths can share a queue.
//
// Thread safety
// - One producer (the capture callback of one unit, on that unit's mixer thread) calls spare and
//   append. The consumer side (the writer thread, a control thread's clear, or a test in their
//   place) calls size, front, popFront and clear, each under the process-wide "SampleQueue" lock,
//   which keeps those callers apart.
// - The producer takes no lock: the writer holds "SampleQueue" often, and the mixer must never
//   wait for it (a writer pre-empted inside it would hold the card up for a scheduler slice).
//   Head and tail are atomics instead. append stores the tail with release order after the
//   block and its frame count are written; the consumer loads the tail with acquire order before
//   it reads a block, so it never reads one half written. popFront and clear store the head with
//   release order after the consumer is done with the slots they free; append loads the head with
//   acquire order before it lets the spare move on, so it never fills a slot still being read.
// - allocate and release only while neither producer nor consumer runs (units released or
//   bypassed-and-detached, writer joined).
//
// Callback safety
// - spare and append never block. A full queue drops the new block (counted in droppedBlocks)
//   instead of growing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CritSect.h"

// The one lock of all recorders' queues, built at library load.
extern CritSect csLockSampleQueue;

class MixDownSampleQueue {
public:
    // Interleaved left/right floats.
    static constexpr int kChannels = 2;

    struct Block {
        uint32_t frames;
        const float* samples;  // frames x 2 floats
    };

    MixDownSampleQueue() = default;
    MixDownSampleQueue(const MixDownSampleQueue&) = delete;
    MixDownSampleQueue& operator=(const MixDownSampleQueue&) = delete;

    // Makes room for `blockCount` queued blocks of up to `blockFrames` frames each; any earlier
    // storage and content is dropped. false (and no storage) when the memory is not there or an
    // argument is 0.
    bool allocate(uint32_t blockFrames, uint32_t blockCount);
    void release();
    bool isAllocated() const { return m_blockFrames != 0; }
    // Frames one block can hold (0 when not allocated).
    uint32_t blockFrames() const { return m_blockFrames; }

    // Producer. The storage the next append publishes: blockFrames() x 2 floats.
    float* spare() {
        return &m_samples[static_cast<size_t>(m_tail.load(std::memory_order_relaxed)) * m_blockFrames * kChannels];
    }
    // Producer. Publishes the spare as a block of `frames` frames (at most blockFrames()). false
    // when the queue is full: the block is dropped and counted.
    bool append(uint32_t frames);

    // Consumer, each under "SampleQueue".
    size_t size();
    Block front();  // valid until popFront; the queue must not be empty
    void popFront();
    void clear();

    uint64_t droppedBlocks() const { return m_dropped.load(std::memory_order_relaxed); }
    // The drops counted so far, and the count starts again (each recording reports its own).
    uint64_t takeDroppedBlocks() { return m_dropped.exchange(0, std::memory_order_relaxed); }

private:
    size_t countLocked() const {
        return (m_tail.load(std::memory_order_acquire) + m_slots - m_head.load(std::memory_order_relaxed)) % m_slots;
    }

    std::vector<float> m_samples;   // m_slots blocks of m_blockFrames x 2 floats
    std::vector<uint32_t> m_frames;  // frame count of each slot's block
    uint32_t m_blockFrames = 0;
    uint32_t m_slots = 1;
    std::atomic<uint32_t> m_head{0};  // oldest queued block; moved by the consumer under the lock
    std::atomic<uint32_t> m_tail{0};  // producer's spare; moved by the producer alone
    std::atomic<uint64_t> m_dropped{0};
};
