// Chooses the operation of the next 10 ms from the buffer state, the next packet and the last
// mode. The common part filters the buffer level; the playout-mode variants decide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "neteq/BufferLevelFilter.h"
#include "neteq/DecoderDatabase.h"
#include "neteq/DelayManager.h"
#include "neteq/NetEq.h"
#include "neteq/Operations.h"
#include "neteq/PacketBuffer.h"
#include "neteq/TickTimer.h"

namespace webrtc_vrio {

// What a decision reads of the synchronisation buffer: the RTP timestamp at its end and the
// samples (per channel) not yet played; and the expansion's overlap length, which always stays
// unplayed.
struct SyncBufferView {
    uint32_t end_timestamp = 0;
    size_t future_length = 0;
    size_t overlap_length = 0;
};

// Thread safety: none; owned by the engine and called under its mutex.
class DecisionLogic {
public:
    enum CngState { kCngOff = 0, kCngRfc3389On = 1, kCngInternalOn = 2 };

    // Ticks before a time-stretch may follow a (re)start (60 ms), and another time-stretch (50 ms):
    // the filtered level lags the real one and must first see the effect of what just happened.
    static constexpr uint64_t kStartHoldTicks = 6;
    static constexpr uint64_t kTimescaleHoldTicks = 5;

    // A normal variant for playout modes 0 and 3, a fax variant for 1 and 2, null otherwise.
    static std::unique_ptr<DecisionLogic> Create(int fs_hz, size_t output_size_samples, NetEqPlayoutMode playout_mode,
                                                 DecoderDatabase* decoder_database, const PacketBuffer& packet_buffer,
                                                 DelayManager* delay_manager, BufferLevelFilter* buffer_level_filter,
                                                 const TickTimer* tick_timer);

    DecisionLogic(int fs_hz, size_t output_size_samples, NetEqPlayoutMode playout_mode,
                  DecoderDatabase* decoder_database, const PacketBuffer& packet_buffer, DelayManager* delay_manager,
                  BufferLevelFilter* buffer_level_filter, const TickTimer* tick_timer);
    virtual ~DecisionLogic();
    DecisionLogic(const DecisionLogic&) = delete;
    DecisionLogic& operator=(const DecisionLogic&) = delete;

    void Reset();
    void SoftReset();
    void SetSampleRate(int fs_hz, size_t output_size_samples);

    Operations GetDecision(const SyncBufferView& sync_buffer, size_t decoder_frame_length, const Packet* next_packet,
                           Modes prev_mode, bool play_dtmf, size_t generated_noise_samples, bool* reset_decoder);

    // Counts consecutive expansions.
    virtual void ExpandDecision(Operations operation);

    size_t packet_length_samples() const { return mPacketLengthSamples; }
    void set_packet_length_samples(size_t value) { mPacketLengthSamples = value; }
    int sample_memory() const { return mSampleMemory; }
    void set_sample_memory(int value) { mSampleMemory = value; }
    bool prev_time_scale() const { return mPrevTimeScale; }
    void set_prev_time_scale(bool value) { mPrevTimeScale = value; }
    size_t noise_fast_forward() const { return mNoiseFastForward; }
    CngState cng_state() const { return mCngState; }
    bool CngRfc3389On() const { return mCngState == kCngRfc3389On; }
    bool CngOff() const { return mCngState == kCngOff; }
    void SetCngOff() { mCngState = kCngOff; }
    int num_consecutive_expands() const { return mNumConsecutiveExpands; }
    NetEqPlayoutMode playout_mode() const { return mPlayoutMode; }

protected:
    virtual Operations GetDecisionSpecialized(const SyncBufferView& sync_buffer, size_t decoder_frame_length,
                                              const Packet* next_packet, Modes prev_mode, bool play_dtmf,
                                              bool* reset_decoder, size_t generated_noise_samples) = 0;

    // Wrap-aware "a >= b" for timestamps.
    static bool NotBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) >= 0; }
    bool TimescaleAllowed() const { return !mTimescaleCountdown || mTimescaleCountdown->Finished(); }

    DecoderDatabase* mDecoderDatabase;
    const PacketBuffer& mPacketBuffer;
    DelayManager* mDelayManager;
    BufferLevelFilter* mBufferLevelFilter;
    const TickTimer* mTickTimer;
    int mFsMult;
    size_t mOutputSizeSamples;
    CngState mCngState = kCngOff;
    size_t mNoiseFastForward = 0;
    size_t mPacketLengthSamples = 0;
    int mSampleMemory = 0;
    bool mPrevTimeScale = false;
    // Held in place (not on the heap): restarting it must not allocate in the 10 ms path.
    std::optional<TickTimer::Countdown> mTimescaleCountdown;
    int mNumConsecutiveExpands = 0;
    const NetEqPlayoutMode mPlayoutMode;

private:
    void FilterBufferLevel(size_t buffer_size_samples, Modes prev_mode);
};

}  // namespace webrtc_vrio
