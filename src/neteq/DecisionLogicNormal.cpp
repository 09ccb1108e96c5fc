/*
 * Decides the next operation for normal and streaming playout. GetDecisionSpecialized tests its
 * cases in a fixed order: error, comfort-noise packet, no packet, too many expansions, expected
 * packet, stream jump. Every other case goes to FuturePacketAvailable. Only CngOperation keeps
 * state: the noise fast-forward, which DecisionStep adds to its generated-noise count. TargetLevel
 * times the packet length shifted right by 8 gives the target in samples.
 */
#include "neteq/DecisionLogicNormal.h"

namespace webrtc_vrio {

Operations DecisionLogicNormal::GetDecisionSpecialized(const SyncBufferView& sync_buffer, size_t decoder_frame_length,
                                                       const Packet* next_packet, Modes prev_mode, bool play_dtmf,
                                                       bool* reset_decoder, size_t generated_noise_samples) {
    const uint32_t target_timestamp = sync_buffer.end_timestamp;

    // After an error: conceal while nothing is there, else restart the stream timing.
    if (prev_mode == kModeError) return next_packet ? kUndefined : kExpand;

    if (next_packet && mDecoderDatabase->IsComfortNoise(next_packet->payload_type))
        return CngOperation(prev_mode, target_timestamp, next_packet->timestamp, generated_noise_samples);

    if (!next_packet) return NoPacket(play_dtmf);

    // This comes after the no-packet case, so a reset is only asked for when there is a packet to
    // decode; exactly 100 expansions still go on below, and 101 set the flag.
    if (mNumConsecutiveExpands > kReinitAfterExpands) {
        *reset_decoder = true;
        return kNormal;
    }

    const uint32_t available_timestamp = next_packet->timestamp;
    if (available_timestamp == target_timestamp) return ExpectedPacketAvailable(prev_mode, play_dtmf);

    // 5 s behind the playout point: the stream jumped; restart its timing.
    const uint32_t five_seconds_samples = static_cast<uint32_t>(40000 * mFsMult);
    // The packet lies behind target here; 40000 * mFsMult is 5 s of samples at the current rate. A
    // gap of exactly 5 s is not more, so it goes to FuturePacketAvailable like any nearer old
    // packet.
    if (IsNewerTimestamp(target_timestamp, available_timestamp) &&
        target_timestamp - available_timestamp > five_seconds_samples) {
        return kUndefined;
    }
    return FuturePacketAvailable(sync_buffer, decoder_frame_length, prev_mode, target_timestamp, available_timestamp,
                                 play_dtmf, generated_noise_samples);
}

Operations DecisionLogicNormal::CngOperation(Modes prev_mode, uint32_t target_timestamp, uint32_t available_timestamp,
                                             size_t generated_noise_samples) {
    int32_t timestamp_diff =
        static_cast<int32_t>(target_timestamp + static_cast<uint32_t>(generated_noise_samples) - available_timestamp);
    const int64_t optimal_level_samp =
        (static_cast<int64_t>(mDelayManager->TargetLevel()) * static_cast<int64_t>(mPacketLengthSamples)) >> 8;
    // Example with TargetLevel 1024 and 160-sample packets: optimal is 640. A SID 2000 ahead with
    // no noise gives diff -2000 and excess 1360, above 320, so the fast-forward grows by 1360 and
    // diff becomes -640.
    const int64_t excess_waiting_time_samp = -static_cast<int64_t>(timestamp_diff) - optimal_level_samp;
    if (excess_waiting_time_samp > optimal_level_samp / 2) {
        // Waiting this long for the next SID would hold far more than the target: fast-forward the
        // noise so that it is reached at the target level.
        mNoiseFastForward += static_cast<size_t>(excess_waiting_time_samp);
        timestamp_diff = static_cast<int32_t>(-optimal_level_samp);
    }
    // Only running RFC 3389 noise waits for an early SID; otherwise the SID plays now and the
    // fast-forward is cleared, even one just raised above.
    if (timestamp_diff < 0 && prev_mode == kModeRfc3389Cng) return kRfc3389CngNoPacket;
    mNoiseFastForward = 0;
    return kRfc3389Cng;
}

Operations DecisionLogicNormal::NoPacket(bool play_dtmf) {
    if (mCngState == kCngRfc3389On) return kRfc3389CngNoPacket;
    if (mCngState == kCngInternalOn) return kCodecInternalCng;
    return play_dtmf ? kDtmf : kExpand;
}

// There is no stretching right after an expansion or while DTMF plays. With limits 768 and 1024, a
// level of 4096 gives fast accelerate, 1024 accelerate, 768 normal (low is strict) and 767
// preemptive expand.
Operations DecisionLogicNormal::ExpectedPacketAvailable(Modes prev_mode, bool play_dtmf) {
    if (prev_mode != kModeExpand && !play_dtmf) {
        int low_limit = 0;
        int high_limit = 0;
        mDelayManager->BufferLimits(&low_limit, &high_limit);
        const int filtered = mBufferLevelFilter->filtered_current_level();
        // Four times the upper limit is far too much: shorten at once, whatever the hold.
        if (filtered >= 4 * high_limit) return kFastAccelerate;
        if (TimescaleAllowed()) {
            if (filtered >= high_limit) return kAccelerate;
            if (filtered < low_limit) return kPreemptiveExpand;
        }
    }
    return kNormal;
}

Operations DecisionLogicNormal::FuturePacketAvailable(const SyncBufferView& sync_buffer, size_t decoder_frame_length,
                                                      Modes prev_mode, uint32_t target_timestamp,
                                                      uint32_t available_timestamp, bool play_dtmf,
                                                      size_t generated_noise_samples) {
    if (prev_mode == kModeExpand) {
        // Keep concealing while the packet is not far ahead and the buffer is not above target:
        // it may be the next one that is late, not this one early.
        const uint64_t leap = static_cast<uint32_t>(available_timestamp - target_timestamp);
        // leap is unsigned, so a packet behind target wraps to a huge value and never waits. With
        // 80-sample blocks, a packet 160 ahead waits after 1 expansion (160 > 80) but merges after
        // 2. A packet 8000 ahead is not below 100 x 80, so it merges.
        if (leap < 100 * static_cast<uint64_t>(mOutputSizeSamples) && mNumConsecutiveExpands < kMaxWaitForPacket &&
            leap > static_cast<uint64_t>(mOutputSizeSamples) * static_cast<uint64_t>(mNumConsecutiveExpands) &&
            mBufferLevelFilter->filtered_current_level() <= mDelayManager->TargetLevel()) {
            return play_dtmf ? kDtmf : kExpand;
        }
    }

    if (prev_mode == kModeRfc3389Cng || prev_mode == kModeCodecInternalCng) {
        const size_t samples_left = sync_buffer.future_length > sync_buffer.overlap_length
                                        ? sync_buffer.future_length - sync_buffer.overlap_length
                                        : 0;
        // Unplayed samples plus one decoder frame per buffered packet. With optimal 640, 17
        // packets of 160 (2720) exceed 2560 and end the noise early; 16 (2560) do not.
        const uint64_t cur_size_samples =
            samples_left + static_cast<uint64_t>(mPacketBuffer.NumPacketsInBuffer()) * decoder_frame_length;
        const uint64_t optimal_level_samp =
            (static_cast<uint64_t>(mDelayManager->TargetLevel()) * mPacketLengthSamples) >> 8;
        if (NotBefore(target_timestamp + static_cast<uint32_t>(generated_noise_samples), available_timestamp) ||
            cur_size_samples > 4 * optimal_level_samp) {
            return kNormal;
        }
        return prev_mode == kModeRfc3389Cng ? kRfc3389CngNoPacket : kCodecInternalCng;
    }
    if (prev_mode == kModeExpand) return kMerge;
    return play_dtmf ? kDtmf : kExpand;
}

}  // namespace webrtc_vrio
