// A deck on a stepped card with a ramp for a song: source frame f plays as 0.05 + 0.9 f / length
// (at 24 bits about 28 steps a frame), so every output frame tells the source frame it came
// from, through the stretcher too; silence reads as a frame before the song's start.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TKCore.h"
#include "deck_support.h"
#include "fmod_testhooks.hpp"

namespace ramp_deck {

constexpr int kRate = 44100;
constexpr long kSongFrames = 6L * kRate;

inline float ramp(long f) { return static_cast<float>(0.05 + 0.9 * static_cast<double>(f) / kSongFrames); }
inline double frameOf(float v) { return (static_cast<double>(v) - 0.05) * kSongFrames / 0.9; }

class RampDeck : public deck_test::EngineOnTable {
protected:
    void SetUp() override {
        EngineOnTable::SetUp();
        ASSERT_EQ(initResult_, 1);
        slot_ = deck_test::findSlot("Card1", slotRole());
        ASSERT_GE(slot_, 0);
        song_ = file("ramp.wav");
        ASSERT_TRUE(deck_test::writeWav(song_, kRate, 2, 24, kSongFrames, [](long f, int) { return ramp(f); }));
    }

    // The source frame of every frame the card received since the last clear (its first channel).
    static std::vector<double> heardFrames() {
        const std::vector<float> got = pw::testhooks::received("Card1");
        const size_t width = static_cast<size_t>(std::max(1, pw::testhooks::receivedChannels("Card1")));
        std::vector<double> frames;
        for (size_t i = 0; i < got.size(); i += width) frames.push_back(frameOf(got[i]));
        return frames;
    }

    // The role of Card1's slot the deck plays on (0: a stereo card's only one).
    virtual int slotRole() const { return 0; }

    int slot_ = -1;
    std::string song_;
};

}  // namespace ramp_deck
