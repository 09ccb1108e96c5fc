// RTCP packets (RFC 3550 section 6): the common header every packet starts with, a walk over a
// compound datagram, and the byte helpers the packet classes share.
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |V=2|P| RC/FMT  |      PT       |  length (32-bit words - 1)    |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
#pragma once

#include <cstddef>
#include <cstdint>

namespace NetBit {
namespace rtcp {

enum PacketType : uint8_t {
    kPtSenderReport = 200,
    kPtReceiverReport = 201,
    kPtRtpFeedback = 205,      // RFC 4585 transport layer feedback
    kPtPayloadFeedback = 206,  // RFC 4585 payload-specific feedback
    kPtExtendedReports = 207,  // RFC 3611
};

constexpr size_t kCommonHeaderSize = 4;

// One packet of a datagram, as its common header describes it. `payload` points into the datagram
// and holds `payload_size` bytes (the padding removed).
struct CommonHeader {
    uint8_t count = 0;  // report count or feedback message type (5 bits)
    uint8_t type = 0;
    const uint8_t* payload = nullptr;
    size_t payload_size = 0;
    size_t packet_size = 0;  // header, payload and padding
};

// Reads the packet at the start of data[0..size): false (logged) when the version is not 2, the
// declared length runs past the datagram or the padding count is 0 or larger than the payload.
bool ParseCommonHeader(const uint8_t* data, size_t size, CommonHeader* out);

// True when the datagram looks like RTCP rather than RTP: at least 4 bytes, version 2, and a
// second byte of 192, 195 or 200..207.
bool LooksLikeRtcp(const uint8_t* data, size_t size);

// Walks the packets of a compound datagram. Next() is false at the end and at the first packet
// whose header is inconsistent (Failed() then tells which); nothing after it is read.
class CompoundWalker {
public:
    CompoundWalker(const uint8_t* data, size_t size) : mData(data), mSize(data ? size : 0) {}
    bool Next(CommonHeader* out);
    bool Failed() const { return mFailed; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mOffset = 0;
    bool mFailed = false;
};

// Writes a common header for `payload_bytes` (a multiple of 4) at buf[*index] and advances *index.
void WriteCommonHeader(uint8_t* buf, size_t* index, uint8_t count_or_fmt, uint8_t type, size_t payload_bytes);

inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t ReadU24(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}
inline uint32_t ReadU32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void WriteU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void WriteU24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}
inline void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace rtcp
}  // namespace NetBit
