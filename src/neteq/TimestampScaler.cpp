#include "neteq/TimestampScaler.h"

#include "neteq/PlayoutRate.h"

namespace webrtc_vrio {

namespace {

// The anchor moves forward once the distance from it passes this (a quarter of the 32-bit range):
// signed 32-bit distances stay unambiguous for packets far out of order on either side.
constexpr int64_t kReanchorDistance = int64_t{1} << 30;

int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

}  // namespace

void TimestampScaler::ToInternal(Packet* packet) {
    if (!packet) return;
    packet->rtp_timestamp = packet->timestamp;
    packet->timestamp = ToInternal(packet->timestamp, packet->payload_type);
}

void TimestampScaler::ToInternal(PacketList* packet_list) {
    for (Packet& packet : *packet_list) ToInternal(&packet);
}

int64_t TimestampScaler::Distance(uint32_t external_timestamp) const {
    return static_cast<int32_t>(external_timestamp - mExternalRefTimestamp);
}

uint32_t TimestampScaler::Map(int64_t external_distance) const {
    const int64_t internal_distance = FloorDiv(external_distance * mNumerator + mRemainder, mDenominator);
    return mInternalRefTimestamp + static_cast<uint32_t>(internal_distance);
}

uint32_t TimestampScaler::ToInternal(uint32_t external_timestamp, uint8_t rtp_payload_type) {
    const DecoderDatabase::DecoderInfo* info = mDecoderDatabase.GetDecoderInfo(rtp_payload_type);
    if (!info || info->IsComfortNoise() || info->IsDtmf()) return external_timestamp;
    const int clock_rate = info->GetFormat().clockrate_hz;
    const int decoder_rate = info->SampleRateHz();
    if (clock_rate <= 0 || decoder_rate <= 0) return external_timestamp;
    const int internal_rate = PlayoutRateHz(decoder_rate);
    if (clock_rate == internal_rate && mNumerator == mDenominator) {
        // Equal rates and no scaling in force: the common case, pass through.
        mFirstPacketReceived = false;
        return external_timestamp;
    }
    if (!mFirstPacketReceived || mNumerator != internal_rate || mDenominator != clock_rate) {
        mExternalRefTimestamp = external_timestamp;
        mInternalRefTimestamp = external_timestamp;
        mRemainder = 0;
        mFirstPacketReceived = true;
    }
    mNumerator = internal_rate;
    mDenominator = clock_rate;
    const int64_t distance = Distance(external_timestamp);
    const uint32_t internal = Map(distance);
    if (distance >= kReanchorDistance) {
        // Forward, exactly: the new anchor keeps the fraction of a sample it lies at.
        const int64_t scaled = distance * mNumerator + mRemainder;
        mRemainder = scaled - FloorDiv(scaled, mDenominator) * mDenominator;
        mExternalRefTimestamp = external_timestamp;
        mInternalRefTimestamp = internal;
    }
    return internal;
}

uint32_t TimestampScaler::ToExternal(uint32_t internal_timestamp) const {
    if (!mFirstPacketReceived || mNumerator == mDenominator) return internal_timestamp;
    const int64_t internal_distance = static_cast<int32_t>(internal_timestamp - mInternalRefTimestamp);
    // The least external distance d with floor((d × num + remainder) / den) >= the internal one.
    const int64_t external_distance = CeilDiv(internal_distance * mDenominator - mRemainder, mNumerator);
    return mExternalRefTimestamp + static_cast<uint32_t>(external_distance);
}

size_t TimestampScaler::InternalSpan(uint32_t external_timestamp, size_t external_samples) const {
    if (!mFirstPacketReceived || mNumerator == mDenominator) return external_samples;
    const int64_t from = Distance(external_timestamp);
    const int64_t to = from + static_cast<int64_t>(external_samples);
    return static_cast<size_t>(static_cast<uint32_t>(Map(to) - Map(from)));
}

}  // namespace webrtc_vrio
