#include "flac_tail.hpp"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pw::decode {

namespace {

// Frames of 16-bit stereo in blocks of 4096 take up to 16 KiB; the tail read holds several.
constexpr long kTailBytes = 256 * 1024;

uint8_t crc8(const unsigned char* p, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The frame checksum: CRC-16, polynomial 0x8005, over the frame including its header. Run over
// a whole frame together with its stored checksum it gives 0.
uint16_t crc16(const unsigned char* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// The stream information and the file's last bytes, as both tail checks read them.
struct Tail {
    bool flac = false;
    uint32_t fixedBlockSize = 0;
    int channels = 0;
    int sampleBits = 0;
    std::vector<unsigned char> bytes;
    size_t first = 0;  // where frames may start in `bytes` (after the header in a short file)
};

Tail readTail(const std::string& path) {
    Tail t;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return t;
    // "fLaC", the stream information's block header, then its body: the largest block size in
    // bytes 2 and 3, the channel count in bits 4 to 6 of byte 12 (minus one).
    unsigned char head[8 + 34];
    t.flac = std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, "fLaC", 4) == 0 &&
             (head[4] & 0x7F) == 0;
    // off_t, not long: the size of a file past 2 GiB fits no long in the 32-bit library.
    if (t.flac && ::fseeko(f, 0, SEEK_END) == 0) {
        const off_t fileSize = ::ftello(f);
        const off_t start = fileSize > kTailBytes ? fileSize - kTailBytes : 0;
        t.bytes.resize(static_cast<size_t>(std::clamp<off_t>(fileSize, 0, kTailBytes)));
        if (::fseeko(f, start, SEEK_SET) == 0)
            t.bytes.resize(std::fread(t.bytes.data(), 1, t.bytes.size(), f));
        else
            t.bytes.clear();
        t.first = start == 0 ? sizeof head : 0;
    }
    std::fclose(f);
    t.fixedBlockSize = static_cast<uint32_t>(head[8 + 2]) << 8 | head[8 + 3];
    t.channels = ((head[8 + 12] >> 1) & 7) + 1;
    t.sampleBits = ((head[8 + 12] & 1) << 4 | head[8 + 13] >> 4) + 1;
    return t;
}

// Bits read most significant first, never past the end of the bytes.
class BitReader {
public:
    BitReader(const unsigned char* p, size_t size) : p_(p), bits_(static_cast<uint64_t>(size) * 8) {}

    bool skip(uint64_t n) {
        if (n > bits_ - at_)
            return false;
        at_ += n;
        return true;
    }
    bool read(int n, uint32_t* value) {
        if (static_cast<uint64_t>(n) > bits_ - at_)
            return false;
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++at_)
            v = v << 1 | ((p_[at_ >> 3] >> (7 - (at_ & 7))) & 1);
        *value = v;
        return true;
    }
    // The zeros before the next one bit, that one read too.
    bool unary(uint32_t* zeros) {
        for (uint32_t n = 0; at_ < bits_; ++n, ++at_) {
            if ((p_[at_ >> 3] >> (7 - (at_ & 7))) & 1) {
                ++at_;
                *zeros = n;
                return true;
            }
        }
        return false;
    }
    // The bytes taken so far, the last one counted whole.
    size_t bytes() const { return static_cast<size_t>((at_ + 7) / 8); }

private:
    const unsigned char* p_;
    uint64_t bits_;
    uint64_t at_ = 0;
};

// A subframe's coded residual after `order` warm-up samples.
bool skipResidual(BitReader& in, uint32_t blockSize, uint32_t order) {
    uint32_t method = 0;
    uint32_t partitionOrder = 0;
    if (!in.read(2, &method) || method > 1 || !in.read(4, &partitionOrder))
        return false;
    const int parameterBits = method == 0 ? 4 : 5;
    const uint32_t escape = (1u << parameterBits) - 1;
    const uint32_t perPartition = blockSize >> partitionOrder;
    if (perPartition << partitionOrder != blockSize || perPartition < order)
        return false;
    for (uint32_t part = 0; part < (1u << partitionOrder); ++part) {
        const uint32_t samples = perPartition - (part == 0 ? order : 0);
        uint32_t parameter = 0;
        if (!in.read(parameterBits, &parameter))
            return false;
        if (parameter == escape) {
            uint32_t rawBits = 0;
            if (!in.read(5, &rawBits) || !in.skip(static_cast<uint64_t>(samples) * rawBits))
                return false;
            continue;
        }
        for (uint32_t i = 0; i < samples; ++i) {
            uint32_t quotient = 0;
            if (!in.unary(&quotient) || !in.skip(parameter))
                return false;
        }
    }
    return true;
}

// One subframe of samples `bits` wide.
bool skipSubframe(BitReader& in, uint32_t blockSize, uint32_t bits) {
    uint32_t head = 0;
    if (!in.read(8, &head) || (head & 0x80) != 0)
        return false;
    const uint32_t type = (head >> 1) & 0x3F;
    if (head & 1) {  // wasted bits: one more than the zeros before the next one
        uint32_t wasted = 0;
        if (!in.unary(&wasted) || wasted + 1 >= bits)
            return false;
        bits -= wasted + 1;
    }
    if (type == 0)
        return in.skip(bits);
    if (type == 1)
        return in.skip(static_cast<uint64_t>(bits) * blockSize);
    if (type >= 8 && type <= 12)
        return in.skip(static_cast<uint64_t>(type - 8) * bits) && skipResidual(in, blockSize, type - 8);
    if (type < 32)
        return false;
    const uint32_t order = (type & 31) + 1;
    uint32_t precision = 0;
    if (!in.skip(static_cast<uint64_t>(order) * bits) || !in.read(4, &precision) || precision == 15)
        return false;
    return in.skip(5 + static_cast<uint64_t>(order) * (precision + 1)) && skipResidual(in, blockSize, order);
}

// Where the frame at `p` ends, its checksum included, as a decoder finds it: after its last
// subframe, padded to a whole byte. 0 when the frame runs past `size` bytes or cannot be read.
size_t flacFrameBytes(const unsigned char* p, size_t size, const FlacFrameHeader& frame, int streamBits) {
    const uint32_t bits = static_cast<uint32_t>(frame.sampleBits != 0 ? frame.sampleBits : streamBits);
    const int channels = frame.channelCode < 8 ? frame.channelCode + 1 : 2;
    if (frame.headerBytes > size)
        return 0;
    BitReader in(p + frame.headerBytes, size - frame.headerBytes);
    for (int ch = 0; ch < channels; ++ch) {
        // The side channel of a stereo pair is a bit wider.
        const bool side = (frame.channelCode == 8 || frame.channelCode == 10) ? ch == 1 : frame.channelCode == 9 && ch == 0;
        if (!skipSubframe(in, frame.blockSize, bits + (side ? 1 : 0)))
            return 0;
    }
    const size_t end = frame.headerBytes + in.bytes() + 2;
    return end <= size ? end : 0;
}

}  // namespace

bool parseFlacFrameHeader(const unsigned char* p, size_t size, int channels, uint32_t fixedBlockSize,
                          FlacFrameHeader* out) {
    if (size < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8 || (p[3] & 1) != 0)
        return false;
    const bool variable = (p[1] & 1) != 0;
    const int blockCode = p[2] >> 4;
    const int rateCode = p[2] & 0x0F;
    const int channelCode = p[3] >> 4;
    const int depthCode = (p[3] >> 1) & 7;
    if (blockCode == 0 || rateCode == 15 || channelCode > 10 || depthCode == 3)
        return false;
    if ((channelCode < 8 ? channelCode + 1 : 2) != channels)
        return false;
    // The frame (or sample) number, coded as UTF-8 extended to 36 bits.
    size_t at = 4;
    int extra = 0;
    uint64_t number = p[at];
    if (p[at] >= 0x80) {
        int lead = 0;
        while (lead < 8 && (p[at] & (0x80 >> lead)))
            ++lead;
        if (lead < 2 || lead > 7)
            return false;
        extra = lead - 1;
        number = lead == 7 ? 0 : (p[at] & (0x7F >> lead));
    }
    ++at;
    if (at + static_cast<size_t>(extra) > size)
        return false;
    for (int i = 0; i < extra; ++i, ++at) {
        if ((p[at] & 0xC0) != 0x80)
            return false;
        number = number << 6 | (p[at] & 0x3F);
    }
    uint32_t blockSize = 0;
    if (blockCode == 1)
        blockSize = 192;
    else if (blockCode <= 5)
        blockSize = 576u << (blockCode - 2);
    else if (blockCode >= 8)
        blockSize = 256u << (blockCode - 8);
    const size_t sizeBytes = blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
    const size_t rateBytes = rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
    if (at + sizeBytes + rateBytes + 1 > size)
        return false;
    if (sizeBytes == 1)
        blockSize = p[at] + 1u;
    else if (sizeBytes == 2)
        blockSize = (static_cast<uint32_t>(p[at]) << 8 | p[at + 1]) + 1u;
    at += sizeBytes + rateBytes;
    if (crc8(p, at) != p[at])
        return false;
    static constexpr int kSampleBits[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    out->firstSample = variable ? number : number * fixedBlockSize;
    out->blockSize = blockSize;
    out->headerBytes = static_cast<uint32_t>(at + 1);
    out->channelCode = channelCode;
    out->sampleBits = kSampleBits[depthCode];
    return true;
}

bool flacDataHoldsLength(const std::string& path, uint64_t frames) {
    const Tail t = readTail(path);
    if (!t.flac)
        return true;
    const size_t got = t.bytes.size();
    for (size_t i = got; i-- > t.first;) {
        FlacFrameHeader frame;
        if (parseFlacFrameHeader(t.bytes.data() + i, got - i, t.channels, t.fixedBlockSize, &frame) &&
            frame.firstSample < frames)
            return frame.firstSample + frame.blockSize >= frames;
    }
    return true;
}

uint64_t flacFramesInData(const std::string& path) {
    const Tail t = readTail(path);
    if (!t.flac)
        return 0;
    const unsigned char* p = t.bytes.data();
    const size_t got = t.bytes.size();
    // The last header, taken as one only when the frame before it ends where it starts: a sync
    // pattern with a good header checksum also turns up by chance inside compressed audio.
    for (size_t last = got; last-- > t.first;) {
        FlacFrameHeader tail;
        if (!parseFlacFrameHeader(p + last, got - last, t.channels, t.fixedBlockSize, &tail))
            continue;
        for (size_t before = last; before-- > t.first;) {
            FlacFrameHeader prior;
            if (!parseFlacFrameHeader(p + before, got - before, t.channels, t.fixedBlockSize, &prior) ||
                prior.firstSample + prior.blockSize != tail.firstSample)
                continue;
            if (crc16(p + before, last - before) != 0)
                break;  // not the frame before after all
            // The last frame counts when it is there whole: its checksum holds where its subframes
            // end, whatever follows it (a tag, padding).
            const size_t bytes = flacFrameBytes(p + last, got - last, tail, t.sampleBits);
            return bytes != 0 && crc16(p + last, bytes) == 0 ? tail.firstSample + tail.blockSize : tail.firstSample;
        }
    }
    return 0;
}

}  // namespace pw::decode
