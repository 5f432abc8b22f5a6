// Runs a piece of test code the way the audio layer runs a read callback: on the calling thread,
// inside one block rendered by a no-sound system, under the layer's mixer-thread mark.
#pragma once

#include <functional>

namespace pw::test {

// Calls `work` once from a unit's read callback during one rendered block. false when the
// system, the unit or the render could not be made (work then did not run).
bool runInMix(const std::function<void()>& work);

}  // namespace pw::test
