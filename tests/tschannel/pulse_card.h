// A card for the channel's sound-server tests: a private PulseAudio daemon with one float null
// sink ("card1") at a given rate, a system initialised on it with blocks of a given size, and a
// recording of the sink's monitor started before anything plays, and a control stream beside the
// system's on the sink (see RealTimeControl: judge the test's timing against it).
//
// Declare what the mixer calls into (a probe unit's state) before the card, and release channels
// before it: the card's system is closed and released last.
#pragma once

#include <memory>
#include <string>

#include "FMODSystem.h"
#include "pulse_server.hpp"
#include "realtime_control.hpp"
#include "source_capture.hpp"

namespace tsc_test {

class PulseCard {
public:
    PulseCard(int rate, unsigned int blockFrames);
    // Empty once the server, the system and the recording all run; else what failed.
    const std::string& error() const { return m_error; }
    FMODSystem& system() { return *m_wrapper; }
    FMOD::System* raw() { return m_system; }
    pw::test::SourceCapture& capture() { return *m_capture; }
    pw::test::RealTimeControl& control() { return *m_control; }

private:
    pw::test::PulseServer m_server;
    FMOD::System* m_system = nullptr;
    std::unique_ptr<FMODSystem> m_wrapper;  // closes and releases the system
    std::unique_ptr<pw::test::SourceCapture> m_capture;
    std::unique_ptr<pw::test::RealTimeControl> m_control;
    std::string m_error;
};

}  // namespace tsc_test
