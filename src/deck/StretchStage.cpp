// The stretcher stage of the time-stretched channel: its set-up and priming, the stretched
// block, a primed start's run-up and the lag the stretcher adds (see StretchStage.h).
#include "StretchStage.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "DeckSeam.h"
#include "LoopSound.h"
#include "TimeStretchCorrector.h"

// The stretcher with its output readable before it is received: a primed start looks for the
// cued attack in what it drops.
class Stretcher : public soundtouch::SoundTouch {
public:
    using soundtouch::SoundTouch::ptrBegin;
};

namespace {

// The stretcher settings of each quality step; -1 keeps the library's default.
struct StretcherSettings {
    int useAAFilter;
    int aaFilterLength;
    int useQuickSeek;
    int sequenceMs;
    int seekWindowMs;
    int overlapMs;
};

StretcherSettings settingsForQuality(unsigned int quality) {
    switch (quality) {
        case 0:
            return {0, 128, 0, 16, 16, 32};
        case 1:
            return {1, 32, 0, -1, -1, 16};
        default:
            return {1, 64, 0, -1, -1, 8};
    }
}

// Priming of the stretcher at construction.
//
// The stretcher keeps its input and output in sample queues that grow (reallocate) when a call
// needs more room than they have, and never shrink (clear() keeps their storage). How much room
// a render step needs depends on the tempo: the input holds what one sequence needs plus one
// source read, and the output holds what the input beyond one sequence stretches to, which at
// the slowest tempo is twenty times as much. A tempo change on the mixer thread (direct
// rendering) must not be where the queues grow, so the constructor grows them once for the worst
// case: it runs the largest input backlog plus two reads through at the slowest tempo, then
// empties the stretcher.
//
// Tempos outside the deck's range (the tempo slider gives factors 0.5 to 20) may still grow the
// queues once; the deck never asks for them.

// Stretcher tempos (source duration per output duration) at the ends of the deck's range.
constexpr double kSlowestTempo = 1.0 / 20.0;
constexpr double kFastestTempo = 2.0;
// Tempos at which the sequence need is asked: it is not monotonic (the automatic sequence
// shortens as the tempo rises while the skip per sequence grows).
constexpr double kProbeTempos[] = {kSlowestTempo, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, kFastestTempo};
// Source reads beyond the backlog that the priming runs through: a render step stops reading as
// soon as the stretcher holds a block, so one read past the backlog is the most it ever adds.
// Two leave room for the read that crosses a tempo change.
constexpr unsigned int kPrimeReads = 2;

// The overlap the stretcher works with, in frames: its setting in ms at the rate, rounded down to
// whole multiples of 8 frames, never under 16.
double stretcherOverlapFrames(int overlapMs, double rate) {
    int frames = static_cast<int>(rate) * overlapMs / 1000;
    if (frames < 16) frames = 16;
    return static_cast<double>(frames - frames % 8);
}

}  // namespace

StretchStage::StretchStage(LoopSound* const& source, const SourceFormat& format, TimeStretchCorrector& corrector)
    : m_pLoopSound(source), m_format(format), m_corrector(corrector), m_step{} {}

StretchStage::~StretchStage() {
    tearDown();
    delete[] m_pWork;
    m_pWork = nullptr;
    m_uiWorkCapacity = 0;
}

void StretchStage::setUp(unsigned int quality) {
    m_pStretcher = new Stretcher();
    const StretcherSettings s = settingsForQuality(quality);
    // A cued attack plays whole for one seam, then joins the line as the stretcher joins its own
    // sequences: over its overlap.
    m_uiAttackWhole = deck_seam::fadeFrames(m_format.rate);
    const double overlap = stretcherOverlapFrames(s.overlapMs, static_cast<double>(m_format.rate));
    m_attack.assign(2 * (m_uiAttackWhole + static_cast<size_t>(overlap)), 0.0f);
    m_pStretcher->setSetting(SETTING_USE_AA_FILTER, s.useAAFilter);
    m_pStretcher->setSetting(SETTING_AA_FILTER_LENGTH, s.aaFilterLength);
    m_pStretcher->setSetting(SETTING_USE_QUICKSEEK, s.useQuickSeek);
    if (s.sequenceMs >= 0) m_pStretcher->setSetting(SETTING_SEQUENCE_MS, s.sequenceMs);
    if (s.seekWindowMs >= 0) m_pStretcher->setSetting(SETTING_SEEKWINDOW_MS, s.seekWindowMs);
    m_pStretcher->setSetting(SETTING_OVERLAP_MS, s.overlapMs);
    m_pStretcher->setTempo(1.0);
    m_pStretcher->setRate(1.0);
    m_pStretcher->setPitch(1.0);
    m_pStretcher->setSampleRate(static_cast<unsigned int>(m_format.rate));
    m_pStretcher->setChannels(2);
    m_pStretcher->clear();
}

void StretchStage::prime(unsigned int blockFrames) {
    // Sized for the mixer's block, and a cued attack kept past it (keepAttack), before any render
    // thread runs, so the first stretched block does not allocate.
    const unsigned int frames = blockFrames + static_cast<unsigned int>(m_attack.size() / 2);
    growWork(2 * frames * (m_format.channels > 2 ? m_format.channels : 2));
    primeStretcher(blockFrames);
}

void StretchStage::primeStretcher(unsigned int blockFrames) {
    if (!m_pStretcher) return;
    // The largest backlog a step can leave in the input at any tempo: the sequence need, which
    // the stretcher reports as its initial latency.
    unsigned int need = 0;
    for (double tempo : kProbeTempos) {
        m_pStretcher->setTempo(tempo);
        const int latency = m_pStretcher->getSetting(SETTING_INITIAL_LATENCY);
        if (latency > 0) need = std::max(need, static_cast<unsigned int>(latency));
    }
    const unsigned int frames = need + kPrimeReads * blockFrames;
    const std::vector<float> silence(static_cast<size_t>(frames) * 2, 0.0f);
    // The quick seek only shortens the search for the best overlap: the queues grow the same,
    // at an eighth of the cost.
    const int quickSeek = m_pStretcher->getSetting(SETTING_USE_QUICKSEEK);
    m_pStretcher->setSetting(SETTING_USE_QUICKSEEK, 1);
    m_pStretcher->setTempo(kSlowestTempo);
    m_pStretcher->putSamples(silence.data(), frames);
    m_pStretcher->clear();
    m_pStretcher->setSetting(SETTING_USE_QUICKSEEK, quickSeek);
    m_pStretcher->setTempo(1.0);
}

void StretchStage::tearDown() {
    if (m_pStretcher) {
        // flush() would allocate and pad the backlog with silence only to have clear() drop it.
        m_pStretcher->clear();
        delete m_pStretcher;
        m_pStretcher = nullptr;
    }
}

void StretchStage::clear() {
    if (m_pStretcher) m_pStretcher->clear();
    m_uiAttackFrames = m_uiAttackAt = 0;
}

unsigned int StretchStage::endStretched(unsigned int len) {
    // Input the stretcher has not stretched yet: stretched play went on until now.
    if (m_pStretcher->numUnprocessedSamples() == 0) return 0;
    // The source restarts where the listener is, and what the stretcher still held is dropped.
    // The walk restarts at the frame the prefetch lands on, not the one asked for: the direction
    // may have turned since the last block, and a reverse read that starts below the walk's
    // cursor is taken for a jump, dropped, and with one read per direct block the cursor would
    // never move again.
    const int64_t p = m_corrector.getSamplePCMPos(1.0, 1);
    // The stretcher's sound goes on for one more block, faded out under the direct one:
    // dropping what it held would step the signal at the switch.
    const unsigned int kept = pull(len);
    const unsigned int pcm = m_pLoopSound->landingFrame(p < 0 ? 0u : static_cast<unsigned int>(p));
    m_pLoopSound->seekData(pcm, true);
    clear();
    m_corrector.reset(static_cast<double>(pcm));
    return kept;
}

void StretchStage::playedDirect(float* out, unsigned int len, unsigned int kept, float left, float right) {
    for (unsigned int i = 0; i < kept; ++i) {
        const float in = static_cast<float>(i + 1) / static_cast<float>(len);
        const float outGain = 1.0f - in;
        out[2 * i] = in * out[2 * i] + outGain * left * m_pWork[2 * i];
        out[2 * i + 1] = in * out[2 * i + 1] + outGain * right * m_pWork[2 * i + 1];
    }
    // A primed start asked at another tempo has nothing to drop here: the source plays as read.
    cancelPrime();
    cancelSeam();
    if (len > 0) crossFrom(out[2 * (len - 1)], out[2 * (len - 1) + 1]);
}

void StretchStage::cancelPrime() {
    m_bPrimePending = false;
    m_uiRunUpLeft = m_uiRunUpFade = 0;
    m_uiAttackFrames = m_uiAttackAt = 0;
}

void StretchStage::crossFrom(float left, float right) {
    m_fLastOut[0] = left;
    m_fLastOut[1] = right;
}

bool StretchStage::growWork(unsigned int floats) {
    if (floats <= m_uiWorkCapacity && m_pWork) return true;
    const unsigned int capacity = floats > kMinWorkFloats ? floats : kMinWorkFloats;
    float* fresh = new (std::nothrow) float[capacity]();
    if (!fresh) return false;
    delete[] m_pWork;
    m_pWork = fresh;
    m_uiWorkCapacity = capacity;
    return true;
}

unsigned int StretchStage::requestBytes(unsigned int len) const {
    return m_format.requestBytes(len, m_pLoopSound->strideBytes());
}

unsigned int StretchStage::pull(unsigned int len, bool* fetching, bool take) {
    const unsigned int channels = m_format.channels;
    const unsigned int need = 2 * len * (channels > 2 ? channels : 2);
    if ((need > m_uiWorkCapacity && !growWork(need)) || m_uiWorkCapacity == 0 || len == 0) return 0;
    const unsigned int request = requestBytes(len);
    for (unsigned int reads = 0; request && m_pStretcher->numSamples() < len && reads < kMaxReadsPerBlock; ++reads) {
        unsigned int got = 0;
        m_pLoopSound->readData(m_step, request, &got, m_corrector);
        if (got == 0) break;
        if (got > request) got = request;
        const unsigned int frames = m_format.toStereo(m_step, got, m_pWork, m_uiWorkCapacity / 2);
        // Whether this read is the fetching silence is the read's own answer: the prefetch may
        // land right after it, and the silence, taken then for source frames, would count
        // against the run-up (which stood still meanwhile) and leave its last frames unsilenced.
        const bool silence = m_pLoopSound->readFetching();
        if (fetching && silence && m_pStretcher->numUnprocessedSamples() == 0 && m_pStretcher->numSamples() == 0) {
            *fetching = true;
            return std::min(frames, len);
        }
        if (frames) {
            if (!silence) silenceRunUp(frames);
            m_pStretcher->putSamples(m_pWork, frames);
        }
    }
    if (!take) return m_pStretcher->numSamples();
    return m_pStretcher->receiveSamples(m_pWork, len);
}

void StretchStage::silenceRunUp(unsigned int frames) {
    const unsigned int quiet = std::min(frames, m_uiRunUpLeft);
    if (quiet) std::memset(m_pWork, 0, static_cast<size_t>(quiet) * 2 * sizeof(float));
    m_uiRunUpLeft -= quiet;
    if (m_uiRunUpLeft) return;
    // The asked frame's audio as read, before the fade in below: the attack a primed start may
    // keep (keepAttack). Taken from the stretcher's output it would carry that fade, and then
    // fade in a second time through the seam it plays in.
    const unsigned int capacity = static_cast<unsigned int>(m_attack.size() / 2);
    if (m_bPrimePending && m_uiAskedFrames < capacity) {
        const unsigned int kept = std::min(frames - quiet, capacity - m_uiAskedFrames);
        std::copy(m_pWork + 2 * quiet, m_pWork + 2 * (quiet + kept), m_attack.begin() + 2 * m_uiAskedFrames);
        m_uiAskedFrames += kept;
    }
    for (unsigned int i = quiet; i < frames && m_uiRunUpFade; ++i, --m_uiRunUpFade) {
        const float w = static_cast<float>(m_pLoopSound->fadeFrames() + 1 - m_uiRunUpFade) /
                        static_cast<float>(m_pLoopSound->fadeFrames());
        if (m_bAskedQuiet && (m_pWork[2 * i] != 0.0f || m_pWork[2 * i + 1] != 0.0f)) m_bAskedQuiet = false;
        if (m_bAskedQuiet) ++m_uiAskedQuiet;
        m_pWork[2 * i] *= w;
        m_pWork[2 * i + 1] *= w;
    }
}

unsigned int StretchStage::render(float* out, unsigned int len, float left, float right, float factor,
                                  bool* fetching) {
    *fetching = false;
    const unsigned int channels = m_format.channels;
    // Two floats per work frame whatever the source's channel count, and at least one step
    // buffer's worth of frames.
    const unsigned int need = 2 * len * (channels > 2 ? channels : 2);
    if (need > m_uiWorkCapacity && !growWork(need)) {
        std::memset(out, 0, static_cast<size_t>(len) * 2 * sizeof(float));
        return 0;
    }
    if (m_uiWorkCapacity == 0 || len == 0) return 0;

    m_pStretcher->setTempo(1.0 / static_cast<double>(factor));
    const float shift = m_fPitchShift.load(std::memory_order_acquire);
    if (shift != 0.0f) m_pStretcher->setPitchSemiTones(static_cast<double>(shift));

    // While a far seek is fetching, the source gives silence that stands still (the old audio's
    // fade out at its start). It plays as read, past the emptied stretcher, and the block stands
    // still. The gap before the new audio must be the prefetch's time alone, as on the 1:1 path,
    // and the new audio must start whole: fed to the stretcher, the silence would fill its
    // latency ahead of the new audio (a longer gap), and the stretcher, whose sequences overlap,
    // would cross back into the silence just after the new audio's first frames.
    unsigned int received = m_bPrimePending ? dropPrimedOutput(len, factor, fetching) : 0;
    if (!*fetching) received = pull(len, fetching);
    // The first frames after a primed start's dropped output cross over from the frame heard
    // last, over one seam at the source's rate: the source's own jump fade lay in the run-up,
    // which was dropped. The seam stays pending until a step receives audio of the new place (a
    // fetching step, or one that finds the prefetch landed but not filled yet, receives none),
    // so the new audio always enters through it, never at full level.
    if (!*fetching && m_uiAttackFrames) playAttack(received);
    const unsigned int fade = m_pLoopSound->fadeFrames();
    const unsigned int seam = m_bPrimeSeam && !*fetching ? std::min(received, fade) : 0u;
    if (!*fetching && received > 0) m_bPrimeSeam = false;
    for (unsigned int i = 0; i < seam; ++i) {
        const float w = static_cast<float>(i + 1) / static_cast<float>(fade);
        for (unsigned int c = 0; c < 2; ++c) m_pWork[2 * i + c] = m_fLastOut[c] * (1.0f - w) + m_pWork[2 * i + c] * w;
    }
    for (unsigned int i = 0; i < received; ++i) {
        out[2 * i] = left * m_pWork[2 * i];
        out[2 * i + 1] = right * m_pWork[2 * i + 1];
    }
    // The end of the source: the rest of the block is silence. Leaving it untouched would let
    // the ring store the previous block a second time.
    std::memset(out + 2 * static_cast<size_t>(received), 0, 2 * static_cast<size_t>(len - received) * sizeof(float));
    m_fLastOut[0] = out[2 * (len - 1)];
    m_fLastOut[1] = out[2 * (len - 1) + 1];
    return received;
}

double StretchStage::stretcherBacklog(float factor) {
    // The report is what was read less what the stretcher still holds, in source frames: its
    // unread input and its unplayed output. Taken from the stretcher's state at every block, it
    // cannot drift, whatever tempo changes and loop wraps came before.
    //
    // Each sequence the stretcher plays is a stretch of source taken at the best match within a
    // seek window past its nominal place and played at the source's own rate, its ends faded
    // into the sequences beside it; successive sequences start `tempo` x their output apart. The
    // sound's own line runs through the middles of the sequences: half a seek window past the
    // nominal place, plus (1 - tempo) half sequences (the part of a sequence's span that its own
    // rate gains or loses on the line). The rate transposer ahead of it holds its filter's
    // latency, which is counted neither as unread input nor in the seek window's middle.
    const double tempo = 1.0 / static_cast<double>(factor);
    // Its settings read back as 0 in automatic mode; the sizes it works with are reported: a
    // sequence is its output plus the overlap, the latency a sequence's input plus the seek
    // window and the transposer's filter.
    const double rate = static_cast<double>(m_format.rate);
    const double overlap = stretcherOverlapFrames(m_pStretcher->getSetting(SETTING_OVERLAP_MS), rate);
    const double sequence = m_pStretcher->getSetting(SETTING_NOMINAL_OUTPUT_SEQUENCE) + overlap;
    const double input = std::max(m_pStretcher->getSetting(SETTING_NOMINAL_INPUT_SEQUENCE) + overlap, sequence);
    const double filter = m_pStretcher->getSetting(SETTING_USE_AA_FILTER)
                              ? m_pStretcher->getSetting(SETTING_AA_FILTER_LENGTH) / 2.0
                              : 0.0;
    const double seekWindow = std::max(0.0, m_pStretcher->getSetting(SETTING_INITIAL_LATENCY) - input - filter);
    const double lead = seekWindow / 2.0 + (1.0 - tempo) * sequence / 2.0;
    return static_cast<double>(m_pStretcher->numUnprocessedSamples()) + filter +
           tempo * static_cast<double>(m_pStretcher->numSamples()) - lead;
}

unsigned int StretchStage::dropPrimedOutput(unsigned int len, float factor, bool* fetching) {
    // The stretcher is fed a block's worth at a time, and its output is dropped up to the frame
    // the report's line (stretcherBacklog) puts on the asked frame: the frame then plays first,
    // on the line its later beats keep. The first feed is the one that finds a far seek's
    // fetching silence (with the old audio's fade out at its start), which plays as read.
    const double tempo = 1.0 / static_cast<double>(factor);
    for (unsigned int rounds = 0; rounds < kMaxReadsPerBlock; ++rounds) {
        const unsigned int waiting = pull(len, fetching, false);
        if (*fetching) return waiting;
        if (waiting == 0) {
            // The prefetch has landed on the new place but not filled it yet: nothing to drop
            // from so far. The block stands still as a fetching one does, and the next step
            // drops on; ending the run-up here would play it whole, from before the asked frame.
            *fetching = true;
            return 0;
        }
        const double at = static_cast<double>(m_corrector.walkToBacklog(stretcherBacklog(factor)));
        double ahead = static_cast<double>(m_uiPrimeFrame) - at;
        // A run-up from the loop's end: until the walk wraps, the frame lies round the circle.
        if (m_bPrimeAround && ahead < 0.0)
            ahead = static_cast<double>(m_uiPrimeLoopEnd) - at + (m_uiPrimeFrame - m_uiPrimeLoopStart);
        const double drop = std::floor(ahead / tempo);
        if (drop < 1.0) break;
        const double ready = static_cast<double>(std::min(waiting, len));
        const unsigned int most = static_cast<unsigned int>(std::min(drop, ready));
        if (!m_uiAttackFrames) keepAttack(most);
        m_pStretcher->receiveSamples(m_pWork, most);
    }
    m_bPrimePending = false;
    m_bPrimeSeam = true;
    return 0;
}

void StretchStage::keepAttack(unsigned int most) {
    // A shifted key plays the source at another pitch: its attack is the line's own.
    if (m_fPitchShift.load(std::memory_order_acquire) != 0.0f) return;
    const float* output = m_pStretcher->ptrBegin();
    unsigned int first = 0;
    while (first < most && output[2 * first] == 0.0f && output[2 * first + 1] == 0.0f) ++first;
    if (first == most) return;
    // A cue in digital silence: the asked frame lies that much before the first sound (within a
    // sequence the stretcher plays the source at its own rate). Silence longer than the count
    // leaves its place unknown, and the sound that far from the cue in no danger.
    if (m_bAskedQuiet) return;
    first -= std::min(first, m_uiAskedQuiet);
    const unsigned int capacity = static_cast<unsigned int>(m_attack.size() / 2);
    if (m_pStretcher->numSamples() < first + capacity) pull(first + capacity, nullptr, false);
    const unsigned int held = m_pStretcher->numSamples();
    m_uiAttackFrames = held > first ? std::min({held - first, capacity, m_uiAskedFrames}) : 0;
    m_uiAttackAt = 0;
}

void StretchStage::playAttack(unsigned int frames) {
    const unsigned int whole = std::min(m_uiAttackWhole, m_uiAttackFrames / 2);
    for (unsigned int i = 0; i < frames && m_uiAttackAt < m_uiAttackFrames; ++i, ++m_uiAttackAt) {
        const float w = m_uiAttackAt < whole ? 0.0f
                                             : static_cast<float>(m_uiAttackAt - whole + 1) /
                                                   static_cast<float>(m_uiAttackFrames - whole);
        for (unsigned int c = 0; c < 2; ++c)
            m_pWork[2 * i + c] = m_attack[2 * m_uiAttackAt + c] * (1.0f - w) + m_pWork[2 * i + c] * w;
    }
    if (m_uiAttackAt >= m_uiAttackFrames) m_uiAttackFrames = m_uiAttackAt = 0;
}

unsigned int StretchStage::primedStart(unsigned int frame, float factor, bool looping, unsigned int loopStart,
                                               unsigned int loopEnd) {
    m_bPrimePending = false;
    m_bPrimeAround = false;
    m_uiRunUpLeft = m_uiRunUpFade = 0;
    m_uiAttackFrames = m_uiAttackAt = m_uiAskedQuiet = m_uiAskedFrames = 0;
    m_bAskedQuiet = false;
    if (factor == 1.0f) return frame;
    // An emptied stretcher plays its first sequence from the frame it starts at, at the source's
    // own rate, and the line through its later sequences' middles lies (tempo - 1) half
    // sequences behind (emptyStretcherLag). Started at the frame asked, that frame plays at once
    // but every beat after it lands that far off the line (late above tempo 1, early below), off
    // the beat the deck was cued on. So it starts a sequence and a half of output ahead, and that
    // output is dropped up to the asked frame's place on the line (dropPrimedOutput).
    double sequence = 0.0;
    const double lag = emptyStretcherLag(factor, &sequence);
    const double tempo = 1.0 / static_cast<double>(factor);
    unsigned int runUp = static_cast<unsigned int>(1.5 * tempo * sequence + std::fabs(lag));
    unsigned int start = frame - std::min(runUp, frame);
    if (looping && frame >= loopStart && frame < loopEnd) {
        // Within a loop the run-up plays the loop's own frames: from its end into its start
        // when the frame is near the start and the loop is long enough, else from its start.
        if (frame - loopStart >= runUp) {
            start = frame - runUp;
        } else if (loopEnd - loopStart > runUp) {
            start = loopEnd - (runUp - (frame - loopStart));
            m_bPrimeAround = true;
            m_uiPrimeLoopStart = loopStart;
            m_uiPrimeLoopEnd = loopEnd;
        } else {
            start = loopStart;
        }
    }
    if (start == frame) return frame;
    m_bPrimePending = true;
    m_uiPrimeFrame = frame;
    // The run-up feeds the stretcher silence: its output is dropped up to the asked frame's place
    // on the line, but the sequence playing there may have begun before the frame (by up to
    // |tempo - 1| half sequences), and the audio before a cue point must never be heard. Its
    // sequences fall into the same places on silence, so the line stays where it is.
    m_uiRunUpLeft = m_bPrimeAround ? (loopEnd - start) + (frame - loopStart) : frame - start;
    m_uiRunUpFade = m_pLoopSound->fadeFrames();
    m_bAskedQuiet = true;
    m_uiAskedQuiet = 0;
    return start;
}

double StretchStage::emptyStretcherLag(float factor, double* sequenceFrames) {
    if (sequenceFrames) *sequenceFrames = 0.0;
    if (factor == 1.0f) return 0.0;
    // A sequence plays at the source's own rate, so in steady play the sound's line runs through
    // the sequences' middles (see stretcherBacklog). An emptied stretcher starts its first
    // sequence at the frame it is given: that sequence's middle, and the line from it on, lie
    // (tempo - 1) half sequences behind where the frame's own line would run.
    const double tempo = 1.0 / static_cast<double>(factor);
    m_pStretcher->setTempo(tempo);
    const double overlap =
        stretcherOverlapFrames(m_pStretcher->getSetting(SETTING_OVERLAP_MS), static_cast<double>(m_format.rate));
    const double sequence = m_pStretcher->getSetting(SETTING_NOMINAL_OUTPUT_SEQUENCE) + overlap;
    if (sequenceFrames) *sequenceFrames = sequence;
    return (tempo - 1.0) * sequence / 2.0;
}
