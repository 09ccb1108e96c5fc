#include "PublishRtp.h"

#include <cstdio>

namespace zrtc {
namespace edge {

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Get32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

bool PublishRtpPacket::Extension(uint8_t id, uint32_t* value) const {
    for (const PublishRtpExtension& e : extensions) {
        if (e.id != id) continue;
        uint32_t v = 0;
        for (size_t i = 0; i < e.value.size() && i < 4; ++i) v = (v << 8) | e.value[i];
        *value = v;
        return true;
    }
    return false;
}

bool ReadPublishRtp(const uint8_t* data, size_t len, PublishRtpPacket* out, std::string* why,
                    std::vector<std::string>* faults) {
    *out = PublishRtpPacket();
    if (data == nullptr || len < 12) return *why = std::to_string(len) + " bytes, an RTP header needs 12", false;
    if ((data[0] >> 6) != 2) return *why = "RTP version " + std::to_string(data[0] >> 6), false;
    const bool padding = (data[0] & 0x20) != 0;
    const bool extension = (data[0] & 0x10) != 0;
    const size_t csrcs = data[0] & 0x0F;
    out->marker = (data[1] & 0x80) != 0;
    out->payloadType = data[1] & 0x7F;
    out->seq = Get16(data + 2);
    out->timestamp = Get32(data + 4);
    out->ssrc = Get32(data + 8);
    size_t pos = 12 + 4 * csrcs;
    if (pos > len) return *why = std::to_string(csrcs) + " CSRCs run past the end", false;
    if (extension) {
        if (pos + 4 > len) return *why = "the extension header runs past the end", false;
        const uint16_t profile = Get16(data + pos);
        const size_t words = Get16(data + pos + 2);
        const size_t start = pos + 4;
        const size_t end = start + 4 * words;
        if (end > len) return *why = "the extension block of " + std::to_string(words) + " words runs past the end", false;
        if (profile != 0xBEDE) {
            char text[96];
            std::snprintf(text, sizeof(text), "extension profile 0x%04X, not the one-byte form 0xBEDE", profile);
            faults->push_back(text);
        } else {
            // RFC 8285, 4.2: id 0 is padding between elements; id 15 ends the block.
            size_t i = start;
            while (i < end) {
                const uint8_t b = data[i];
                if (b == 0) {
                    ++i;
                    continue;
                }
                const uint8_t id = b >> 4;
                const size_t n = (b & 0x0F) + 1u;
                if (id == 15) {
                    faults->push_back("extension element of reserved id 15");
                    break;
                }
                if (i + 1 + n > end) {
                    faults->push_back("extension element id " + std::to_string(id) + " of " + std::to_string(n) +
                                      " bytes runs past its block");
                    break;
                }
                PublishRtpExtension e;
                e.id = id;
                e.value.assign(data + i + 1, data + i + 1 + n);
                out->extensions.push_back(std::move(e));
                i += 1 + n;
            }
        }
        pos = end;
    }
    size_t payloadEnd = len;
    if (padding) {
        // RFC 3550, 5.1: the last octet counts the padding, itself included.
        const uint8_t count = data[len - 1];
        if (count == 0 || pos + count > len)
            return *why = "padding count " + std::to_string(count) + " with " + std::to_string(len - pos) +
                          " bytes after the header", false;
        out->paddingLen = count;
        payloadEnd = len - count;
    }
    out->payloadOffset = pos;
    out->payloadLen = payloadEnd - pos;
    return true;
}

}  // namespace edge
}  // namespace zrtc
