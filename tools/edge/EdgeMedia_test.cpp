// The real zrtc-edge serving media to a scripted client that depacketises with its own code: the
// video decodes to the fixture's frames (also under 5 % loss with NACKs), PLI brings a key frame,
// tshark reads the pcap as RTP and RTCP, and the statistics count what was served.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "RtcpWriter.h"
#include "test/MediaClient.h"
#include "test/ScriptedClient.h"
#include "vrio/osal.h"

namespace zrtc {
namespace edge {
namespace {

using test::Packet;
using test::Received;
using test::ScriptedClient;

constexpr int kWaitMs = 3000;  // generous: a loaded machine under a sanitizer

struct Subscriber {
    uint32_t audioSsrc = 0;
    uint32_t videoSsrc = 0;
    test::TrackCollector audio;
    test::TrackCollector video;
    std::vector<Packet> rtcp;  // what the edge sent as RTCP (SR, SDES, XR)
    int nacksSent = 0;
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
            if (v.ssrc == s->videoSsrc) s->video.Add(p, v);
            if (v.ssrc == s->audioSsrc) s->audio.Add(p, v);
        }
        if (nack && osal_get_time_ms() >= nextNack) {
            nextNack = osal_get_time_ms() + 60;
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
                            "--stats-json", stats});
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
    c.Send(6, 0, 3, nullptr);
    ASSERT_TRUE(edge.WaitLog("ended (disconnected)", kWaitMs));
    EXPECT_EQ(edge.Stop(), 0);

    // Before the PLI the frames are the clip's in order; the PLI skips ahead to a key frame.
    ExpectFixtureFrames(beforePli, "h264_cb.h264", 50);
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
    const std::string cmd = "tshark -n -r " + pcap + " -d udp.port==" + std::to_string(edge.Port()) +
                            ",rtp -T fields -e frame.protocols 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int rtp = 0, rtcp = 0, malformed = 0;
    char line[512];
    while (std::fgets(line, sizeof(line), p) != nullptr) {
        const std::string l(line);
        rtp += l.find(":rtp") != std::string::npos && l.find(":rtcp") == std::string::npos;
        rtcp += l.find(":rtcp") != std::string::npos;
        malformed += l.find("malformed") != std::string::npos || l.find("_ws.") != std::string::npos;
    }
    pclose(p);
    std::remove(pcap.c_str());
    EXPECT_GT(rtp, 200);
    EXPECT_GT(rtcp, 4);
    EXPECT_EQ(malformed, 0);
}

TEST(EdgeMediaTest, FivepercentLossIsRepairedByNacks) {
    test::EdgeProcess edge({"--port", "0", "--stream", "live=opus+h264", "--link-down", "loss=5%"});
    ASSERT_TRUE(edge.Started());
    ScriptedClient c(edge.Port());
    Subscriber s;
    ASSERT_TRUE(Subscribe(c, &s));
    Receive(c, &s, 3000, true);
    c.Send(6, 0, 3, nullptr);
    ASSERT_TRUE(edge.WaitLog("ended (disconnected)", kWaitMs));
    EXPECT_EQ(edge.Stop(), 0);
    EXPECT_GT(s.nacksSent, 0);
    // What is still missing can only be the last few packets, still being asked for.
    ExpectFixtureFrames(s, "h264_cb.h264", 40);
    EXPECT_NE(edge.Log().find("retransmitted="), std::string::npos);
    EXPECT_EQ(edge.Log().find("retransmitted=0 "), std::string::npos) << edge.Log();
}

}  // namespace
}  // namespace edge
}  // namespace zrtc
