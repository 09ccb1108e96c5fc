// The playout engine: packets in, 10 ms of audio out. Insertion parses packets into the packet
// buffer and feeds the delay statistics; every GetAudio takes one decision, decodes what it
// extracted, runs the chosen operation into the synchronisation buffer and reads 10 ms from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "neteq/Accelerate.h"
#include "neteq/AudioPacketTracking.h"
#include "neteq/BackgroundNoise.h"
#include "neteq/BufferLevelFilter.h"
#include "neteq/ComfortNoise.h"
#include "neteq/DecisionLogic.h"
#include "neteq/DecisionStep.h"
#include "neteq/DecoderDatabase.h"
#include "neteq/DecoderOutputResampler.h"
#include "neteq/DelayManager.h"
#include "neteq/DtmfBuffer.h"
#include "neteq/DtmfToneGenerator.h"
#include "neteq/Expand.h"
#include "neteq/Merge.h"
#include "neteq/NackTracker.h"
#include "neteq/NetEq.h"
#include "neteq/Normal.h"
#include "neteq/PacketBuffer.h"
#include "neteq/PacketIntake.h"
#include "neteq/PostDecodeVad.h"
#include "neteq/PreemptiveExpand.h"
#include "neteq/RandomVector.h"
#include "neteq/RtcpStatisticsCollector.h"
#include "neteq/StatisticsCalculator.h"
#include "neteq/SyncBuffer.h"
#include "neteq/TickTimer.h"
#include "neteq/TimestampScaler.h"
#include "osal/Mutex.h"

namespace webrtc_vrio {

// Thread safety: every public operation holds the engine's one mutex for its whole duration, so
// insertion (receive thread) and output (render thread) may run concurrently.
class NetEqImpl : public NetEq {
public:
    NetEqImpl(const NetEq::Config& config, std::shared_ptr<AudioDecoderFactory> decoder_factory);
    ~NetEqImpl() override;
    NetEqImpl(const NetEqImpl&) = delete;
    NetEqImpl& operator=(const NetEqImpl&) = delete;

    int InsertPacket(const webrtc::RTPHeader& header, rtc::ArrayView<const uint8_t> payload,
                     uint32_t receive_timestamp) override;
    void InsertEmptyPacket(const webrtc::RTPHeader& header) override;
    int GetAudio(webrtc::AudioFrame* audio_frame, bool* muted) override;
    void SetCodecs(const std::map<int, SdpAudioFormat>& codecs) override;
    int RegisterPayloadType(NetEqDecoder codec, const std::string& codec_name, uint8_t rtp_payload_type) override;
    int RegisterExternalDecoder(AudioDecoder* decoder, NetEqDecoder codec, const std::string& codec_name,
                                uint8_t rtp_payload_type) override;
    bool RegisterPayloadType(int rtp_payload_type, const SdpAudioFormat& audio_format) override;
    int RemovePayloadType(uint8_t rtp_payload_type) override;
    void RemoveAllPayloadTypes() override;
    bool SetMinimumDelay(int delay_ms) override;
    bool SetSyncDesiredDelay(int delay_ms) override;
    bool SetMaximumDelay(int delay_ms) override;
    int LeastRequiredDelayMs() const override;
    int SetTargetDelay() override { return kNotImplemented; }
    int TargetDelayMs() const override;
    int CurrentDelayMs() const override;
    int FilteredCurrentDelayMs() const override;
    void SetPlayoutMode(NetEqPlayoutMode mode) override;
    NetEqPlayoutMode PlayoutMode() const override;
    int NetworkStatistics(NetEqNetworkStatistics* stats) override;
    void GetRtcpStatistics(webrtc::RtcpStatistics* stats) override;
    void GetRtcpStatisticsNoReset(webrtc::RtcpStatistics* stats) override;
    void EnableVad() override;
    void DisableVad() override;
    std::optional<uint32_t> GetPlayoutTimestamp() const override;
    int last_output_sample_rate_hz() const override;
    std::optional<CodecInst> GetDecoder(int payload_type) const override;
    std::optional<SdpAudioFormat> GetDecoderFormat(int payload_type) const override;
    int SetTargetNumberOfChannels() override { return kNotImplemented; }
    int SetTargetSampleRate() override { return kNotImplemented; }
    void FlushBuffers() override;
    void PacketBufferStatistics(int* current_num_packets, int* max_num_packets) const override;
    void EnableNack(size_t max_nack_list_size) override;
    void DisableNack() override;
    std::vector<uint16_t> GetNackList(int64_t round_trip_time_ms) const override;
    std::vector<uint32_t> LastDecodedTimestamps() const override;
    int SyncBufferSizeMs() const override;
    void SetCustomModeCorrelationAndThreshold(int threshold_q14) override;
    void UpdatePlcComponents(int fs_hz, size_t channels) override;
    void CreateDecisionLogic() override;

    // For tests: the last mode, the decision's operation of the last GetAudio, the output rate
    // and channels, and the unplayed samples per channel.
    Modes last_mode() const;
    Operations last_operation() const;
    size_t channels() const;
    size_t FutureLengthForTest() const;
    size_t MergeShiftForTest() const;

private:
    int InsertPacketInternal(const webrtc::RTPHeader& header, rtc::ArrayView<const uint8_t> payload,
                             uint32_t receive_timestamp);
    int GetAudioInternal(webrtc::AudioFrame* audio_frame, bool* muted);
    // Decodes the extracted packets into mDecoded; -1 on a decoder error, -2 for an unknown
    // payload type. *decoded_length counts all channels.
    int Decode(PacketList* packets, Operations* operation, size_t* decoded_length, AudioDecoder::SpeechType* type);
    void SetSampleRateAndChannels(int fs_hz, size_t channels);
    // Resampling of the decoder's output when the engine plays it at another rate.
    void PrepareResampler(const AudioDecoder& decoder, bool new_decoder);
    void UpdatePlcComponentsLocked(int fs_hz, size_t channels);
    void CreateDecisionLogicLocked();
    size_t Deinterleave(size_t decoded_length, size_t offset);
    size_t BorrowAndDeinterleave(size_t borrowed, size_t decoded_length);

    void DoNormal(size_t decoded_length, AudioDecoder::SpeechType type);
    void DoMerge(size_t decoded_length, AudioDecoder::SpeechType type);
    void DoExpand();
    void DoAccelerate(size_t decoded_length, AudioDecoder::SpeechType type, bool fast_mode);
    void DoPreemptiveExpand(size_t decoded_length, AudioDecoder::SpeechType type);
    void DoComfortNoise();
    void DoDtmf(const DtmfEvent& event);
    void DoAlternativePlc(bool increase_timestamp);
    void DoAudioRepetition(bool increase_timestamp);
    void AfterTimeStretch(AudioDecoder::SpeechType type, bool play_dtmf);

    int64_t NowMs() const { return static_cast<int64_t>(mTickTimer.ticks()) * TickTimer::kMsPerTick; }

    mutable osal::mutex mMutex;
    const NetEq::Config mConfig;
    TickTimer mTickTimer;
    DecoderDatabase mDecoderDatabase;
    DelayManager mDelayManager;
    BufferLevelFilter mBufferLevelFilter;
    DtmfBuffer mDtmfBuffer;
    DtmfToneGenerator mDtmfToneGenerator;
    PacketBuffer mPacketBuffer;
    TimestampScaler mTimestampScaler;
    PacketIntake mIntake;
    DecisionStep mDecisionStep;
    std::unique_ptr<DecisionLogic> mDecisionLogic;
    PostDecodeVad mVad;
    RandomVector mRandomVector;
    StatisticsCalculator mStats;
    RtcpStatisticsCollector mRtcp;
    std::unique_ptr<NackTracker> mNack;
    std::shared_ptr<AudioPacketTracking> mTracking;
    NetEqPlayoutMode mPlayoutMode;

    int mFsHz = 0;
    int mFsMult = 1;
    size_t mOutputSizeSamples = 80;
    size_t mDecoderFrameLength = 240;
    size_t mChannels = 1;
    std::unique_ptr<SyncBuffer> mSyncBuffer;
    std::unique_ptr<BackgroundNoise> mBackgroundNoise;
    std::unique_ptr<Expand> mExpand;
    std::unique_ptr<ComfortNoise> mComfortNoise;
    std::unique_ptr<Merge> mMerge;
    std::unique_ptr<Normal> mNormal;
    std::unique_ptr<Accelerate> mAccelerate;
    std::unique_ptr<PreemptiveExpand> mPreemptiveExpand;
    int mCustomThreshold = Accelerate::kDefaultCustomThreshold;

    std::vector<int16_t> mDecoded;                 // interleaved decoder output, at the engine's rate
    std::vector<int16_t> mDecoderOut;              // interleaved decoder output at its own rate, to resample
    DecoderOutputResampler mResampler;
    std::vector<std::vector<int16_t>> mPlanar;     // per channel: borrowed history + decoded
    std::vector<int16_t*> mPlanarPtr;
    std::vector<std::vector<int16_t>> mStretched;  // per channel: time-stretch output
    std::vector<int16_t*> mStretchedPtr;
    std::vector<const int16_t*> mOffsetPtr;        // scratch pointer table

    PlayoutTiming mTiming;
    Modes mLastMode = kModeNormal;
    Operations mLastOperation = kUndefined;
    uint32_t mPlayoutTimestamp = 0;
    // Set by a new stream: the next output takes its playout timestamp from the new timeline
    // instead of keeping the later of old and new, which a stream starting "behind" the old value in
    // wrap-around terms (half the 32-bit range away) would never overtake.
    bool mPlayoutTimestampRestart = true;
    bool mFirstPacket = true;
    uint32_t mSsrc = 0;
    webrtc::AudioFrame::VADActivity mLastVadActivity = webrtc::AudioFrame::kVadPassive;
    std::optional<TickTimer::Stopwatch> mGeneratedNoiseStopwatch;  // in place: no allocation per frame
    std::vector<uint32_t> mLastDecodedTimestamps;
    int mLastOutputSampleRateHz = 0;
    bool mInDecoderErrorRun = false;  // reported once per run of failing decodes
    uint32_t mShortFrames = 0;
    int64_t mShortFrameLogMs = -1;
};

}  // namespace webrtc_vrio
