/*
 * Picks the playout decision class for the playout mode and holds the state the variants share.
 * GetDecision counts the samples still playable, latches the comfort-noise state and feeds the
 * buffer level filter. It then hands the choice to the subclass's GetDecisionSpecialized. A
 * recorded time stretch is subtracted from the filtered level once, on the next call, and re-arms
 * a hold countdown on the tick timer. SoftReset keeps the comfort-noise state, noise fast-forward
 * and expand count; Reset clears them too.
 */
#include "neteq/DecisionLogic.h"

#include "neteq/DecisionLogicFax.h"
#include "neteq/DecisionLogicNormal.h"

namespace webrtc_vrio {

std::unique_ptr<DecisionLogic> DecisionLogic::Create(int fs_hz, size_t output_size_samples,
                                                     NetEqPlayoutMode playout_mode, DecoderDatabase* decoder_database,
                                                     const PacketBuffer& packet_buffer, DelayManager* delay_manager,
                                                     BufferLevelFilter* buffer_level_filter,
                                                     const TickTimer* tick_timer) {
    switch (playout_mode) {
        case kPlayoutOn:
        case kPlayoutStreaming:
            return std::make_unique<DecisionLogicNormal>(fs_hz, output_size_samples, playout_mode, decoder_database,
                                                         packet_buffer, delay_manager, buffer_level_filter,
                                                         tick_timer);
        case kPlayoutFax:
        case kPlayoutOff:
            return std::make_unique<DecisionLogicFax>(fs_hz, output_size_samples, playout_mode, decoder_database,
                                                      packet_buffer, delay_manager, buffer_level_filter, tick_timer);
    }
    // Reached only for a value outside the four listed modes, and the caller then gets no object.
    return nullptr;
}

DecisionLogic::DecisionLogic(int fs_hz, size_t output_size_samples, NetEqPlayoutMode playout_mode,
                             DecoderDatabase* decoder_database, const PacketBuffer& packet_buffer,
                             DelayManager* delay_manager, BufferLevelFilter* buffer_level_filter,
                             const TickTimer* tick_timer)
    : mDecoderDatabase(decoder_database),
      mPacketBuffer(packet_buffer),
      mDelayManager(delay_manager),
      mBufferLevelFilter(buffer_level_filter),
      mTickTimer(tick_timer),
      mFsMult(fs_hz / 8000),
      mOutputSizeSamples(output_size_samples),
      mPlayoutMode(playout_mode) {
    // Only streaming playout puts the delay manager in streaming mode.
    mDelayManager->set_streaming_mode(playout_mode == kPlayoutStreaming);
    mTimescaleCountdown.emplace(*tick_timer, kStartHoldTicks);
}

DecisionLogic::~DecisionLogic() = default;

void DecisionLogic::Reset() {
    mCngState = kCngOff;
    mNoiseFastForward = 0;
    mPacketLengthSamples = 0;
    mSampleMemory = 0;
    mPrevTimeScale = false;
    // Unlike SoftReset, this leaves the countdown empty rather than re-arming it.
    mTimescaleCountdown.reset();
    mNumConsecutiveExpands = 0;
}

void DecisionLogic::SoftReset() {
    mPacketLengthSamples = 0;
    mSampleMemory = 0;
    mPrevTimeScale = false;
    mTimescaleCountdown.emplace(*mTickTimer, kStartHoldTicks);
}

void DecisionLogic::SetSampleRate(int fs_hz, size_t output_size_samples) {
    // Integer ratio to 8 kHz: 48000 gives 6 and 16000 gives 2. The other state is kept.
    mFsMult = fs_hz / 8000;
    mOutputSizeSamples = output_size_samples;
}

Operations DecisionLogic::GetDecision(const SyncBufferView& sync_buffer, size_t decoder_frame_length,
                                      const Packet* next_packet, Modes prev_mode, bool play_dtmf,
                                      size_t generated_noise_samples, bool* reset_decoder) {
    // Here the comfort-noise state is only switched on, from the mode just played; Reset is what
    // clears it.
    if (prev_mode == kModeRfc3389Cng) {
        mCngState = kCngRfc3389On;
    } else if (prev_mode == kModeCodecInternalCng) {
        mCngState = kCngInternalOn;
    }
    // Overlap samples are held back and not counted: a future of 480 with an overlap of 80 leaves
    // 400. A future no longer than the overlap gives 0 instead of wrapping the unsigned
    // difference.
    const size_t samples_left =
        sync_buffer.future_length > sync_buffer.overlap_length ? sync_buffer.future_length - sync_buffer.overlap_length : 0;
    const size_t cur_size_samples = samples_left + mPacketBuffer.NumSamplesInBuffer(decoder_frame_length);

    // An earlier stretch counts only if the last mode was an accelerate or preemptive expand that
    // changed length. Any other mode drops it, so it is never subtracted.
    mPrevTimeScale = mPrevTimeScale &&
                     (prev_mode == kModeAccelerateSuccess || prev_mode == kModeAccelerateLowEnergy ||
                      prev_mode == kModePreemptiveExpandSuccess || prev_mode == kModePreemptiveExpandLowEnergy);

    // Runs before the specialised decision, so the filter already holds this call's level.
    FilterBufferLevel(cur_size_samples, prev_mode);

    return GetDecisionSpecialized(sync_buffer, decoder_frame_length, next_packet, prev_mode, play_dtmf, reset_decoder,
                                  generated_noise_samples);
}

void DecisionLogic::ExpandDecision(Operations operation) {
    if (operation == kExpand) {
        // Any operation other than expand restarts the run at zero.
        ++mNumConsecutiveExpands;
    } else {
        mNumConsecutiveExpands = 0;
    }
}

void DecisionLogic::FilterBufferLevel(size_t buffer_size_samples, Modes prev_mode) {
    // Comfort noise has no buffer level worth following.
    if (prev_mode == kModeRfc3389Cng || prev_mode == kModeCodecInternalCng) return;
    // The filter's memory follows the delay manager's base target, set before the update that uses
    // it.
    mBufferLevelFilter->SetTargetBufferLevel(mDelayManager->base_target_level());
    // Whole packets by integer division: 2000 samples of 960-sample packets count as 2. Before a
    // packet length is known, the level fed is 0.
    const size_t buffer_size_packets = mPacketLengthSamples > 0 ? buffer_size_samples / mPacketLengthSamples : 0;
    int time_stretched_samples = 0;
    if (mPrevTimeScale) {
        time_stretched_samples = mSampleMemory;
        // A stretch re-arms the countdown with the time-scale hold instead of the start hold.
        mTimescaleCountdown.emplace(*mTickTimer, kTimescaleHoldTicks);
    }
    mBufferLevelFilter->Update(buffer_size_packets, time_stretched_samples, mPacketLengthSamples);
    // Cleared so the same stretched samples are subtracted only once.
    mPrevTimeScale = false;
}

}  // namespace webrtc_vrio
