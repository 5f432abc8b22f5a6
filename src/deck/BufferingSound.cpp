#include "BufferingSound.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "DebugLog.h"
#include "MixerThread.h"

BufferingSound::BufferingSound(FMOD::Sound* sound)
    : WorkerThread("BufferingSound"),
      m_pSound(nullptr),
      m_bReverse(false),
      m_pChunk(nullptr),
      m_uiChunkSize(0),
      m_uiChannels(1),
      m_uiBitsPerSample(8),
      m_uiBytesPerSample(1),
      m_uiLength(0),
      m_uiFilePosition(0),
      m_pendingWords(-1),
      m_endWords(-1),
      m_pLanding(new (std::nothrow) uint64_t[kLandingWords]) {
    {
        CRITSECT_SCOPE(m_lock);
        ResizeBuffer(kRingWords);
    }
    attach(sound);
    startThread(false);
}

BufferingSound::~BufferingSound() {
    // The worker goes first: its body uses the ring and the chunk buffer.
    stopThread();
    CRITSECT_SCOPE(m_lock);
    delete[] m_pChunk;
    m_pChunk = nullptr;
    delete[] m_pLanding;
}

int BufferingSound::attach(FMOD::Sound* sound) {
    stopThread();
    CRITSECT_SCOPE(m_lock);
    m_pSound.store(sound, std::memory_order_release);
    m_bReverse.store(false, std::memory_order_release);
    m_uiLength.store(0, std::memory_order_release);
    m_endWords.store(-1, std::memory_order_release);
    m_landing.store(0, std::memory_order_seq_cst);
    if (!sound) return 1;
    FMOD_SOUND_TYPE type = FMOD_SOUND_TYPE_UNKNOWN;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
    int channels = 2;
    int bits = 16;
    if (sound->getFormat(&type, &format, &channels, &bits) == FMOD_OK) {
        // A channel count below 1 would make every frame conversion divide by zero.
        const unsigned int ch = channels > 0 ? static_cast<unsigned int>(channels) : 1u;
        m_uiChannels.store(ch, std::memory_order_release);
        const unsigned int b = bits < 8 ? 8u : static_cast<unsigned int>(bits);
        m_uiBitsPerSample.store(b, std::memory_order_release);
        m_uiBytesPerSample.store(b / 8, std::memory_order_release);
        // Reverse play reverses frame by frame: a group of frames played forwards inside a
        // backward read would be heard as distortion.
        SetFrameBytes(frameBytes());
    }
    unsigned int length = 0;
    sound->getLength(&length, FMOD_TIMEUNIT_PCM);  // a failure leaves the length at 0
    m_uiLength.store(length, std::memory_order_release);
    return 1;
}

unsigned int BufferingSound::frameBytes() const {
    return m_uiBytesPerSample.load(std::memory_order_acquire) * m_uiChannels.load(std::memory_order_acquire);
}
uint64_t BufferingSound::wordsToFrames(uint64_t words) const { return words * 8 / frameBytes(); }
uint64_t BufferingSound::framesToWords(uint64_t frames) const { return frames * frameBytes() / 8; }

int BufferingSound::objectRunner() {
    while (isRunning().load(std::memory_order_acquire)) {
        workerPass();
        usleep(kPollMicroseconds);
    }
    return 0;
}

void BufferingSound::workerPass() {
    int64_t target = m_pendingWords.load(std::memory_order_acquire);
    if (target >= 0) {
        // Reset first, then clear the request: the reader keeps off the ring until it sees the
        // request gone. A newer target written meanwhile makes the exchange fail; it is served
        // on the next pass.
        if (!resetOntoLanding(target)) ResetBuffer(static_cast<uint64_t>(target));
        m_pendingWords.compare_exchange_strong(target, -1, std::memory_order_acq_rel);
    }
    keepReturnReady();
    stageLanding();
    // Whole frames per fill: the ring's top and bottom then always lie on frame boundaries.
    AutoLABuffer(kChunkBytes - kChunkBytes % strideBytes());
}

int BufferingSound::AutoLABuffer(unsigned int chunkBytes) {
    CRITSECT_SCOPE(m_lock);
    if (chunkBytes != m_uiChunkSize) {
        delete[] m_pChunk;
        m_pChunk = nullptr;
    }
    if (chunkBytes != m_uiChunkSize || !m_pChunk) {
        m_uiChunkSize = chunkBytes;
        m_pChunk = new (std::nothrow) uint64_t[chunkBytes / 8 + 1];
        if (!m_pChunk) return -13;
    }
    if (m_uiChunkSize == 0) return -13;
    if (!m_pSound.load(std::memory_order_acquire)) return 1;
    // A seek the reader has asked for invalidates the ring: nothing is filled until it is done.
    if (m_pendingWords.load(std::memory_order_acquire) >= 0) return 1;

    // One snapshot: the reader moves the needle and the absolute position together, and a top or
    // bottom frame computed from a mixed view would fetch the wrong stretch of the sound.
    uint64_t needle = 0;
    unsigned int ahead = 0, behind = 0;
    GetWindow(&needle, &ahead, &behind);

    bool fillAheadSide;
    if (!isReverse())
        fillAheadSide = ahead <= kFillAheadWords || behind > kFillBehindWords;
    else
        fillAheadSide = !(behind <= kFillAheadWords || ahead > kFillBehindWords);

    if (GetFreeBufferSize() < m_uiChunkSize / 8) return 1;
    if (fillAheadSide)
        fillAhead(needle + ahead);
    else
        fillBehind(static_cast<int64_t>(needle) - behind);
    return 1;
}

void BufferingSound::fillAhead(uint64_t topWords) {
    FMOD::Sound* sound = m_pSound.load(std::memory_order_acquire);
    // Nothing lies past the stream's end (a landing can reach it without the decoder being there).
    const int64_t end = m_endWords.load(std::memory_order_acquire);
    if (end >= 0 && static_cast<int64_t>(topWords) >= end) return;
    const unsigned int top = static_cast<unsigned int>(wordsToFrames(topWords));
    if (m_uiFilePosition != top || top == 0) {
        ERRCHECK("AutoLABuffer", "BufferingSound", 133, sound->seekData(top));
        m_uiFilePosition = top;
    }
    unsigned int got = 0;
    const FMOD_RESULT r = sound->readData(m_pChunk, m_uiChunkSize, &got);
    // A short read ends the stream, which may come before the length the decoder gave.
    if (r == FMOD_ERR_FILE_EOF || (r == FMOD_OK && got < m_uiChunkSize))
        m_endWords.store(static_cast<int64_t>(topWords + got / 8), std::memory_order_release);
    if ((r != FMOD_OK && r != FMOD_ERR_FILE_EOF) || got == 0) return;
    if (FillBufferForward(m_pChunk, got / 8) != 1) std::printf("ERROR: FillBufferForward not successfull!\n");
    m_uiFilePosition += got / frameBytes();
}

void BufferingSound::fillBehind(int64_t bottomWords64) {
    FMOD::Sound* sound = m_pSound.load(std::memory_order_acquire);
    const int64_t bottomWords = static_cast<int32_t>(bottomWords64);
    const int64_t bottomFrame = bottomWords < 0 ? -static_cast<int64_t>(wordsToFrames(static_cast<uint64_t>(-bottomWords)))
                                                : static_cast<int64_t>(wordsToFrames(static_cast<uint64_t>(bottomWords)));
    const int64_t target = bottomFrame - static_cast<int64_t>(m_uiChunkSize / frameBytes());
    // Less than one chunk between the start of the sound and the ring's bottom: nothing more is
    // fetched behind (a backward reader below this point gets dropouts; LoopSound gives up).
    if (target < 0) return;
    const unsigned int b = static_cast<unsigned int>(target);
    if (m_uiFilePosition != b || b == 0) {
        const FMOD_RESULT r = sound->seekData(b);
        if (r != FMOD_ERR_FILE_NOTFOUND) ERRCHECK("AutoLABuffer", "BufferingSound", 164, r);
        m_uiFilePosition = b;
    }
    unsigned int got = 0;
    const FMOD_RESULT r = sound->readData(m_pChunk, m_uiChunkSize, &got);
    if (r != FMOD_OK && r != FMOD_ERR_FILE_EOF) return;
    if (FillBufferBackward(m_pChunk, got / 8) != 1) std::printf("ERROR: FillBufferBackward not successfull!\n");
    m_uiFilePosition += got / frameBytes();
}

unsigned int BufferingSound::strideBytes() const {
    const unsigned int fb = frameBytes();
    if (fb == 0) return 8;
    unsigned int common = 8;  // gcd(frame bytes, 8)
    while (fb % common != 0) common /= 2;
    return fb / common * 8;
}

unsigned int BufferingSound::landingFrame(unsigned int pcm) const {
    // A frame of 6 bytes starts on a word boundary only every fourth frame; truncating its word
    // count alone would put the needle inside a frame and shift every sample read after it.
    const unsigned int fb = frameBytes();
    if (fb == 0) return pcm;
    const unsigned int step = strideBytes() / fb;
    return pcm - pcm % step;
}

bool BufferingSound::windowOffset(int64_t words, int64_t* offset) {
    uint64_t absolute = 0;
    unsigned int aheadWords = 0, behindWords = 0;
    GetWindow(&absolute, &aheadWords, &behindWords);
    const int64_t needle = static_cast<uint32_t>(absolute);
    *offset = words - needle;
    // The bottom is the oldest frame held: a target there is inside. Taken for outside, a loop
    // that starts where the ring was reset (a loop from the start of the sound, where nothing is
    // ever fetched behind) would reset the ring at every wrap, and each lap would run long by the
    // silence the worker takes to refill it.
    return *offset < static_cast<int64_t>(aheadWords) && *offset >= -static_cast<int64_t>(behindWords);
}

bool BufferingSound::windowServes(int64_t words) {
    int64_t offset = 0;
    if (!windowOffset(words, &offset)) return false;
    if (isReverse()) return true;
    uint64_t absolute = 0;
    unsigned int aheadWords = 0, behindWords = 0;
    GetWindow(&absolute, &aheadWords, &behindWords);
    const int64_t top = static_cast<int64_t>(static_cast<uint32_t>(absolute)) + aheadWords;
    return top - words >= static_cast<int64_t>(kLandingWords / 2) || reachesEnd(top);
}

bool BufferingSound::reachesEnd(int64_t topWords) const {
    const int64_t end = m_endWords.load(std::memory_order_acquire);
    return (end >= 0 && topWords >= end) ||
           wordsToFrames(static_cast<uint64_t>(topWords)) >= m_uiLength.load(std::memory_order_acquire);
}

bool BufferingSound::serves(unsigned int pcm) {
    const int64_t words = static_cast<int64_t>(framesToWords(landingFrame(pcm)));
    if (m_pendingWords.load(std::memory_order_acquire) < 0 && windowServes(words)) return true;
    return landing().covers(words, isReverse());
}

bool BufferingSound::holds(unsigned int pcm) {
    int64_t offset = 0;
    const int64_t words = static_cast<int64_t>(framesToWords(landingFrame(pcm)));
    if (m_pendingWords.load(std::memory_order_acquire) < 0 && windowOffset(words, &offset)) return true;
    return landing().covers(words, isReverse());
}

bool BufferingSound::isSeekPending() const {
    return m_pendingWords.load(std::memory_order_acquire) >= 0 && !m_bOnLanding.load(std::memory_order_acquire);
}

bool BufferingSound::holdsAhead(unsigned int frames) {
    if (m_pendingWords.load(std::memory_order_acquire) >= 0 || frameBytes() == 0) return true;
    uint64_t absolute = 0;
    unsigned int aheadWords = 0, behindWords = 0;
    GetWindow(&absolute, &aheadWords, &behindWords);
    const int64_t needle = static_cast<uint32_t>(absolute);
    if (isReverse()) {
        // The worker fetches nothing behind once less than a chunk lies before the window.
        const int64_t bottom = needle - behindWords;
        const uint64_t want = std::min<uint64_t>(frames, wordsToFrames(kFillBehindWords) / 2);
        return wordsToFrames(behindWords) >= want || bottom < static_cast<int64_t>(kChunkBytes / 8);
    }
    const uint64_t want = std::min<uint64_t>(frames, wordsToFrames(kFillAheadWords) / 2);
    return wordsToFrames(aheadWords) >= want || reachesEnd(needle + aheadWords);
}

int BufferingSound::seekData(unsigned int pcm) {
    const int64_t words = static_cast<int64_t>(framesToWords(landingFrame(pcm)));
    // A ring the worker is moving onto the landing is ready in a moment: the seek goes there,
    // rather than have it reset again (the same target again would find it cleared at once).
    if (m_pendingWords.load(std::memory_order_acquire) >= 0 && m_bOnLanding.load(std::memory_order_acquire) &&
        (m_landingAt.load(std::memory_order_acquire) & kFrozen))
        awaitLanded();
    if (m_pendingWords.load(std::memory_order_acquire) >= 0) {
        // The ring is about to be reset: only the target changes.
        enterLanding(words);
        m_pendingWords.store(words, std::memory_order_release);
        return 0;
    }
    leaveLanding();
    // A target at the window's far edge is read from the landing when one was decoded for it: the
    // window would run dry under the first renders, before the worker has filled it further.
    int64_t offset = 0;
    if (!windowOffset(words, &offset) || (!windowServes(words) && landing().covers(words, isReverse()))) {
        enterLanding(words);
        m_pendingWords.store(words, std::memory_order_release);
    } else if (offset >= 0)
        ReadBufferForward(nullptr, static_cast<uint64_t>(offset), false);
    else
        ReadBufferBackward(nullptr, static_cast<uint64_t>(-offset), false);
    return 0;
}

int BufferingSound::readData(void* dst, unsigned int bytes, unsigned int* read) {
    if (read) *read = bytes;
    if (m_pendingWords.load(std::memory_order_acquire) >= 0) {
        if (isSeekPending()) {
            if (dst) std::memset(dst, 0, bytes);
            return 0;
        }
        if (readLanding(dst, bytes, read)) return 0;
    }
    leaveLanding();
    const unsigned int words = bytes / 8;
    uint64_t* out = static_cast<uint64_t*>(dst);
    const int r = isReverse() ? ReadBufferBackward(out, words, true) : ReadBufferForward(out, words, true);
    if (r == 1) return 0;
    if (r == -3 && dst) std::memset(dst, 0, static_cast<size_t>(words) * 8);  // no storage: silence
    if (read) {
        *read = 0;
        debugMsg("reading from sound failed --> dropout \n");
    }
    const int64_t position = static_cast<int64_t>(wordsToFrames(static_cast<uint32_t>(GetAbsolutePosition())));
    const int64_t request = bytes / frameBytes();
    if (position - request < 0 || position + request >= m_uiLength.load(std::memory_order_acquire))
        return FMOD_ERR_FILE_EOF;
    return 0;
}

unsigned int BufferingSound::GetPositionPCM() {
    if (!m_pSound.load(std::memory_order_acquire)) return 0;
    const int64_t pending = m_pendingWords.load(std::memory_order_acquire);
    uint64_t words = pending >= 0 ? static_cast<uint64_t>(pending) : static_cast<uint32_t>(GetAbsolutePosition());
    if (pending >= 0 && m_bOnLanding.load(std::memory_order_acquire))
        words = m_landingAt.load(std::memory_order_acquire) & ~kFrozen;
    return static_cast<unsigned int>(wordsToFrames(words));
}

// The landing ------------------------------------------------------------------------------

namespace {
constexpr unsigned int kLandingCountBits = 20;
constexpr uint64_t kLandingCountMask = (uint64_t{1} << kLandingCountBits) - 1;
constexpr uint64_t kLandingEndBit = uint64_t{1} << kLandingCountBits;
constexpr unsigned int kLandingStartShift = kLandingCountBits + 1;
// A reader waiting for the worker to move the ring onto the landing: that takes the worker a
// reset and a copy, never a decode, so a few thousand yields are far more than it needs.
constexpr int kLandingYields = 4000;
constexpr std::chrono::microseconds kStagePoll{200};
// How long a landing a seek asked for is kept for that seek before its reader comes to it.
constexpr std::chrono::seconds kSeekLandingHold{1};

int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

static_assert(BufferingSound::kLandingWords <= kLandingCountMask, "the landing's count fits its bits");

BufferingSound::Landing BufferingSound::Landing::unpack(uint64_t packed) {
    Landing l;
    l.words = packed & kLandingCountMask;
    l.atEnd = (packed & kLandingEndBit) != 0;
    l.start = static_cast<int64_t>(packed >> kLandingStartShift);
    return l;
}

uint64_t BufferingSound::Landing::pack() const {
    if (words == 0) return 0;
    return (static_cast<uint64_t>(start) << kLandingStartShift) | (atEnd ? kLandingEndBit : 0) | words;
}

bool BufferingSound::Landing::covers(int64_t target, bool reverse) const {
    const int64_t quarter = static_cast<int64_t>(words / 4), top = start + static_cast<int64_t>(words);
    if (reverse) return words > 0 && target <= top && target - start >= (start > 0 ? quarter : 1);
    const int64_t end = top - (atEnd ? 0 : quarter);
    return words > 0 && target >= start && target < end;
}

bool BufferingSound::stage(unsigned int pcm, unsigned int leadFrames, std::chrono::milliseconds wait) {
    if (serves(pcm)) return true;
    if (!m_pLanding || !m_pSound.load(std::memory_order_acquire)) return false;
    m_seekStagedAt.store(steadyNanoseconds(), std::memory_order_release);
    m_stageWords.store(landingStart(pcm, leadFrames), std::memory_order_release);
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!serves(pcm) && m_stageWords.load(std::memory_order_acquire) >= 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(kStagePoll);
    return serves(pcm);
}

int64_t BufferingSound::landingStart(unsigned int pcm, unsigned int leadFrames) const {
    // The landing starts a little before the frame, for a stretcher's run-up from there, and keeps
    // at least half of itself for the play after it.
    const uint64_t most = wordsToFrames(kLandingWords / 2);
    const unsigned int lead = static_cast<unsigned int>(std::min<uint64_t>({leadFrames, pcm, most}));
    return static_cast<int64_t>(framesToWords(landingFrame(pcm - lead)));
}

void BufferingSound::keepReady(int64_t pcm, unsigned int leadFrames) {
    m_ready.store(pcm < 0 ? kNoReady : (static_cast<uint64_t>(pcm) << 32) | leadFrames, std::memory_order_release);
}

void BufferingSound::keepReturnReady() {
    const uint64_t ready = m_ready.load(std::memory_order_acquire);
    if (ready == kNoReady || isReverse() || !m_pLanding || !m_pSound.load(std::memory_order_acquire)) return;
    // A seek's own landing, asked for or played from, comes first; a seek about to reset the ring
    // is served before the window is asked about.
    if (m_stageWords.load(std::memory_order_acquire) >= 0 || m_pendingWords.load(std::memory_order_acquire) >= 0 ||
        m_landingInUse.load(std::memory_order_seq_cst))
        return;
    // A seek's landing stays for the seek between the control thread's stage and its reader's
    // first read of it, however long that takes, within reason.
    const int64_t staged = m_seekStagedAt.load(std::memory_order_acquire);
    if (staged && steadyNanoseconds() - staged < std::chrono::nanoseconds(kSeekLandingHold).count()) return;
    // Every few passes: a wrap comes round in seconds, and the window is asked under the ring's
    // mutex, which the reader takes too.
    if (++m_readyPasses % kReadyPasses != 0) return;
    const unsigned int pcm = static_cast<unsigned int>(ready >> 32);
    if (serves(pcm)) return;
    // Decoded once: a landing asked for here that does not cover the place (the sound fails to
    // decode there) is not decoded again at every pass; one a seek replaced is.
    const int64_t want = landingStart(pcm, static_cast<unsigned int>(ready & 0xffffffffu));
    if (want == m_readyAsked && landing().start == want) return;
    m_readyAsked = want;
    m_stageWords.store(want, std::memory_order_release);
}

void BufferingSound::stageLanding() {
    int64_t want = m_stageWords.load(std::memory_order_acquire);
    FMOD::Sound* sound = m_pSound.load(std::memory_order_acquire);
    if (want < 0 || !sound || !m_pLanding) return;
    // The old landing goes only when no reader plays from it (served on a later pass otherwise).
    if (m_landingInUse.load(std::memory_order_seq_cst)) return;
    const uint64_t kept = m_landing.exchange(0, std::memory_order_seq_cst);
    if (m_landingInUse.load(std::memory_order_seq_cst)) {
        m_landing.store(kept, std::memory_order_seq_cst);
        return;
    }
    Landing l;
    l.start = want;
    {
        CRITSECT_SCOPE(m_lock);
        const unsigned int chunk = m_uiChunkSize ? m_uiChunkSize : kChunkBytes - kChunkBytes % strideBytes();
        m_uiFilePosition = static_cast<unsigned int>(wordsToFrames(static_cast<uint64_t>(want)));
        ERRCHECK("stage", "BufferingSound", 0, sound->seekData(m_uiFilePosition));
        while (l.words + chunk / 8 <= kLandingWords && !l.atEnd) {
            unsigned int got = 0;
            const FMOD_RESULT r = sound->readData(m_pLanding + l.words, chunk, &got);
            l.atEnd = r == FMOD_ERR_FILE_EOF || (r == FMOD_OK && got < chunk);
            if ((r != FMOD_OK && r != FMOD_ERR_FILE_EOF) || got == 0) break;
            l.words += got / 8;
            m_uiFilePosition += got / frameBytes();
        }
    }
    m_landing.store(l.pack(), std::memory_order_seq_cst);
    m_stageWords.compare_exchange_strong(want, -1, std::memory_order_acq_rel);
}

bool BufferingSound::resetOntoLanding(int64_t target) {
    const Landing l = landing();
    if (!m_bOnLanding.load(std::memory_order_acquire) || !l.covers(target, isReverse())) return false;
    ResetBuffer(static_cast<uint64_t>(l.start));
    // The decoder's own place (m_uiFilePosition) stays what it is: the fills since the landing
    // was decoded may have moved it, and the next fill seeks from wherever it is.
    FillBufferForward(m_pLanding, l.words);
    if (l.atEnd) m_endWords.store(l.start + static_cast<int64_t>(l.words), std::memory_order_release);
    // From here the reader's place stands: the needle goes there, and the reader reads on from
    // the ring once the request is cleared.
    const uint64_t at = m_landingAt.fetch_or(kFrozen, std::memory_order_acq_rel) & ~kFrozen;
    const uint64_t start = static_cast<uint64_t>(l.start);
    if (at > start) ReadBufferForward(nullptr, std::min<uint64_t>(at - start, l.words), false);
    return true;
}

void BufferingSound::enterLanding(int64_t words) {
    m_landingInUse.store(true, std::memory_order_seq_cst);
    const bool on = landing().covers(words, isReverse());
    if (on) m_seekStagedAt.store(0, std::memory_order_release);
    m_landingAt.store(static_cast<uint64_t>(words), std::memory_order_release);
    m_bOnLanding.store(on, std::memory_order_release);
    if (!on) m_landingInUse.store(false, std::memory_order_release);
}

void BufferingSound::leaveLanding() {
    if (!m_bOnLanding.load(std::memory_order_relaxed)) return;
    m_bOnLanding.store(false, std::memory_order_release);
    m_landingInUse.store(false, std::memory_order_release);
}

bool BufferingSound::readLanding(void* dst, unsigned int bytes, unsigned int* read) {
    const uint64_t words = bytes / 8;
    const Landing l = landing();
    const uint64_t end = static_cast<uint64_t>(l.start) + l.words;
    while (m_pendingWords.load(std::memory_order_acquire) >= 0) {
        uint64_t at = m_landingAt.load(std::memory_order_acquire);
        const bool reverse = isReverse();
        const uint64_t start = static_cast<uint64_t>(l.start);
        if (!(at & kFrozen) && (reverse ? at >= start + words : at + words <= end)) {
            if (dst && reverse)
                copyLandingBackward(static_cast<unsigned char*>(dst), at - start, words);
            else if (dst)
                std::memcpy(dst, m_pLanding + (at - start), words * 8);
            // A place the worker froze meanwhile: the copy is not counted, the ring serves it.
            if (m_landingAt.compare_exchange_strong(at, reverse ? at - words : at + words, std::memory_order_acq_rel))
                return true;
            continue;
        }
        // The worker is moving the ring onto the landing, or the landing ran out before it could:
        // the ring serves the read once the request is cleared.
        if (awaitLanded()) return false;
        if (dst) std::memset(dst, 0, bytes);
        if (read) *read = 0;
        return true;
    }
    return false;
}

void BufferingSound::copyLandingBackward(unsigned char* dst, uint64_t fromWord, uint64_t words) const {
    // Frame by frame from the place down, each frame's bytes in order, as the ring reads backward.
    const unsigned char* landing = reinterpret_cast<const unsigned char*>(m_pLanding);
    const uint64_t unit = frameBytes(), begin = (fromWord - words) * 8;
    for (uint64_t end = fromWord * 8; end > begin;) {
        const uint64_t first = end - begin > unit ? end - unit : begin;
        std::memcpy(dst, landing + first, end - first);
        dst += end - first;
        end = first;
    }
}

bool BufferingSound::awaitLanded() {
    // The mixer waits for nobody: a read there (a ring bypassed) comes back empty instead.
    if (pw::rt::onMixerThread()) return m_pendingWords.load(std::memory_order_acquire) < 0;
    for (int yields = 0; yields < kLandingYields && m_pendingWords.load(std::memory_order_acquire) >= 0; ++yields)
        std::this_thread::yield();
    return m_pendingWords.load(std::memory_order_acquire) < 0;
}

int BufferingSound::setReverse(bool reverse) {
    m_bReverse.store(reverse, std::memory_order_release);
    return 0;
}

int BufferingSound::stopBuffering() {
    stopThread();
    return 1;
}

FMOD_RESULT BufferingSound::getLength(unsigned int* length, unsigned int unit) {
    FMOD::Sound* sound = m_pSound.load(std::memory_order_acquire);
    if (!sound) return FMOD_ERR_INTERNAL;
    return sound->getLength(length, unit);
}

FMOD_RESULT BufferingSound::getFormat(FMOD_SOUND_TYPE* type, FMOD_SOUND_FORMAT* format, int* channels, int* bits) {
    FMOD::Sound* sound = m_pSound.load(std::memory_order_acquire);
    if (!sound) return FMOD_ERR_INTERNAL;
    return sound->getFormat(type, format, channels, bits);
}

FMOD_RESULT BufferingSound::getDefaults(float* frequency, float* volume, float* pan, int* priority) {
    FMOD::Sound* sound = m_pSound.load(std::memory_order_acquire);
    if (!sound) return FMOD_ERR_INTERNAL;
    return sound->getDefaults(frequency, volume, pan, priority);
}
