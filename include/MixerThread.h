// The mixer-thread mark, as the engine sees it: true while the calling thread is mixing for the
// audio layer (a system's mixer thread, or a render of a system that runs none). The layer sets
// the mark where its mix starts and ends, so every read callback it runs (the deck's "Player"
// read, the cue tap's writer and reader, the recorder's capture, the master gain) carries it
// without a mark of its own. Code that must never wait or allocate there checks it: CritSect only
// tries its mutex on a marked thread and reports every time it then has to wait, and a test
// executable's allocator counts allocations made while the mark is set.
//
// A lock wait on the mixer thread is a fault: the Java thread holding the lock can keep the card
// waiting past its deadline. It is counted in every build; a build configured with
// PW_MIXER_WAIT_ABORTS (the test builds) aborts with a message naming the lock, so the test that
// ran it fails where it happened.
//
// Thread safety
// - The mark is per thread (the layer's thread_local); the wait counter is one relaxed atomic.
//
// Callback safety
// - Reading the mark costs a thread-local load: no lock, no allocation.
#pragma once

#include <cstdint>
#include <mutex>

namespace pw::rt {

// Whether the calling thread is mixing.
bool onMixerThread();

// A lock wait on the mixer thread, about to happen: `lock` names the lock (or is empty), the rest
// says where it was asked for (function and file may be null). Counts it; aborts the process in a
// build with PW_MIXER_WAIT_ABORTS.
void mixerLockWait(const char* lock, const char* function, const char* file, int line);
// Waits counted since the process started.
uint64_t mixerLockWaits();
// Whether this build aborts on a mixer lock wait.
bool mixerLockWaitAborts();

// Locks `mutex` as std::lock_guard would; on the mixer thread a lock it finds held is reported
// (mixerLockWait, `name` naming it) before it waits. For std::mutex locks that a mixer-thread
// path could reach, where a try-lock with a fallback does not fit.
std::unique_lock<std::mutex> lockReportingMixerWait(std::mutex& mutex, const char* name);

}  // namespace pw::rt
