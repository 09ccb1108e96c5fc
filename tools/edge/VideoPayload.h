// One video RTP payload taken apart, written from RFC 6184 (H.264, non-interleaved mode: single
// NAL unit, STAP-A, FU-A) and RFC 7798 (HEVC without DONL: single NAL unit, AP, FU).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "EdgeWire.h"

namespace zrtc {
namespace edge {

struct VideoPayload {
    enum class Kind { kNal, kAggregate, kFragment };
    Kind kind = Kind::kNal;
    std::vector<Bytes> nals;  // kNal, kAggregate: whole NAL units
    // kFragment: the fragmented NAL unit's rebuilt header, and this fragment's bytes.
    bool start = false;
    bool end = false;
    uint8_t nalType = 0;
    Bytes header;
    Bytes data;
};

// False with *why set when the payload breaks its RFC; nothing in *out is then to be used.
bool ReadVideoPayload(bool hevc, const uint8_t* p, size_t n, VideoPayload* out, std::string* why);

// The NAL unit type of a NAL unit (its first header byte).
uint8_t NalType(bool hevc, uint8_t firstByte);
// A slice of a picture that decodes on its own: IDR (H.264 type 5) or IRAP (HEVC 16..21).
bool IsKeySlice(bool hevc, uint8_t type);

}  // namespace edge
}  // namespace zrtc
