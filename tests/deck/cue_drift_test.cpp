// The cue reader on another card against two clocks that drift apart: a ring filled with a tone by
// one card's blocks and read by the other's, in whichever order the clocks give, for four minutes
// of audio. The reader never runs dry, its backlog stays near where it started, it learns the
// drift, and the tone plays on without a step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "CueDriftFollower.h"
#include "LABuffer.h"

namespace {

constexpr int kRate = 44100;
constexpr double kHz = 441.0;

struct Clocks {
    double ppm;          // how much faster the filling card runs than the reading one
    unsigned int block;  // both cards' block, in frames
};

class CueDrift : public ::testing::TestWithParam<Clocks> {};

TEST_P(CueDrift, TheReaderFollowsTheFillingCardsClock) {
    const Clocks c = GetParam();
    const unsigned int block = c.block;
    const uint64_t cushion = 2 * block;  // what the reader keeps in hand beyond its block
    CLABuffer<float> ring;
    ring.ResizeBuffer(64 * block * 2);
    CueDriftFollower follower;
    follower.restart();
    std::vector<float> filled(2 * (block + 1)), scratch(2 * (block + 16)), out(2 * block);
    std::mt19937 random(3);

    // The filling card's frames follow its clock: block x (1 + ppm) a block of the reader's.
    double due = 0.0;
    uint64_t made = 0;
    auto fill = [&] {
        due += block * (1.0 + c.ppm * 1e-6);
        const auto n = static_cast<unsigned int>(static_cast<uint64_t>(due) - made);
        for (unsigned int f = 0; f < n; ++f, ++made) {
            const float v = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * kHz * static_cast<double>(made) / kRate));
            filled[2 * f] = filled[2 * f + 1] = v;
        }
        ASSERT_EQ(ring.FillBufferForward(filled.data(), 2ull * n), 1);
    };
    auto held = [&] {
        unsigned int ahead = 0;
        ring.GetWindow(nullptr, &ahead, nullptr);
        return static_cast<uint64_t>(ahead);
    };
    // The reader starts once it has its block and the cushion, as the tap's does.
    while (held() < 2 * (block + cushion)) fill();

    const unsigned int blocks = 240u * kRate / block;
    int dry = 0;
    uint64_t lowest = UINT64_MAX, highest = 0;
    float last[2] = {0.0f, 0.0f}, steepest = 0.0f;
    for (unsigned int b = 0; b < blocks; ++b) {
        const bool readFirst = random() % 2;
        if (!readFirst) fill();
        const uint64_t before = held();
        if (b > blocks / 2) {
            lowest = std::min(lowest, before / 2);
            highest = std::max(highest, before / 2);
        }
        if (!follower.render(ring, 2, before, 2 * (block + cushion), kRate, scratch.data(), out.data(), block)) {
            ++dry;
        } else {
            // The second difference of the tone: 0.002 at most, far more across a step (the first
            // block starts from silence).
            for (unsigned int f = 0; f < block; ++f) {
                const float v = out[2 * f];
                if (b > 0) steepest = std::max(steepest, std::fabs(v - 2.0f * last[1] + last[0]));
                last[0] = last[1];
                last[1] = v;
            }
        }
        if (readFirst) fill();
    }
    EXPECT_EQ(dry, 0);
    EXPECT_LT(steepest, 0.003f);
    // The drift learnt, and over the last two minutes the backlog within a block of where it
    // started, whichever order the blocks came in.
    EXPECT_NEAR((follower.drift() - 1.0) * 1e6, c.ppm, 30.0);
    EXPECT_GE(lowest + block, cushion);
    EXPECT_LE(highest, 2 * block + cushion + block);
}

INSTANTIATE_TEST_SUITE_P(Clocks, CueDrift,
                         ::testing::Values(Clocks{0, 256}, Clocks{100, 256}, Clocks{-100, 256}, Clocks{1000, 256},
                                           Clocks{-1000, 256}, Clocks{100, 1024}, Clocks{-1000, 1024}),
                         [](const testing::TestParamInfo<Clocks>& info) {
                             const double ppm = info.param.ppm;
                             return std::string(ppm < 0 ? "slower" : "faster") +
                                    std::to_string(static_cast<int>(std::fabs(ppm))) + "ppm_block" +
                                    std::to_string(info.param.block);
                         });

// A filler two blocks late leaves the ring holding the reader's block alone: the reader reads it
// at the pace the fill had set (up to 0.2 % fast), slower for that block if it must, and never
// runs dry a frame or two short, which would silence the cue until its cushion is back.
TEST(CueDriftShortRing, TheReadersBlockAloneIsReadAtAnyPace) {
    for (const unsigned int block : {256u, 1024u}) {
        for (const double above : {0.0, 0.5, 1.0}) {  // blocks the fill stood above its target
            SCOPED_TRACE(testing::Message() << block << "-frame blocks, fill " << above << " blocks above");
            CLABuffer<float> ring;
            ring.ResizeBuffer(64 * block * 2);
            CueDriftFollower follower;
            follower.restart();
            const unsigned int full = 2 * 3 * block;  // the block and the cushion, two channels
            const auto target = static_cast<uint64_t>(full - above * 2 * block);
            std::vector<float> filled(full, 0.1f), scratch(2 * (block + 16)), out(2 * block);
            auto heldFloats = [&] {
                unsigned int ahead = 0;
                ring.GetWindow(nullptr, &ahead, nullptr);
                return ahead;
            };
            // Ten seconds with the fill that far above its target, then a ring with one block.
            for (unsigned int k = 0; k < 10u * kRate / block; ++k) {
                if (heldFloats() < full) {
                    ASSERT_EQ(ring.FillBufferForward(filled.data(), full - heldFloats()), 1);
                }
                ASSERT_TRUE(follower.render(ring, 2, heldFloats(), target, kRate, scratch.data(), out.data(), block));
            }
            ring.ReadBufferForward(nullptr, heldFloats() - 2 * block, false);
            EXPECT_TRUE(follower.render(ring, 2, heldFloats(), target, kRate, scratch.data(), out.data(), block))
                << "dry at pace " << follower.pace();
        }
    }
}

}  // namespace
