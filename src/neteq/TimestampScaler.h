// Converts RTP timestamps to the engine's internal clock for payloads whose decoder runs at
// another rate than their RTP clock (and back). Comfort noise and DTMF keep their timestamps.
#pragma once

#include <cstdint>

#include "neteq/DecoderDatabase.h"
#include "neteq/Packet.h"

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and used under its mutex.
class TimestampScaler {
public:
    explicit TimestampScaler(const DecoderDatabase& decoder_database) : mDecoderDatabase(decoder_database) {}

    // The next packet starts the scaling afresh.
    void Reset() { mFirstPacketReceived = false; }
    void ToInternal(Packet* packet);
    void ToInternal(PacketList* packet_list);
    uint32_t ToInternal(uint32_t external_timestamp, uint8_t rtp_payload_type);
    uint32_t ToExternal(uint32_t internal_timestamp) const;

private:
    const DecoderDatabase& mDecoderDatabase;
    bool mFirstPacketReceived = false;
    int mNumerator = 1;    // decoder rate
    int mDenominator = 1;  // RTP clock rate
    uint32_t mExternalRefTimestamp = 0;
    uint32_t mInternalRefTimestamp = 0;
};

}  // namespace webrtc_vrio
