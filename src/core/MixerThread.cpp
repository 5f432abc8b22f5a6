#include "MixerThread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "fmod.hpp"

namespace pw::rt {

namespace {
std::atomic<uint64_t> g_lockWaits{0};

#ifdef PW_MIXER_WAIT_ABORTS
constexpr bool kAbortOnWait = true;
#else
constexpr bool kAbortOnWait = false;
#endif
}  // namespace

bool onMixerThread() { return pw::mix::onAnyMixerThread(); }

void mixerLockWait(const char* lock, const char* function, const char* file, int line) {
    g_lockWaits.fetch_add(1, std::memory_order_relaxed);
    if (!kAbortOnWait) return;
    // The process ends here: what the message costs on the mixer thread no longer matters.
    std::fprintf(stderr, "mixer thread waits for the lock \"%s\" (asked in %s at %s:%d)\n",
                 lock && *lock ? lock : "(unnamed)", function ? function : "?", file ? file : "?", line);
    std::fflush(stderr);
    std::abort();
}

uint64_t mixerLockWaits() { return g_lockWaits.load(std::memory_order_relaxed); }

bool mixerLockWaitAborts() { return kAbortOnWait; }

std::unique_lock<std::mutex> lockReportingMixerWait(std::mutex& mutex, const char* name) {
    if (onMixerThread()) {
        std::unique_lock<std::mutex> tried(mutex, std::try_to_lock);
        if (tried.owns_lock()) return tried;
        mixerLockWait(name, nullptr, nullptr, 0);
    }
    return std::unique_lock<std::mutex>(mutex);
}

}  // namespace pw::rt
