// A publisher's RTP packet read strictly, written from RFC 3550 (5.1 header, 5.3.1 extension,
// padding) and RFC 8285 (one-byte header extensions). Every departure is one line of text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "EdgeWire.h"

namespace zrtc {
namespace edge {

struct PublishRtpExtension {
    uint8_t id = 0;
    Bytes value;
};

struct PublishRtpPacket {
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    size_t payloadOffset = 0;
    size_t payloadLen = 0;   // without the padding
    uint8_t paddingLen = 0;  // bytes of RTP padding (0: none)
    std::vector<PublishRtpExtension> extensions;  // in packet order
    // The value of extension `id` as a big-endian number; false when absent.
    bool Extension(uint8_t id, uint32_t* value) const;
};

// False with *why set when the packet cannot be read at all (too short, version, CSRCs, extension
// or padding running past the end). Departures that still leave a readable packet (an extension
// profile other than one-byte, an element of id 15) are appended to *faults.
bool ReadPublishRtp(const uint8_t* data, size_t len, PublishRtpPacket* out, std::string* why,
                    std::vector<std::string>* faults);

}  // namespace edge
}  // namespace zrtc
