// BeatTimes: the deck channel's copy of the beat list a tracker last handed it, as times in ms.
// Any thread may set or read it; its own lock guards it.
#pragma once

#include <cstddef>
#include <vector>

#include "CritSect.h"
#include "Event.h"

class BeatTimes {
public:
    // Keeps the times of the list's events (null entries skipped); false for a null list.
    bool set(const std::vector<Event*>* events);
    size_t count();
    // The time of beat `index` in ms; -1 past the end.
    double time(size_t index);

private:
    std::vector<double> m_ms;  // under m_lock
    CritSect m_lock;
};
