// The rules that turn a deck's speed and tempo sliders into the channel's values, shared by the
// setters and by a load that applies the settings kept from the deck's last track.
#pragma once

namespace deck_sliders {

// The pitch slider (0..10000, 5000 neutral) as a speed: slider / 5000. A slider above the top
// is kept at the top and plays at twice the speed; a negative one stops the deck (slider 0).
struct Speed {
    double slider;  // the slider as kept
    double speed;
};
Speed speedOf(double slider);

// The tempo slider (0..10000, 5000 neutral) as a stretch factor, output duration per source
// duration: 1 / x with x = (10000 - slider) / 5000. Above 9900 the slider is kept at 9900 and x
// pinned at 0.02; an x under 0.05 gives the largest factor, 20. The caller refuses a slider
// outside 0..10000.
struct Tempo {
    int slider;  // the slider as kept
    float factor;
};
Tempo tempoOf(int slider);

}  // namespace deck_sliders
