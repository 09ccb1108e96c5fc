/*
 * Builds and reads transport-wide feedback packets. A writer calls SetBase, then
 * AddReceivedPacket, which appends one status symbol per sequence number (zeros for skipped ones)
 * and one quantized delta per received packet, refusing any packet that would push the size
 * estimate past mMaxSize. Create then turns the symbols into chunks through Encoder and appends
 * the deltas. Parse does the reverse: it expands chunks into symbols and sums the deltas into
 * absolute arrival times. ChunkBytesWith and Create share Encoder::Chunk, so BlockLength matches
 * the bytes Create writes.
 */
#include "rtcp/TransportFeedback.h"

#include "osal/LLog.h"

namespace NetBit {
namespace rtcp {

namespace {

// Status symbol values as carried in chunks; 3 is never produced and Parse refuses it.
constexpr uint8_t kNotReceived = 0;
constexpr uint8_t kSmallDelta = 1;
constexpr uint8_t kLargeDelta = 2;
// The 13-bit length field caps one run at 8191 symbols, so a longer run takes several chunks.
constexpr size_t kMaxRunLength = 0x1FFF;
constexpr size_t kOneBitCapacity = 14;
constexpr size_t kTwoBitCapacity = 7;

// Rounds toward negative infinity, so a time just before a tick boundary lands in the earlier
// tick: FloorDiv(-1, 250) is -1, not 0, and FloorDiv(-250, 250) is -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// Turns a symbol list into chunks: a run of one symbol as a run-length chunk, else a 1-bit vector
// when the next 14 symbols have no large delta, else a 2-bit vector of 7.
struct TransportFeedback::Encoder {
    static size_t RunAt(const std::vector<uint8_t>& s, size_t i) {
        size_t n = 1;
        while (i + n < s.size() && s[i + n] == s[i] && n < kMaxRunLength) ++n;
        return n;
    }
    // Emits one chunk starting at i (through `out`, which may be null to count) and returns the
    // number of symbols it covers.
    static size_t Chunk(const std::vector<uint8_t>& s, size_t i, uint16_t* out) {
        const size_t left = s.size() - i;
        const size_t run = RunAt(s, i);
        // A run-length chunk is used when the run fills at least a whole 1-bit vector or reaches
        // the end of the list. Example: symbols 1,1,0 give run 2 and left 3, so a 1-bit vector is
        // used instead.
        if (run >= kOneBitCapacity || run == left) {
            if (out) *out = static_cast<uint16_t>((s[i] << 13) | run);
            return run;
        }
        const size_t one_bit = left < kOneBitCapacity ? left : kOneBitCapacity;
        bool small_only = true;
        // A single large delta among the next 14 symbols forces the 2-bit form, since symbol 2
        // does not fit in one bit.
        for (size_t k = 0; k < one_bit; ++k) small_only = small_only && s[i + k] != kLargeDelta;
        if (small_only) {
            uint16_t chunk = 0x8000;
            for (size_t k = 0; k < one_bit; ++k) chunk = static_cast<uint16_t>(chunk | (s[i + k] << (13 - k)));
            if (out) *out = chunk;
            return one_bit;
        }
        const size_t two_bit = left < kTwoBitCapacity ? left : kTwoBitCapacity;
        uint16_t chunk = 0xC000;
        // Symbol k takes bits 13-2k and 12-2k under the 11 prefix: symbols 1,0,1,2 give 0xD180.
        for (size_t k = 0; k < two_bit; ++k) chunk = static_cast<uint16_t>(chunk | (s[i + k] << (12 - 2 * k)));
        if (out) *out = chunk;
        return two_bit;
    }
};

void TransportFeedback::SetBase(uint16_t base_seq, int64_t reference_us) {
    mBaseSeq = base_seq;
    const int64_t ticks = FloorDiv(reference_us, kReferenceUs);
    // 24 bits, signed: the time wraps every ~12 days, the receiver only compares neighbours.
    mReferenceTime = static_cast<int32_t>(static_cast<uint32_t>(ticks) << 8) >> 8;
    // Deltas count from the 64 ms boundary that is actually sent. With reference_us = 5 x 64000 +
    // 1000, ticks is 5, and a packet arriving at reference_us gets a 1000 us (4-tick) delta.
    mLastUs = ticks * kReferenceUs;
    mSymbols.clear();
    mDeltas.clear();
    mPackets.clear();
    mDeltaBytes = 0;
}

size_t TransportFeedback::ChunkBytesWith(size_t extra_symbols) const {
    // An upper bound: the chunks of what is written plus two for symbols still to come.
    size_t bytes = 0;
    for (size_t i = 0; i < mSymbols.size();) {
        i += Encoder::Chunk(mSymbols, i, nullptr);
        bytes += 2;
    }
    return bytes + (extra_symbols ? 4 : 0);
}

size_t TransportFeedback::BlockLength() const {
    const size_t n = kFixedSize + ChunkBytesWith(0) + mDeltaBytes;
    // Rounds up to whole 32-bit words, so 26 becomes 28; Create writes the added bytes as zeros.
    return (n + 3) & ~static_cast<size_t>(3);
}

bool TransportFeedback::AddReceivedPacket(uint16_t seq, int64_t arrival_us) {
    const uint16_t next = static_cast<uint16_t>(mBaseSeq + mSymbols.size());
    // Counts the numbers skipped, modulo 65536: next 65535 and seq 2 give a gap of 3. A seq before
    // the base on an empty list gives a gap near 65535, which the next check refuses.
    const size_t gap = static_cast<uint16_t>(seq - next);
    // Refuses a number already covered, including a repeat of the last one.
    if (!mSymbols.empty() && static_cast<uint16_t>(seq - mBaseSeq) < mSymbols.size()) return false;
    if (mSymbols.size() + gap + 1 > 0xFFFF) return false;
    // Measured from mLastUs, the quantized time of the previous delta, so rounding does not
    // accumulate; 1 us early floors to -1 tick.
    const int64_t ticks = FloorDiv(arrival_us - mLastUs, kDeltaUs);
    // 8,200,000 us is 32800 ticks, which is outside the signed 16-bit range, so it is refused.
    if (ticks < INT16_MIN || ticks > INT16_MAX) return false;
    const uint8_t symbol = (ticks >= 0 && ticks <= 0xFF) ? kSmallDelta : kLargeDelta;
    const size_t delta_bytes = symbol == kSmallDelta ? 1 : 2;
    // Worst case for the chunks: every gap symbol in runs costs at most two chunks more.
    const size_t estimate = kFixedSize + ChunkBytesWith(gap + 1) + mDeltaBytes + delta_bytes + 3;
    // Checked before any member changes, so a refused packet leaves the feedback as it was.
    if (estimate > mMaxSize) return false;
    mSymbols.insert(mSymbols.end(), gap, kNotReceived);
    mSymbols.push_back(symbol);
    mDeltas.push_back(static_cast<int16_t>(ticks));
    mDeltaBytes += delta_bytes;
    mLastUs += ticks * kDeltaUs;
    mPackets.push_back(Packet{seq, true, mLastUs});
    return true;
}

bool TransportFeedback::Create(uint8_t* buf, size_t* index, size_t capacity) const {
    const size_t length = BlockLength();
    // On refusal *index is left unchanged.
    if (!buf || !index || mDeltas.empty() || *index > capacity || capacity - *index < length) return false;
    const size_t start = *index;
    // The FMT goes in the count field of the common header.
    WriteCommonHeader(buf, index, kFmt, kPtRtpFeedback, length - 4);
    uint8_t* p = buf + *index;
    WriteU32(p, sender_ssrc);
    WriteU32(p + 4, media_ssrc);
    WriteU16(p + 8, mBaseSeq);
    WriteU16(p + 10, static_cast<uint16_t>(mSymbols.size()));
    WriteU24(p + 12, static_cast<uint32_t>(mReferenceTime) & 0xFFFFFF);
    p[15] = feedback_count;
    p += 16;
    for (size_t i = 0; i < mSymbols.size();) {
        uint16_t chunk = 0;
        i += Encoder::Chunk(mSymbols, i, &chunk);
        WriteU16(p, chunk);
        p += 2;
    }
    // mDeltas holds one entry per received symbol, in symbol order, so d advances only on symbols
    // 1 and 2.
    size_t d = 0;
    for (uint8_t s : mSymbols) {
        if (s == kSmallDelta) {
            *p++ = static_cast<uint8_t>(mDeltas[d++]);
        } else if (s == kLargeDelta) {
            WriteU16(p, static_cast<uint16_t>(mDeltas[d++]));
            p += 2;
        }
    }
    while (static_cast<size_t>(p - buf) < start + length) *p++ = 0;
    *index = start + length;
    return true;
}

bool TransportFeedback::Parse(const CommonHeader& packet) {
    // Earlier results are cleared first; fields read before a failure stay set.
    mSymbols.clear();
    mDeltas.clear();
    mPackets.clear();
    mDeltaBytes = 0;
    if (packet.type != kPtRtpFeedback || packet.count != kFmt || packet.payload_size < 16) {
        VLOGW("rtcp: transport feedback of %zu bytes\n", packet.payload_size);
        return false;
    }
    const uint8_t* p = packet.payload;
    const uint8_t* end = p + packet.payload_size;
    sender_ssrc = ReadU32(p);
    media_ssrc = ReadU32(p + 4);
    mBaseSeq = ReadU16(p + 8);
    const size_t count = ReadU16(p + 10);
    mReferenceTime = static_cast<int32_t>(ReadU24(p + 12) << 8) >> 8;
    feedback_count = p[15];
    p += 16;
    if (count == 0) {
        VLOGW("rtcp: transport feedback reports nothing\n");
        return false;
    }
    // A chunk may cover more symbols than are left; the surplus is dropped by clipping to the
    // status count.
    while (mSymbols.size() < count) {
        if (end - p < 2) {
            VLOGW("rtcp: transport feedback chunks cut after %zu of %zu\n", mSymbols.size(), count);
            return false;
        }
        const uint16_t chunk = ReadU16(p);
        p += 2;
        const size_t left = count - mSymbols.size();
        if (!(chunk & 0x8000)) {
            const size_t run = chunk & 0x1FFF;
            const uint8_t s = static_cast<uint8_t>((chunk >> 13) & 3);
            mSymbols.insert(mSymbols.end(), run < left ? run : left, s);
        } else if (!(chunk & 0x4000)) {
            for (size_t k = 0; k < kOneBitCapacity && k < left; ++k) mSymbols.push_back((chunk >> (13 - k)) & 1);
        } else {
            for (size_t k = 0; k < kTwoBitCapacity && k < left; ++k) mSymbols.push_back((chunk >> (12 - 2 * k)) & 3);
        }
    }
    // Times are rebuilt from the reference time: 5 x 64000 = 320000, plus 4 ticks of 250 us, gives
    // 321000.
    int64_t t = static_cast<int64_t>(mReferenceTime) * kReferenceUs;
    mLastUs = t;
    for (size_t i = 0; i < mSymbols.size(); ++i) {
        const uint16_t seq = static_cast<uint16_t>(mBaseSeq + i);
        const uint8_t s = mSymbols[i];
        // Lost numbers keep arrival time 0, so a parsed list has one entry per status, unlike the
        // writer's list.
        if (s == kNotReceived) {
            mPackets.push_back(Packet{seq, false, 0});
            continue;
        }
        int64_t ticks = 0;
        if (s == kSmallDelta) {
            if (end - p < 1) return false;
            ticks = *p++;
        } else if (s == kLargeDelta) {
            if (end - p < 2) return false;
            ticks = static_cast<int16_t>(ReadU16(p));
            p += 2;
        } else {
            VLOGW("rtcp: transport feedback symbol 3 at %zu\n", i);
            return false;
        }
        t += ticks * kDeltaUs;
        mDeltas.push_back(static_cast<int16_t>(ticks));
        mPackets.push_back(Packet{seq, true, t});
    }
    // Bytes after the last delta, such as padding, are not checked.
    mLastUs = t;
    return true;
}

}  // namespace rtcp
}  // namespace NetBit
