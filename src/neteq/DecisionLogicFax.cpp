/*
 * Picks the operation for fax and playout-off modes without any time-stretching. A due
 * comfort-noise packet starts noise, and a packet that is due or reached by generated noise plays
 * normally. Otherwise running comfort noise continues, or audio repetition (fax) or the decoder's
 * concealment (off) fills the gap.
 */
#include "neteq/DecisionLogicFax.h"

namespace webrtc_vrio {

Operations DecisionLogicFax::GetDecisionSpecialized(const SyncBufferView& sync_buffer, size_t, const Packet* next_packet,
                                                    Modes, bool, bool*, size_t generated_noise_samples) {
    const uint32_t target_timestamp = sync_buffer.end_timestamp;
    const uint32_t noise_end = target_timestamp + static_cast<uint32_t>(generated_noise_samples);

    if (next_packet && mDecoderDatabase->IsComfortNoise(next_packet->payload_type))
        return NotBefore(noise_end, next_packet->timestamp) ? kRfc3389Cng : kRfc3389CngNoPacket;

    const bool off = mPlayoutMode == kPlayoutOff;
    if (!next_packet) {
        if (mCngState == kCngRfc3389On) return kRfc3389CngNoPacket;
        if (mCngState == kCngInternalOn) return kCodecInternalCng;
        return off ? kAlternativePlc : kAudioRepetition;
    }
    // A packet behind the playout point also passes NotBefore and plays normally; only one still
    // ahead of target plus noise counts as early.
    if (next_packet->timestamp == target_timestamp || NotBefore(noise_end, next_packet->timestamp)) return kNormal;
    // An early packet: fill the time until it is due.
    if (mCngState == kCngRfc3389On) return kRfc3389CngNoPacket;
    if (mCngState == kCngInternalOn) return kCodecInternalCng;
    return off ? kAlternativePlcIncreaseTimestamp : kAudioRepetitionIncreaseTimestamp;
}

}  // namespace webrtc_vrio
