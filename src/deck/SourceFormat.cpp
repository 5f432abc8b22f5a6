// The loop source's layout, its read size and its conversion to stereo floats (see SourceFormat.h).
#include "SourceFormat.h"

#include <cstddef>
#include <cstdint>

#include "fmod_sample_format.hpp"

SourceFormat SourceFormat::of(FMOD::Sound* sound) {
    SourceFormat f;
    if (!sound) return f;
    float rate = 44100.0f;
    if (sound->getDefaults(&rate, nullptr, nullptr, nullptr) == FMOD_OK && rate > 0.0f) f.rate = rate;
    FMOD_SOUND_TYPE type = FMOD_SOUND_TYPE_UNKNOWN;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
    int channels = 1;
    int bits = 16;
    if (sound->getFormat(&type, &format, &channels, &bits) == FMOD_OK) {
        f.channels = static_cast<unsigned int>(channels > 0 ? channels : 1);
        f.bytesPerSample = static_cast<unsigned int>(bits > 15 ? bits / 8 : 1);
        f.floatSamples = format == FMOD_SOUND_FORMAT_PCMFLOAT;
    } else {
        f.bytesPerSample = 2;
    }
    return f;
}

unsigned int SourceFormat::requestBytes(unsigned int len, unsigned int stride) const {
    // The step buffers of 8-, 16-, 24- and 32-bit samples.
    static constexpr unsigned int kCapBytes[] = {0, 8192, 16384, 24576, kMostReadBytes};
    if (bytesPerSample < 1 || bytesPerSample > 4) return 0;
    const unsigned int cap = kCapBytes[bytesPerSample];
    const uint64_t want = static_cast<uint64_t>(len) * channels * bytesPerSample;
    const unsigned int bytes = want < cap ? static_cast<unsigned int>(want) : cap;
    // Whole frames that are also whole words of the prefetch ring, which reads only whole words:
    // a request that split a frame would shift every sample read after it.
    return bytes - bytes % stride;
}

unsigned int SourceFormat::toStereo(const unsigned char* bytes, unsigned int count, float* out,
                                    unsigned int maxFrames) const {
    const unsigned int bps = bytesPerSample;
    if (bps < 1 || bps > 4) return 0;
    const FMOD_SOUND_FORMAT format = pw::sound::sampleFormat(bps, floatSamples);
    unsigned int frames = count / bps / channels;
    if (frames > maxFrames) frames = maxFrames;
    if (channels == 2) {
        pw::sound::pcmToFloat(bytes, format, out, static_cast<size_t>(frames) * 2);
        return frames;
    }
    for (unsigned int i = 0; i < frames; ++i) {
        const unsigned char* frame = bytes + static_cast<size_t>(i) * channels * bps;
        const float l = pw::sound::sampleToFloat(frame, format);
        out[2 * i] = l;
        out[2 * i + 1] = channels > 1 ? pw::sound::sampleToFloat(frame + bps, format) : l;
    }
    return frames;
}
