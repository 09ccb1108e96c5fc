// The publisher's side of the media for tests, written from the RFCs (no library send code and none
// of the edge's): fixture access units split from Annex B, ADTS frames, RTP packets with one-byte
// header extensions (RFC 8285) carrying a transport-wide number over audio and video, H.264 single
// NAL unit and FU-A packets (RFC 6184), HEVC single NAL unit and FU packets (RFC 7798), a history
// that answers NACKs, DLRR answers to the edge's RRTR, and a record of the feedback that came.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test/MediaClient.h"
#include "test/ScriptedClient.h"

namespace zrtc {
namespace edge {
namespace test {

struct AccessUnit {
    std::vector<Packet> nals;  // without start codes
    bool key = false;
    int64_t dtsMs = 0;
    int64_t ptsMs = 0;
};
// The access units of an Annex-B file, with FILE.timing ("dts_ms pts_ms key" a line) when present.
std::vector<AccessUnit> ReadAccessUnits(const std::string& path, bool hevc);
// The frames of an ADTS file, each with its header.
std::vector<Packet> ReadAdtsFrames(const std::string& path);

class RtpPublisher {
public:
    struct Config {
        uint32_t audioSsrc = 0x5A5A0004;
        uint8_t audioPayloadType = 99;
        uint32_t videoSsrc = 0x5A5A0008;
        uint8_t videoPayloadType = 100;
        bool hevc = false;
        uint8_t transportId = 5;  // 0: no transport-wide numbers
        uint8_t ctsId = 12;       // 0: no composition time offset
        size_t maxPayload = 1000;
        uint16_t firstVideoSeq = 65500;  // wraps early
        uint16_t firstAudioSeq = 100;
    };
    explicit RtpPublisher(Config config) : mConfig(config), mVideoSeq(config.firstVideoSeq), mAudioSeq(config.firstAudioSeq) {}

    // The packets of one access unit; the last carries the marker.
    std::vector<Packet> Video(const AccessUnit& au, uint32_t timestamp);
    Packet Audio(const Packet& frame, uint32_t timestamp);
    // A packet with the given header fields and payload (extensions as configured, transport-wide
    // number left 0 for Stamp); padding bytes at the end when `padding` > 0.
    Packet Build(uint32_t ssrc, uint8_t pt, uint16_t seq, uint32_t ts, bool marker, const Packet& payload,
                 uint8_t padding = 0, int32_t ctsMs = -1);
    // Writes the next transport-wide number into the packet and keeps a copy for NACKs.
    Packet Stamp(Packet p);
    // Copies of the asked packets still in the history, each with a fresh transport-wide number.
    std::vector<Packet> Resend(uint32_t ssrc, const std::vector<uint16_t>& seqs);
    uint16_t NextTransport() const { return mTransport; }
    const Config& Settings() const { return mConfig; }

private:
    Config mConfig;
    uint16_t mVideoSeq;
    uint16_t mAudioSeq;
    uint16_t mTransport = 1;
    std::map<uint64_t, Packet> mHistory;  // (ssrc << 16 | seq) -> packet
};

// What the edge sent back while publishing.
struct FeedbackSeen {
    int twcc = 0, nacks = 0, nackedSeqs = 0, plis = 0, firs = 0, rrtrs = 0, dlrrs = 0, other = 0;
    int resent = 0;
    std::vector<uint8_t> firSeqs;
    std::vector<Packet> twccPackets;
};

struct PublishPlan {
    std::vector<AccessUnit> video;
    std::vector<Packet> audio;   // ADTS frames (1024 samples) or Opus/G.722 frames
    uint32_t audioFrameTicks = 1024;
    uint32_t audioClock = 48000;
    int64_t durationMs = 3000;   // frames are sent in real time for this long (the clip loops)
    int64_t tailMs = 600;        // then only feedback is answered, so the last losses are repaired
    bool answerNacks = true;
    // Called for every packet before it leaves; false drops it (the sender never sends it).
    std::function<bool(const Packet&, bool video, int frameIndex)> filter;
};

// Sends the plan through `client` in real time and answers what comes back.
void RunPublisher(ScriptedClient& client, RtpPublisher& pub, const PublishPlan& plan, FeedbackSeen* seen);
// Handles one datagram of the edge's RTCP: counts it, answers NACKs (when `answer`) and RRTRs.
void HandleEdgeRtcp(ScriptedClient& client, RtpPublisher& pub, const Packet& p, bool answer, FeedbackSeen* seen);

}  // namespace test
}  // namespace edge
}  // namespace zrtc
