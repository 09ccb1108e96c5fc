#include "VideoPayload.h"

namespace zrtc {
namespace edge {

namespace {

constexpr uint8_t kStapA = 24, kFuA = 28;                 // RFC 6184, 5.2
constexpr uint8_t kHevcAp = 48, kHevcFu = 49, kHevcPaci = 50;  // RFC 7798, 4.4

bool Aggregate(const uint8_t* p, size_t n, size_t headerLen, size_t minUnits, std::vector<Bytes>* nals,
               std::string* why) {
    size_t pos = headerLen;
    while (pos < n) {
        if (pos + 2 > n) return *why = "aggregation packet ends inside a NAL unit size", false;
        const size_t size = (size_t{p[pos]} << 8) | p[pos + 1];
        pos += 2;
        if (size == 0) return *why = "aggregation packet holds a NAL unit of size 0", false;
        if (pos + size > n)
            return *why = "aggregated NAL unit of " + std::to_string(size) + " bytes runs past the payload", false;
        nals->emplace_back(p + pos, p + pos + size);
        pos += size;
    }
    if (nals->size() < minUnits)
        return *why = "aggregation packet with " + std::to_string(nals->size()) + " NAL unit(s)", false;
    return true;
}

}  // namespace

uint8_t NalType(bool hevc, uint8_t firstByte) { return hevc ? (firstByte >> 1) & 0x3F : firstByte & 0x1F; }

bool IsKeySlice(bool hevc, uint8_t type) { return hevc ? type >= 16 && type <= 21 : type == 5; }

bool ReadVideoPayload(bool hevc, const uint8_t* p, size_t n, VideoPayload* out, std::string* why) {
    *out = VideoPayload();
    const size_t headerLen = hevc ? 2 : 1;
    if (n < headerLen) return *why = "empty payload", false;
    if ((p[0] & 0x80) != 0) return *why = "forbidden_zero_bit set in the payload header", false;
    const uint8_t type = NalType(hevc, p[0]);
    if (!hevc) {
        if (type >= 1 && type <= 23) {
            out->nals.emplace_back(p, p + n);
            return true;
        }
        if (type == kStapA) {
            out->kind = VideoPayload::Kind::kAggregate;
            return Aggregate(p, n, 1, 1, &out->nals, why);
        }
        if (type != kFuA)
            return *why = "NAL unit type " + std::to_string(type) + " is not allowed in non-interleaved mode", false;
        if (n < 3) return *why = "FU-A of " + std::to_string(n) + " bytes carries no fragment", false;
        const uint8_t fu = p[1];
        out->kind = VideoPayload::Kind::kFragment;
        out->start = (fu & 0x80) != 0;
        out->end = (fu & 0x40) != 0;
        out->nalType = fu & 0x1F;
        if ((fu & 0x20) != 0) return *why = "FU-A with the reserved R bit set", false;
        if (out->start && out->end) return *why = "FU-A with both S and E set (an unfragmented NAL unit)", false;
        if (out->nalType == 0 || out->nalType >= kStapA)
            return *why = "FU-A carrying NAL unit type " + std::to_string(out->nalType), false;
        out->header = {static_cast<uint8_t>((p[0] & 0xE0) | out->nalType)};
        out->data.assign(p + 2, p + n);
        return true;
    }
    if (n < 3) return *why = "HEVC payload of " + std::to_string(n) + " bytes", false;
    if (type < kHevcAp) {
        out->nals.emplace_back(p, p + n);
        return true;
    }
    if (type == kHevcAp) {
        out->kind = VideoPayload::Kind::kAggregate;
        // RFC 7798, 4.4.2: an AP carries at least two aggregation units.
        return Aggregate(p, n, 2, 2, &out->nals, why);
    }
    if (type != kHevcFu)
        return *why = std::string(type == kHevcPaci ? "PACI packet" : "reserved payload type ") +
                      (type == kHevcPaci ? "" : std::to_string(type)) + " not expected", false;
    if (n < 4) return *why = "FU of " + std::to_string(n) + " bytes carries no fragment", false;
    const uint8_t fu = p[2];
    out->kind = VideoPayload::Kind::kFragment;
    out->start = (fu & 0x80) != 0;
    out->end = (fu & 0x40) != 0;
    out->nalType = fu & 0x3F;
    if (out->start && out->end) return *why = "FU with both S and E set (an unfragmented NAL unit)", false;
    if (out->nalType >= kHevcAp) return *why = "FU carrying NAL unit type " + std::to_string(out->nalType), false;
    out->header = {static_cast<uint8_t>((p[0] & 0x81) | (out->nalType << 1)), p[1]};
    out->data.assign(p + 3, p + n);
    return true;
}

}  // namespace edge
}  // namespace zrtc
