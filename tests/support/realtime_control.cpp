#include "realtime_control.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "pulse_connection.hpp"
#include "pulse_stream.hpp"
#include "source_capture.hpp"

namespace pw::test {
namespace {

constexpr unsigned kBlocks = 4, kFloorFrames = 256;  // as the engine's output holds

void skipForTheMachine(const std::string& why) { GTEST_SKIP() << "the machine could not keep real time: " << why; }

}  // namespace

std::string ControlFigures::text() const {
    if (!error.empty()) return "control stream: " + error;
    char line[160];
    std::snprintf(line, sizeof line, "control stream: %llu underflows, %llu blocks, at most %.1f ms late (%.1f ms allowed)",
                  static_cast<unsigned long long>(underflows), static_cast<unsigned long long>(blocks), worstLateMs,
                  kLateMs);
    return line;
}

// All but `c` and `writer` under the main-loop lock.
struct RealTimeControl::State {
    std::shared_ptr<dev::PulseConnection> c;
    pa_stream* stream = nullptr;
    std::vector<float> silence;  // one block
    bool stop = false;
    int64_t askedNs = 0;  // when the server asked for a block still unwritten; 0 for none
    ControlFigures figures;
    std::thread writer;

    size_t blockBytes() const { return silence.size() * sizeof(float); }
    void writeWanted() {
        for (size_t wanted; (wanted = pa_stream_writable_size(stream)) != static_cast<size_t>(-1) &&
                            wanted >= blockBytes();) {
            if (askedNs != 0) figures.worstLateMs = std::max(figures.worstLateMs, (steadyNowNs() - askedNs) * 1e-6);
            if (pa_stream_write(stream, silence.data(), blockBytes(), nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
            ++figures.blocks;
        }
        askedNs = 0;
    }
};

RealTimeControl::RealTimeControl(const std::string& sink, int rate, unsigned blockFrames)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    if (!(s.c = dev::PulseConnection::open("pw-test-control"))) {
        s.figures.error = "no sound server";
        return;
    }
    dev::PulseConnection::Lock lock(*s.c);
    const pa_sample_spec spec = dev::pulseFloatSpec(2, rate);
    s.silence.assign(2 * blockFrames, 0.0f);
    pa_buffer_attr attr = dev::serverChosenAttr();
    attr.tlength = static_cast<uint32_t>(kBlocks * std::max(blockFrames, kFloorFrames) * pa_frame_size(&spec));
    attr.minreq = static_cast<uint32_t>(s.blockBytes());
    s.stream = dev::newPulseStream(*s.c, "control", spec);
    if (!s.stream || pa_stream_connect_playback(s.stream, sink.c_str(), &attr, dev::kUnmixedStreamFlags, nullptr,
                                                nullptr) < 0 || !dev::awaitPulseStream(*s.c, s.stream, "sink", sink)) {
        s.figures.error = "no stream on " + sink;
        return;
    }
    s.writeWanted();  // the first fill
    pa_stream_set_write_callback(
        s.stream,
        [](pa_stream*, size_t bytes, void* self) {
            auto* s = static_cast<State*>(self);
            if (s->askedNs == 0 && bytes >= s->blockBytes()) s->askedNs = steadyNowNs();
            s->c->signal();
        },
        &s);
    pa_stream_set_underflow_callback(
        s.stream, [](pa_stream*, void* self) { ++static_cast<State*>(self)->figures.underflows; }, &s);
    s.writer = std::thread([&s] {
        dev::PulseConnection::Lock lock(*s.c);
        for (s.writeWanted(); !s.stop; s.writeWanted()) s.c->wait();
    });
}

RealTimeControl::~RealTimeControl() { finish(); }

ControlFigures RealTimeControl::finish() {
    State& s = *state_;
    if (!s.c) return s.figures;
    {
        dev::PulseConnection::Lock lock(*s.c);
        s.stop = true;
        s.c->signal();
    }
    if (s.writer.joinable()) s.writer.join();
    dev::PulseConnection::Lock lock(*s.c);
    if (s.stream) {
        pa_stream_set_write_callback(s.stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(s.stream, nullptr, nullptr);
        pa_stream_disconnect(s.stream);
        pa_stream_unref(s.stream);
        s.stream = nullptr;
    }
    return s.figures;
}

TimingJudge::~TimingJudge() {
    reporter_.reset();
    const ControlFigures control = control_ ? control_->finish() : figures_;
    std::printf("%s\n", control.text().c_str());
    if (!control.error.empty()) ADD_FAILURE() << control.text();
    std::string held;
    for (int i = 0; i < held_.size(); ++i)
        if (held_.GetTestPartResult(i).failed()) held += std::string("\n") + held_.GetTestPartResult(i).message();
    if (!held.empty() && control.missedRealTime()) {
        skipForTheMachine(control.text() + "; held back:" + held);
        return;
    }
    for (int i = 0; i < held_.size(); ++i) {
        const ::testing::TestPartResult& r = held_.GetTestPartResult(i);
        if (r.failed()) ADD_FAILURE_AT(r.file_name() ? r.file_name() : "unknown", r.line_number()) << r.message();
    }
}

}  // namespace pw::test
