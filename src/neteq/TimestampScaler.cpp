#include "neteq/TimestampScaler.h"

namespace webrtc_vrio {

void TimestampScaler::ToInternal(Packet* packet) {
    if (packet) packet->timestamp = ToInternal(packet->timestamp, packet->payload_type);
}

void TimestampScaler::ToInternal(PacketList* packet_list) {
    for (Packet& packet : *packet_list) ToInternal(&packet);
}

uint32_t TimestampScaler::ToInternal(uint32_t external_timestamp, uint8_t rtp_payload_type) {
    const DecoderDatabase::DecoderInfo* info = mDecoderDatabase.GetDecoderInfo(rtp_payload_type);
    if (!info || info->IsComfortNoise() || info->IsDtmf()) return external_timestamp;
    const int clock_rate = info->GetFormat().clockrate_hz;
    const int decoder_rate = info->SampleRateHz();
    if (clock_rate <= 0 || decoder_rate <= 0) return external_timestamp;
    if (clock_rate == decoder_rate && mNumerator == mDenominator) {
        // Equal rates and no scaling in force: the common case, pass through.
        mFirstPacketReceived = false;
        return external_timestamp;
    }
    if (!mFirstPacketReceived || mNumerator != decoder_rate || mDenominator != clock_rate) {
        mExternalRefTimestamp = external_timestamp;
        mInternalRefTimestamp = external_timestamp;
        mFirstPacketReceived = true;
    }
    mNumerator = decoder_rate;
    mDenominator = clock_rate;
    // Signed distance from the reference, so reordered packets scale backwards correctly.
    const int64_t external_diff = static_cast<int32_t>(external_timestamp - mExternalRefTimestamp);
    const int64_t internal_diff = external_diff * mNumerator / mDenominator;
    mExternalRefTimestamp = external_timestamp;
    mInternalRefTimestamp = static_cast<uint32_t>(mInternalRefTimestamp + static_cast<uint32_t>(internal_diff));
    return mInternalRefTimestamp;
}

uint32_t TimestampScaler::ToExternal(uint32_t internal_timestamp) const {
    if (!mFirstPacketReceived || mNumerator == mDenominator) return internal_timestamp;
    const int64_t internal_diff = static_cast<int32_t>(internal_timestamp - mInternalRefTimestamp);
    const int64_t external_diff = internal_diff * mDenominator / mNumerator;
    return static_cast<uint32_t>(mExternalRefTimestamp + static_cast<uint32_t>(external_diff));
}

}  // namespace webrtc_vrio
