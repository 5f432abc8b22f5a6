// Tells a slow machine from a slow engine in tests that time the real-time path on a sound server.
//
// RealTimeControl plays a plain stream of silence into a sink of the private server beside the
// engine's output, at the output's block and latency (four blocks of at least 256 frames), fed a
// block at a time by a thread of its own as the mixer feeds its stream; silence leaves what the
// sink plays bit for bit as it was. The stream running dry, or its writer serving a request of
// the server more than 2 ms late (less than the 3-4 ms the timing tests allow the scheduler),
// means the machine could not keep real time for any client.
//
// TimingJudge is a scope around a test's timing assertions: the failures inside it are held back,
// and at its end (the control finished then, when given), when the control missed real time too,
// the test is skipped with "the machine could not keep real time" and the figures; otherwise the
// failures are reported as they were.
//
// Use:
//   pw::test::RealTimeControl control("card1", kRate, block);  // before the timed run
//   pw::test::TimingJudge judge(control);                      // before its first assertion
#pragma once

#include <gtest/gtest-spi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pw::test {

struct ControlFigures {
    static constexpr double kLateMs = 2.0;
    std::string error;  // why the control did not run
    uint64_t underflows = 0, blocks = 0;
    double worstLateMs = 0.0;  // from the server's request to the writer's block

    bool missedRealTime() const { return error.empty() && (underflows > 0 || worstLateMs > kLateMs); }
    std::string text() const;
};

class RealTimeControl {
public:
    RealTimeControl(const std::string& sink, int rate, unsigned blockFrames);
    ~RealTimeControl();
    RealTimeControl(const RealTimeControl&) = delete;
    RealTimeControl& operator=(const RealTimeControl&) = delete;
    // Stops the stream; what it saw until then.
    ControlFigures finish();

    struct State;

private:
    std::unique_ptr<State> state_;
};

class TimingJudge {
public:
    explicit TimingJudge(RealTimeControl& control) : control_(&control) {}
    // What a control saw in a run already over.
    explicit TimingJudge(ControlFigures figures) : figures_(std::move(figures)) {}
    ~TimingJudge();
    TimingJudge(const TimingJudge&) = delete;
    TimingJudge& operator=(const TimingJudge&) = delete;

private:
    RealTimeControl* control_ = nullptr;
    ControlFigures figures_;
    ::testing::TestPartResultArray held_;
    std::optional<::testing::ScopedFakeTestPartResultReporter> reporter_{
        std::in_place, ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &held_};
};

}  // namespace pw::test
