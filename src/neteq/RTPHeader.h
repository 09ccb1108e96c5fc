// The RTP header fields the playout engine reads.
#pragma once

#include <cstdint>
#include <optional>

namespace webrtc {

struct RTPHeader {
    bool markerBit = false;
    uint8_t payloadType = 0;
    uint16_t sequenceNumber = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    // The audio ranking level header extension, when the packet carried it; its top bit marks voice.
    std::optional<uint8_t> audioRankingLevel;
};

}  // namespace webrtc
