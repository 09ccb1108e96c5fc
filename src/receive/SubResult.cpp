#include "receive/SubResult.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "bitstream/H264SPS.h"
#include "bitstream/HEVCParamSets.h"
#include "bitstream/NALPacket.h"
#include "engine/MsgParam.h"
#include "osal/LLog.h"

namespace zeqmcdn {

namespace {
constexpr int32_t kCodecAac = 1;
constexpr int32_t kCodecOpus = 2;
constexpr int32_t kCodecG722 = 3;
constexpr int32_t kAacProfileHe = 4;
constexpr int32_t kOpusClockRate = 48000;  // RFC 7587: always 48 kHz whatever the coded bandwidth
constexpr int32_t kG722ClockRate = 8000;   // RFC 3551: 8000 for historical reasons, sampled at 16000
}  // namespace

void AudioSubResult::SetSubOK(bool ok, int64_t now_ms) {
    subscribed = ok;
    subscribedAtMs = ok ? now_ms : 0;
    noPacketReported = false;
}

void AudioSubResult::Fill(const AudioDesc& track, int32_t rate_override) {
    msid = track.msid.c_str();
    ssrc = track.ssrc;
    payloadType = track.payloadType;
    codec = track.codec;
    profile = track.aacProfile;
    sampleRate = track.sampleRate;
    channels = track.channels;
    clockRate = 0;
    if (codec == kCodecG722 && sampleRate == 8000) sampleRate = 16000;
    if (codec == kCodecAac) clockRate = sampleRate;  // the signalled rate, before any doubling
    if (codec == kCodecAac && track.aacProfile == kAacProfileHe) {
        VLOGI("HE AAC: sample rate doubles\n");
        sampleRate *= 2;
    }
    if (sampleRate <= 0) {
        VLOGW("Invalid sample reate. Guess it!\n");
        sampleRate = codec == kCodecAac ? 44100 : codec == kCodecOpus ? 48000 : 16000;
    }
    if (channels <= 0) {
        VLOGW("Invalid chanels. Guess it!\n");
        channels = (codec == kCodecAac || codec == kCodecOpus) ? 2 : 1;
    }
    if (codec == kCodecOpus) clockRate = kOpusClockRate;
    if (codec == kCodecG722) clockRate = kG722ClockRate;
    if (clockRate <= 0) clockRate = sampleRate;  // AAC without a signalled rate, unknown codecs
    if (rate_override > 0) sampleRate = rate_override;
}

VideoSubResult::VideoSubResult(const VideoSubResult& other) { *this = other; }

VideoSubResult& VideoSubResult::operator=(const VideoSubResult& other) {
    if (this == &other) return *this;
    subscribed = other.subscribed;
    msid = other.msid;
    ssrc = other.ssrc;
    codec = other.codec;
    width = other.width;
    height = other.height;
    profile = other.profile;
    level = other.level;
    subscribedAtMs = other.subscribedAtMs;
    noPacketReported = other.noPacketReported;
    if (Realloc(other.seqHeaderLen) && other.seqHeaderLen) std::memcpy(seqHeader, other.seqHeader, other.seqHeaderLen);
    return *this;
}

VideoSubResult::~VideoSubResult() { std::free(seqHeader); }

void VideoSubResult::SetSubOK(bool ok, int64_t now_ms) {
    subscribed = ok;
    subscribedAtMs = ok ? now_ms : 0;
    noPacketReported = false;
}

bool VideoSubResult::Realloc(size_t size) {
    std::free(seqHeader);
    seqHeader = nullptr;
    seqHeaderLen = 0;
    if (size == 0) return true;
    seqHeader = static_cast<uint8_t*>(std::malloc(size));
    if (!seqHeader) return false;
    seqHeaderLen = size;
    return true;
}

void VideoSubResult::CopySpsPps(const uint8_t* vps, size_t vps_len, const uint8_t* sps, size_t sps_len,
                                const uint8_t* pps, size_t pps_len) {
    if (!sps || !pps || sps_len == 0 || pps_len == 0) return;
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    const bool with_vps = vps && vps_len > 0;
    const size_t total = (with_vps ? 4 + vps_len : 0) + 4 + sps_len + 4 + pps_len;
    if (!Realloc(total)) return;
    uint8_t* p = seqHeader;
    auto put = [&p](const uint8_t* d, size_t n) {
        std::memcpy(p, kStart, 4);
        std::memcpy(p + 4, d, n);
        p += 4 + n;
    };
    if (with_vps) put(vps, vps_len);
    put(sps, sps_len);
    put(pps, pps_len);
}

size_t ParameterSetPrefixLength(const uint8_t* frame, size_t len, bool hevc) {
    if (!frame || len < 4) return 0;
    auto start_code_at = [frame, len](size_t i) -> size_t {  // its length, or 0
        if (i + 3 <= len && frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1) return 3;
        if (i + 4 <= len && frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 0 && frame[i + 3] == 1) return 4;
        return 0;
    };
    if (!start_code_at(0)) return 0;
    size_t i = 0;
    while (i < len) {
        const size_t sc = start_code_at(i);
        if (!sc) {
            ++i;
            continue;
        }
        if (i + sc >= len) return i;
        const uint8_t header = frame[i + sc];
        const int type = hevc ? (header >> 1) & 0x3F : header & 0x1F;
        const bool leading = hevc ? (type == 32 || type == 33 || type == 34 || type == 35 || type == 39)
                                  : (type == 7 || type == 8 || type == 9 || type == 6);
        if (!leading) return i;
        i += sc;
    }
    return len;
}

bool KeyFrameSequenceHeader(const uint8_t* frame, size_t len, bool hevc, VideoSubResult* out) {
    const size_t prefix = ParameterSetPrefixLength(frame, len, hevc);
    if (prefix == 0 || prefix > static_cast<size_t>(INT32_MAX)) return false;
    zeqvc::NALPacket packet;
    packet.Parse(frame, static_cast<int>(prefix), hevc ? zeqvc::kVideoCodecHEVC : zeqvc::kVideoCodecH264,
                 zeqvc::kStreamTypeAnnexB, false);
    const zeqvc::ParameterSetUnits sets = zeqvc::FindParameterSets(packet);
    if (!sets.sps || !sets.pps || sets.sps->size <= 0 || sets.pps->size <= 0) return false;
    const bool vps = hevc && sets.vps && sets.vps->size > 0;
    out->CopySpsPps(vps ? sets.vps->data : nullptr, vps ? static_cast<size_t>(sets.vps->size) : 0, sets.sps->data,
                    static_cast<size_t>(sets.sps->size), sets.pps->data, static_cast<size_t>(sets.pps->size));
    return out->seqHeaderLen > 0;
}

bool DescribeSequenceHeader(const uint8_t* data, size_t size, int32_t codec, VideoShape* shape) {
    if (!data || size == 0 || size > (1u << 20) || !shape) return false;
    const bool hevc = codec == 2;
    zeqvc::NALPacket packet;
    packet.Parse(data, static_cast<int>(size), hevc ? zeqvc::kVideoCodecHEVC : zeqvc::kVideoCodecH264,
                 zeqvc::kStreamTypeAnnexB, false);
    const zeqvc::ParameterSetUnits units = zeqvc::FindParameterSets(packet);
    if (!units.sps || units.sps->payload_size <= 0) return false;
    if (!hevc) {
        zeqvc::SPS sps;
        const int rc = zeqvc::sps_dec(&sps, units.sps->payload, units.sps->payload_size, 0);
        if ((rc != zeqvc::kSpsOk && rc != zeqvc::kSpsCropOrVui) || sps.width <= 0 || sps.height <= 0) return false;
        *shape = VideoShape{sps.width, sps.height, sps.profile_idc, sps.level_idc};
        return true;
    }
    zeqvc::HEVCParamSets sets;
    if (units.vps && units.vps->payload_size > 0) {
        zeqvc::HEVCVPS vps;
        zeqvc::hevc_decode_vps(&vps, units.vps->payload, units.vps->payload_size, &sets);
    }
    zeqvc::HEVCSPS sps;
    const int rc = zeqvc::hevc_decode_sps(&sps, units.sps->payload, units.sps->payload_size, &sets, 0);
    if ((rc != zeqvc::kHevcOk && rc != zeqvc::kHevcSpsConformanceWindow) || sps.width <= 0 || sps.height <= 0) {
        return false;
    }
    *shape = VideoShape{sps.width, sps.height, sps.ptl.general.profile_idc, sps.ptl.general.level_idc};
    return true;
}

bool VideoSubResult::ReadShape() {
    VideoShape shape{width, height, profile, level};
    if (!DescribeSequenceHeader(seqHeader, seqHeaderLen, codec, &shape)) return false;
    width = shape.width;
    height = shape.height;
    profile = shape.profile;
    level = shape.level;
    return true;
}

}  // namespace zeqmcdn
