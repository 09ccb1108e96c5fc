// The real zrtc-edge taking a scripted publisher's media (packetised by test code from the RFCs):
// the Annex B it writes is the fixture's access units and decodes to the fixture's frames, clean
// and under 5 % uplink loss with NACK repair; the audio frames come out as sent; the feedback
// reaches the publisher's own SSRCs, follows the control commands, and tshark reads it all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "RtcpReader.h"
#include "test/MediaClient.h"
#include "test/ScriptedClient.h"
#include "test/ScriptedPublisher.h"
#include "vrio/osal.h"

namespace zrtc {
namespace edge {
namespace {

using test::Packet;
using test::Received;
using test::ScriptedClient;

constexpr int kWaitMs = 3000;  // generous: a loaded machine under a sanitizer
const std::string kUrl = "zrtc://127.0.0.1/app/live";
const char kPlayConfig[] = "tsnEnable=1&gccM75Loss=0&recoveryLossEnable=1&paddingEnable=0&audioRedNum=0";

std::string TempDir(const std::string& what) {
    const std::string dir = "/tmp/edge_publish_" + std::to_string(getpid()) + "_" + what;
    mkdir(dir.c_str(), 0755);
    return dir;
}

std::string Fixture(const std::string& name) { return std::string(ZRTC_EDGE_FIXTURES) + "/" + name; }

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Connect and Publish: the answer must echo the offer and carry the play configuration.
void ConnectAndPublish(ScriptedClient& c, const test::PublishOffer& offer) {
    auto conn = test::ConnectRequest(kUrl, "");
    c.Send(0, 0, 1, &conn);
    Received r;
    ASSERT_TRUE(c.Wait([](const Received& m) { return m.type == 0 && m.kind == 1; }, kWaitMs, &r));
    c.Send(0, 3, 1, nullptr);
    auto pub = test::PublishRequest(kUrl, r.cookie, offer);
    c.Send(1, 0, 2, &pub);
    ASSERT_TRUE(c.Wait([](const Received& m) { return m.type == 1 && m.kind == 1; }, kWaitMs, &r));
    c.Send(1, 3, 2, nullptr);
    ASSERT_EQ(r.code, 200);
    ASSERT_EQ(r.sdp.audios.size(), 1u);
    ASSERT_EQ(r.sdp.videos.size(), 1u);
    EXPECT_EQ(r.sdp.audios[0].ssrc, offer.audioSsrc);
    EXPECT_EQ(r.sdp.audios[0].payloadType, offer.audioPayloadType);
    EXPECT_EQ(r.sdp.videos[0].ssrc, offer.videoSsrc);
    EXPECT_EQ(r.sdp.videos[0].payloadType, offer.videoPayloadType);
    EXPECT_EQ(r.playConfig, kPlayConfig);
}

void StopAndLeave(ScriptedClient& c, test::EdgeProcess& edge) {
    dive::RtcpAppReqStop stop;
    stop.url = dive::DiveBuffer(kUrl);
    c.Send(5, 0, 3, &stop);
    Received r;
    EXPECT_TRUE(c.Wait([](const Received& m) { return m.type == 5 && m.kind == 1; }, kWaitMs, &r));
    c.Send(6, 0, 4, nullptr);
    ASSERT_TRUE(edge.WaitLog("ended (disconnected)", kWaitMs)) << edge.Log();
    EXPECT_EQ(edge.Stop(), 0);
}

// Audio frames as the edge writes them: (timestamp, frame) records.
std::vector<std::pair<uint32_t, Packet>> ReadFrames(const std::string& path) {
    const std::string file = ReadText(path);
    std::vector<std::pair<uint32_t, Packet>> out;
    size_t pos = 0;
    while (pos + 6 <= file.size()) {
        const auto* p = reinterpret_cast<const uint8_t*>(file.data() + pos);
        const uint32_t ts = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        const size_t len = (size_t{p[4]} << 8) | p[5];
        if (pos + 6 + len > file.size()) break;
        out.emplace_back(ts, Packet(p + 6, p + 6 + len));
        pos += 6 + len;
    }
    return out;
}

struct IntakeCase {
    const char* name;
    const char* linkUp;
};

class PublishIntakeTest : public ::testing::TestWithParam<IntakeCase> {};

TEST_P(PublishIntakeTest, TheEdgeWritesTheFixtureAsPublished) {
    const IntakeCase& k = GetParam();
    const std::string dir = TempDir(k.name);
    const std::string stats = dir + "/stats.json", pcap = dir + "/capture.pcap";
    std::vector<std::string> args = {"--port", "0", "--control-port", "0", "--publish-dir", dir, "--stats-json", stats,
                                     "--pcap", pcap, "--publish-config", kPlayConfig};
    if (k.linkUp[0] != 0) args.insert(args.end(), {"--link-up", k.linkUp});
    test::EdgeProcess edge(args);
    ASSERT_TRUE(edge.Started());
    ScriptedClient c(edge.Port());
    const std::vector<Packet> adts = test::ReadAdtsFrames(Fixture("aac_lc_48k_stereo.aac"));
    ASSERT_GT(adts.size(), 100u);
    test::PublishOffer offer;
    offer.aac = true;
    offer.aacConfig = {0x11, 0x90};  // AAC-LC, 48 kHz, stereo
    ASSERT_NO_FATAL_FAILURE(ConnectAndPublish(c, offer));

    test::RtpPublisher pub(test::RtpPublisher::Config{});
    test::PublishPlan plan;
    plan.video = test::ReadAccessUnits(Fixture("h264_cb.h264"), false);
    ASSERT_EQ(plan.video.size(), 75u);
    plan.audio = adts;
    plan.durationMs = 3000;  // one pass of the clip
    test::FeedbackSeen seen;
    test::RunPublisher(c, pub, plan, &seen);
    ASSERT_NO_FATAL_FAILURE(StopAndLeave(c, edge));

    // Video: the access units as the fixture holds them, NAL unit for NAL unit, and decoded by
    // ffmpeg to the manifest's frames.
    const std::string video = dir + "/live-1.h264";
    const std::vector<test::AccessUnit> got = test::ReadAccessUnits(video, false);
    ASSERT_GE(got.size(), 74u) << k.name;  // the last one may still be on its way at the end
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].nals, plan.video[i].nals) << k.name << " access unit " << i;
    std::vector<std::string> md5 = test::FrameMd5s(video, "h264");
    const std::vector<std::string> manifest = test::ManifestMd5s(Fixture("manifest.txt"), "h264_cb.h264");
    ASSERT_EQ(md5.size(), got.size());
    EXPECT_TRUE(std::equal(md5.begin(), md5.end(), manifest.begin())) << k.name;
    // Audio: every frame sent, in order, on its 1024-tick timestamps.
    const auto frames = ReadFrames(dir + "/live-1.aac.frames");
    ASSERT_GE(frames.size(), 130u) << k.name;
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].second, adts[i % adts.size()]) << k.name << " audio frame " << i;
        ASSERT_EQ(frames[i].first - frames[0].first, 1024u * i) << k.name << " audio frame " << i;
    }

    const std::string log = edge.Log();
    EXPECT_EQ(log.find("bad "), std::string::npos) << log;
    const std::string json = ReadText(stats);
    EXPECT_GT(seen.twcc, 20) << "every 80 ms for 3.6 s";
    EXPECT_GE(seen.rrtrs, 3);
    EXPECT_GE(JsonNumber(json, "rtt_ms"), 0) << json;
    if (k.linkUp[0] != 0) {
        EXPECT_GT(seen.nacks, 0);
        EXPECT_GT(seen.resent, 0);
        EXPECT_GT(JsonNumber(json, "nack_repaired"), 0) << json;
        EXPECT_EQ(JsonNumber(json, "retransmissions"), seen.resent) << json;
    } else {
        EXPECT_EQ(seen.nacks, 0);
    }
    // Every transport-wide feedback reads back without fault; on the clean link each number the
    // publisher stamped is reported received exactly once.
    std::map<uint16_t, int> reported;
    for (const Packet& p : seen.twccPackets) {
        RtcpFromClient r;
        std::vector<std::string> faults;
        ASSERT_TRUE(ReadClientRtcp(p.data(), p.size(), &r, &faults));
        EXPECT_TRUE(faults.empty()) << faults[0];
        for (const auto& fb : r.feedbacks) {
            EXPECT_EQ(fb.media, offer.videoSsrc);
            for (const auto& s : fb.statuses)
                if (s.received) ++reported[s.seq];
        }
    }
    if (k.linkUp[0] == 0) {
        EXPECT_EQ(reported.size(), static_cast<size_t>(pub.NextTransport() - 1));
        for (const auto& kv : reported) EXPECT_EQ(kv.second, 1) << kv.first;
    }
    // tshark: the publisher's RTP and the edge's RTCP, nothing malformed.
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
    EXPECT_GT(rtp, 200);
    EXPECT_GT(rtcp, 20);
    EXPECT_EQ(malformed, 0);
    std::system(("rm -rf '" + dir + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Links, PublishIntakeTest,
                         ::testing::Values(IntakeCase{"clean", ""}, IntakeCase{"loss5", "loss=5%"}),
                         [](const ::testing::TestParamInfo<IntakeCase>& i) { return std::string(i.param.name); });

// Feedback on command and on key-frame loss, and the switches: a lost key frame brings a PLI, the
// commands send PLI and FIR (a new FIR number each), turn transport-wide feedback off and delay
// XR, and the statistics count it.
TEST(PublishFeedbackProcessTest, KeyRequestsAndSwitches) {
    const std::string dir = TempDir("feedback");
    const std::string stats = dir + "/stats.json";
    test::EdgeProcess edge({"--port", "0", "--control-port", "0", "--stats-json", stats, "--publish-config", kPlayConfig});
    ASSERT_TRUE(edge.Started());
    ScriptedClient c(edge.Port());
    test::PublishOffer offer;
    offer.audioSsrc = 0;  // video only
    auto conn = test::ConnectRequest(kUrl, "");
    c.Send(0, 0, 1, &conn);
    Received r;
    ASSERT_TRUE(c.Wait([](const Received& m) { return m.type == 0 && m.kind == 1; }, kWaitMs, &r));
    auto req = test::PublishRequest(kUrl, r.cookie, offer);
    c.Send(1, 0, 2, &req);
    ASSERT_TRUE(c.Wait([](const Received& m) { return m.type == 1 && m.kind == 1; }, kWaitMs, &r));
    ASSERT_EQ(r.code, 200);

    test::RtpPublisher pub(test::RtpPublisher::Config{});
    test::PublishPlan plan;
    plan.video = test::ReadAccessUnits(Fixture("h264_cb.h264"), false);
    plan.durationMs = 1400;
    // The key frame at one second never leaves: the edge gives up on it and asks for a key frame.
    plan.filter = [](const Packet&, bool, int frame) { return frame != 25; };
    test::FeedbackSeen seen;
    test::RunPublisher(c, pub, plan, &seen);
    plan.filter = nullptr;
    plan.tailMs = 0;
    plan.durationMs = 300;
    test::RunPublisher(c, pub, plan, &seen);  // the hole outlives the give-up time by now
    for (int i = 0; i < 40 && seen.plis == 0; ++i) test::RunPublisher(c, pub, plan, &seen);
    EXPECT_EQ(seen.plis, 1) << "one key frame request for the lost key frame";

    const std::string peer = c.Peer();
    EXPECT_EQ(edge.Control("media " + peer + " pli"), "ok 1 session(s)");
    EXPECT_EQ(edge.Control("media " + peer + " fir"), "ok 1 session(s)");
    EXPECT_EQ(edge.Control("media " + peer + " fir"), "ok 1 session(s)");
    EXPECT_EQ(edge.Control("media " + peer + " twcc off"), "ok 1 session(s)");
    EXPECT_EQ(edge.Control("media " + peer + " nack drop 3"), "ok 1 session(s)");
    EXPECT_EQ(edge.Control("media " + peer + " xr delay 200"), "ok 1 session(s)");
    EXPECT_EQ(edge.Control("media " + peer + " twcc sideways").rfind("error bad arguments for twcc", 0), 0u);
    const int twccBefore = seen.twcc + 2;  // what was already on its way
    plan.durationMs = 1200;
    plan.tailMs = 300;
    test::RunPublisher(c, pub, plan, &seen);
    EXPECT_EQ(seen.plis, 2);
    ASSERT_EQ(seen.firs, 2);
    EXPECT_EQ(static_cast<uint8_t>(seen.firSeqs[1] - seen.firSeqs[0]), 1);
    EXPECT_LE(seen.twcc, twccBefore);
    EXPECT_GE(seen.rrtrs, 2);
    ASSERT_NO_FATAL_FAILURE(StopAndLeave(c, edge));
    const std::string json = ReadText(stats);
    EXPECT_NE(json.find("\"twcc\":{\"on\":false"), std::string::npos) << json;
    EXPECT_NE(json.find("\"delay_ms\":200}"), std::string::npos) << json;
    EXPECT_GE(JsonNumber(json, "key_requests_auto"), 1) << json;
    EXPECT_GE(JsonNumber(json, "skipped_frames"), 1) << json;
    EXPECT_EQ(edge.Log().find("bad publish"), std::string::npos) << edge.Log();
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace edge
}  // namespace zrtc
