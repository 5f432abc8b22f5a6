#include "com/tarvenkolm/outputbuffering/ITKOutputBuffer.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "DebugLog.h"
#include "DeckSeam.h"
#include "MixerThread.h"

namespace com_tarvenkolm_outputbuffering {

namespace {
constexpr int kDefaultChannels = 2;
constexpr unsigned int kDefaultFrames = 1024;
// Nothing starts the worker before startBuffering sets the real rate; this keeps the sleep sane.
constexpr float kDefaultSampleRate = 44100.0f;
constexpr int kNoSource = 33;
// A reader gives up after this many torn reads of what the mixer took.
constexpr int kTakenTries = 8;
// Renders of an aligned splice while the mixer goes on taking blocks of the old audio.
constexpr int kSpliceAttempts = 4;
// The longest a splice waits for a take in progress to end.
constexpr std::chrono::milliseconds kSettleLimit{5};
}  // namespace

int64_t ITKOutputBuffer::clockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ITKOutputBuffer::ITKOutputBuffer(ITKOutputBufferSource* source, bool playing)
    : WorkerThread("ITKOutputBuffer"),
      m_pSource(source),
      m_bBypass(false),
      m_iChannels(kDefaultChannels),
      m_uiFrames(kDefaultFrames),
      m_fSampleRate(kDefaultSampleRate),
      m_pWork(nullptr),
      m_uiWorkCapacity(0),
      m_fSpeed(1.0f),
      m_uiUnderruns(0),
      m_bReset(false),
      m_uiTakenSeq(0),
      m_uiTakenEpoch(0),
      m_uiTakenFrames(0),
      m_lTakenAtNs(0),
      m_bPlaying(playing),
      m_bHeld(!playing),
      m_fMixGain(playing ? 1.0f : 0.0f) {
    sem_init(&m_wake, 0, 0);
}

ITKOutputBuffer::~ITKOutputBuffer() {
    wakeWorker();  // the join need not wait out the worker's timed wait
    stopThread();
    {
        CRITSECT_SCOPE(m_lock);
        delete[] m_pWork;
        m_pWork = nullptr;
        m_uiWorkCapacity = 0;
        delete[] m_pStaging;
        m_pStaging = nullptr;
        m_uiStagingCapacity = 0;
        delete[] m_pSpliceFrom;
        m_pSpliceFrom = nullptr;
        m_pSource.store(nullptr, std::memory_order_release);
    }
    sem_destroy(&m_wake);
}

unsigned int ITKOutputBuffer::sleepMilliseconds(unsigned int frames, float sampleRate) {
    if (!(sampleRate > 0.0f)) return 10;
    const float t = static_cast<float>(frames) / sampleRate * 1000.0f;
    if (t < 1.0f) return 1;
    if (t > 10.0f) return 10;
    return static_cast<unsigned int>(t);
}

int ITKOutputBuffer::startBuffering(int frames, int channels, float sampleRate, bool start) {
    {
        CRITSECT_SCOPE(m_lock);
        // Bad sizes fall back to the defaults rather than sizing a ring of nothing.
        m_iChannels.store(channels > 0 ? channels : kDefaultChannels, std::memory_order_release);
        m_uiFrames.store(frames > 0 ? static_cast<unsigned int>(frames) : kDefaultFrames, std::memory_order_release);
        m_fSampleRate.store(sampleRate, std::memory_order_release);
        delete[] m_pWork;
        m_pWork = nullptr;
        m_uiWorkCapacity = 0;
        const int64_t block = static_cast<int64_t>(m_iChannels.load()) * m_uiFrames.load();
        m_uiUnderruns.store(0, std::memory_order_release);
        // A splice renders at most what the ring keeps ahead at the top speed.
        delete[] m_pStaging;
        m_uiStagingCapacity = static_cast<unsigned int>(block) * kAheadBlocks * kTopSpeed;
        m_pStaging = new (std::nothrow) float[m_uiStagingCapacity];
        if (!m_pStaging) m_uiStagingCapacity = 0;
        // The old audio a splice crosses from: one seam at the ring's rate.
        delete[] m_pSpliceFrom;
        m_uiSpliceFadeFrames = deck_seam::fadeFrames(sampleRate);
        m_pSpliceFrom = new (std::nothrow) float[static_cast<size_t>(m_uiSpliceFadeFrames) * m_iChannels.load()];
        // New storage: no mixer read may be copying out of the old one. Twice the most kept ahead:
        // what the mixer has read stays behind the needle up to half the ring.
        const auto guard = pw::rt::lockReportingMixerWait(m_readGuard, "output ring read guard");
        m_ring.ResizeBuffer(block * kAheadBlocks * kTopSpeed * 2 + 9);
    }
    if (start) startThread(false);
    m_bBypass.store(!start, std::memory_order_release);
    return 0;
}

int ITKOutputBuffer::reset(uint64_t position, Taken* ended) {
    CRITSECT_SCOPE(m_lock);
    resetLocked(position, nextEpoch(), ended);
    return 0;
}

void ITKOutputBuffer::resetLocked(uint64_t position, uint64_t epoch, Taken* ended) {
    const auto guard = pw::rt::lockReportingMixerWait(m_readGuard, "output ring read guard");
    if (ended) {
        ended->epoch = m_uiTakenEpoch.load(std::memory_order_acquire);
        ended->frames = m_uiTakenFrames.load(std::memory_order_acquire);
        ended->atNs = m_lTakenAtNs.load(std::memory_order_acquire);
    }
    m_ring.ResetBuffer(position);
    m_bReset.store(true, std::memory_order_release);
    // A splice not taken yet went with the ring.
    m_uiSpliceSeq.fetch_add(1, std::memory_order_acq_rel);
    m_bSpliceValid.store(false, std::memory_order_release);
    m_uiSpliceSeq.fetch_add(1, std::memory_order_release);
    // Under the read guard: no mixer read writes the count meanwhile.
    m_uiTakenSeq.fetch_add(1, std::memory_order_acq_rel);
    m_uiTakenEpoch.store(epoch, std::memory_order_release);
    m_uiTakenFrames.store(0, std::memory_order_release);
    m_lTakenAtNs.store(0, std::memory_order_release);
    m_uiTakenSeq.fetch_add(1, std::memory_order_release);
}

bool ITKOutputBuffer::splice(Change& change, bool aligned) {
    CRITSECT_SCOPE(m_lock);
    Taken taken{};
    // The mixer writes its count in a few stores: a torn read is tried again at once.
    while (!getTaken(&taken)) std::this_thread::yield();
    uint64_t epoch = nextEpoch();
    if (!change.begin(taken, epoch)) return false;
    const unsigned int frames = m_uiFrames.load(std::memory_order_acquire);
    const int channels = m_iChannels.load(std::memory_order_acquire);
    const unsigned int n = static_cast<unsigned int>(channels) * frames;
    // Behind the old audio, whatever else the mixer keeps behind its needle. A ring too full for
    // a block (a scratch at the top speed) starts again empty: the next take may then be silent.
    if (m_ring.GetFreeBufferSize() < n) {
        uint64_t absolute = 0;
        unsigned int ahead = 0;
        m_ring.GetWindow(&absolute, &ahead, nullptr);
        resetLocked(absolute + ahead, m_uiTakenEpoch.load(std::memory_order_acquire), nullptr);
    }
    ITKOutputBufferSource* source = m_pSource.load(std::memory_order_acquire);
    // An aligned change goes on from the block the mixer had not taken. A block it took meanwhile
    // is old audio the new may not go on from (a wrap the change removed, or one it added): the
    // change is made again from the block after it, whether the take came while the new audio
    // was rendered or while it was stored. A take that finds old audio taken since a mark's count
    // leaves the mark to the change made again, unless it is the last try (see takeSplice). Once
    // the mixer has taken the new audio, what it plays stands.
    uint64_t published = 0;  // the epoch of the audio stored last; 0: none yet
    uint64_t oldEnd = 0;     // where the first new audio stored starts: the old audio ends there
    for (int attempt = 0;; ++attempt) {
        const bool lastTry = !aligned || attempt == kSpliceAttempts - 1;
        // The new audio's first blocks, up to what the ring keeps ahead; a source that still
        // fetches the new place renders one (the old audio's fade into the silence meanwhile),
        // and the worker renders the rest at its pace. Nothing rendered (a ring held until its
        // first play renders nothing): the worker renders the new audio, and the mixer plays the
        // old until it is there.
        const unsigned int room = m_ring.GetFreeBufferSize();
        const unsigned int most = n ? std::min({getKeptAheadSamples(), room, m_uiStagingCapacity}) / n : 0;
        m_bReset.store(false, std::memory_order_release);
        unsigned int blocks = 0;
        while (!m_bHeld.load(std::memory_order_acquire) && source && m_pStaging && blocks < std::max(most, 1u) &&
               static_cast<uint64_t>(blocks + 1) * n <= room) {
            if (source->readFromResampledBuffer(m_pStaging + static_cast<size_t>(blocks) * n, frames, channels,
                                                false) != 0)
                break;
            ++blocks;
            if (m_bReset.load(std::memory_order_acquire)) break;
        }
        Taken now{};
        if (!lastTry) settleTakes();
        TakenSince since = aligned ? takenSince(taken, published, &now) : TakenSince::Nothing;
        if (since == TakenSince::Spliced) return true;
        if (since == TakenSince::Nothing || lastTry) {
            if (m_spliceRenderHook) m_spliceRenderHook();
            oldEnd = publish(static_cast<uint64_t>(blocks) * n, epoch, aligned, taken, lastTry, oldEnd);
            published = epoch;
            if (lastTry) return true;
            settleTakes();
            if (takenSince(taken, published, &now) != TakenSince::OldAudio) return true;
        }
        taken = now;
        epoch = nextEpoch();
        if (!change.begin(taken, epoch)) return false;
    }
}

void ITKOutputBuffer::settleTakes() {
    // A take in progress may still read the old audio: let it end (a take never waits, so this is
    // a few microseconds) before the count is read.
    // Read-modify-write: a take that starts after this one sees all the splice stored before it.
    uint64_t takes = m_uiTakes.fetch_add(0, std::memory_order_seq_cst);
    const auto until = std::chrono::steady_clock::now() + kSettleLimit;
    while ((takes & 1u) && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
        takes = m_uiTakes.load(std::memory_order_acquire);
    }
}

ITKOutputBuffer::TakenSince ITKOutputBuffer::takenSince(const Taken& taken, uint64_t published, Taken* now) const {
    if (!getTaken(now)) return TakenSince::Nothing;
    if (published && now->epoch == published) return TakenSince::Spliced;
    return now->epoch != taken.epoch || now->frames != taken.frames ? TakenSince::OldAudio : TakenSince::Nothing;
}

uint64_t ITKOutputBuffer::publish(uint64_t samples, uint64_t epoch, bool aligned, const Taken& taken, bool final,
                                  uint64_t oldEnd) {
    uint64_t absolute = 0;
    unsigned int ahead = 0;
    m_ring.GetWindow(&absolute, &ahead, nullptr);
    const uint64_t start = absolute + ahead;
    // The mark first: the new blocks become readable only with it, so the mixer never reads on
    // into them from the old audio without the cross-fade.
    m_uiSpliceSeq.fetch_add(1, std::memory_order_acq_rel);
    m_uiSpliceStart.store(start, std::memory_order_release);
    m_uiSpliceOldEnd.store(oldEnd ? oldEnd : start, std::memory_order_release);
    m_uiSpliceEpoch.store(epoch, std::memory_order_release);
    m_bSpliceAligned.store(aligned, std::memory_order_release);
    m_bSpliceFinal.store(final, std::memory_order_release);
    m_uiSpliceAlignEpoch.store(taken.epoch, std::memory_order_release);
    m_uiSpliceAlignFrames.store(taken.frames, std::memory_order_release);
    m_bSpliceValid.store(true, std::memory_order_release);
    m_uiSpliceSeq.fetch_add(1, std::memory_order_release);
    if (samples) m_ring.FillBufferForward(m_pStaging, samples);
    return oldEnd ? oldEnd : start;
}

bool ITKOutputBuffer::takeSplice(float* out, uint32_t samples, int channels, bool crossOld, uint64_t* epoch,
                                 uint64_t* counted, bool* took) {
    *took = false;
    const uint64_t seq = m_uiSpliceSeq.load(std::memory_order_acquire);
    if ((seq & 1u) || seq == m_uiSpliceApplied) return false;
    const bool valid = m_bSpliceValid.load(std::memory_order_acquire);
    const uint64_t start = m_uiSpliceStart.load(std::memory_order_acquire);
    const uint64_t spliceEpoch = m_uiSpliceEpoch.load(std::memory_order_acquire);
    const bool aligned = m_bSpliceAligned.load(std::memory_order_acquire);
    const uint64_t alignEpoch = m_uiSpliceAlignEpoch.load(std::memory_order_acquire);
    const uint64_t alignFrames = m_uiSpliceAlignFrames.load(std::memory_order_acquire);
    const bool final = m_bSpliceFinal.load(std::memory_order_acquire);
    // Being written: the next take applies it.
    if (m_uiSpliceSeq.load(std::memory_order_acquire) != seq) return false;
    if (!valid) {
        m_uiSpliceApplied = seq;
        return false;
    }
    const uint64_t width = static_cast<uint64_t>(channels);
    uint64_t absolute = 0;
    unsigned int ahead = 0;
    m_ring.GetWindow(&absolute, &ahead, nullptr);
    const uint64_t top = absolute + ahead;
    if (absolute > start) {
        // The mixer has read on into the new audio already: its count goes on from there.
        m_uiSpliceApplied = seq;
        *epoch = spliceEpoch;
        *counted = (absolute - start) / width;
        return true;
    }
    // Blocks the mixer took since the count the change was made from: old audio, which the new
    // may not go on from. Until its last try, the splice makes the change again from there and
    // stores a new mark; meanwhile the old audio plays on, while a whole block of it is held. Old
    // audio ends where the first mark not taken put its new audio.
    const uint64_t oldEnd = std::max(absolute, std::min(start, m_uiSpliceOldEnd.load(std::memory_order_acquire)));
    const bool takenSince = aligned && alignEpoch == m_uiTakenEpoch.load(std::memory_order_acquire) &&
                            m_uiTakenFrames.load(std::memory_order_acquire) != alignFrames;
    if (takenSince && !final && oldEnd >= absolute + samples) return false;
    // A change aligned to the block the mixer had not taken: the blocks it took meanwhile stand
    // for as many of the new ones.
    uint64_t skip = 0;
    if (takenSince) skip = (m_uiTakenFrames.load(std::memory_order_acquire) - alignFrames) * width;
    if (top < start + samples) return false;  // not rendered yet: the old audio plays on
    if (start + skip + samples > top) skip = (top - start - samples) / samples * samples;
    // The old audio the mixer would have taken next crosses into the new over one seam, from
    // the frames the ring still holds of it (a shorter cross-fade when it holds fewer); a ring
    // drained up to the new audio gives the frame taken last, falling to silence. Nothing
    // crosses where nothing of the old audio sounds: an aligned change whose old audio the mixer
    // took up to the new audio's first frame (the new audio goes on from it), and a take that
    // fades in from a pause (the transport's fade is the seam).
    const uint64_t old = start - absolute;
    const bool continues = (aligned && oldEnd == absolute && skip == 0) || !crossOld || !m_pSpliceFrom;
    const uint64_t fade = continues ? 0 : std::min<uint64_t>(m_uiSpliceFadeFrames, samples / width);
    const uint64_t held = std::min((oldEnd - absolute) / width, fade);
    if (held) m_ring.ReadBufferForward(m_pSpliceFrom, held * width, true);
    if (old - held * width + skip) m_ring.ReadBufferForward(nullptr, old - held * width + skip, false);
    if (m_ring.ReadBufferForward(out, samples, true) != 1) return false;
    const uint64_t cross = held ? held : fade;
    const float last[2] = {m_fLastTakenLeft.load(std::memory_order_relaxed),
                           m_fLastTakenRight.load(std::memory_order_relaxed)};
    for (uint64_t f = 0; f < cross; ++f) {
        const float w = static_cast<float>(f + 1) / static_cast<float>(cross);
        for (uint64_t c = 0; c < width; ++c) {
            const float before = held ? m_pSpliceFrom[f * width + c] : last[c == 0 ? 0 : 1];
            out[f * width + c] = before * (1.0f - w) + out[f * width + c] * w;
        }
    }
    m_uiSpliceApplied = seq;
    *epoch = spliceEpoch;
    *counted = skip / width;
    *took = true;
    return true;
}

bool ITKOutputBuffer::getTaken(Taken* taken) const {
    if (!taken) return false;
    for (int tries = 0; tries < kTakenTries; ++tries) {
        const uint64_t before = m_uiTakenSeq.load(std::memory_order_acquire);
        if (before & 1u) continue;
        taken->epoch = m_uiTakenEpoch.load(std::memory_order_acquire);
        taken->frames = m_uiTakenFrames.load(std::memory_order_acquire);
        taken->atNs = m_lTakenAtNs.load(std::memory_order_acquire);
        // The values are stored with release: one written after `before` makes this load see
        // the counter moved on.
        if (m_uiTakenSeq.load(std::memory_order_acquire) == before) return true;
    }
    return false;
}

int ITKOutputBuffer::setBypass(bool bypass) {
    // Stored first, so mixer reads switch to the source before the worker is joined.
    m_bBypass.store(bypass, std::memory_order_release);
    if (bypass) {
        wakeWorker();
        stopThread();
    } else
        startThread(false);
    return 0;
}

bool ITKOutputBuffer::activePullData() {
    CRITSECT_SCOPE(m_lock);
    const unsigned int frames = m_uiFrames.load(std::memory_order_acquire);
    const int channels = m_iChannels.load(std::memory_order_acquire);
    const unsigned int n = static_cast<unsigned int>(channels) * frames;
    if (m_uiWorkCapacity < n || !m_pWork) {
        delete[] m_pWork;
        m_uiWorkCapacity = 0;
        m_pWork = new (std::nothrow) float[n];
        if (!m_pWork) return false;
        m_uiWorkCapacity = n;
    }
    ITKOutputBufferSource* source = m_pSource.load(std::memory_order_acquire);
    if (!source || m_ring.GetFreeBufferSize() < n) return false;
    if (source->readFromResampledBuffer(m_pWork, frames, channels, false) != 0) return false;
    return m_ring.FillBufferForward(m_pWork, n) == 1;
}

void ITKOutputBuffer::setPlaying(bool playing) {
    m_bPlaying.store(playing, std::memory_order_release);
    if (!playing) return;
    // A ring held until its first play renders now, not at its worker's next timeout.
    if (m_bHeld.exchange(false, std::memory_order_acq_rel)) wakeWorker();
}

void ITKOutputBuffer::setSpeed(float speed) {
    m_fSpeed.store(std::isfinite(speed) ? std::fabs(speed) : 1.0f, std::memory_order_release);
}

unsigned int ITKOutputBuffer::getKeptAheadSamples() const {
    const unsigned int frames = m_uiFrames.load(std::memory_order_acquire);
    const unsigned int block = static_cast<unsigned int>(m_iChannels.load(std::memory_order_acquire)) * frames;
    // Two mixer blocks' worth at the present speed, in whole ring blocks: what the mixer takes
    // next, and one more that covers the worker's wake-up meanwhile.
    const float speed = std::min(m_fSpeed.load(std::memory_order_acquire), static_cast<float>(kTopSpeed));
    const long blocks = std::lround(std::ceil(static_cast<double>(kAheadBlocks) * speed));
    // A block shorter than the worker's wake-ups are reliable: as many more as cover kWakeMarginMs.
    const float rate = m_fSampleRate.load(std::memory_order_acquire);
    const double blockMs = rate > 0.0f ? 1000.0 * frames / rate : 0.0;
    const long wake = blockMs > 0.0 ? 1 + std::lround(std::ceil(kWakeMarginMs / blockMs)) : 0;
    const long most = static_cast<long>(kAheadBlocks * kTopSpeed);
    return block * static_cast<unsigned int>(std::min(most, std::max<long>({kAheadBlocks, blocks, wake})));
}

bool ITKOutputBuffer::fillStep() {
    // Right after a seek the source's prefetch is still loading the new place: one block now, the
    // rest after a sleep, or the ring would fill with the silence the source gives meanwhile.
    const bool reset = m_bReset.exchange(false, std::memory_order_acq_rel);
    fillUpTo(reset ? 1 : kAheadBlocks * kTopSpeed);
    return reset || m_bReset.load(std::memory_order_acquire);
}

void ITKOutputBuffer::fillUpTo(unsigned int most) {
    const uint64_t block = static_cast<uint64_t>(m_iChannels.load(std::memory_order_acquire)) *
                           m_uiFrames.load(std::memory_order_acquire);
    if (block == 0 || m_bHeld.load(std::memory_order_acquire) || m_bStill.load(std::memory_order_acquire)) return;
    const uint64_t keep = getKeptAheadSamples();
    for (unsigned int k = 0; k < most; ++k) {
        if (getAheadSamples() + block > keep || !activePullData() || m_bReset.load(std::memory_order_acquire)) break;
    }
}

unsigned int ITKOutputBuffer::getAheadSamples() {
    unsigned int ahead = 0;
    m_ring.GetWindow(nullptr, &ahead, nullptr);
    return ahead;
}

bool ITKOutputBuffer::holdsKeptAhead() {
    const uint64_t block = static_cast<uint64_t>(m_iChannels.load(std::memory_order_acquire)) *
                           m_uiFrames.load(std::memory_order_acquire);
    return m_bStill.load(std::memory_order_acquire) || getAheadSamples() + block > getKeptAheadSamples();
}

int ITKOutputBuffer::objectRunner() {
    uint64_t underrunsLogged = m_uiUnderruns.load(std::memory_order_acquire);
    while (isRunning().load(std::memory_order_acquire)) {
        const uint64_t underruns = m_uiUnderruns.load(std::memory_order_acquire);
        if (underruns > underrunsLogged) debugMsg("possible dropout!\n");
        underrunsLogged = underruns;
        const unsigned int ms = sleepMilliseconds(m_uiFrames.load(std::memory_order_acquire),
                                                  m_fSampleRate.load(std::memory_order_acquire));
        // After a seek's first block, or a block the source rendered while still fetching, a
        // take must not wake the worker before the prefetch had its time (see fillStep).
        if (fillStep())
            usleep(ms * 1000u);
        else
            waitForTake(ms);
    }
    return 0;
}

void ITKOutputBuffer::waitForTake(unsigned int ms) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += static_cast<long>(ms) * 1000000L;
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    for (;;) {
        if (sem_clockwait(&m_wake, CLOCK_MONOTONIC, &until) != 0) {
            if (errno == EINTR) continue;
            break;  // timed out
        }
        // A take, unless a seek or a fetch since asks for the timed pace.
        if (!m_bReset.load(std::memory_order_acquire)) break;
    }
    while (sem_trywait(&m_wake) == 0) {
    }
}

int ITKOutputBuffer::readFromResampledBuffer(float* out, unsigned int frames, int channels, bool flag) {
    if (m_bBypass.load(std::memory_order_acquire)) {
        ITKOutputBufferSource* source = m_pSource.load(std::memory_order_acquire);
        if (!source) return kNoSource;
        return source->readFromResampledBuffer(out, frames, channels, flag);
    }
    if (!out || channels <= 0) return 0;
    const uint32_t width = static_cast<uint32_t>(channels);
    const uint32_t samples = frames * width;
    const size_t bytes = static_cast<size_t>(samples) * sizeof(float);
    const float from = m_fMixGain;
    const float to =
        m_bPlaying.load(std::memory_order_acquire) && !m_bStill.load(std::memory_order_acquire) ? 1.0f : 0.0f;
    if (from == 0.0f && to == 0.0f) {
        // Paused: the ring keeps what it holds for the resume.
        std::memset(out, 0, bytes);
        m_fLastTakenLeft.store(0.0f, std::memory_order_relaxed);
        m_fLastTakenRight.store(0.0f, std::memory_order_relaxed);
        return 0;
    }
    // The transport crosses to its new gain over one seam's fade. A pause takes only the frames
    // its fade plays, so the resume goes on from the frame the fade ended on.
    const float fade = static_cast<float>(deck_seam::fadeFrames(m_fSampleRate.load(std::memory_order_acquire)));
    const float step = 1.0f / fade;
    const bool fadeOut = to < from;
    const uint32_t reading =
        fadeOut ? std::min<uint32_t>(frames, static_cast<uint32_t>(std::ceil(from * fade - 1e-3f))) : frames;
    int r = 0;  // 0: the guard was busy, nothing read
    bool took = false;
    if (m_readGuard.try_lock()) {
        m_uiTakes.fetch_add(1, std::memory_order_seq_cst);  // odd: a take in progress
        uint64_t epoch = 0, counted = 0;
        bool spliced = false;
        // A fade out plays the audio it fades, never a change asked after it (a stop's seek):
        // the change is taken at the next play. Nothing taken since a reset: the ring starts a
        // place not heard yet, which a fade out must not begin with either (it would step from
        // the old audio into the new).
        if (!fadeOut) {
            spliced = takeSplice(out, samples, channels, from > 0.0f, &epoch, &counted, &took);
            if (!took) {
                r = m_ring.ReadBufferForward(out, samples, true);
                took = r == 1;
            }
        } else if (m_uiTakenFrames.load(std::memory_order_acquire) != 0 && reading > 0) {
            r = m_ring.ReadBufferForward(out, static_cast<uint64_t>(reading) * width, true);
            took = r == 1;
        }
        if (spliced) {
            // The new audio's epoch starts: what the mixer takes from here counts in it.
            m_uiTakenSeq.fetch_add(1, std::memory_order_acq_rel);
            m_uiTakenEpoch.store(epoch, std::memory_order_release);
            m_uiTakenFrames.store(counted, std::memory_order_release);
            m_uiTakenSeq.fetch_add(1, std::memory_order_release);
        }
        if (took) {
            m_uiTakenSeq.fetch_add(1, std::memory_order_acq_rel);
            m_uiTakenFrames.fetch_add(fadeOut ? reading : frames, std::memory_order_acq_rel);
            m_lTakenAtNs.store(clockNs(), std::memory_order_release);
            m_uiTakenSeq.fetch_add(1, std::memory_order_release);
        }
        m_uiTakes.fetch_add(1, std::memory_order_release);
        m_readGuard.unlock();
    }
    if (took) {
        const uint32_t heard = fadeOut ? reading : frames;
        if (heard < frames) std::memset(out + static_cast<size_t>(heard) * width, 0, (frames - heard) * width * sizeof(float));
        // A block shorter than the fade goes on with it at the next take.
        float g = from;
        if (from != to) {
            for (uint32_t f = 0; f < heard; ++f) {
                g = fadeOut ? std::max(to, g - step) : std::min(to, g + step);
                if (std::fabs(g - to) < 1e-4f * step) g = to;  // the fade's last frame lands on it
                for (uint32_t c = 0; c < width; ++c) out[f * width + c] *= g;
            }
        }
        m_fMixGain = fadeOut && heard < frames ? to : g;
    } else if (fadeOut) {
        // Nothing to fade: the frame heard last falls to silence over the fade.
        const float last[2] = {m_fLastTakenLeft.load(std::memory_order_relaxed),
                               m_fLastTakenRight.load(std::memory_order_relaxed)};
        float g = from;
        for (uint32_t f = 0; f < frames; ++f) {
            g = std::max(0.0f, g - step);
            for (uint32_t c = 0; c < width; ++c) out[f * width + c] = g * last[c == 1 ? 1 : 0];
        }
        m_fMixGain = g;
    } else {
        // A short ring (-1) has zeroed out; without storage (-3) or with a reset in progress (0)
        // out is untouched: make it silence. A fade in waits for the next take: the sound starts
        // a block later, nothing heard is lost, so only a take in steady play counts.
        if (r != -1) std::memset(out, 0, bytes);
        if (from == to) m_uiUnderruns.fetch_add(1, std::memory_order_acq_rel);
    }
    if (samples > 0) {
        const float* last = out + samples - static_cast<uint32_t>(channels);
        m_fLastTakenLeft.store(last[0], std::memory_order_relaxed);
        m_fLastTakenRight.store(channels > 1 ? last[1] : last[0], std::memory_order_relaxed);
    }
    // The take made room (or found the ring short): the worker renders now.
    wakeWorker();
    return 0;
}

void ITKOutputBuffer::getLastTaken(float* left, float* right) const {
    if (left) *left = m_fLastTakenLeft.load(std::memory_order_relaxed);
    if (right) *right = m_fLastTakenRight.load(std::memory_order_relaxed);
}

}  // namespace com_tarvenkolm_outputbuffering
