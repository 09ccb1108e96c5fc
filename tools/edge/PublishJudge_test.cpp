// The publish checks and the rebuilding of a publisher's tracks, on packets the test builds: every
// kind of broken packet is caught with one line, sound streams give none, holes are given up on
// after their time and cost a key frame, and RED brings back a lost primary.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PublishAssembler.h"
#include "PublishFeedback.h"
#include "PublishJudge.h"
#include "PublishRtcpWriter.h"
#include "RtcpReader.h"
#include "test/ScriptedPublisher.h"

namespace zrtc {
namespace edge {
namespace {

using test::Packet;
using test::RtpPublisher;

constexpr uint32_t kAudio = 0x5A5A0004, kVideo = 0x5A5A0008;

PublishGrant Grant(bool red = false) {
    PublishGrant g;
    g.streamName = "live";
    g.audio = PublishAudioCodec::kAac;
    g.audioSsrc = kAudio;
    g.audioPayloadType = 99;
    g.audioClockRate = 48000;
    g.redPayloadType = red ? 127 : 0;
    g.video = PublishVideoCodec::kH264;
    g.videoSsrc = kVideo;
    g.videoPayloadType = 100;
    g.extensions = {10, 14, 1, 5, 2, 12};
    return g;
}

Packet Adts(size_t body) {
    const size_t n = body + 7;
    Packet p = {0xFF, 0xF1, 0x4C, static_cast<uint8_t>(0x80 | ((n >> 11) & 3)), static_cast<uint8_t>(n >> 3),
                static_cast<uint8_t>(((n & 7) << 5) | 0x1F), 0xFC};
    p.insert(p.end(), body, 0x21);
    return p;
}

// Builds packets with running transport-wide numbers, as a sound sender would.
struct Sender {
    RtpPublisher pub{RtpPublisher::Config{}};
    Packet Video(uint16_t seq, uint32_t ts, bool marker, const Packet& payload, uint8_t pt = 100, uint32_t ssrc = kVideo) {
        return pub.Stamp(pub.Build(ssrc, pt, seq, ts, marker, payload));
    }
    Packet Audio(uint16_t seq, uint32_t ts, const Packet& payload, uint8_t pt = 99) {
        return pub.Stamp(pub.Build(kAudio, pt, seq, ts, false, payload));
    }
};

const Packet kIdr = {0x65, 0x88, 0x84, 0x21};
const Packet kSlice = {0x41, 0x9A, 0x02};
Packet FuA(bool s, bool e, uint8_t type = 5) {
    return {0x7C, static_cast<uint8_t>((s ? 0x80 : 0) | (e ? 0x40 : 0) | type), 0x11, 0x22, 0x33};
}

struct BrokenCase {
    const char* name;
    std::function<std::vector<Packet>(Sender&)> packets;
    const char* fault;  // expected in the one line; "" = a sound stream, no line
};

TEST(PublishJudgeTest, EachDeviationIsOneLineAndSoundStreamsNone) {
    const std::vector<BrokenCase> cases = {
        {"sound: single NAL units, FU-A, AAC, padding on its own number",
         [](Sender& s) {
             return std::vector<Packet>{s.Video(1, 9000, false, FuA(true, false)), s.Video(2, 9000, true, FuA(false, true)),
                                        s.Audio(7, 100, Adts(20)), s.Video(3, 12600, true, kSlice),
                                        s.pub.Stamp(s.pub.Build(kVideo, 100, 4, 12600, false, {}, 20))};
         },
         ""},
        {"unknown SSRC", [](Sender& s) { return std::vector<Packet>{s.Video(1, 9000, true, kIdr, 100, 0x777)}; },
         "unknown SSRC 1911"},
        {"payload type not granted", [](Sender& s) { return std::vector<Packet>{s.Video(1, 9000, true, kIdr, 96)}; },
         "payload type 96, granted 100"},
        {"extension id not granted",
         [](Sender& s) {
             RtpPublisher::Config c;
             c.ctsId = 3;
             RtpPublisher other(c);
             return std::vector<Packet>{s.pub.Stamp(other.Build(kVideo, 100, 1, 9000, true, kIdr, 0, 40))};
         },
         "extension id 3 was not granted"},
        {"FU-A with S and E", [](Sender& s) { return std::vector<Packet>{s.Video(1, 9000, true, FuA(true, true))}; },
         "both S and E"},
        {"FU-A without its start",
         [](Sender& s) { return std::vector<Packet>{s.Video(1, 9000, true, FuA(false, true))}; },
         "without its start (S) fragment"},
        {"FU-A without its end",
         [](Sender& s) { return std::vector<Packet>{s.Video(1, 9000, false, FuA(true, false)), s.Video(2, 9000, true, kSlice)}; },
         "ended without its end (E) fragment"},
        {"access unit without its marker",
         [](Sender& s) { return std::vector<Packet>{s.Video(1, 9000, false, kIdr), s.Video(2, 12600, true, kSlice)}; },
         "ended without the marker bit"},
        {"duplicate no NACK asked for",
         [](Sender& s) { return std::vector<Packet>{s.Video(1, 9000, true, kIdr), s.Video(1, 9000, true, kIdr)}; },
         "duplicate sequence number that no NACK asked for"},
        {"padding on a media packet's number",
         [](Sender& s) {
             return std::vector<Packet>{s.Video(1, 9000, true, kIdr), s.pub.Stamp(s.pub.Build(kVideo, 100, 1, 9000, true, {}, 224))};
         },
         "padding packet reuses the sequence number of a media packet"},
        {"transport-wide gap across tracks",
         [](Sender& s) {
             Packet a = s.Video(1, 9000, true, kIdr);
             s.pub.Stamp(s.pub.Build(kAudio, 99, 1, 0, false, Adts(5)));  // stamped, never sent
             return std::vector<Packet>{a, s.Audio(2, 1024, Adts(5))};
         },
         "one run over audio and video"},
        {"AAC payload that is not one ADTS frame",
         [](Sender& s) {
             Packet p = Adts(30);
             p.resize(20);
             return std::vector<Packet>{s.Audio(1, 0, p)};
         },
         "ADTS frame length 37 in a payload of 20"},
        {"RED block running past the payload",
         [](Sender& s) { return std::vector<Packet>{s.Audio(1, 0, {0x80 | 99, 0x00, 0x0F, 0xFF, 1, 0x63}, 127)}; },
         "runs past the payload"},
        {"padding count past the packet",
         [](Sender& s) {
             Packet p = s.Video(1, 9000, true, kIdr);
             p[0] |= 0x20;
             p.back() = 200;
             return std::vector<Packet>{p};
         },
         "unreadable RTP: padding count 200"},
        {"STAP-A with a cut NAL unit",
         [](Sender& s) { return std::vector<Packet>{s.Video(1, 9000, true, {24, 0, 9, 0x67, 0x42})}; },
         "runs past the payload"},
        {"NAL unit type of interleaved mode", [](Sender& s) { return std::vector<Packet>{s.Video(1, 9000, true, {0x7D, 1})}; },
         "not allowed in non-interleaved mode"},
    };
    for (const BrokenCase& c : cases) {
        PublishJudge judge(Grant(true));
        Sender s;
        std::vector<std::string> faults;
        for (const Packet& p : c.packets(s)) judge.OnSent(p.data(), p.size(), &faults);
        if (std::string(c.fault).empty()) {
            EXPECT_TRUE(faults.empty()) << c.name << ": " << (faults.empty() ? "" : faults[0]);
            continue;
        }
        ASSERT_EQ(faults.size(), 1u) << c.name << ": " << (faults.empty() ? "none" : faults[0] + " | " + faults.back());
        EXPECT_NE(faults[0].find(c.fault), std::string::npos) << c.name << ": " << faults[0];
        EXPECT_EQ(judge.Counts().deviations, 1u) << c.name;
    }
}

// HEVC payloads (RFC 7798): FUs and APs broken the same ways are caught as well.
TEST(PublishJudgeTest, HevcPayloadDeviations) {
    PublishGrant g = Grant();
    g.video = PublishVideoCodec::kHevc;
    const struct {
        const char* name;
        std::vector<Packet> payloads;  // one packet each, sequence numbers in order, one access unit
        const char* fault;
    } cases[] = {
        {"sound FU and single NAL unit", {{0x62, 0x01, 0x80 | 19, 1, 2}, {0x62, 0x01, 0x40 | 19, 3}, {0x02, 0x01, 9}}, ""},
        {"FU with S and E", {{0x62, 0x01, 0xC0 | 19, 1}}, "both S and E"},
        {"FU carrying an aggregation type", {{0x62, 0x01, 0x80 | 48, 1}}, "FU carrying NAL unit type 48"},
        {"AP with one NAL unit", {{0x60, 0x01, 0, 3, 0x40, 0x01, 0x0C}}, "aggregation packet with 1 NAL unit(s)"},
        {"PACI", {{0x64, 0x01, 0, 0}}, "PACI packet"},
        {"FU without its end", {{0x62, 0x01, 0x80 | 1, 1}, {0x02, 0x01, 9}}, "ended without its end (E) fragment"},
    };
    for (const auto& c : cases) {
        PublishJudge judge(g);
        Sender s;
        std::vector<std::string> faults;
        for (size_t i = 0; i < c.payloads.size(); ++i) {
            const Packet p = s.Video(static_cast<uint16_t>(i), 9000, i + 1 == c.payloads.size(), c.payloads[i]);
            judge.OnSent(p.data(), p.size(), &faults);
        }
        if (std::string(c.fault).empty()) {
            EXPECT_TRUE(faults.empty()) << c.name << ": " << (faults.empty() ? "" : faults[0]);
            continue;
        }
        ASSERT_EQ(faults.size(), 1u) << c.name << ": " << (faults.empty() ? "none" : faults[0]);
        EXPECT_NE(faults[0].find(c.fault), std::string::npos) << c.name << ": " << faults[0];
    }
}

// A copy the edge asked for is a retransmission, counted and not reported; padding on a media
// packet's number is counted as well as reported.
TEST(PublishJudgeTest, NackedCopiesAreRetransmissionsAndReusedPaddingIsCounted) {
    PublishJudge judge(Grant());
    Sender s;
    std::vector<std::string> faults;
    const Packet first = s.Video(1, 9000, true, kIdr);
    judge.OnSent(first.data(), first.size(), &faults);
    judge.MarkNacked(kVideo, 1);
    for (const Packet& p : s.pub.Resend(kVideo, {1})) judge.OnSent(p.data(), p.size(), &faults);
    const Packet pad = s.pub.Stamp(s.pub.Build(kVideo, 100, 1, 9000, true, {}, 100));
    judge.OnSent(pad.data(), pad.size(), &faults);
    judge.OnSent(pad.data(), pad.size(), &faults);  // its transport-wide number again as well
    EXPECT_EQ(judge.Counts().retransmissions, 1u);
    EXPECT_EQ(judge.Counts().paddingReusedSeq, 2u);
    ASSERT_EQ(faults.size(), 3u);
    EXPECT_NE(faults[1].find("transport-wide number"), std::string::npos) << faults[1];
}

// A hole waits for its retransmission; once given up, the broken access unit is dropped, a key
// frame is asked for, and frames wait for it. A RED packet brings back the audio frame before it.
TEST(PublishAssemblerTest, HolesAreRepairedOrGivenUpAndRedRecovers) {
    Sender s;
    PublishAssembler video(true, Grant());
    std::vector<AssembledFrame> out;
    int64_t now = 1000;
    auto add = [&](PublishAssembler& a, const Packet& p) {
        PublishRtpPacket rtp;
        std::string why;
        std::vector<std::string> faults;
        ASSERT_TRUE(ReadPublishRtp(p.data(), p.size(), &rtp, &why, &faults)) << why;
        a.Add(p.data(), rtp, now, &out);
    };
    add(video, s.Video(65535, 9000, false, FuA(true, false)));
    const Packet missing = s.Video(0, 9000, true, FuA(false, true));
    add(video, s.Video(1, 12600, true, kSlice));
    EXPECT_TRUE(out.empty());
    now += 100;
    add(video, missing);  // the retransmission: both frames complete, in order, across the wrap
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].key);
    ASSERT_EQ(out[0].nals.size(), 1u);
    EXPECT_EQ(out[0].nals[0], (Packet{0x65, 0x11, 0x22, 0x33, 0x11, 0x22, 0x33}));
    EXPECT_FALSE(video.TakeKeyRequest());
    out.clear();

    add(video, s.Video(3, 16200, true, kSlice));  // 2 lost for good
    video.Poll(now + PublishAssembler::kGiveUpMs - 1, false, &out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(video.TakeKeyRequest());
    now += PublishAssembler::kGiveUpMs;
    video.Poll(now, false, &out);
    EXPECT_TRUE(out.empty()) << "a frame after a loss is no use without a key frame";
    EXPECT_TRUE(video.TakeKeyRequest());
    add(video, s.Video(4, 19800, true, kIdr));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].key);
    EXPECT_EQ(video.Counts().lostPackets, 1u);
    out.clear();

    PublishAssembler audio(false, Grant(true));
    const Packet a0 = Adts(3), a1 = Adts(4), a2 = Adts(5);
    add(audio, s.Audio(10, 0, a0));
    // 11 is lost; 12 carries it as redundancy (one block: offset 1024, index difference 1).
    Packet red = {0x80 | 99, static_cast<uint8_t>(1024 >> 6), static_cast<uint8_t>(((1024 & 0x3F) << 2) | (a1.size() >> 8)),
                  static_cast<uint8_t>(a1.size()), 1};
    red.insert(red.end(), a1.begin(), a1.end());
    red.push_back(99);
    red.insert(red.end(), a2.begin(), a2.end());
    add(audio, s.Audio(12, 2048, red, 127));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].payload, a1);
    EXPECT_EQ(out[1].timestamp, 1024u);
    EXPECT_TRUE(out[1].recovered);
    EXPECT_EQ(out[2].payload, a2);
    EXPECT_EQ(audio.Counts().redRecovered, 1u);
}

// The feedback read back: transport-wide feedback reports arrivals and losses truthfully (a late
// packet in a feedback of its own), NACKs come after the reorder window and again after the retry
// time, and a repaired number is matched.
TEST(PublishFeedbackTest, TransportFeedbackAndNacksTellTheTruth) {
    PublishGrant g = Grant();
    int64_t now = 5000;
    PublishFeedback fb(g, 0xED6E0001, now);
    Sender s;
    auto arrive = [&](const Packet& p) {
        PublishRtpPacket rtp;
        std::string why;
        std::vector<std::string> faults;
        ASSERT_TRUE(ReadPublishRtp(p.data(), p.size(), &rtp, &why, &faults));
        fb.OnArrived(rtp, now);
    };
    std::vector<Packet> sent;
    for (uint16_t i = 0; i < 6; ++i) sent.push_back(s.Video(static_cast<uint16_t>(100 + i), 9000 + i, true, kSlice));
    for (size_t i : {0, 1, 3, 5}) {  // 2 and 4 are missing
        arrive(sent[i]);
        now += 5;
    }
    std::vector<Bytes> out;
    std::vector<std::pair<uint32_t, uint16_t>> nacked;
    fb.Poll(now, &out, &nacked);  // 20 ms after the hole: inside the reorder window
    out.clear();
    EXPECT_TRUE(nacked.empty());
    now += PublishFeedback::kReorderMs;
    fb.Poll(now, &out, &nacked);
    ASSERT_EQ(nacked.size(), 2u);
    EXPECT_EQ(nacked[0].second, 102);
    EXPECT_EQ(nacked[1].second, 104);
    now += PublishFeedback::kTwccIntervalMs;
    out.clear();
    fb.Poll(now, &out, &nacked);
    arrive(sent[2]);  // late: after the feedback that said lost
    now += PublishFeedback::kTwccIntervalMs;
    fb.Poll(now, &out, &nacked);
    std::vector<RtcpTransportFeedback> feedbacks;
    int nacks = 0;
    for (const Bytes& b : out) {
        RtcpFromClient r;
        std::vector<std::string> faults;
        ASSERT_TRUE(ReadClientRtcp(b.data(), b.size(), &r, &faults));
        EXPECT_TRUE(faults.empty()) << faults[0];
        feedbacks.insert(feedbacks.end(), r.feedbacks.begin(), r.feedbacks.end());
        nacks += static_cast<int>(r.nacks.size());
    }
    ASSERT_EQ(feedbacks.size(), 2u);
    // Transport-wide numbers 1..6 were stamped in order: 3 and 5 did not arrive.
    ASSERT_EQ(feedbacks[0].statuses.size(), 6u);
    const bool expect[] = {true, true, false, true, false, true};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(feedbacks[0].statuses[i].received, expect[i]) << i;
    EXPECT_EQ(feedbacks[0].statuses[1].arrivalUs - feedbacks[0].statuses[0].arrivalUs, 5000);
    ASSERT_EQ(feedbacks[1].statuses.size(), 1u);
    EXPECT_EQ(feedbacks[1].baseSeq, 3);
    EXPECT_TRUE(feedbacks[1].statuses[0].received);
    EXPECT_EQ(nacks, 1) << "104 asked again after the retry time";
    EXPECT_NE(fb.StatsJson().find("\"nack_repaired\":1,"), std::string::npos) << fb.StatsJson();
}

}  // namespace
}  // namespace edge
}  // namespace zrtc
