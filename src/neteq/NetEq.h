// The playout engine's public face: its configuration, the records it fills, and the abstract
// engine the audio jitter buffer drives (one packet in from the receive thread, 10 ms out from the
// render thread). `NetEq::Create` makes the engine (`NetEqImpl`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "neteq/AudioDecoderFactory.h"
#include "neteq/NetEqDecoder.h"
#include "neteq/RTPHeader.h"
#include "neteq/SdpAudioFormat.h"

namespace rtc {

// A non-owning view of contiguous elements.
template <typename T>
class ArrayView {
public:
    ArrayView() = default;
    ArrayView(T* data, size_t size) : mData(data), mSize(size) {}
    template <typename C>
    ArrayView(C& container) : mData(container.data()), mSize(container.size()) {}  // NOLINT: implicit on purpose
    T* data() const { return mData; }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    T& operator[](size_t i) const { return mData[i]; }
    T* begin() const { return mData; }
    T* end() const { return mData + mSize; }

private:
    T* mData = nullptr;
    size_t mSize = 0;
};

}  // namespace rtc

namespace webrtc {

// One 10 ms block of output, interleaved 16-bit PCM.
struct AudioFrame {
    enum SpeechType { kNormalSpeech = 0, kPLC = 1, kCNG = 2, kPLCCNG = 3, kUndefined = 4 };
    enum VADActivity { kVadActive = 0, kVadPassive = 1, kVadUnknown = 2 };
    // 60 ms of stereo at 32 kHz, or 40 ms of stereo at 48 kHz: more than one 10 ms frame needs.
    static constexpr size_t kMaxDataSizeSamples = 3840;

    uint32_t timestamp_ = 0;
    size_t samples_per_channel_ = 0;
    int sample_rate_hz_ = 0;
    size_t num_channels_ = 0;
    SpeechType speech_type_ = kUndefined;
    VADActivity vad_activity_ = kVadUnknown;
    bool muted_ = true;
    int16_t data_[kMaxDataSizeSamples] = {};

    const int16_t* data() const { return data_; }
    int16_t* mutable_data() {
        muted_ = false;
        return data_;
    }
};

// Loss and jitter for receiver reports (RFC 3550, 6.4.1).
struct RtcpStatistics {
    uint8_t fraction_lost = 0;                 // Q8, of the last interval
    int32_t packets_lost = 0;                  // cumulative
    uint32_t extended_highest_sequence_number = 0;
    uint32_t jitter = 0;                       // in RTP clock units
};

}  // namespace webrtc

namespace webrtc_vrio {

enum NetEqPlayoutMode : int {
    kPlayoutOn = 0,
    kPlayoutOff = 1,
    kPlayoutFax = 2,
    kPlayoutStreaming = 3
};

// What the engine has done over the last interval. Rates are fractions in Q14 of the samples
// played in that interval.
struct NetEqNetworkStatistics {
    uint16_t current_buffer_size_ms = 0;    // packet buffer + unplayed synchronisation buffer
    uint16_t preferred_buffer_size_ms = 0;  // the target delay
    uint16_t jitter_peaks_found = 0;        // 1 when the peak detector holds the target up
    uint16_t packet_loss_rate = 0;          // lost timestamps over played ones
    uint16_t expand_rate = 0;               // concealment (voice and noise)
    uint16_t speech_expand_rate = 0;        // concealment of voice only
    uint16_t preemptive_rate = 0;           // samples inserted by pre-emptive expansion
    uint16_t accelerate_rate = 0;           // samples removed by accelerate
    uint16_t secondary_decoded_rate = 0;    // decoded from redundant copies
    int32_t clockdrift_ppm = 0;
    size_t added_zero_samples = 0;          // zeros entering the history behind a shortened stretch
    int mean_waiting_time_ms = -1;          // of the packets decoded in the interval; -1 when none
    int median_waiting_time_ms = -1;
    int min_waiting_time_ms = -1;
    int max_waiting_time_ms = -1;
    uint32_t decoder_errors = 0;            // failed decodes in the interval (concealed)
};

// A payload type's codec as the engine reports it.
struct CodecInst {
    int pltype = -1;
    char plname[32] = {};
    int plfreq = 0;
    size_t channels = 0;
};

// Thread safety: an implementation serialises every operation (one packet-inserting thread and one
// audio-pulling thread may call at the same time).
class NetEq {
public:
    struct Config {
        int32_t sample_rate_hz = 16000;
        bool enable_post_decode_vad = false;
        size_t max_packets_in_buffer = 50;
        int32_t max_delay_ms = 2000;
        int32_t background_noise_mode = 0;  // 0 on, 1 fade, 2 off
        int32_t playout_mode = kPlayoutOn;
        bool enable_accelerate = true;
        bool enable_custom_accelerate = true;
        bool skip_accelerate_check = false;
        bool enable_muted_state = false;

        std::string ToString() const;
    };

    enum ReturnCodes { kOK = 0, kFail = -1, kNotImplemented = -2 };

    static std::unique_ptr<NetEq> Create(const Config& config, std::shared_ptr<AudioDecoderFactory> decoder_factory);

    virtual ~NetEq() = default;

    virtual int InsertPacket(const webrtc::RTPHeader& header, rtc::ArrayView<const uint8_t> payload,
                             uint32_t receive_timestamp) = 0;
    virtual void InsertEmptyPacket(const webrtc::RTPHeader& header) = 0;
    virtual int GetAudio(webrtc::AudioFrame* audio_frame, bool* muted) = 0;
    virtual void SetCodecs(const std::map<int, SdpAudioFormat>& codecs) = 0;
    virtual int RegisterPayloadType(NetEqDecoder codec, const std::string& codec_name, uint8_t rtp_payload_type) = 0;
    virtual int RegisterExternalDecoder(AudioDecoder* decoder, NetEqDecoder codec, const std::string& codec_name,
                                        uint8_t rtp_payload_type) = 0;
    virtual bool RegisterPayloadType(int rtp_payload_type, const SdpAudioFormat& audio_format) = 0;
    virtual int RemovePayloadType(uint8_t rtp_payload_type) = 0;
    virtual void RemoveAllPayloadTypes() = 0;
    virtual bool SetMinimumDelay(int delay_ms) = 0;
    virtual bool SetSyncDesiredDelay(int delay_ms) = 0;
    virtual bool SetMaximumDelay(int delay_ms) = 0;
    virtual int LeastRequiredDelayMs() const = 0;
    virtual int SetTargetDelay() = 0;
    virtual int TargetDelayMs() const = 0;
    virtual int CurrentDelayMs() const = 0;
    virtual int FilteredCurrentDelayMs() const = 0;
    virtual void SetPlayoutMode(NetEqPlayoutMode mode) = 0;
    virtual NetEqPlayoutMode PlayoutMode() const = 0;
    virtual int NetworkStatistics(NetEqNetworkStatistics* stats) = 0;
    virtual void GetRtcpStatistics(webrtc::RtcpStatistics* stats) = 0;
    virtual void GetRtcpStatisticsNoReset(webrtc::RtcpStatistics* stats) = 0;
    virtual void EnableVad() = 0;
    virtual void DisableVad() = 0;
    virtual std::optional<uint32_t> GetPlayoutTimestamp() const = 0;
    virtual int last_output_sample_rate_hz() const = 0;
    virtual std::optional<CodecInst> GetDecoder(int payload_type) const = 0;
    virtual std::optional<SdpAudioFormat> GetDecoderFormat(int payload_type) const = 0;
    virtual int SetTargetNumberOfChannels() = 0;
    virtual int SetTargetSampleRate() = 0;
    virtual void FlushBuffers() = 0;
    virtual void PacketBufferStatistics(int* current_num_packets, int* max_num_packets) const = 0;
    virtual void EnableNack(size_t max_nack_list_size) = 0;
    virtual void DisableNack() = 0;
    virtual std::vector<uint16_t> GetNackList(int64_t round_trip_time_ms) const = 0;
    virtual std::vector<uint32_t> LastDecodedTimestamps() const = 0;
    virtual int SyncBufferSizeMs() const = 0;
    virtual void SetCustomModeCorrelationAndThreshold(int threshold_q14) = 0;
    virtual void UpdatePlcComponents(int fs_hz, size_t channels) = 0;
    virtual void CreateDecisionLogic() = 0;
};

}  // namespace webrtc_vrio
