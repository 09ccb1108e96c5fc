// Converts RTP timestamps to the engine's internal clock for payloads whose decoder is played at
// another rate than their RTP clock (and back): the internal clock runs at the rate the engine
// plays the decoder at (PlayoutRateHz), so a 44.1 kHz AAC stream has 48 kHz internal timestamps.
// Comfort noise and DTMF keep their timestamps.
//
// The mapping is exact and never drifts: internal = anchor + floor((external distance from the
// anchor × internal rate + remainder) / RTP clock rate), in 64 bits, with the anchor taken at the
// first scaled packet and moved forward (remainder kept) when the distance nears the 32-bit range.
#pragma once

#include <cstddef>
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
    // Converts the packet's timestamp and keeps the RTP one in `rtp_timestamp`.
    void ToInternal(Packet* packet);
    void ToInternal(PacketList* packet_list);
    uint32_t ToInternal(uint32_t external_timestamp, uint8_t rtp_payload_type);
    // The earliest external timestamp whose internal one is `internal_timestamp` or later.
    uint32_t ToExternal(uint32_t internal_timestamp) const;
    // Internal samples from `external_timestamp` to `external_timestamp` + `external_samples`
    // under the scaling in force (`external_samples` when none is).
    size_t InternalSpan(uint32_t external_timestamp, size_t external_samples) const;

private:
    int64_t Distance(uint32_t external_timestamp) const;
    uint32_t Map(int64_t external_distance) const;

    const DecoderDatabase& mDecoderDatabase;
    bool mFirstPacketReceived = false;
    int64_t mNumerator = 1;    // the internal (playout) rate
    int64_t mDenominator = 1;  // the RTP clock rate
    uint32_t mExternalRefTimestamp = 0;
    uint32_t mInternalRefTimestamp = 0;
    int64_t mRemainder = 0;  // 0 <= remainder < denominator: the anchor's fraction of an internal sample
};

}  // namespace webrtc_vrio
