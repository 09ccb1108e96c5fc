// The real zrtc-edge taking a scripted publisher's media (packetised by test code from the RFCs):
// the Annex B it writes is the fixture's access units and decodes to the fixture's frames, clean
// and under 5 % uplink loss with NACK repair; the audio frames come out as sent; the feedback
// reaches the publisher's own SSRCs, follows the control commands, and tshark reads it all.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <csignal>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "RtcpReader.h"
#include "test/MediaClient.h"
#include "test/ScriptedClient.h"
#include "test/TsharkProtocols.h"
#include "test/ScriptedPublisher.h"
#include "vrio/osal.h"

extern char** environ;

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
    bool hevc;
};

class PublishIntakeTest : public ::testing::TestWithParam<IntakeCase> {};

TEST_P(PublishIntakeTest, TheEdgeWritesTheFixtureAsPublished) {
    const IntakeCase& k = GetParam();
    const std::string dir = TempDir(k.name);
    const std::string stats = dir + "/stats.json", pcap = dir + "/capture.pcap";
    std::vector<std::string> args = {"--port", "0", "--control-port", "0", "--publish-dir", dir, "--stats-json", stats,
                                     "--pcap", pcap, "--publish-config", kPlayConfig, "--arrival-log", dir + "/arrivals.log"};
    if (k.linkUp[0] != 0) args.insert(args.end(), {"--link-up", k.linkUp});
    test::EdgeProcess edge(args);
    ASSERT_TRUE(edge.Started());
    ScriptedClient c(edge.Port());
    // Audio: AAC (whole ADTS frames, 1024 ticks each) with H.264; G.722 (20 ms, 160 bytes on the
    // 8000 Hz clock, static payload type 9) with HEVC.
    std::vector<Packet> audio;
    uint32_t ticks = 1024;
    test::PublishOffer offer;
    if (k.hevc) {
        std::ifstream g722(Fixture("g722_16k.g722"), std::ios::binary);
        const Packet raw((std::istreambuf_iterator<char>(g722)), std::istreambuf_iterator<char>());
        for (size_t i = 0; i + 160 <= raw.size(); i += 160) audio.emplace_back(raw.begin() + static_cast<long>(i), raw.begin() + static_cast<long>(i + 160));
        ticks = 160;
        offer.audioPayloadType = 9;
        offer.sampleRate = 8000;
        offer.channels = 1;
    } else {
        audio = test::ReadAdtsFrames(Fixture("aac_lc_48k_stereo.aac"));
        offer.aac = true;
        offer.aacConfig = {0x11, 0x90};  // AAC-LC, 48 kHz, stereo
    }
    ASSERT_GT(audio.size(), 100u);
    offer.hevc = k.hevc;
    ASSERT_NO_FATAL_FAILURE(ConnectAndPublish(c, offer));

    test::RtpPublisher::Config config;
    config.hevc = k.hevc;
    config.audioPayloadType = offer.audioPayloadType;
    config.maxPayload = k.hevc ? 300 : 1000;  // the HEVC clip's pictures are small: fragment them too
    test::RtpPublisher pub(config);
    test::PublishPlan plan;
    const std::string clip = k.hevc ? "hevc.hevc" : "h264_cb.h264";
    plan.video = test::ReadAccessUnits(Fixture(clip), k.hevc);
    ASSERT_EQ(plan.video.size(), 75u);
    plan.audio = audio;
    plan.audioFrameTicks = ticks;
    plan.audioClock = k.hevc ? 8000 : 48000;
    plan.durationMs = 3000;  // one pass of the clip
    test::FeedbackSeen seen;
    test::RunPublisher(c, pub, plan, &seen);
    ASSERT_NO_FATAL_FAILURE(StopAndLeave(c, edge));
    for (const Packet& d : c.TakeMedia())  // what came while leaving
        if (d.size() >= 2 && d[1] >= 192 && d[1] <= 223) test::HandleEdgeRtcp(c, pub, d, false, &seen);

    // Video: the access units as the fixture holds them, NAL unit for NAL unit, and decoded by
    // ffmpeg to the manifest's frames.
    const std::string video = dir + (k.hevc ? "/live-1.hevc" : "/live-1.h264");
    const std::vector<test::AccessUnit> got = test::ReadAccessUnits(video, k.hevc);
    ASSERT_GE(got.size(), 74u) << k.name;  // the last one may still be on its way at the end
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].nals, plan.video[i].nals) << k.name << " access unit " << i;
    std::vector<std::string> md5 = test::FrameMd5s(video, k.hevc ? "hevc" : "h264");
    const std::vector<std::string> manifest = test::ManifestMd5s(Fixture("manifest.txt"), clip);
    ASSERT_EQ(md5.size(), got.size());
    EXPECT_TRUE(std::equal(md5.begin(), md5.end(), manifest.begin())) << k.name;
    // Audio: every frame sent, in order, on its timestamps.
    const auto frames = ReadFrames(dir + (k.hevc ? "/live-1.g722.frames" : "/live-1.aac.frames"));
    ASSERT_GE(frames.size(), 130u) << k.name;
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].second, audio[i % audio.size()]) << k.name << " audio frame " << i;
        ASSERT_EQ(frames[i].first - frames[0].first, ticks * i) << k.name << " audio frame " << i;
    }

    const std::string log = edge.Log();
    EXPECT_EQ(log.find("bad "), std::string::npos) << log;
    const std::string json = ReadText(stats);
    // The arrival log: one line per packet that came through the uplink, with its transport-wide
    // number and extensions.
    std::ifstream arrivals(dir + "/arrivals.log");
    long long lines = 0;
    for (std::string line; std::getline(arrivals, line);) {
        if (line.empty() || line[0] == '#') continue;
        ++lines;
        std::istringstream words(line);
        long long us = -1, size = 0, ssrc = 0, seq = 0, twcc = 0;
        ASSERT_TRUE(words >> us >> size >> ssrc >> seq >> twcc) << line;
        EXPECT_TRUE(ssrc == offer.audioSsrc || ssrc == offer.videoSsrc) << line;
        EXPECT_NE(line.find(" 5="), std::string::npos) << line;
    }
    EXPECT_EQ(lines, JsonNumber(json, "arrived")) << json;
    EXPECT_GT(seen.twcc, 20) << "every 80 ms for 3.6 s";
    EXPECT_GE(seen.rrtrs, 2) << "one a second";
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
    // publisher stamped is reported received exactly once and none lost (the last few may still have
    // been waiting for their feedback when the session ended).
    std::map<uint16_t, int> reported;
    for (const Packet& p : seen.twccPackets) {
        RtcpFromClient r;
        std::vector<std::string> faults;
        ASSERT_TRUE(ReadClientRtcp(p.data(), p.size(), &r, &faults));
        EXPECT_TRUE(faults.empty()) << faults[0];
        for (const auto& fb : r.feedbacks) {
            EXPECT_EQ(fb.media, offer.videoSsrc);
            for (const auto& s : fb.statuses) {
                if (s.received) ++reported[s.seq];
                if (k.linkUp[0] == 0) {
                    EXPECT_TRUE(s.received) << "number " << s.seq << " reported lost";
                }
            }
        }
    }
    if (k.linkUp[0] == 0) {
        EXPECT_GE(reported.size(), static_cast<size_t>(pub.NextTransport() - 1) * 95 / 100);
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.begin()->first, 1);
        EXPECT_EQ(static_cast<size_t>(reported.rbegin()->first), reported.size()) << "a gap in what was reported";
        for (const auto& kv : reported) EXPECT_EQ(kv.second, 1) << kv.first;
    }
    // tshark: the publisher's RTP and the edge's RTCP, nothing malformed.
    const test::ProtocolCounts tshark = test::TsharkProtocols(pcap, edge.Port());
    ASSERT_TRUE(tshark.ran);
    EXPECT_GT(tshark.rtp, 200);
    EXPECT_GT(tshark.rtcp, 20);
    EXPECT_EQ(tshark.malformed, 0);
    std::system(("rm -rf '" + dir + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Links, PublishIntakeTest,
                         ::testing::Values(IntakeCase{"clean", "", false}, IntakeCase{"loss5", "loss=5%", false},
                                           IntakeCase{"hevc", "", true}),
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
    EXPECT_GE(seen.plis, 1) << "a key frame request for the lost key frame";
    const int plisForLoss = seen.plis;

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
    EXPECT_EQ(seen.plis, plisForLoss + 1);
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

// A UDP port pair (even, and the next one) that is free now, for a receiver to bind.
int FreeEvenPort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int probe = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
        close(probe);
        const int port = ntohs(a.sin_port) & ~1;
        bool free = true;
        for (int p = port; p < port + 2; ++p) {
            const int s = socket(AF_INET, SOCK_DGRAM, 0);
            a.sin_port = htons(static_cast<uint16_t>(p));
            free = free && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
            close(s);
        }
        if (free && port > 1024) return port;
    }
    return 0;
}

// True once a socket is bound to the UDP port on this machine (from /proc/net/udp).
bool PortBound(int port) {
    char hex[8];
    std::snprintf(hex, sizeof(hex), ":%04X ", port);
    std::ifstream f("/proc/net/udp");
    for (std::string line; std::getline(f, line);)
        if (line.find(hex) != std::string::npos && line.find(hex) < 20) return true;
    return false;
}

// The mirror and its SDP are all an independent receiver needs: ffmpeg decodes the published video
// to the fixture's frames with no code of ours on its side.
TEST(PublishMirrorTest, FfmpegDecodesTheMirrorToTheFixtureFrames) {
    const std::string dir = TempDir("mirror");
    const std::string sdp = dir + "/stream.sdp", md5 = dir + "/frames.md5";
    const int port = FreeEvenPort();
    ASSERT_NE(port, 0);
    test::EdgeProcess edge({"--port", "0", "--control-port", "0", "--publish-mirror", "127.0.0.1:" + std::to_string(port),
                            "--publish-sdp", sdp, "--publish-config", kPlayConfig});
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
    ASSERT_TRUE(edge.WaitLog("mirroring to", kWaitMs)) << edge.Log();
    const std::string text = ReadText(sdp);
    EXPECT_NE(text.find("m=video " + std::to_string(port) + " RTP/AVP 100"), std::string::npos) << text;
    EXPECT_NE(text.find("a=rtpmap:100 H264/90000"), std::string::npos) << text;

    // ffmpeg as a child of the test: it ends after 50 frames (two seconds of the three published),
    // or on SIGINT with every frame it decoded written out.
    const std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                           "-protocol_whitelist", "file,udp,rtp", "-i", sdp, "-map", "0:v",
                                           "-frames:v", "50", "-f", "framemd5", md5};
    std::vector<char*> cargv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t ffmpeg = -1;
    ASSERT_EQ(posix_spawnp(&ffmpeg, "ffmpeg", &actions, nullptr, cargv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const int64_t until = osal_get_time_ms() + 15000;
    while (!PortBound(port) && osal_get_time_ms() < until) usleep(20000);
    ASSERT_TRUE(PortBound(port)) << "ffmpeg never opened its port";

    test::RtpPublisher pub(test::RtpPublisher::Config{});
    test::PublishPlan plan;
    plan.video = test::ReadAccessUnits(Fixture("h264_cb.h264"), false);
    plan.durationMs = 3000;
    test::FeedbackSeen seen;
    test::RunPublisher(c, pub, plan, &seen);
    ASSERT_NO_FATAL_FAILURE(StopAndLeave(c, edge));
    EXPECT_EQ(edge.Log().find("mirrored=0"), std::string::npos) << edge.Log();
    int status = 0;
    bool ended = waitpid(ffmpeg, &status, WNOHANG) == ffmpeg;
    if (!ended) kill(ffmpeg, SIGINT);
    for (int i = 0; i < 1000 && !ended; ++i) {  // up to 20 s
        ended = waitpid(ffmpeg, &status, WNOHANG) == ffmpeg;
        if (!ended) usleep(20000);
    }
    if (!ended) {
        kill(ffmpeg, SIGKILL);
        waitpid(ffmpeg, &status, 0);
    }
    std::vector<std::string> got;
    std::ifstream f(md5);
    for (std::string line; std::getline(f, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t comma = line.find_last_of(',');
        std::string m = line.substr(comma + 1);
        while (!m.empty() && m.front() == ' ') m.erase(m.begin());
        got.push_back(m);
    }
    EXPECT_EQ(got.size(), 50u) << "ffmpeg decoded too little";
    ASSERT_GE(got.size(), 25u);
    std::string why;
    EXPECT_TRUE(test::IsCyclicRun(got, test::ManifestMd5s(Fixture("manifest.txt"), "h264_cb.h264"), &why)) << why;
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace edge
}  // namespace zrtc
