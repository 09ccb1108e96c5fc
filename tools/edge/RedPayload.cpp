#include "RedPayload.h"

namespace zrtc {
namespace edge {

bool ReadRedPayload(const uint8_t* p, size_t n, RedPayload* out, std::string* why) {
    *out = RedPayload();
    size_t pos = 0;
    while (pos < n && (p[pos] & 0x80) != 0) {
        if (pos + 5 > n) return *why = "RED block header cut short", false;
        RedBlock b;
        b.payloadType = p[pos] & 0x7F;
        b.timestampOffset = static_cast<uint16_t>((p[pos + 1] << 6) | (p[pos + 2] >> 2));
        const size_t len = (size_t{p[pos + 2] & 0x03u} << 8) | p[pos + 3];
        b.indexDiff = p[pos + 4];
        pos += 5;
        if (pos + len > n) return *why = "RED block of " + std::to_string(len) + " bytes runs past the payload", false;
        if (b.indexDiff == 0) return *why = "RED block with packet-index difference 0", false;
        b.frame.assign(p + pos, p + pos + len);
        pos += len;
        out->redundant.push_back(std::move(b));
    }
    if (pos >= n) return *why = "RED payload without its primary block", false;
    out->primaryPayloadType = p[pos] & 0x7F;
    out->primary.assign(p + pos + 1, p + n);
    if (out->primary.empty()) return *why = "RED primary block is empty", false;
    return true;
}

}  // namespace edge
}  // namespace zrtc
