// The one length of a deck's seams. A jump, a loop's wrap, start, end or switch, and a pause,
// resume, play or stop each cross from the audio before (or silence) into the audio after (or
// silence) over one linear cross-fade of this length: long enough that a bass note crosses
// without a click, short enough that a beat's attack at a cue point is kept. The same time at
// whatever rate the stage that fades runs at (the source's, the output ring's).
#pragma once

#include <cmath>

namespace deck_seam {

constexpr double kFadeMs = 5.0;
// At the rate the song is most often at: 220 frames.
constexpr unsigned int kDefaultFadeFrames = 220;

// The fade's whole frames at `rate` (frames per second), at least one: 220 at 44.1 kHz, 240 at 48.
inline unsigned int fadeFrames(double rate) {
    if (!(rate > 0.0) || !std::isfinite(rate)) return kDefaultFadeFrames;
    const double frames = std::floor(rate * kFadeMs / 1000.0);
    return frames < 1.0 ? 1u : static_cast<unsigned int>(frames);
}

}  // namespace deck_seam
