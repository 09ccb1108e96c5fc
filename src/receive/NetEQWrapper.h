// NetBit::NetEQWrapper: the audio jitter buffer's thin adapter over the playout engine. It takes
// whole RTP packets, registers their payload type by codec, converts arrival times to the engine's
// clock, and copies each 10 ms of output into a frame record of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "neteq/ExternalDecoderFuncs.h"
#include "neteq/NetEq.h"

namespace NetBit {

// One 10 ms block of engine output, interleaved 16-bit samples.
struct AudoFrame {
    // The largest block the engine produces (its frame record's capacity).
    static constexpr int kMaxSamples = static_cast<int>(webrtc::AudioFrame::kMaxDataSizeSamples);
    int16_t samples[kMaxSamples] = {};
    int bytes = 0;  // samples per channel × channels × 2
    int sampleRate = 0;
    int samplesPerChannel = 0;
    int channels = 0;
    uint32_t timestamp = 0;  // on the engine's clock
};

// Codec ids of the subscription (the low 16 bits of InsertPacket's codec_and_profile).
enum AudioCodecId : int { kAudioCodecAac = 1, kAudioCodecOpus = 2, kAudioCodecG722 = 3 };

// Thread safety: the engine serialises its own calls (one packet inserted by the participant
// worker while the render thread pulls); the registered-type set and the output record belong to
// the inserting and the pulling thread respectively.
class NetEQWrapper {
public:
    struct Config {
        int sampleRate = 48000;
        int maxDelayMs = 600;  // buffer time + 100 ms
        bool enableAccelerate = true;
        bool enableCustomAccelerate = true;
        bool skipAccelerateCheck = false;
    };
    // The engine keeps at most this many packets: ten seconds of 20 ms audio.
    static constexpr size_t kMaxPacketsInBuffer = 500;
    // Channels the output path carries.
    static constexpr int kMaxChannels = 2;

    explicit NetEQWrapper(const Config& config);
    ~NetEQWrapper();
    NetEQWrapper(const NetEQWrapper&) = delete;
    NetEQWrapper& operator=(const NetEQWrapper&) = delete;

    bool Ok() const { return mEngine != nullptr; }

    // 0, or -1 when the packet cannot be parsed, its codec or shape is not one the engine takes
    // (G.722 other than 16 kHz, more than two channels), or the engine refuses it.
    int InsertPacket(const uint8_t* rtp, int len, int sample_rate, int channels, int64_t arrival_ms,
                     int codec_and_profile);
    // One 10 ms block; false when the engine fails or delivers an unusable shape.
    bool GetAudio(AudoFrame* frame, bool* muted);

    void EnableNack(int max_list);
    void DisableNack();
    std::vector<uint16_t> GetNackList(int64_t rtt_ms);
    bool SetMinimumDelay(int ms);
    bool SetMaximumDelay(int ms);
    void SetCustomModeCorrelationAndThreshold(int q14);
    void FlushBuffers();
    int CurrentDelayMs() const;
    void PacketBufferStatistics(int* packets, int* max_packets) const;

    static void RegisterAacDecoder(webrtc_vrio::ExternalDecoderCreateFunc create,
                                   webrtc_vrio::ExternalDecoderDecodeFunc decode,
                                   webrtc_vrio::ExternalDecoderDestroyFunc destroy);
    static void RegisterG722Decoder(webrtc_vrio::ExternalDecoderCreateFunc create,
                                    webrtc_vrio::ExternalDecoderDecodeFunc decode,
                                    webrtc_vrio::ExternalDecoderDestroyFunc destroy);

private:
    bool RegisterType(uint8_t payload_type, int codec, int profile, int sample_rate, int channels);

    std::unique_ptr<webrtc_vrio::NetEq> mEngine;
    std::set<uint8_t> mRegistered;  // inserting thread only
    std::vector<uint8_t> mZeros;    // inserting thread only: payload of a padding-only packet
    std::unique_ptr<webrtc::AudioFrame> mOut;  // pulling thread only
};

}  // namespace NetBit
