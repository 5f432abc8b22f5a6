// The gate every engine entry point passes, so that shutdown never frees a deck, a sound or a
// system under a call still running on another thread.
//
// An entry point holds an EngineCall for its whole run. Shutdown closes the gate: calls that arrive
// from then on are refused (they answer as before start-up), and shutdown waits until the calls
// already admitted have left; then it frees, and opens the gate again once nothing is left to free
// (later calls find the engine not started).
//
// Shutdown never waits out work whose end the caller cannot see: closing the gate also raises the
// shutdown cancel, which every long-running run (a whole-file analysis, a conversion, a deck's beat
// tracker) polls beside its caller's own cancel word. Such a run then ends as a cancelled one does,
// within a chunk, and the call leaves.
//
// Thread safety
// - Any thread may enter; the gate's own mutex is a leaf, held for a few instructions only.
// - A call made from inside another call on the same thread (an entry point using another, a Java
//   callback running inside a call) is admitted without waiting, even while the gate is closed: it
//   belongs to the call already admitted, which shutdown is waiting for.
// - Lock order: the gate is the outermost of all; shutdown closes it before taking the load lock.
//   So no thread may close the gate while it is inside an entry point.
#pragma once

#include <chrono>

namespace tk_engine {

class EngineCall {
public:
    EngineCall();
    ~EngineCall();
    EngineCall(const EngineCall&) = delete;
    EngineCall& operator=(const EngineCall&) = delete;

    // False when shutdown is under way: the call must touch nothing and answer as before start-up.
    bool admitted() const { return m_admitted; }

private:
    bool m_admitted;
};

// True while the gate is closed: a long-running run stops as when its caller cancels it. Any
// thread, no lock: one atomic load, cheap enough to poll once per chunk.
bool shutdownCancel();

// Raises the shutdown cancel, refuses new calls and waits until every admitted call has left.
// False, and the gate stays open (nothing cancelled), on a thread inside a call (a Java callback
// calling shutdown): it would wait for itself.
bool closeEngineGate();
// As closeEngineGate, waiting at most `limit`: false when calls are still running then (the gate
// stays closed). For process exit, where a thread in Java never comes back once the VM has gone.
bool closeEngineGateWithin(std::chrono::milliseconds limit);
// Admits calls again.
void openEngineGate();

}  // namespace tk_engine
