// The payload-type table: which format each RTP payload type carries, and its decoder, made on
// first use by the decoder factory (or supplied by the caller).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "neteq/AudioDecoder.h"
#include "neteq/AudioDecoderFactory.h"
#include "neteq/NetEqDecoder.h"
#include "neteq/Packet.h"
#include "neteq/SdpAudioFormat.h"

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and used under its mutex.
class DecoderDatabase {
public:
    enum DatabaseReturnCodes {
        kOK = 0,
        kInvalidRtpPayloadType = -1,
        kCodecNotSupported = -2,
        kDecoderExists = -4,
        kDecoderNotFound = -5,
        kInvalidPointer = -6
    };

    class DecoderInfo {
    public:
        DecoderInfo(const SdpAudioFormat& format, AudioDecoderFactory* factory, AudioDecoder* external = nullptr);
        DecoderInfo(DecoderInfo&&) = default;

        // The decoder, made on first call; null for comfort noise, DTMF and redundancy, and for a
        // format the factory has no decoder for.
        AudioDecoder* GetDecoder() const;
        void DropDecoder() const { mDecoder.reset(); }
        // The decoder's rate when it has one, else the format's clock rate.
        int SampleRateHz() const;
        size_t Channels() const;
        const SdpAudioFormat& GetFormat() const { return mFormat; }
        bool IsComfortNoise() const { return mSubtype == Subtype::kComfortNoise; }
        bool IsDtmf() const { return mSubtype == Subtype::kDtmf; }
        bool IsRed() const { return mSubtype == Subtype::kRed; }
        // Comfort noise, DTMF and redundancy are handled by the engine itself.
        bool IsSpeech() const { return mSubtype == Subtype::kNormal; }

    private:
        enum class Subtype { kNormal, kComfortNoise, kDtmf, kRed };
        static Subtype SubtypeFromFormat(const SdpAudioFormat& format);

        SdpAudioFormat mFormat;
        AudioDecoderFactory* mFactory;
        AudioDecoder* mExternalDecoder;
        Subtype mSubtype;
        mutable std::unique_ptr<AudioDecoder> mDecoder;
        mutable bool mFactoryTried = false;
    };

    explicit DecoderDatabase(std::shared_ptr<AudioDecoderFactory> factory);
    DecoderDatabase(const DecoderDatabase&) = delete;
    DecoderDatabase& operator=(const DecoderDatabase&) = delete;

    bool Empty() const { return mDecoders.empty(); }
    size_t Size() const { return mDecoders.size(); }
    void Reset();

    // Replaces the table; returns the payload types that were removed or changed their format.
    std::vector<int> SetCodecs(const std::map<int, SdpAudioFormat>& codecs);
    // kOK, kInvalidRtpPayloadType (above 127) or kDecoderExists (the first registration stays).
    int RegisterPayload(int rtp_payload_type, const SdpAudioFormat& format);
    // As above, plus kCodecNotSupported for identifiers without a format.
    int RegisterPayload(uint8_t rtp_payload_type, NetEqDecoder codec_type, const std::string& name);
    int InsertExternal(uint8_t rtp_payload_type, NetEqDecoder codec_type, const std::string& name,
                       AudioDecoder* decoder);
    int Remove(uint8_t rtp_payload_type);
    void RemoveAll();

    const DecoderInfo* GetDecoderInfo(uint8_t rtp_payload_type) const;
    AudioDecoder* GetDecoder(uint8_t rtp_payload_type) const;
    bool IsComfortNoise(uint8_t rtp_payload_type) const;
    bool IsDtmf(uint8_t rtp_payload_type) const;
    bool IsRed(uint8_t rtp_payload_type) const;
    // kOK when every packet's payload type is registered, else kDecoderNotFound (logged).
    int CheckPayloadTypes(const PacketList& packet_list) const;

    // The decoder that decoded last; switching resets the old one. `new_decoder` tells whether it
    // changed.
    int SetActiveDecoder(uint8_t rtp_payload_type, bool* new_decoder);
    AudioDecoder* GetActiveDecoder() const;

private:
    static constexpr int kMaxRtpPayloadType = 127;

    std::map<uint8_t, DecoderInfo> mDecoders;
    int mActiveDecoderType = -1;
    std::shared_ptr<AudioDecoderFactory> mFactory;
};

}  // namespace webrtc_vrio
