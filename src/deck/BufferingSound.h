// BufferingSound: keeps the raw PCM bytes of one FMOD sound decoded ahead of time in a large ring
// (2^21 + 9 words of 8 bytes) around a read needle, filled by a worker thread of its own, so that
// LoopSound can read forward or backward and jump inside the buffered window without waiting for
// the decoder. The sound is borrowed: the deck owns and releases it.
//
// Positions are counted in 8-byte words of the raw byte stream; the ring's absolute position is
// the needle. frames = words x 8 / (bytes per sample x channels).
//
// Thread safety
// - The worker runs objectRunner: one workerPass per millisecond. The reader (LoopSound, on the
//   deck's render thread) runs seekData, readData, GetPositionPCM and setReverse and never waits
//   for a fill: m_lock serialises only fill steps against attach and the destructor.
// - A seek outside the window is handed to the worker through m_pendingWords (one atomic, -1 for
//   none). While it is set the reader does not touch the ring; the worker resets the ring first
//   and clears the request only afterwards (compare-exchange, so a newer request from the reader
//   is never lost), which keeps the reset from overlapping a read.
// - The landing: a control thread about to seek beyond the window (stage) has the worker decode
//   the new place into a buffer of its own first, while the ring still serves the old place.
//   A seek that lands there reads from that buffer (backward in reverse play) until the worker
//   has reset the ring onto it; the worker then freezes the reader's place in it (m_landingAt),
//   moves the needle there and clears the request. The reader marks the landing in use from its
//   seek until the request is served, and the worker decodes a new landing only while nobody uses
//   the old one (both sides store, then load, sequentially consistent). While a loop plays, the
//   worker keeps its start on the landing when the ring does not hold it (keepReady).
// - The reverse flag is an atomic written by the reader and read by the worker.
//
// Callback safety
// - readData, seekData and GetPositionPCM copy from memory, never decode, never allocate and take
//   only the ring's mutex for a few comparisons. A dropout line goes to the debug log, which is
//   file I/O when debugging is on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "LABuffer.h"
#include "WorkerThread.h"
#include "fmod.hpp"

// The ring holds 8-byte words in every build.
class BufferingSound : public CLABuffer<uint64_t>, public WorkerThread {
public:
    static constexpr int64_t kRingWords = 2097161;              // 2^21 + 9
    static constexpr unsigned int kChunkBytes = 32768;          // one fill step of the worker
    static constexpr unsigned int kFillAheadWords = 65536;      // fill ahead first up to this
    static constexpr unsigned int kFillBehindWords = 32767;     // then behind up to this
    static constexpr unsigned int kPollMicroseconds = 1000;
    static constexpr unsigned int kLandingWords = 32768;        // what a staged landing holds

    explicit BufferingSound(FMOD::Sound* sound);
    ~BufferingSound() override;

    // Stops the worker (not restarted) and takes the sound, its format and its length. 1.
    int attach(FMOD::Sound* sound);

    int objectRunner() override;
    // One pass of the worker loop: a pending seek's ring reset, then one fill step.
    void workerPass();
    // One fill step with the given chunk size in bytes. 1; -13 when the chunk buffer can't be
    // had or the chunk size is 0.
    int AutoLABuffer(unsigned int chunkBytes);

    // Moves the needle to a frame inside the window, or asks the worker to reset the ring there.
    // The needle moves in whole words: the target goes down to landingFrame(pcm). Always 0.
    int seekData(unsigned int pcm);
    // True when a seek to pcm would land on audio held now (no fetch, no silence): inside the
    // window, or on the landing. Any thread: it only reads the window.
    bool holds(unsigned int pcm);
    // Like holds, and with what the first renders after a seek read on from pcm held too (half a
    // landing, or up to the sound's end: a primed start's run-up, the output it drops and what the
    // stretcher reads before its first block): the window's far edge holds pcm but does not serve
    // it, and a seek there would have its render wait for the worker while the mixer runs dry.
    bool serves(unsigned int pcm);
    // Control thread, before a seek to pcm: when the window does not serve pcm (serves), the
    // worker decodes the sound from up to leadFrames before it (at most half a landing: what
    // reverse play reads first) into the landing, and the call waits for that, at most `wait`.
    // True when a seek to pcm now lands on audio that lasts for the first renders after it
    // (serves).
    bool stage(unsigned int pcm, unsigned int leadFrames, std::chrono::milliseconds wait);
    // A place play jumps back to later (a loop's start), or kNoReturn: while one is set and play
    // runs forward, the worker keeps it on the landing (with leadFrames before it) whenever the
    // window does not serve it, so that the jump plays at once. Any thread.
    static constexpr int64_t kNoReturn = -1;
    void keepReady(int64_t pcm, unsigned int leadFrames);
    // True when the next `frames` frames in the read direction can be read now: the window holds
    // them or reaches the end of the sound that way. Also true while a seek is fetched (reads give
    // silence). At most half of what the worker fills ahead is asked for. Any thread: it only
    // reads the window.
    bool holdsAhead(unsigned int frames);
    // The frame a seek to pcm lands on: the nearest frame at or below it that starts on a word
    // boundary (16-bit stereo: even frames; 24-bit stereo: every fourth frame).
    unsigned int landingFrame(unsigned int pcm) const;
    // The smallest stretch of bytes that is both whole frames and whole ring words: the least
    // common multiple of the frame size and 8 (8 for 16-bit stereo, 24 for 24-bit stereo). Reads
    // and fills in multiples of it keep every frame whole.
    unsigned int strideBytes() const;
    // Copies bytes at the needle (in reverse, frame by frame from the needle down). 0, or 22 when
    // a read lacking data lies at the start or the end of the sound.
    int readData(void* dst, unsigned int bytes, unsigned int* read);
    unsigned int GetPositionPCM();
    int setReverse(bool reverse);
    bool isReverse() const { return m_bReverse.load(std::memory_order_acquire); }
    // Stops the worker. 1.
    int stopBuffering();
    // True while a seek's new place is fetched and reads give silence (not while they are served
    // from the landing).
    bool isSeekPending() const;

    FMOD_RESULT getLength(unsigned int* length, unsigned int unit);
    FMOD_RESULT getFormat(FMOD_SOUND_TYPE* type, FMOD_SOUND_FORMAT* format, int* channels, int* bits);
    FMOD_RESULT getDefaults(float* frequency, float* volume, float* pan, int* priority);

private:
    uint64_t wordsToFrames(uint64_t words) const;
    uint64_t framesToWords(uint64_t frames) const;
    unsigned int frameBytes() const;
    // Where `words` lies against the window held: its distance from the needle (negative
    // behind it), or nothing outside the window.
    bool windowOffset(int64_t words, int64_t* offset);
    // The window holds words and, playing forward, half a landing after it (or up to the sound's
    // end).
    bool windowServes(int64_t words);
    // True when the window's top (in words) lies at or past the sound's end.
    bool reachesEnd(int64_t topWords) const;
    // The fills, given the stream position of the ring's top or bottom in words.
    void fillAhead(uint64_t topWords);
    void fillBehind(int64_t bottomWords);

    // The landing's stretch of the stream, packed in one word so that a reader never pairs one
    // landing's start with another's length: words held (low 20 bits), whether they reach the
    // stream's end (bit 20), and the first word (above). 0: none.
    struct Landing {
        int64_t start = 0;
        uint64_t words = 0;
        bool atEnd = false;
        static Landing unpack(uint64_t packed);
        uint64_t pack() const;
        // A seek to `target` reads from here: inside, with a quarter of the landing still ahead
        // of it unless the landing reaches the end; in reverse play, a quarter behind it unless
        // the landing starts the sound.
        bool covers(int64_t target, bool reverse) const;
    };
    Landing landing() const { return Landing::unpack(m_landing.load(std::memory_order_seq_cst)); }
    // The first word of a landing for pcm with leadFrames before it (at most half a landing).
    int64_t landingStart(unsigned int pcm, unsigned int leadFrames) const;
    // Worker: asks for a landing of the place kept ready when nothing serves it and no other
    // landing is asked for or in use.
    void keepReturnReady();
    // Worker: a requested landing, decoded unless the present one is in use.
    void stageLanding();
    // Worker: the reset for a pending seek to target when the reader plays it from the landing:
    // the ring is started on the landing and the needle put where the reader got to. False when
    // the reader does not play from the landing.
    bool resetOntoLanding(int64_t target);
    // Reader: a seek outside the window to `words`; it plays from the landing when that covers it.
    void enterLanding(int64_t words);
    // Reader: the landing's `words` words below word fromWord (counted from its start), frame by
    // frame from fromWord down, into dst.
    void copyLandingBackward(unsigned char* dst, uint64_t fromWord, uint64_t words) const;
    // Reader: waits (yielding, bounded) for the worker to clear a pending request. True when it did.
    bool awaitLanded();
    // Reader: the ring serves reads again (no seek pending): the landing is free.
    void leaveLanding();
    // Reader: a read while the seek lands on the landing. False when the worker has moved the
    // ring onto it and cleared the request meanwhile (the read then goes to the ring); a read
    // the landing cannot serve while the request stays comes back empty (*read 0).
    bool readLanding(void* dst, unsigned int bytes, unsigned int* read);

    std::atomic<FMOD::Sound*> m_pSound;
    std::atomic<bool> m_bReverse;
    uint64_t* m_pChunk;           // under m_lock
    unsigned int m_uiChunkSize;   // bytes, under m_lock
    std::atomic<unsigned int> m_uiChannels;
    std::atomic<unsigned int> m_uiBitsPerSample;
    std::atomic<unsigned int> m_uiBytesPerSample;
    std::atomic<unsigned int> m_uiLength;  // PCM frames
    unsigned int m_uiFilePosition;         // frame of FMOD's next read, under m_lock
    CritSect m_lock;
    std::atomic<int64_t> m_pendingWords;   // -1: no seek pending
    std::atomic<int64_t> m_endWords;       // where a fill ahead found the stream's end; -1: not yet
    uint64_t* m_pLanding;                  // kLandingWords words, written by the worker only
    std::atomic<uint64_t> m_landing{0};    // Landing::pack of what m_pLanding holds
    std::atomic<int64_t> m_stageWords{-1}; // a landing asked for, from this word; -1: none
    std::atomic<uint64_t> m_ready{kNoReady}; // keepReady's place (high 32 bits) and lead (low)
    static constexpr uint64_t kNoReady = ~uint64_t{0};
    int64_t m_readyAsked = -1;              // the landing keepReturnReady asked for last (worker)
    static constexpr unsigned int kReadyPasses = 8;  // keepReturnReady looks every 8 passes (8 ms)
    unsigned int m_readyPasses = 0;                   // (worker)
    std::atomic<int64_t> m_seekStagedAt{0};  // when a seek last asked for a landing, 0 once read (ns)
    std::atomic<bool> m_landingInUse{false};
    std::atomic<bool> m_bOnLanding{false};  // the pending seek reads from the landing
    // The reader's place on the landing, in words; kFrozen set once the worker has moved the ring
    // onto the landing (the place then stands).
    static constexpr uint64_t kFrozen = uint64_t{1} << 62;
    std::atomic<uint64_t> m_landingAt{0};
};
