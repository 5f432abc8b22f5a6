// The deck channel's copy of its beat list (see BeatTimes.h).
#include "BeatTimes.h"

bool BeatTimes::set(const std::vector<Event*>* events) {
    if (!events) return false;
    CRITSECT_SCOPE(m_lock);
    m_ms.clear();
    for (const Event* e : *events) {
        if (e) m_ms.push_back(1000.0 * e->time);
    }
    return true;
}

size_t BeatTimes::count() {
    CRITSECT_SCOPE(m_lock);
    return m_ms.size();
}

double BeatTimes::time(size_t index) {
    CRITSECT_SCOPE(m_lock);
    return index < m_ms.size() ? m_ms[index] : -1.0;
}
