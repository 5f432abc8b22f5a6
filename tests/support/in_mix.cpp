#include "in_mix.hpp"

#include <cstring>

#include "fmod.hpp"
#include "mixer_drive.hpp"

namespace pw::test {

namespace {

FMOD_RESULT callWork(FMOD_DSP_STATE* state, float*, float* out, unsigned length, int, int outChannels) {
    void* user = nullptr;
    state->instance->getUserData(&user);
    auto* work = static_cast<const std::function<void()>*>(user);
    if (work && *work) (*work)();
    std::memset(out, 0, sizeof(float) * length * static_cast<unsigned>(outChannels));
    return FMOD_OK;
}

}  // namespace

bool runInMix(const std::function<void()>& work) {
    FMOD::System* system = nullptr;
    if (FMOD_System_Create(&system) != FMOD_OK) return false;
    bool ran = false;
    FMOD::DSP* unit = nullptr;
    FMOD::Channel* channel = nullptr;
    FMOD_DSP_DESCRIPTION description;
    std::memset(&description, 0, sizeof description);
    std::strncpy(description.name, "in mix", sizeof description.name - 1);
    description.channels = 2;
    description.read = &callWork;
    description.userdata = const_cast<std::function<void()>*>(&work);
    if (system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT) == FMOD_OK && system->init(4, FMOD_INIT_NORMAL, nullptr) == FMOD_OK &&
        system->createDSP(&description, &unit) == FMOD_OK &&
        system->playDSP(FMOD_CHANNEL_FREE, unit, false, &channel) == FMOD_OK) {
        ran = pw::mix::renderBlocks(system, 1, nullptr) == FMOD_OK;
    }
    if (channel) channel->stop();
    if (unit) unit->release();
    system->release();
    return ran;
}

}  // namespace pw::test
