// SourceFormat: the layout of a deck's loop source as the time-stretched channel reads it (rate,
// channels, bytes a sample, whether 4-byte samples are floats), how many bytes one read of it may
// ask for, and the conversion of what a read gave into the stereo float frames the render step
// works in. The channel's direct path and its stretcher stage both read the source through it, so
// they ask for and convert the same frames.
#pragma once

#include "fmod.hpp"

struct SourceFormat {
    // The most one read may ask for: the step buffer of the widest sample.
    static constexpr unsigned int kMostReadBytes = 32768;

    float rate = 44100.0f;
    unsigned int channels = 1;
    unsigned int bytesPerSample = 1;
    bool floatSamples = false;  // 4-byte samples are IEEE floats (else 32-bit integers)

    // The layout of `sound`: its default rate (44100 when it gives none) and sample format (16-bit
    // mono when it gives none).
    static SourceFormat of(FMOD::Sound* sound);

    // Bytes one read may ask for: len frames, capped by the step buffer of the sample's width
    // and cut to whole strides (the reader's whole words of whole frames); 0 for a width not
    // played.
    unsigned int requestBytes(unsigned int len, unsigned int stride) const;
    // Converts count bytes a read gave into stereo float frames at out, at most maxFrames: mono is
    // doubled, a wider source cut to its first two channels. The frames written (0 for a width
    // not played).
    unsigned int toStereo(const unsigned char* bytes, unsigned int count, float* out, unsigned int maxFrames) const;
};
