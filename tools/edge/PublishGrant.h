// What a Publish answer granted a publisher: its own SSRCs and payload types (echoed, so that
// feedback reaches the publisher's senders), the codecs, RED, and the header extensions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zrtc {
namespace edge {

enum class PublishAudioCodec { kNone, kOpus, kAac, kG722 };
enum class PublishVideoCodec { kNone, kH264, kHevc };

// Thread safety: none (plain value).
struct PublishGrant {
    std::string streamName;
    PublishAudioCodec audio = PublishAudioCodec::kNone;
    uint32_t audioSsrc = 0;
    uint8_t audioPayloadType = 0;
    uint32_t audioClockRate = 0;  // the RTP clock the publisher announced (8000 for G.722)
    uint8_t audioChannels = 0;
    std::vector<uint8_t> aacConfig;  // AudioSpecificConfig when offered
    uint8_t redPayloadType = 0;      // 0: no RED
    PublishVideoCodec video = PublishVideoCodec::kNone;
    uint32_t videoSsrc = 0;
    uint8_t videoPayloadType = 0;
    std::vector<uint8_t> extensions;  // (type, id) pairs granted
};

}  // namespace edge
}  // namespace zrtc
