#include "PublishJudge.h"

#include "MediaClip.h"
#include "RedPayload.h"
#include "VideoPayload.h"

namespace zrtc {
namespace edge {

namespace {

// Extension type of the transport-wide sequence number in the answer's (type, id) list.
constexpr uint8_t kTransportSeqType = 1;
// NACKed numbers remembered: several seconds of a lossy uplink's requests.
constexpr size_t kNackMemory = 16384;

std::string AudioFrameFault(PublishAudioCodec codec, const uint8_t* p, size_t n) {
    switch (codec) {
        case PublishAudioCodec::kAac: {
            // ISO/IEC 14496-3 ADTS: sync word 0xFFF, layer 0, and a frame length that is the payload.
            if (n < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return "AAC payload does not start with an ADTS header";
            const size_t frameLen = (size_t{p[3] & 0x03u} << 11) | (size_t{p[4]} << 3) | (p[5] >> 5);
            if (frameLen != n)
                return "ADTS frame length " + std::to_string(frameLen) + " in a payload of " + std::to_string(n) +
                       " bytes (one whole frame per packet)";
            return "";
        }
        case PublishAudioCodec::kOpus:
            return OpusPacketSamples(p, n) == 0 ? "Opus packet of " + std::to_string(n) + " bytes is malformed (RFC 6716, 3)"
                                                : "";
        case PublishAudioCodec::kG722: return n == 0 ? "empty G.722 payload" : "";
        case PublishAudioCodec::kNone: return "";
    }
    return "";
}

}  // namespace

int64_t Unwrap16(int64_t last, uint16_t value) {
    if (last < 0) return value;
    return last + static_cast<int16_t>(static_cast<uint16_t>(value - static_cast<uint16_t>(last)));
}

PublishJudge::PublishJudge(const PublishGrant& grant) : mGrant(grant) {
    for (size_t i = 0; i + 1 < grant.extensions.size(); i += 2) {
        mGrantedIds.insert(grant.extensions[i + 1]);
        if (grant.extensions[i] == kTransportSeqType) mTransportId = grant.extensions[i + 1];
    }
    mVideo.video = true;
}

void PublishJudge::MarkNacked(uint32_t ssrc, uint16_t seq) {
    if (!mNacked.insert({ssrc, seq}).second) return;
    mNackedOrder.push_back({ssrc, seq});
    if (mNackedOrder.size() > kNackMemory) {
        mNacked.erase(mNackedOrder.front());
        mNackedOrder.pop_front();
    }
}

void PublishJudge::OnSent(const uint8_t* data, size_t len, std::vector<std::string>* faults) {
    PublishRtpPacket rtp;
    std::string why;
    std::vector<std::string> found;
    ++mCounts.packets;
    if (!ReadPublishRtp(data, len, &rtp, &why, &found)) {
        found.push_back("unreadable RTP: " + why);
    } else {
        const std::string on = " on SSRC " + std::to_string(rtp.ssrc) + " seq " + std::to_string(rtp.seq);
        for (const PublishRtpExtension& e : rtp.extensions)
            if (mGrantedIds.count(e.id) == 0) found.push_back("extension id " + std::to_string(e.id) + " was not granted" + on);
        uint32_t transport = 0;
        if (mTransportId != 0 && rtp.Extension(mTransportId, &transport)) {
            const int64_t n = Unwrap16(mLastTransport, static_cast<uint16_t>(transport));
            if (mLastTransport >= 0 && n != mLastTransport + 1) {
                ++mCounts.transportGaps;
                found.push_back("transport-wide number " + std::to_string(transport) + " after " +
                                std::to_string(static_cast<uint16_t>(mLastTransport)) + " (one run over audio and video)" + on);
            }
            if (n > mLastTransport) mLastTransport = n;
        }
        Track* t = rtp.ssrc == mGrant.videoSsrc && mGrant.video != PublishVideoCodec::kNone   ? &mVideo
                   : rtp.ssrc == mGrant.audioSsrc && mGrant.audio != PublishAudioCodec::kNone ? &mAudio
                                                                                                : nullptr;
        const bool paddingOnly = rtp.paddingLen > 0 && rtp.payloadLen == 0;
        if (t == nullptr) {
            found.push_back("unknown SSRC " + std::to_string(rtp.ssrc) + " (payload type " +
                            std::to_string(rtp.payloadType) + ")");
        } else {
            const bool redOk = !t->video && mGrant.redPayloadType != 0 && rtp.payloadType == mGrant.redPayloadType;
            const uint8_t granted = t->video ? mGrant.videoPayloadType : mGrant.audioPayloadType;
            if (rtp.payloadType != granted && !redOk)
                found.push_back("payload type " + std::to_string(rtp.payloadType) + ", granted " +
                                std::to_string(granted) + on);
            const int64_t u = Unwrap16(t->highest, rtp.seq);
            const auto seen = t->seen.find(u);
            if (paddingOnly) ++mCounts.paddingPackets;
            if (seen != t->seen.end()) {
                if (paddingOnly) {
                    ++mCounts.paddingReusedSeq;
                    found.push_back("padding packet reuses the sequence number of a media packet" + on);
                } else if (mNacked.count({rtp.ssrc, rtp.seq}) != 0) {
                    ++mCounts.retransmissions;
                } else {
                    found.push_back("duplicate sequence number that no NACK asked for" + on);
                }
            } else {
                t->seen[u] = !paddingOnly;
                while (!t->seen.empty() && t->seen.begin()->first < u - kSeqMemory) t->seen.erase(t->seen.begin());
                if (u > t->highest) {
                    t->highest = u;
                    if (!paddingOnly && t->video) JudgeVideo(*t, rtp, data, &found);
                }
                if (!paddingOnly && !t->video) JudgeAudio(rtp, data, &found);
            }
        }
    }
    mCounts.deviations += found.size();
    faults->insert(faults->end(), found.begin(), found.end());
}

void PublishJudge::JudgeVideo(Track& t, const PublishRtpPacket& rtp, const uint8_t* data,
                              std::vector<std::string>* faults) {
    const std::string on = " on SSRC " + std::to_string(rtp.ssrc) + " seq " + std::to_string(rtp.seq);
    if (t.haveLast && rtp.timestamp != t.lastTimestamp && !t.lastMarker)
        faults->push_back("access unit at timestamp " + std::to_string(t.lastTimestamp) +
                          " ended without the marker bit" + on);
    VideoPayload vp;
    std::string why;
    const bool hevc = mGrant.video == PublishVideoCodec::kHevc;
    const bool ok = ReadVideoPayload(hevc, data + rtp.payloadOffset, rtp.payloadLen, &vp, &why);
    if (!ok) faults->push_back(why + on);
    const bool fragment = ok && vp.kind == VideoPayload::Kind::kFragment;
    if (t.fuOpen && !(fragment && !vp.start && vp.nalType == t.fuType)) {
        faults->push_back("fragmented NAL unit of type " + std::to_string(t.fuType) + " ended without its end (E) fragment" + on);
        t.fuOpen = false;
    }
    if (fragment) {
        if (vp.start) {
            t.fuOpen = true;
            t.fuType = vp.nalType;
        } else if (!t.fuOpen) {
            faults->push_back("fragment of a NAL unit of type " + std::to_string(vp.nalType) +
                              " without its start (S) fragment" + on);
        }
        if (vp.end) t.fuOpen = false;
    }
    if (rtp.marker && t.fuOpen) {
        faults->push_back("marker bit inside a fragmented NAL unit" + on);
        t.fuOpen = false;
    }
    t.haveLast = true;
    t.lastTimestamp = rtp.timestamp;
    t.lastMarker = rtp.marker;
}

void PublishJudge::JudgeAudio(const PublishRtpPacket& rtp, const uint8_t* data, std::vector<std::string>* faults) {
    const std::string on = " on SSRC " + std::to_string(rtp.ssrc) + " seq " + std::to_string(rtp.seq);
    const uint8_t* p = data + rtp.payloadOffset;
    if (mGrant.redPayloadType != 0 && rtp.payloadType == mGrant.redPayloadType) {
        RedPayload red;
        std::string why;
        if (!ReadRedPayload(p, rtp.payloadLen, &red, &why)) {
            faults->push_back(why + on);
            return;
        }
        if (red.primaryPayloadType != mGrant.audioPayloadType)
            faults->push_back("RED primary payload type " + std::to_string(red.primaryPayloadType) + ", granted " +
                              std::to_string(mGrant.audioPayloadType) + on);
        for (const RedBlock& b : red.redundant) {
            const std::string f = AudioFrameFault(mGrant.audio, b.frame.data(), b.frame.size());
            if (!f.empty()) faults->push_back("redundant block: " + f + on);
        }
        const std::string f = AudioFrameFault(mGrant.audio, red.primary.data(), red.primary.size());
        if (!f.empty()) faults->push_back("RED primary: " + f + on);
        return;
    }
    const std::string f = AudioFrameFault(mGrant.audio, p, rtp.payloadLen);
    if (!f.empty()) faults->push_back(f + on);
}

}  // namespace edge
}  // namespace zrtc
