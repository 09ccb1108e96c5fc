// The pieces of media serving: clips read from the fixtures, RTP payloads that depacketise back to
// the access units, and the strict reading of a client's RTCP.
#include <gtest/gtest.h>

#include "MediaClip.h"
#include "MediaServer.h"
#include "RtcpReader.h"
#include "RtpPacketizer.h"
#include "test/MediaClient.h"

namespace zrtc {
namespace edge {
namespace {

std::string Fixture(const char* name) { return std::string(ZRTC_EDGE_FIXTURES) + "/" + name; }

TEST(MediaClipTest, FixturesLoadWithTheirKeyFramesAndTiming) {
    struct Case {
        const char* file;
        ClipCodec codec;
        size_t frames;
        int64_t loopMs;
    } cases[] = {
        {"h264_cb.h264", ClipCodec::kH264, 75, 3000}, {"h264_main.h264", ClipCodec::kH264, 75, 3000},
        {"hevc.hevc", ClipCodec::kHevc, 75, 3000},    {"opus_48k_stereo.opus", ClipCodec::kOpus, 150, 3000},
        {"g722_16k.g722", ClipCodec::kG722, 150, 3000},
    };
    for (const Case& c : cases) {
        MediaClip clip;
        std::string error;
        ASSERT_TRUE(MediaClip::Load(Fixture(c.file), c.codec, &clip, &error)) << error;
        EXPECT_EQ(clip.Frames().size(), c.frames) << c.file;
        EXPECT_EQ(clip.LoopMs(), c.loopMs) << c.file;
        if (clip.IsVideo()) {
            for (size_t i = 0; i < clip.Frames().size(); ++i) EXPECT_EQ(clip.Frames()[i].key, i % 25 == 0) << c.file << i;
            EXPECT_FALSE(clip.Sps().empty());
            EXPECT_FALSE(clip.Pps().empty());
            EXPECT_EQ(clip.Vps().empty(), c.codec != ClipCodec::kHevc);
        }
    }
    MediaClip aac;
    std::string error;
    ASSERT_TRUE(MediaClip::Load(Fixture("aac_lc_48k_stereo.aac"), ClipCodec::kAac, &aac, &error)) << error;
    EXPECT_EQ(aac.SampleRate(), 48000u);
    EXPECT_EQ(aac.Channels(), 2);
    EXPECT_EQ(aac.AacConfig(), (Bytes{0x11, 0x90}));  // LC, 48 kHz, stereo
    EXPECT_EQ(aac.Frames()[1].tick, 1024);
    // Damaged input is refused with a reason, not read past.
    for (ClipCodec codec : {ClipCodec::kH264, ClipCodec::kOpus, ClipCodec::kAac}) {
        MediaClip c;
        EXPECT_FALSE(MediaClip::FromBytes(Bytes{0xFF, 0xF1, 0x50, 0x80, 0xFF, 0xFF, 0xFC, 0}, "", codec, &c, &error));
        EXPECT_FALSE(error.empty());
    }
}

// Depacketising the payloads gives back the access unit, with the parameter sets each alone or
// aggregated (STAP-A, AP) with the header fields RFC 6184 and RFC 7798 give it.
TEST(RtpPacketizerTest, H264AndHevcRoundTrip) {
    for (bool hevc : {false, true}) {
        for (bool aggregate : {false, true}) {
            SCOPED_TRACE(std::string(hevc ? "hevc" : "h264") + (aggregate ? " aggregated" : " alone"));
            std::vector<Bytes> nals;
            if (hevc) {
                // VPS of temporal id 1 (TID field 2), SPS and PPS of temporal id 0 (TID 1).
                nals = {Bytes{0x40, 0x02, 1, 2}, Bytes{0x42, 0x01, 3, 4}, Bytes{0x44, 0x01, 5}, Bytes(3000, 0x33)};
                nals.back()[0] = 0x26;  // IDR_W_RADL
                nals.back()[1] = 0x01;
            } else {
                nals = {Bytes{0x27, 1, 2, 3}, Bytes{0x68, 4, 5}, Bytes{0x06, 9}, Bytes(3000, 0x44)};
                nals.back()[0] = 0x65;
            }
            const std::vector<Bytes> payloads =
                hevc ? PacketizeHevc(nals, 1200, aggregate) : PacketizeH264(nals, 1200, aggregate);
            // Three 1200-byte fragments of the key picture; the parameter sets (and the SEI) before it.
            EXPECT_EQ(payloads.size(), hevc ? (aggregate ? 4u : 6u) : (aggregate ? 5u : 6u));
            if (aggregate) {
                // HEVC: the lowest layer id and temporal id of the units; H.264: the highest NRI.
                const Bytes expect =
                    hevc ? Bytes{0x60, 0x01, 0, 4, 0x40, 0x02, 1, 2, 0, 4, 0x42, 0x01, 3, 4, 0, 3, 0x44, 0x01, 5}
                         : Bytes{0x78, 0, 4, 0x27, 1, 2, 3, 0, 3, 0x68, 4, 5};
                EXPECT_EQ(payloads[0], expect);
            } else {
                EXPECT_EQ(payloads[0], nals[0]);
            }
            test::TrackCollector c;
            uint16_t seq = 65530;  // numbers wrap inside the frame
            for (size_t i = 0; i < payloads.size(); ++i) {
                EXPECT_LE(payloads[i].size(), 1200u);
                RtpHeaderFields h;
                h.seq = seq++;
                h.marker = i + 1 == payloads.size();
                const Bytes p = BuildRtp(h, {{5, BigEndian(7, 2)}}, payloads[i].data(), payloads[i].size());
                test::RtpView v;
                ASSERT_TRUE(test::ReadRtp(p, &v));
                EXPECT_EQ(v.ext[5], 7u);
                c.Add(p, v);
            }
            int frames = 0;
            std::string expect;
            for (const Bytes& n : nals) expect += std::string("\0\0\0\1", 4) + std::string(n.begin(), n.end());
            EXPECT_EQ(c.AnnexB(hevc, &frames), expect);
            EXPECT_EQ(frames, 1);
        }
    }
}

struct RtcpCase {
    const char* name;
    Bytes packet;
    const char* fault;  // part of the expected fault line, "" for none
    size_t nacks, plis, firs, rrtrs, feedbacks, reports;
};

Bytes Tf(std::initializer_list<uint8_t> tail, uint8_t words) {
    Bytes p;
    p.reserve(12 + tail.size());
    p = {0x8F, 205, 0, words, 0, 0, 0, 1, 0, 0, 0, 2};
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
}

TEST(RtcpReaderTest, ReadsWhatTheRfcsSayAndNamesEveryDeparture) {
    const RtcpCase cases[] = {
        {"nack", test::BuildNack(1, 2, {10, 11, 26}), "", 1, 0, 0, 0, 0, 0},
        {"pli", test::BuildPli(1, 2), "", 0, 1, 0, 0, 0, 0},
        {"fir", test::BuildFir(1, 2, 45), "", 0, 0, 1, 0, 0, 0},
        {"rrtr", test::BuildRrtr(1, 0x0123456789ABCDEFull), "", 0, 0, 0, 1, 0, 0},
        {"rr", Bytes{0x81, 201, 0, 7, 0, 0, 0, 1, 0, 0, 0, 2, 64, 0, 0, 3, 0, 1, 0, 9, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0},
         "", 0, 0, 0, 0, 0, 1},
        // Transport-wide feedback: base 100, 3 statuses (run of small deltas), reference 1, count 7.
        {"twcc", Tf({0, 100, 0, 3, 0, 0, 1, 7, 0x20, 3, 4, 4, 4, 0, 0, 0}, 6), "", 0, 0, 0, 0, 1, 0},
        {"twcc two-bit vector", Tf({0, 100, 0, 3, 0, 0, 1, 7, 0xD2, 0x00, 4, 0, 8, 0, 0, 0}, 6), "", 0, 0, 0, 0, 1, 0},
        {"twcc reserved symbol", Tf({0, 100, 0, 2, 0, 0, 1, 7, 0x60, 2, 0, 0}, 5), "reserved symbol", 0, 0, 0, 0, 1, 0},
        {"twcc deltas cut", Tf({0, 100, 0, 3, 0, 0, 1, 7, 0x20, 3, 4, 4}, 5), "receive deltas end", 0, 0, 0, 0, 0, 0},
        {"twcc chunks cut", Tf({0, 100, 0, 30, 0, 0, 1, 7}, 4), "chunks end", 0, 0, 0, 0, 0, 0},
        {"pli with fci", Bytes{0x81, 206, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 9, 9, 9, 9}, "must have none", 0, 1, 0, 0, 0, 0},
        {"fir with media ssrc", Bytes{0x84, 206, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 45, 0, 0, 0}, "must be 0",
         0, 0, 1, 0, 0, 0},
        {"nack without fci", Bytes{0x81, 205, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2}, "without an FCI", 1, 0, 0, 0, 0, 0},
        {"unknown fmt", Bytes{0x83, 205, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2}, "unknown feedback", 0, 0, 0, 0, 0, 0},
        {"length past end", Bytes{0x81, 206, 0, 9, 0, 0, 0, 1, 0, 0, 0, 2}, "left in the datagram", 0, 0, 0, 0, 0, 0},
        {"rr too short", Bytes{0x82, 201, 0, 1, 0, 0, 0, 1}, "report blocks need", 0, 0, 0, 0, 0, 0},
        {"xr block past end", Bytes{0x80, 207, 0, 2, 0, 0, 0, 1, 4, 0, 0, 9}, "claims 9 words", 0, 0, 0, 0, 0, 0},
        {"rrtr wrong length", Bytes{0x80, 207, 0, 3, 0, 0, 0, 1, 4, 0, 0, 1, 0, 0, 0, 0}, "must be 2", 0, 0, 0, 0, 0, 0},
        {"padding not last", [] {
             Bytes p = test::BuildPli(1, 2);
             p[0] |= 0x20;
             p[11] = 4;
             Bytes q = test::BuildPli(1, 2);
             p.insert(p.end(), q.begin(), q.end());
             return p;
         }(),
         "not the last", 0, 1, 0, 0, 0, 0},
        {"stray bytes", [] {
             Bytes p = test::BuildPli(1, 2);
             p.push_back(0x80);
             return p;
         }(),
         "stray bytes", 0, 1, 0, 0, 0, 0},
    };
    for (const RtcpCase& c : cases) {
        RtcpFromClient out;
        std::vector<std::string> faults;
        EXPECT_TRUE(ReadClientRtcp(c.packet.data(), c.packet.size(), &out, &faults)) << c.name;
        std::string all;
        for (const std::string& f : faults) all += f + "\n";
        if (std::string(c.fault).empty())
            EXPECT_TRUE(faults.empty()) << c.name << ": " << all;
        else
            EXPECT_NE(all.find(c.fault), std::string::npos) << c.name << ": " << all;
        EXPECT_EQ(out.nacks.size(), c.nacks) << c.name;
        EXPECT_EQ(out.plis.size(), c.plis) << c.name;
        EXPECT_EQ(out.firs.size(), c.firs) << c.name;
        EXPECT_EQ(out.rrtrs.size(), c.rrtrs) << c.name;
        EXPECT_EQ(out.feedbacks.size(), c.feedbacks) << c.name;
        EXPECT_EQ(out.reports.size(), c.reports) << c.name;
    }
    RtcpFromClient out;
    std::vector<std::string> faults;
    const Bytes nack = test::BuildNack(1, 2, {10, 11, 26});
    ASSERT_TRUE(ReadClientRtcp(nack.data(), nack.size(), &out, &faults));
    EXPECT_EQ(out.nacks[0].seqs, (std::vector<uint16_t>{10, 11, 26}));
    const Bytes tf = Tf({0, 100, 0, 3, 0, 0, 1, 7, 0xD2, 0x00, 4, 0, 8, 0, 0, 0}, 6);
    out = RtcpFromClient();
    ASSERT_TRUE(ReadClientRtcp(tf.data(), tf.size(), &out, &faults));
    const auto& st = out.feedbacks[0].statuses;
    ASSERT_EQ(st.size(), 3u);
    EXPECT_TRUE(st[0].received);
    EXPECT_FALSE(st[1].received);
    EXPECT_TRUE(st[2].received);
    EXPECT_EQ(st[2].seq, 102);
    EXPECT_EQ(st[0].arrivalUs, 64000 + 4 * 250);  // reference 1 × 64 ms, then the deltas
    EXPECT_EQ(st[2].arrivalUs, 64000 + 4 * 250 + 8 * 250);
    EXPECT_FALSE(ReadClientRtcp(nack.data(), 3, &out, &faults)) << "not RTCP at all";
}

}  // namespace
}  // namespace edge
}  // namespace zrtc

namespace zrtc {
namespace edge {
namespace {

TEST(MediaServerTest, UserFilesReplaceTheFixturesAndTheCatalogueDescribesThem) {
    StreamCatalogue cat;
    std::string error;
    ASSERT_TRUE(cat.Add("live=opus+h264", &error));
    MediaSources sources;
    sources.fixtureDir = ZRTC_EDGE_FIXTURES;
    sources.videoFile = Fixture("hevc.hevc");
    sources.audioFile = Fixture("aac_lc_48k_stereo.aac");
    MediaServer server(MediaSettings(), 0);
    ASSERT_TRUE(server.Load(sources, &cat, &error)) << error;
    const StreamDescription& s = cat.Streams()[0];
    EXPECT_EQ(s.video, VideoCodec::kHevc);
    EXPECT_EQ(s.audio, AudioCodec::kAac);
    EXPECT_FALSE(s.vps.empty());
    EXPECT_EQ(s.aacConfig, (Bytes{0x11, 0x90}));
    const dive::RtcpAppMediaParamVideo v = StreamCatalogue::VideoTrack(s, dive::DiveBuffer(std::string("v")), 0);
    EXPECT_EQ(Bytes(v.sps.Data(), v.sps.Data() + v.sps.Length()), s.sps) << "the answer carries the clip's SPS";

    StreamCatalogue other;
    ASSERT_TRUE(other.Add("live=opus+h264", &error));
    sources.videoFile = Fixture("manifest.txt");
    EXPECT_FALSE(MediaServer(MediaSettings(), 0).Load(sources, &other, &error));
    EXPECT_NE(error.find("not a .h264"), std::string::npos) << error;
    sources.videoFile = "/nonexistent/clip.h264";
    EXPECT_FALSE(MediaServer(MediaSettings(), 0).Load(sources, &other, &error));
}

}  // namespace
}  // namespace edge
}  // namespace zrtc
