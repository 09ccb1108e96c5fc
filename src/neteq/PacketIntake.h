// The parsing half of packet insertion: one RTP payload through the redundancy splitter, the
// payload-type checks, the DTMF buffer and its decoder's parser into the packet buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "neteq/DecoderDatabase.h"
#include "neteq/DtmfBuffer.h"
#include "neteq/PacketBuffer.h"
#include "neteq/RTPHeader.h"
#include "neteq/TimestampScaler.h"

namespace webrtc_vrio {

// Thread safety: none; used by the engine under its mutex.
class PacketIntake {
public:
    struct Result {
        bool flushed = false;          // the packet buffer was emptied on the way
        bool comfort_noise = false;    // the first payload was comfort noise
        bool dtmf = false;             // the first payload was a telephone event
        // Primary frames this packet added to the buffer: 0 for a duplicate, a redundant copy only,
        // or DTMF. Redundant frames (in-band FEC, RFC 2198) never count as packet length.
        size_t primary_frames_added = 0;
        uint32_t first_timestamp = 0;  // internal clock, of the first remaining payload
    };

    PacketIntake(DecoderDatabase* decoder_database, PacketBuffer* packet_buffer, DtmfBuffer* dtmf_buffer,
                 TimestampScaler* timestamp_scaler)
        : mDecoderDatabase(decoder_database),
          mPacketBuffer(packet_buffer),
          mDtmfBuffer(dtmf_buffer),
          mTimestampScaler(timestamp_scaler) {}

    // 0, or -1 when the packet is refused (each refusal logged).
    int Insert(const webrtc::RTPHeader& header, const uint8_t* payload, size_t payload_len,
               uint32_t receive_timestamp, Result* result);

    // The payload types now in the packet buffer (kept across calls).
    std::optional<uint8_t> current_rtp_payload_type;
    std::optional<uint8_t> current_cng_rtp_payload_type;

private:
    DecoderDatabase* mDecoderDatabase;
    PacketBuffer* mPacketBuffer;
    DtmfBuffer* mDtmfBuffer;
    TimestampScaler* mTimestampScaler;
};

}  // namespace webrtc_vrio
