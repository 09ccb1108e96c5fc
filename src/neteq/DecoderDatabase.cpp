/*
 * Maps RTP payload types 0..127 to DecoderInfo entries in a std::map ordered by payload type. Each
 * entry sorts its format by name into comfort noise, DTMF, redundancy or speech, and only speech
 * entries get a decoder: an external one if given, otherwise one made lazily by the shared
 * factory. Registration never overwrites an entry, while SetCodecs compares a whole new table with
 * the current one. The active payload type is a separate int where -1 means none, and every path
 * that erases entries clears it if it pointed at one of them.
 */
#include "neteq/DecoderDatabase.h"

#include "neteq/NetEqLog.h"

namespace webrtc_vrio {

DecoderDatabase::DecoderInfo::DecoderInfo(const SdpAudioFormat& format, AudioDecoderFactory* factory,
                                          AudioDecoder* external)
    : mFormat(format), mFactory(factory), mExternalDecoder(external), mSubtype(SubtypeFromFormat(format)) {}

// Names are compared without regard to case, so "CN" is comfort noise too; any name not listed
// here, known or not, counts as speech.
DecoderDatabase::DecoderInfo::Subtype DecoderDatabase::DecoderInfo::SubtypeFromFormat(const SdpAudioFormat& f) {
    if (NameEqualsIgnoreCase(f.name, "cn")) return Subtype::kComfortNoise;
    if (NameEqualsIgnoreCase(f.name, "telephone-event")) return Subtype::kDtmf;
    if (NameEqualsIgnoreCase(f.name, "red")) return Subtype::kRed;
    return Subtype::kNormal;
}

// The subtype check comes first, so a comfort noise, DTMF or redundancy entry returns null even
// when an external decoder was passed in. The external decoder is held as a raw pointer and this
// entry never deletes it.
AudioDecoder* DecoderDatabase::DecoderInfo::GetDecoder() const {
    if (mSubtype != Subtype::kNormal) return nullptr;
    if (mExternalDecoder) return mExternalDecoder;
    if (!mDecoder && !mFactoryTried && mFactory) {
        // One attempt per registration: a format without a decoder stays without one.
        mFactoryTried = true;
        // DropDecoder does not clear mFactoryTried, so a factory decoder that has been dropped is
        // not made again.
        mDecoder = mFactory->MakeAudioDecoder(mFormat);
    }
    return mDecoder.get();
}

int DecoderDatabase::DecoderInfo::SampleRateHz() const {
    const AudioDecoder* decoder = GetDecoder();
    // An entry without a decoder reports the format's clock rate: in the tests, payload 109 has no
    // decoder and reports 16000.
    return decoder ? decoder->SampleRateHz() : mFormat.clockrate_hz;
}

size_t DecoderDatabase::DecoderInfo::Channels() const {
    // Comfort noise always counts as mono, whatever channel count its format gives.
    if (mSubtype == Subtype::kComfortNoise) return 1;
    const AudioDecoder* decoder = GetDecoder();
    return decoder ? decoder->Channels() : mFormat.num_channels;
}

DecoderDatabase::DecoderDatabase(std::shared_ptr<AudioDecoderFactory> factory) : mFactory(std::move(factory)) {}

void DecoderDatabase::Reset() {
    mDecoders.clear();
    mActiveDecoderType = -1;
}

// The first pass erases every entry that is missing from `codecs` or whose format differs, and
// reports it. The second pass adds the missing types. Example: current {96, 97, 98}, new {96 same,
// 97 changed, 99}: 97 and 98 are reported, 97 is added again with its new format, 96 keeps its
// decoder, and 99 is added without being reported.
std::vector<int> DecoderDatabase::SetCodecs(const std::map<int, SdpAudioFormat>& codecs) {
    std::vector<int> changed;
    for (auto it = mDecoders.begin(); it != mDecoders.end();) {
        auto next = codecs.find(it->first);
        if (next == codecs.end() || next->second != it->second.GetFormat()) {
            changed.push_back(it->first);
            if (mActiveDecoderType == it->first) mActiveDecoderType = -1;
            // erase returns the next iterator, so the loop stays valid while it removes entries.
            it = mDecoders.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [pt, format] : codecs) {
        // The range check comes before the uint8_t cast, so out-of-range keys are skipped silently
        // and do not wrap onto a valid type.
        if (pt < 0 || pt > kMaxRtpPayloadType) continue;
        if (mDecoders.count(static_cast<uint8_t>(pt)) == 0)
            mDecoders.emplace(static_cast<uint8_t>(pt), DecoderInfo(format, mFactory.get()));
    }
    return changed;
}

int DecoderDatabase::RegisterPayload(int rtp_payload_type, const SdpAudioFormat& format) {
    if (rtp_payload_type < 0 || rtp_payload_type > kMaxRtpPayloadType) return kInvalidRtpPayloadType;
    // emplace leaves an existing key alone, so the first registration stays and the new
    // DecoderInfo is discarded.
    const auto ret = mDecoders.emplace(static_cast<uint8_t>(rtp_payload_type), DecoderInfo(format, mFactory.get()));
    return ret.second ? kOK : kDecoderExists;
}

int DecoderDatabase::RegisterPayload(uint8_t rtp_payload_type, NetEqDecoder codec_type, const std::string&) {
    // An unsigned parameter cannot be negative, so only the upper bound needs checking.
    if (rtp_payload_type > kMaxRtpPayloadType) return kInvalidRtpPayloadType;
    const std::optional<SdpAudioFormat> format = NetEqDecoderToSdpAudioFormat(codec_type);
    if (!format) return kCodecNotSupported;
    return RegisterPayload(rtp_payload_type, *format);
}

int DecoderDatabase::InsertExternal(uint8_t rtp_payload_type, NetEqDecoder codec_type, const std::string&,
                                    AudioDecoder* decoder) {
    if (rtp_payload_type > kMaxRtpPayloadType) return kInvalidRtpPayloadType;
    // The checks run in order: payload type, then pointer, then codec support.
    if (!decoder) return kInvalidPointer;
    const std::optional<SdpAudioFormat> format = NetEqDecoderToSdpAudioFormat(codec_type);
    if (!format) return kCodecNotSupported;
    const auto ret = mDecoders.emplace(rtp_payload_type, DecoderInfo(*format, mFactory.get(), decoder));
    return ret.second ? kOK : kDecoderExists;
}

int DecoderDatabase::Remove(uint8_t rtp_payload_type) {
    if (mDecoders.erase(rtp_payload_type) == 0) return kDecoderNotFound;
    if (mActiveDecoderType == rtp_payload_type) mActiveDecoderType = -1;
    return kOK;
}

void DecoderDatabase::RemoveAll() { Reset(); }

const DecoderDatabase::DecoderInfo* DecoderDatabase::GetDecoderInfo(uint8_t rtp_payload_type) const {
    auto it = mDecoders.find(rtp_payload_type);
    return it == mDecoders.end() ? nullptr : &it->second;
}

AudioDecoder* DecoderDatabase::GetDecoder(uint8_t rtp_payload_type) const {
    const DecoderInfo* info = GetDecoderInfo(rtp_payload_type);
    return info ? info->GetDecoder() : nullptr;
}

bool DecoderDatabase::IsComfortNoise(uint8_t rtp_payload_type) const {
    const DecoderInfo* info = GetDecoderInfo(rtp_payload_type);
    return info && info->IsComfortNoise();
}

bool DecoderDatabase::IsDtmf(uint8_t rtp_payload_type) const {
    const DecoderInfo* info = GetDecoderInfo(rtp_payload_type);
    return info && info->IsDtmf();
}

bool DecoderDatabase::IsRed(uint8_t rtp_payload_type) const {
    const DecoderInfo* info = GetDecoderInfo(rtp_payload_type);
    return info && info->IsRed();
}

int DecoderDatabase::CheckPayloadTypes(const PacketList& packet_list) const {
    for (const Packet& packet : packet_list) {
        if (!GetDecoderInfo(packet.payload_type)) {
            NETEQ_LOG(kError) << "CheckPayloadTypes: unknown RTP payload type "
                                << static_cast<int>(packet.payload_type);
            return kDecoderNotFound;
        }
    }
    return kOK;
}

// An unknown type returns before `new_decoder` is checked or written, so the active type stays as
// it was.
int DecoderDatabase::SetActiveDecoder(uint8_t rtp_payload_type, bool* new_decoder) {
    const DecoderInfo* info = GetDecoderInfo(rtp_payload_type);
    if (!info) return kDecoderNotFound;
    if (!new_decoder) return kInvalidPointer;
    *new_decoder = false;
    if (mActiveDecoderType < 0) {
        *new_decoder = true;
    } else if (mActiveDecoderType != rtp_payload_type) {
        *new_decoder = true;
        const DecoderInfo* old = GetDecoderInfo(static_cast<uint8_t>(mActiveDecoderType));
        // Switching types resets the decoder that was active before; choosing the same type again
        // does nothing and reports false.
        if (old && old->GetDecoder()) old->GetDecoder()->Reset();
    }
    mActiveDecoderType = rtp_payload_type;
    return kOK;
}

AudioDecoder* DecoderDatabase::GetActiveDecoder() const {
    // Returns null when nothing is active, or when the active entry has no decoder, such as
    // comfort noise.
    return mActiveDecoderType < 0 ? nullptr : GetDecoder(static_cast<uint8_t>(mActiveDecoderType));
}

}  // namespace webrtc_vrio
