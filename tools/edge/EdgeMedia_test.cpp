// The real zrtc-edge serving media to a scripted client that depacketises with its own code: the
// video decodes to the fixture's frames (also under 5 % loss with NACKs), PLI brings a key frame,
// tshark reads the pcap as RTP and RTCP, and the statistics count what was served.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "RtcpWriter.h"
#include "test/MediaClient.h"
#include "test/ScriptedClient.h"
#include "test/TsharkProtocols.h"
#include "vrio/osal.h"

namespace zrtc {
namespace edge {
namespace {

using test::Packet;
using test::Received;
using test::ScriptedClient;

constexpr int kWaitMs = 3000;  // generous: a loaded machine under a sanitizer
// With this seed the first session's sequence numbers start at 65445 (audio) and 65525 (video):
// both wrap within the first two seconds.
const char kWrappingSeed[] = "112713";

struct Subscriber {
    uint32_t audioSsrc = 0;
    uint32_t videoSsrc = 0;
    test::TrackCollector audio;
    test::TrackCollector video;
    std::vector<Packet> rtcp;  // what the edge sent as RTCP (SR, SDES, XR)
    std::vector<Packet> rtp;   // every RTP packet in arrival order
    int nacksSent = 0;
    // Transport-wide numbers received and not yet reported, with their arrival (µs).
    std::map<uint16_t, int64_t> twccPending;
    uint8_t feedbackCount = 0;
};

bool Subscribe(ScriptedClient& c, Subscriber* s) {
    auto conn = test::ConnectRequest("zrtc://127.0.0.1/app/live", "");
    c.Send(0, 0, 1, &conn);
    Received r;
    if (!c.Wait([](const Received& m) { return m.type == 0 && m.kind == 1; }, kWaitMs, &r)) return false;
    c.Send(0, 3, 1, nullptr);
    auto sub = test::SubscribeRequest("zrtc://127.0.0.1/app/live", r.cookie, true, true);
    c.Send(2, 0, 2, &sub);
    if (!c.Wait([](const Received& m) { return m.type == 2 && m.kind == 1; }, kWaitMs, &r) || r.code != 200)
        return false;
    c.Send(2, 3, 2, nullptr);
    s->audioSsrc = r.sdp.audios.empty() ? 0 : r.sdp.audios[0].ssrc;
    s->videoSsrc = r.sdp.videos.empty() ? 0 : r.sdp.videos[0].ssrc;
    return s->videoSsrc != 0;
}

// Receives for `ms`; with `nack` asks again every 60 ms for every number still missing.
void Receive(ScriptedClient& c, Subscriber* s, int64_t ms, bool nack) {
    const int64_t end = osal_get_time_ms() + ms;
    int64_t nextNack = osal_get_time_ms() + 60;
    while (osal_get_time_ms() < end) {
        c.ReceiveFor(10);
        for (Packet& p : c.TakeMedia()) {
            if (p.size() >= 2 && p[1] >= 192 && p[1] <= 223) {
                s->rtcp.push_back(std::move(p));
                continue;
            }
            test::RtpView v;
            if (!test::ReadRtp(p, &v)) continue;
            s->rtp.push_back(p);
            if (v.ext.count(5) != 0) s->twccPending[static_cast<uint16_t>(v.ext.at(5))] = osal_get_time_ms() * 1000;
            if (v.ssrc == s->videoSsrc) s->video.Add(p, v);
            if (v.ssrc == s->audioSsrc) s->audio.Add(p, v);
        }
        if (nack && osal_get_time_ms() >= nextNack) {
            nextNack = osal_get_time_ms() + 60;
            // Transport-wide feedback for what arrived since the last one (numbers in order, gaps
            // reported as not received), as a receiver does every 100 ms or so.
            if (!s->twccPending.empty()) {
                const uint16_t base = s->twccPending.begin()->first;
                const uint16_t last = s->twccPending.rbegin()->first;
                if (static_cast<uint16_t>(last - base) < 2000) {
                    std::vector<int64_t> arrivals(static_cast<size_t>(static_cast<uint16_t>(last - base)) + 1, -1);
                    for (const auto& [seq, at] : s->twccPending) arrivals[static_cast<uint16_t>(seq - base)] = at;
                    c.SendRaw(test::BuildTransportFeedback(0x11112222, s->videoSsrc, base, arrivals, s->feedbackCount++));
                }
                s->twccPending.clear();
            }
            for (auto [track, ssrc] : {std::pair{&s->video, s->videoSsrc}, std::pair{&s->audio, s->audioSsrc}}) {
                std::vector<uint16_t> missing = track->Missing();
                if (missing.size() > 200) missing.resize(200);
                if (missing.empty()) continue;
                c.SendRaw(test::BuildNack(0x11112222, ssrc, missing));
                ++s->nacksSent;
            }
        }
    }
}

// One client's whole session: subscribe, receive for `ms` (with NACKs when `nack`), disconnect,
// and the edge stopped once the session ended.
void SubscribeReceiveAndLeave(test::EdgeProcess& edge, Subscriber* s, int64_t ms, bool nack) {
    ScriptedClient c(edge.Port());
    ASSERT_TRUE(Subscribe(c, s));
    Receive(c, s, ms, nack);
    c.Send(6, 0, 3, nullptr);
    ASSERT_TRUE(edge.WaitLog("ended (disconnected)", kWaitMs));
    EXPECT_EQ(edge.Stop(), 0);
}

std::string TempPath(const std::string& what) {
    return "/tmp/edge_media_" + std::to_string(getpid()) + "_" + what;
}

// The received video decodes to a run of the clip's frames (looping), at least `minFrames` long.
void ExpectFixtureFrames(const Subscriber& s, const char* clip, int minFrames) {
    int frames = 0;
    const std::string annexB = s.video.AnnexB(false, &frames);
    EXPECT_GE(frames, minFrames);
    const std::string path = TempPath("video.h264");
    std::ofstream(path, std::ios::binary) << annexB;
    const std::vector<std::string> got = test::FrameMd5s(path, "h264");
    std::remove(path.c_str());
    EXPECT_EQ(static_cast<int>(got.size()), frames);
    const std::vector<std::string> loop =
        test::ManifestMd5s(std::string(ZRTC_EDGE_FIXTURES) + "/manifest.txt", clip);
    ASSERT_EQ(loop.size(), 75u);
    std::string why;
    EXPECT_TRUE(test::IsCyclicRun(got, loop, &why)) << why;
}

TEST(EdgeMediaTest, ServesTheFixtureFramesWithReportsAndAPcapTsharkReads) {
    const std::string pcap = TempPath("capture.pcap");
    const std::string stats = TempPath("stats.json");
    test::EdgeProcess edge({"--port", "0", "--control-port", "0", "--stream", "live=opus+h264", "--pcap", pcap,
                            "--stats-json", stats, "--media-seed", kWrappingSeed});
    ASSERT_TRUE(edge.Started());
    ScriptedClient c(edge.Port());
    Subscriber s;
    ASSERT_TRUE(Subscribe(c, &s));
    Receive(c, &s, 2500, false);
    const Subscriber beforePli = s;
    // A PLI brings the next key frame at once (the clip's own key frames are a second apart).
    c.SendRaw(test::BuildPli(0x11112222, s.videoSsrc));
    const Packet rrtr = test::BuildRrtr(0x11112222, NtpFromUnixMs(osal_get_time_ms()));
    c.SendRaw(rrtr);
    ASSERT_TRUE(edge.WaitLog("key frame for PLI", kWaitMs)) << edge.Log();
    Receive(c, &s, 500, false);
    // Commands over the control channel: RED audio (payload type 127) from now on.
    EXPECT_EQ(test::Control(edge.ControlPort(), "media * red on"), "ok 1 session(s)");
    EXPECT_EQ(test::Control(edge.ControlPort(), "media * warp 9").rfind("error unknown media command", 0), 0u);
    const size_t audioBefore = s.audio.Count();
    Receive(c, &s, 300, false);
    int red = 0;
    for (auto it = s.audio.Packets().rbegin(); it != s.audio.Packets().rend() && red < 3; ++it) {
        test::RtpView v;
        ASSERT_TRUE(test::ReadRtp(it->second, &v));
        red += v.payloadType == 127;
    }
    EXPECT_GT(s.audio.Count(), audioBefore);
    EXPECT_EQ(red, 3);
    c.Send(6, 0, 3, nullptr);
    ASSERT_TRUE(edge.WaitLog("ended (disconnected)", kWaitMs));
    EXPECT_EQ(edge.Stop(), 0);

    // Before the PLI the frames are the clip's in order; the PLI skips ahead to a key frame.
    ExpectFixtureFrames(beforePli, "h264_cb.h264", 50);
    for (const test::TrackCollector* t : {&s.video, &s.audio}) {
        const auto& packets = t->Packets();
        ASSERT_FALSE(packets.empty());
        EXPECT_GT(packets.begin()->second[2], packets.rbegin()->second[2]) << "the sequence numbers wrapped";
    }
    EXPECT_GT(s.audio.Count(), 100u);
    EXPECT_TRUE(s.video.Missing().empty());
    int srs = 0, dlrr = 0;
    for (const Packet& p : s.rtcp) {
        srs += p[1] == 200;
        dlrr += p[1] == 207;
    }
    EXPECT_GE(srs, 4) << "audio and video, once a second";
    EXPECT_EQ(dlrr, 1);
    const std::string log = edge.Log();
    EXPECT_EQ(log.find("bad "), std::string::npos) << log;
    std::ifstream sf(stats);
    const std::string json((std::istreambuf_iterator<char>(sf)), std::istreambuf_iterator<char>());
    EXPECT_NE(json.find("\"media\":{"), std::string::npos) << json;
    EXPECT_NE(json.find("\"pli\":1,"), std::string::npos) << json;
    std::remove(stats.c_str());

    // tshark: RTP and RTCP, nothing malformed.
    const test::ProtocolCounts tshark = test::TsharkProtocols(pcap, edge.Port());
    ASSERT_TRUE(tshark.ran);
    std::remove(pcap.c_str());
    EXPECT_GT(tshark.rtp, 200);
    EXPECT_GT(tshark.rtcp, 4);
    EXPECT_EQ(tshark.malformed, 0);
}

TEST(EdgeMediaTest, FivepercentLossIsRepairedByNacks) {
    const std::string stats = TempPath("loss_stats.json");
    test::EdgeProcess edge({"--port", "0", "--stream", "live=opus+h264", "--link-down", "loss=5%", "--stats-json", stats,
                            "--media-seed", kWrappingSeed});
    ASSERT_TRUE(edge.Started());
    Subscriber s;
    ASSERT_NO_FATAL_FAILURE(SubscribeReceiveAndLeave(edge, &s, 3000, true));
    EXPECT_GT(s.nacksSent, 0);
    // What is still missing can only be the last few packets, still being asked for.
    ExpectFixtureFrames(s, "h264_cb.h264", 40);
    EXPECT_EQ(edge.Log().find("retransmitted=0 "), std::string::npos) << edge.Log();
    EXPECT_EQ(edge.Log().find("bad "), std::string::npos) << edge.Log();
    // The client's transport-wide claims against the truth: nothing the link dropped was claimed,
    // nothing claimed twice (the feedback here reports each arrival once).
    std::ifstream sf(stats);
    const std::string json((std::istreambuf_iterator<char>(sf)), std::istreambuf_iterator<char>());
    std::remove(stats.c_str());
    EXPECT_NE(json.find("\"twcc_claimed_twice\":0,\"twcc_claimed_undelivered\":0,\"twcc_claimed_unknown\":0"),
              std::string::npos)
        << json;
    EXPECT_EQ(json.find("\"twcc_claimed\":0,"), std::string::npos) << json;
}

// Other codecs decode to their clip as well, with the parameter sets each alone or in one HEVC
// aggregation packet; with B-frames the last few pictures of a cut stream may be shown without the
// ones between, so those are left out of the comparison.
TEST(EdgeMediaTest, HevcAndMainProfileWithBFramesDecodeToTheirClips) {
    struct Case {
        const char* stream;
        const char* clip;
        bool hevc;
        const char* aggregate;  // the parameter sets' packets
    } cases[] = {{"live=aac+hevc", "hevc.hevc", true, "off"},
                 {"live=aac+hevc", "hevc.hevc", true, "on"},
                 {"live=g722+h264-main", "h264_main.h264", false, "off"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string("parameter sets aggregated: ") + k.aggregate);
        test::EdgeProcess edge({"--port", "0", "--stream", k.stream, "--aggregate-parameter-sets", k.aggregate});
        ASSERT_TRUE(edge.Started());
        ScriptedClient c(edge.Port());
        Subscriber s;
        ASSERT_TRUE(Subscribe(c, &s));
        Receive(c, &s, 2000, false);
        c.Send(6, 0, 3, nullptr);
        ASSERT_TRUE(edge.WaitLog("ended (disconnected)", kWaitMs));
        EXPECT_EQ(edge.Stop(), 0);
        int frames = 0;
        const std::string path = TempPath(k.hevc ? "video.hevc" : "video.h264");
        std::ofstream(path, std::ios::binary) << s.video.AnnexB(k.hevc, &frames);
        std::vector<std::string> got = test::FrameMd5s(path, k.hevc ? "hevc" : "h264");
        std::remove(path.c_str());
        EXPECT_GE(frames, 25) << k.stream;
        EXPECT_EQ(static_cast<int>(got.size()), frames) << k.stream;
        if (got.size() > 3) got.resize(got.size() - 3);
        std::string why;
        EXPECT_TRUE(test::IsCyclicRun(got, test::ManifestMd5s(std::string(ZRTC_EDGE_FIXTURES) + "/manifest.txt", k.clip),
                                      &why))
            << k.stream << ": " << why;
        // Audio: whole ADTS frames (AAC) or 160-byte pieces on the 8000 Hz clock (G.722).
        ASSERT_GT(s.audio.Count(), 50u) << k.stream;
        const Packet& a = s.audio.Packets().begin()->second;
        test::RtpView v;
        ASSERT_TRUE(test::ReadRtp(a, &v));
        if (k.hevc) {
            EXPECT_EQ(v.payloadType, 97);
            EXPECT_EQ(a[v.payloadOffset], 0xFF);
        } else {
            EXPECT_EQ(v.payloadType, 9);
            EXPECT_EQ(v.payloadLen, 160u);
            const Packet& b = std::next(s.audio.Packets().begin())->second;
            test::RtpView w;
            ASSERT_TRUE(test::ReadRtp(b, &w));
            EXPECT_EQ(w.timestamp - v.timestamp, 160u);
        }
        EXPECT_EQ(edge.Log().find("bad "), std::string::npos) << edge.Log();
    }
}

// Each mirror gets what the client gets after the link emulator: the same RTP packets in the same
// order, losses and retransmissions included, and none of the RTCP or signalling.
TEST(EdgeMediaTest, EveryMirrorGetsEveryRtpPacketTheClientGets) {
    int mirrors[2];
    std::vector<std::string> args = {"--port", "0", "--stream", "live=opus+h264", "--link-down",
                                     "loss=10%,delay=20ms,jitter=5ms"};
    for (int& mirror : mirrors) {
        mirror = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(mirror, 0);
        const int buffer = 8 << 20;  // everything of the run waits here until the end
        setsockopt(mirror, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, bind(mirror, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
        socklen_t len = sizeof(a);
        ASSERT_EQ(0, getsockname(mirror, reinterpret_cast<sockaddr*>(&a), &len));
        args.insert(args.end(), {"--mirror", "127.0.0.1:" + std::to_string(ntohs(a.sin_port))});
    }
    const std::string stats = TempPath("mirror_stats.json");
    args.insert(args.end(), {"--stats-json", stats});
    test::EdgeProcess edge(args);
    ASSERT_TRUE(edge.Started());
    Subscriber s;
    ASSERT_NO_FATAL_FAILURE(SubscribeReceiveAndLeave(edge, &s, 2000, true));
    size_t copies = 0;
    for (int mirror : mirrors) {
        std::vector<Packet> mirrored;
        Packet buf(65536);
        for (;;) {
            const ssize_t n = recv(mirror, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n < 0) break;
            mirrored.emplace_back(buf.begin(), buf.begin() + n);
        }
        close(mirror);
        // The client stopped reading at some point; the mirror has everything up to the end.
        ASSERT_GT(s.rtp.size(), 100u);
        ASSERT_GE(mirrored.size(), s.rtp.size());
        for (size_t i = 0; i < s.rtp.size(); ++i) ASSERT_EQ(s.rtp[i], mirrored[i]) << "packet " << i;
        for (const Packet& p : mirrored) EXPECT_FALSE(p[1] >= 192 && p[1] <= 223) << "RTCP mirrored";
        copies += mirrored.size();
    }
    // Losses and NACK repairs happened on the way, and the edge counted every copy.
    EXPECT_GT(s.video.Count() + s.audio.Count(), 0u);
    std::ifstream sf(stats);
    const std::string json((std::istreambuf_iterator<char>(sf)), std::istreambuf_iterator<char>());
    std::remove(stats.c_str());
    EXPECT_NE(json.find("\"mirrored\":" + std::to_string(copies) + ","), std::string::npos) << json;
    EXPECT_EQ(json.find("\"retransmitted\":0,"), std::string::npos) << json;
    EXPECT_EQ(json.find("\"dropped_loss\":0,"), std::string::npos) << json;
}

}  // namespace
}  // namespace edge
}  // namespace zrtc
