// Test support: the edge's video fixtures as RTP packets (its own RFC 6184 / 7798 packetiser) and
// the access units they came from as Annex B, for the assembly and jitter-buffer tests and the
// benchmark. Never part of the library.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MediaClip.h"
#include "RtpPacketizer.h"
#include "media/StreamFrameH264RtpPacket.h"
#include "media/StreamFrameHEVCRtpPacket.h"
#include "receive/SeqTsUnwrapper.h"

namespace NetBit {
namespace test {

struct TestPacket {
    std::vector<uint8_t> bytes;
    int frame = 0;  // index of the access unit
};

struct TestStream {
    bool hevc = false;
    std::vector<TestPacket> packets;
    std::vector<std::vector<uint8_t>> annexB;  // per access unit, 00 00 00 01 before every NAL unit
    std::vector<bool> key;
    std::vector<int64_t> ptsMs;
    std::vector<int64_t> dtsMs;
    std::vector<uint32_t> rtpTs;
};

constexpr uint8_t kExtCts = 12;
constexpr uint8_t kExtVideoBase = 6;
constexpr uint8_t kExtKeyIndex = 10;

// `loops` passes of the clip, RTP timestamps from pts at 90 kHz, CTS and video base time in the
// header extensions like the edge sends them, and the encryption key index when not negative.
// `aggregate` puts parameter sets in aggregation packets or not (unset: the edge's default).
inline TestStream MakeStream(const std::string& path, bool hevc, size_t max_payload, uint16_t seq0 = 65000,
                             uint32_t ts0 = 4294000000u, int loops = 1, int key_index = -1,
                             std::optional<bool> aggregate = std::nullopt) {
    TestStream s;
    s.hevc = hevc;
    zrtc::edge::MediaClip clip;
    std::string error;
    if (!zrtc::edge::MediaClip::Load(path, hevc ? zrtc::edge::ClipCodec::kHevc : zrtc::edge::ClipCodec::kH264, &clip,
                                     &error))
        return s;
    uint16_t seq = seq0;
    int index = 0;
    for (int pass = 0; pass < loops; ++pass) {
        for (const zrtc::edge::ClipFrame& f : clip.Frames()) {
            const int64_t pts = pass * clip.LoopMs() + f.ptsMs;
            const int64_t dts = pass * clip.LoopMs() + f.dtsMs;
            const uint32_t ts = ts0 + static_cast<uint32_t>(pts * 90);
            std::vector<uint8_t> au;
            for (const auto& nal : f.nals) {
                au.insert(au.end(), {0, 0, 0, 1});
                au.insert(au.end(), nal.begin(), nal.end());
            }
            s.annexB.push_back(au);
            s.key.push_back(f.key);
            s.ptsMs.push_back(pts);
            s.dtsMs.push_back(dts);
            s.rtpTs.push_back(ts);
            const auto payloads = hevc ? zrtc::edge::PacketizeHevc(f.nals, max_payload, aggregate.value_or(false))
                                       : zrtc::edge::PacketizeH264(f.nals, max_payload, aggregate.value_or(true));
            for (size_t i = 0; i < payloads.size(); ++i) {
                zrtc::edge::RtpHeaderFields h;
                h.marker = i + 1 == payloads.size();
                h.payloadType = hevc ? 102 : 96;
                h.seq = seq++;
                h.timestamp = ts;
                h.ssrc = 0x1234;
                std::vector<zrtc::edge::RtpExtension> ext;
                ext.push_back({kExtCts, zrtc::edge::BigEndian(static_cast<uint64_t>(pts - dts), 3)});
                ext.push_back({kExtVideoBase, zrtc::edge::BigEndian(static_cast<uint64_t>(dts), 4)});
                if (key_index >= 0) ext.push_back({kExtKeyIndex, zrtc::edge::BigEndian(static_cast<uint64_t>(key_index), 1)});
                TestPacket p;
                p.bytes = zrtc::edge::BuildRtp(h, ext, payloads[i].data(), payloads[i].size());
                p.frame = index;
                s.packets.push_back(std::move(p));
            }
            ++index;
        }
    }
    return s;
}

// An empty packet of the stream's codec.
inline std::unique_ptr<StreamFrameVideoRtpPacket> NewPacket(bool hevc) {
    if (hevc) return std::make_unique<StreamFrameHEVCRtpPacket>();
    return std::make_unique<StreamFrameH264RtpPacket>();
}

// Parses one packet as the participant does (unwrapping in the order of the calls).
inline std::unique_ptr<StreamFrameVideoRtpPacket> ParsePacket(const std::vector<uint8_t>& bytes, bool hevc,
                                                              SeqTsUnwrapper* unwrapper) {
    std::unique_ptr<StreamFrameVideoRtpPacket> p = NewPacket(hevc);
    const int len = static_cast<int>(bytes.size());
    if (!p->CopyFrame(1, bytes.data(), len, len, false) || p->ParseHeader() != 0) return nullptr;
    uint64_t uts = 0, useq = 0;
    unwrapper->Unwrap(p->mHeader.mOriginTs, p->mHeader.mSequenceNumber, &uts, &useq);
    p->mUnwraperTs = uts;
    p->mUnwraperSeq = useq;
    p->mUnwrappedTs = static_cast<int64_t>(uts);
    return p;
}

inline std::string Fixture(const char* name) { return std::string(ZRTC_EDGE_FIXTURES) + "/" + name; }

}  // namespace test
}  // namespace NetBit
