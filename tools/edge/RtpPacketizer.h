// RTP payloads of one access unit and the RTP packet around a payload, written from RFC 3550,
// RFC 6184 (H.264: single NAL unit, STAP-A, FU-A), RFC 7798 (HEVC: single NAL unit, AP, FU) and
// RFC 8285 (one-byte header extensions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "EdgeWire.h"

namespace zrtc {
namespace edge {

// Every NAL unit alone when it fits in `maxPayload`, else in fragments (H.264 FU-A, HEVC FU). With
// `aggregate`, parameter sets in a row (H.264 SPS and PPS; HEVC VPS, SPS and PPS, as they stand
// before each key picture) go out together in one aggregation packet (H.264 STAP-A, HEVC AP without
// DONL fields) when two or more fit. The defaults are what the edge sends without its switch.
std::vector<Bytes> PacketizeH264(const std::vector<Bytes>& nals, size_t maxPayload, bool aggregate = true);
std::vector<Bytes> PacketizeHevc(const std::vector<Bytes>& nals, size_t maxPayload, bool aggregate = false);

struct RtpExtension {
    uint8_t id = 0;  // 1..14
    Bytes value;     // 1..16 bytes
};

struct RtpHeaderFields {
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint8_t padding = 0;  // bytes of RTP padding at the end (0 = none); the last holds the count
};

// Header, one-byte extension block (when `ext` is not empty), payload, padding. *extOffset (when
// given) receives the offset of the value of extension `findId`, or 0 when it is absent.
Bytes BuildRtp(const RtpHeaderFields& h, const std::vector<RtpExtension>& ext, const uint8_t* payload, size_t len,
               uint8_t findId = 0, size_t* extOffset = nullptr);

// Big-endian value of `bytes` width.
Bytes BigEndian(uint64_t value, int bytes);

}  // namespace edge
}  // namespace zrtc
