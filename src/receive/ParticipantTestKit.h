// Test doubles around a remote participant: a transport that records what the participant asks of
// it, a sink that records what it is told, and RTP/RTCP datagram builders.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/SigCmdParam.h"
#include "engine/ZeqMediaCdn.h"
#include "osal/Mutex.h"
#include "receive/FrameSink.h"
#include "receive/ParticipantTransport.h"
#include "rtcp/RtcpPacket.h"

namespace zeqmcdn {
namespace testkit {

class RecordingTransport : public ParticipantTransport {
public:
    void RegisterReceiver(uint32_t uid, const std::string&, ZeqMediaCdnListener* l) override {
        osal::lock_guard<osal::mutex> g(lock);
        listener = l;
        events.push_back("register " + std::to_string(uid));
    }
    void DeregisterReceiver(uint32_t uid) override {
        osal::lock_guard<osal::mutex> g(lock);
        listener = nullptr;
        events.push_back("deregister " + std::to_string(uid));
    }
    void SetSsrcFilter(uint32_t uid, const uint32_t* ssrcs, int count) override {
        osal::lock_guard<osal::mutex> g(lock);
        filter[uid] = std::vector<uint32_t>(ssrcs, ssrcs + (ssrcs ? count : 0));
    }
    bool QueueCommand(const SigCmdParam& cmd) override {
        osal::lock_guard<osal::mutex> g(lock);
        events.push_back("cmd " + std::to_string(cmd.mCmdId));
        commands.emplace_back(cmd.Duplicate());
        return true;
    }
    int QueueRtpPacket(const uint8_t* data, int len) override {
        osal::lock_guard<osal::mutex> g(lock);
        packets.emplace_back(data, data + len);
        return len;
    }
    // Sent RTCP packets of one type (and feedback format, when given), in order.
    std::vector<std::vector<uint8_t>> Sent(uint8_t type, int fmt = -1) {
        osal::lock_guard<osal::mutex> g(lock);
        std::vector<std::vector<uint8_t>> out;
        for (const auto& p : packets) {
            if (p.size() >= 4 && p[1] == type && (fmt < 0 || (p[0] & 0x1F) == fmt)) out.push_back(p);
        }
        return out;
    }
    size_t CommandCount(uint32_t id) {
        osal::lock_guard<osal::mutex> g(lock);
        size_t n = 0;
        for (const auto& c : commands) n += c->mCmdId == id;
        return n;
    }
    void ClearPackets() {
        osal::lock_guard<osal::mutex> g(lock);
        packets.clear();
    }

    osal::mutex lock;
    ZeqMediaCdnListener* listener = nullptr;
    std::vector<std::string> events;
    std::vector<std::unique_ptr<SigCmdParam>> commands;
    std::vector<std::vector<uint8_t>> packets;
    std::map<uint32_t, std::vector<uint32_t>> filter;
};

class RecordingSink : public FrameSink {
public:
    void onVideoFrame(uint32_t, NetBit::StreamFrameVideo&) override { ++videoFrames; }
    void onPcmFrame(uint32_t, NetBit::StreamFramePcm&) override {}
    int getPcmFrameCount(uint32_t) override { return 0; }
    void onSubResult(uint32_t, AudioSubResult& a, VideoSubResult& v) override {
        osal::lock_guard<osal::mutex> g(lock);
        ++subResults;
        audio = a;
        video = v;
    }
    void onFirstPacketReceived(uint32_t, int track, int64_t) override {
        osal::lock_guard<osal::mutex> g(lock);
        firstPackets.push_back(track);
    }
    int SubResults() {
        osal::lock_guard<osal::mutex> g(lock);
        return subResults;
    }
    osal::mutex lock;
    int videoFrames = 0;
    int subResults = 0;
    AudioSubResult audio;
    VideoSubResult video;
    std::vector<int> firstPackets;
};

// An RTP packet with a transport-wide sequence number extension (id 5) when tseq >= 0.
inline std::vector<uint8_t> Rtp(uint32_t ssrc, uint16_t seq, uint32_t ts, int tseq = -1, uint8_t pt = 96) {
    std::vector<uint8_t> p = {static_cast<uint8_t>(tseq >= 0 ? 0x90 : 0x80), pt, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    NetBit::rtcp::WriteU16(&p[2], seq);
    NetBit::rtcp::WriteU32(&p[4], ts);
    NetBit::rtcp::WriteU32(&p[8], ssrc);
    if (tseq >= 0) {
        p.insert(p.end(), {0xBE, 0xDE, 0x00, 0x01, 0x51, static_cast<uint8_t>(tseq >> 8), static_cast<uint8_t>(tseq), 0});
    }
    p.insert(p.end(), {0x41, 0x9A, 0x01, 0x02});  // a little payload
    return p;
}

}  // namespace testkit
}  // namespace zeqmcdn
