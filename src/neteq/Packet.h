// One unit in the packet buffer: a frame of one payload type at one timestamp.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "neteq/AudioDecoder.h"
#include "neteq/TickTimer.h"
#include "neteq/WrapCompare.h"

namespace webrtc_vrio {

struct Packet {
    // Lower values play first: a primary payload (0/0) beats a codec-level redundant copy, which
    // beats an RFC 2198 redundant block.
    struct Priority {
        Priority() = default;
        Priority(int codec_level_in, int red_level_in) : codec_level(codec_level_in), red_level(red_level_in) {}
        bool operator==(const Priority& b) const { return codec_level == b.codec_level && red_level == b.red_level; }
        bool operator!=(const Priority& b) const { return !(*this == b); }
        bool operator<(const Priority& b) const {
            return codec_level < b.codec_level || (codec_level == b.codec_level && red_level < b.red_level);
        }
        bool is_primary() const { return codec_level == 0 && red_level == 0; }
        int codec_level = 0;
        int red_level = 0;
    };

    Packet() = default;
    Packet(Packet&&) = default;
    Packet& operator=(Packet&&) = default;
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;

    // Timestamp order (wrap-aware), then priority.
    bool operator<(const Packet& rhs) const {
        if (timestamp == rhs.timestamp) return priority < rhs.priority;
        return IsNewerTimestamp(rhs.timestamp, timestamp);
    }
    bool empty() const { return !frame && payload.empty(); }

    uint32_t timestamp = 0;      // on the engine's internal clock (TimestampScaler)
    uint32_t rtp_timestamp = 0;  // the same on the RTP clock, as it came
    uint16_t sequence_number = 0;
    uint8_t payload_type = 0;
    Priority priority;
    std::vector<uint8_t> payload;
    std::unique_ptr<TickTimer::Stopwatch> waiting_time;
    std::unique_ptr<AudioDecoder::EncodedAudioFrame> frame;
};

using PacketList = std::list<Packet>;

}  // namespace webrtc_vrio
