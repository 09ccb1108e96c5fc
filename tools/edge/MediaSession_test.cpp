// The media sender on a clock the test moves: pacing from the key frame before the live position,
// looping with running numbers, NACK retransmission, PLI/FIR key frames, sender reports and DLRR.
#include "MediaSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "RtcpWriter.h"
#include "test/MediaClient.h"

namespace zrtc {
namespace edge {
namespace {

using test::Packet;
using test::ReadRtp;
using test::RtpView;

constexpr uint32_t kAudioSsrc = 0x5EED0001, kVideoSsrc = 0x5EED0002;
constexpr int64_t kEpoch = 1700000000000;

struct Sink : ClientChannel {
    std::vector<Packet> sent;
    void SendToClient(const uint8_t* d, size_t n) override { sent.emplace_back(d, d + n); }
    std::vector<Packet> Take() {
        std::vector<Packet> out;
        out.swap(sent);
        return out;
    }
};

const MediaClip& Clip(const char* name, ClipCodec codec) {
    static std::map<std::string, MediaClip> clips;
    auto it = clips.find(name);
    if (it == clips.end()) {
        MediaClip c;
        std::string error;
        EXPECT_TRUE(MediaClip::Load(std::string(ZRTC_EDGE_FIXTURES) + "/" + name, codec, &c, &error)) << error;
        it = clips.emplace(name, std::move(c)).first;
    }
    return it->second;
}

GrantedExtensions AllExtensions() {
    const uint8_t pairs[] = {10, 14, 1, 5, 2, 12, 11, 6, 18, 7};
    return GrantedExtensions::FromPairs(pairs, sizeof(pairs));
}

std::unique_ptr<MediaSession> Make(Sink* sink, int64_t now, const char* video = "h264_cb.h264",
                                   ClipCodec codec = ClipCodec::kH264, bool startAtKey = true,
                                   std::optional<bool> aggregate = std::nullopt) {
    MediaTrackSetup a{&Clip("opus_48k_stereo.opus", ClipCodec::kOpus), kAudioSsrc, 111};
    MediaTrackSetup v{&Clip(video, codec), kVideoSsrc, 96};
    MediaSettings settings;
    settings.startAtKey = startAtKey;
    settings.aggregateParameterSets = aggregate;
    return std::make_unique<MediaSession>("peer", 1, a, v, AllExtensions(), sink, settings, kEpoch, now);
}

bool IsRtcp(const Packet& p) { return p[1] >= 192 && p[1] <= 223; }

std::vector<RtpView> Video(const std::vector<Packet>& packets) {
    std::vector<RtpView> out;
    for (const Packet& p : packets) {
        RtpView v;
        if (!IsRtcp(p) && ReadRtp(p, &v) && v.ssrc == kVideoSsrc) out.push_back(v);
    }
    return out;
}

int Frames(const std::vector<RtpView>& v) {
    int n = 0;
    for (const RtpView& r : v) n += r.marker;
    return n;
}

// The first video frame among `packets` carries SPS and PPS (in a STAP-A) and an IDR slice.
bool FirstFrameIsKey(const std::vector<Packet>& packets) {
    bool sps = false, idr = false;
    for (const Packet& p : packets) {
        RtpView v;
        if (IsRtcp(p) || !ReadRtp(p, &v) || v.ssrc != kVideoSsrc) continue;
        const uint8_t type = p[v.payloadOffset] & 0x1F;
        sps = sps || type == 24;
        idr = idr || type == 5 || (type == 28 && (p[v.payloadOffset + 1] & 0x1F) == 5);
        if (v.marker) break;
    }
    return sps && idr;
}

TEST(MediaSessionTest, StartsAtTheLatestKeyFrameThenPacesAndLoopsWithRunningNumbers) {
    Sink sink;
    const int64_t start = kEpoch + 1000 + 10 * 40 + 5;  // 10 frames after the key frame at 1 s
    auto s = Make(&sink, start);
    s->Poll(start);
    std::vector<Packet> burst = sink.Take();
    std::vector<RtpView> v = Video(burst);
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(Frames(v), 11) << "the GOP cache: key frame plus ten";
    // The first video frame is the key frame with SPS and PPS, and packets carry every extension.
    EXPECT_TRUE(FirstFrameIsKey(burst));
    for (uint8_t id : {5, 6, 12, 14}) EXPECT_EQ(v[0].ext.count(id), 1u) << int(id);
    EXPECT_GT(v[0].ext[14], 300u) << "the cached frames left late: global delay";

    // One frame per 40 ms from then on; timestamps 3600 apart and sequence numbers without gaps,
    // across three loops of the 3 s clip.
    uint32_t lastTs = v.back().timestamp;
    uint16_t lastSeq = v.back().seq;
    int frames = 0;
    for (int64_t t = start + 1; t < start + 9000; t += 7) {
        s->Poll(t);
        for (const RtpView& r : Video(sink.Take())) {
            EXPECT_EQ(r.seq, static_cast<uint16_t>(lastSeq + 1));
            if (r.timestamp != lastTs) {
                EXPECT_EQ(r.timestamp - lastTs, 3600u);
                EXPECT_LE(r.ext.at(14), 7u) << "sent within a poll step of its time";
            }
            lastSeq = r.seq;
            lastTs = r.timestamp;
            frames += r.marker;
        }
    }
    EXPECT_NEAR(frames, 9000 / 40, 1);
}

// The NAL or payload-structure type of the first video packet among `packets` that is not an SEI
// or a delimiter; -1 without one.
int FirstVideoType(const std::vector<Packet>& packets, bool hevc) {
    for (const Packet& p : packets) {
        RtpView v;
        if (IsRtcp(p) || !ReadRtp(p, &v) || v.ssrc != kVideoSsrc || v.payloadLen == 0) continue;
        const int type = hevc ? (p[v.payloadOffset] >> 1) & 0x3F : p[v.payloadOffset] & 0x1F;
        if (hevc ? (type == 35 || type == 39 || type == 40) : (type == 6 || type == 9)) continue;
        return type;
    }
    return -1;
}

// Parameter sets before a key frame go out each alone or in one aggregation packet, as the
// setting says (without it: H.264 aggregated, HEVC alone), and the control command turns it.
TEST(MediaSessionTest, ParameterSetsAggregateAsSetAndAsCommanded) {
    const struct {
        const char* clip;
        ClipCodec codec;
        std::optional<bool> aggregate;
        int first;  // the type of the key frame's first packet
    } cases[] = {
        {"h264_cb.h264", ClipCodec::kH264, std::nullopt, 24}, {"h264_cb.h264", ClipCodec::kH264, true, 24},
        {"h264_cb.h264", ClipCodec::kH264, false, 7},         {"hevc.hevc", ClipCodec::kHevc, std::nullopt, 32},
        {"hevc.hevc", ClipCodec::kHevc, true, 48},            {"hevc.hevc", ClipCodec::kHevc, false, 32},
    };
    for (const auto& c : cases) {
        const bool hevc = c.codec == ClipCodec::kHevc;
        SCOPED_TRACE(std::string(c.clip) + " " + (c.aggregate ? (*c.aggregate ? "on" : "off") : "unset"));
        Sink sink;
        auto s = Make(&sink, kEpoch + 5, c.clip, c.codec, true, c.aggregate);
        s->Poll(kEpoch + 5);
        EXPECT_EQ(FirstVideoType(sink.Take(), hevc), c.first);
        // The command turns it the other way for the next key frame.
        const bool on = c.first == 24 || c.first == 48;
        EXPECT_EQ(s->Control({"aggregate", on ? "off" : "on"}, {}, kEpoch + 100), "");
        sink.Take();
        EXPECT_EQ(s->Control({"key"}, {}, kEpoch + 100), "");
        s->Poll(kEpoch + 200);
        EXPECT_EQ(FirstVideoType(sink.Take(), hevc), on ? (hevc ? 32 : 7) : (hevc ? 48 : 24));
        EXPECT_NE(s->Control({"aggregate", "maybe"}, {}, kEpoch + 200), "");
        // One of the two key frames went out aggregated.
        EXPECT_NE(s->StatsJson().find("\"key_frames\":2,"), std::string::npos) << s->StatsJson();
        EXPECT_NE(s->StatsJson().find("\"aggregates\":1,"), std::string::npos) << s->StatsJson();
    }
}

TEST(MediaSessionTest, StartsAtTheLiveFrameOnRequest) {
    Sink sink;
    const int64_t start = kEpoch + 1000 + 10 * 40 + 5;
    auto s = Make(&sink, start, "h264_cb.h264", ClipCodec::kH264, false);
    s->Poll(start);
    const std::vector<Packet> out = sink.Take();
    EXPECT_EQ(Frames(Video(out)), 1) << "only the live frame";
    EXPECT_FALSE(FirstFrameIsKey(out));
}

TEST(MediaSessionTest, RedCarriesThePreviousAudioFrameInTheSystemsLayout) {
    Sink sink;
    auto s = Make(&sink, kEpoch + 5);
    s->Poll(kEpoch + 100);
    sink.Take();
    EXPECT_EQ(s->Control({"red", "on"}, {}, kEpoch + 100), "");
    s->Poll(kEpoch + 160);
    std::vector<RtpView> red;
    std::vector<Packet> packets;
    for (const Packet& p : sink.Take()) {
        RtpView v;
        if (!IsRtcp(p) && ReadRtp(p, &v) && v.ssrc == kAudioSsrc) red.push_back(v), packets.push_back(p);
    }
    ASSERT_GE(red.size(), 2u);
    for (size_t i = 0; i < red.size(); ++i) {
        const Packet& p = packets[i];
        const uint8_t* b = p.data() + red[i].payloadOffset;
        EXPECT_EQ(red[i].payloadType, 127);
        EXPECT_EQ(b[0], 0x80 | 111) << "F bit and the redundant block's payload type";
        const uint32_t offset = (uint32_t{b[1]} << 6) | (b[2] >> 2);
        const size_t len = (size_t(b[2] & 3) << 8) | b[3];
        EXPECT_EQ(offset, 960u) << "one 20 ms frame back";
        EXPECT_EQ(b[4], 1) << "one sequence number back";
        EXPECT_EQ(b[5], 111) << "the primary's one-byte header";
        EXPECT_LT(6 + len, red[i].payloadLen);
        if (i > 0) {  // the redundant block is the previous packet's primary
            const uint8_t* prev = packets[i - 1].data() + red[i - 1].payloadOffset;
            const size_t prevLen = (size_t(prev[2] & 3) << 8) | prev[3];
            const size_t prevPrimary = red[i - 1].payloadLen - 6 - prevLen;
            ASSERT_EQ(len, prevPrimary);
            EXPECT_TRUE(std::equal(b + 6, b + 6 + len, prev + 6 + prevLen));
        }
    }
}

TEST(MediaSessionTest, BFramesCarryTheirCompositionOffset) {
    Sink sink;
    auto s = Make(&sink, kEpoch + 5, "h264_main.h264");
    s->Poll(kEpoch + 1200);
    bool nonZero = false;
    for (const RtpView& r : Video(sink.Take())) {
        // Presentation time = base + CTS, and the RTP timestamp follows presentation time.
        nonZero = nonZero || r.ext.at(12) != 0;
        EXPECT_EQ(r.ext.at(12) % 40, 0u);
    }
    EXPECT_TRUE(nonZero);
}

TEST(MediaSessionTest, NackedPacketsComeBackWithAFreshTransportNumber) {
    Sink sink;
    auto s = Make(&sink, kEpoch + 5);
    s->Poll(kEpoch + 500);
    const std::vector<Packet> sent = sink.Take();
    std::vector<RtpView> v = Video(sent);
    ASSERT_GT(v.size(), 3u);
    const uint16_t wanted = v[2].seq;
    const Packet nack = test::BuildNack(77, kVideoSsrc, {wanted, static_cast<uint16_t>(v[0].seq - 100)});
    s->OnClientPacket(nack.data(), nack.size(), kEpoch + 510);
    std::vector<RtpView> again = Video(sink.Take());
    ASSERT_EQ(again.size(), 1u) << "the unknown number is not answered";
    EXPECT_EQ(again[0].seq, wanted);
    EXPECT_EQ(again[0].timestamp, v[2].timestamp);
    EXPECT_NE(again[0].ext[5], v[2].ext[5]);
    EXPECT_GT(again[0].ext[5], v.back().ext[5]);
    // A receiver report's claims are kept per track beside the truth.
    const Packet rr{0x81, 201, 0, 7, 0, 0, 0, 77, 0x5E, 0xED, 0, 2, 64, 0, 0, 3, 0, 1, 0, 9, 0, 0, 0, 4,
                    0, 0, 0, 0, 0, 0, 0, 0};
    s->OnClientPacket(rr.data(), rr.size(), kEpoch + 520);
    const std::string json = s->StatsJson();
    EXPECT_NE(json.find("\"retransmitted\":1,\"nack_unknown\":1"), std::string::npos) << json;
    EXPECT_NE(json.find("\"receiver_reports\":1,\"rr_fraction_lost\":64,\"rr_cumulative_lost\":3"),
              std::string::npos)
        << json;
}

TEST(MediaSessionTest, PliAndFirBringAKeyFrameWithinOneFrameIntervalRateLimited) {
    Sink sink;
    auto s = Make(&sink, kEpoch + 5);
    s->Poll(kEpoch + 1500);  // mid-GOP: the next key frame is 500 ms away
    sink.Take();
    const Packet pli = test::BuildPli(77, kVideoSsrc);
    s->OnClientPacket(pli.data(), pli.size(), kEpoch + 1501);
    s->Poll(kEpoch + 1541);
    EXPECT_TRUE(FirstFrameIsKey(sink.Take()));
    // A second request inside the rate limit is counted and ignored; a FIR later is honoured once
    // per sequence number.
    s->OnClientPacket(pli.data(), pli.size(), kEpoch + 1560);
    const Packet fir = test::BuildFir(77, kVideoSsrc, 3);
    s->OnClientPacket(fir.data(), fir.size(), kEpoch + 2000);
    s->OnClientPacket(fir.data(), fir.size(), kEpoch + 2400);
    const std::string json = s->StatsJson();
    EXPECT_NE(json.find("\"pli\":2,\"fir\":2,\"fir_repeats\":1,\"keys_forced\":2,\"keys_limited\":1"),
              std::string::npos)
        << json;
}

TEST(MediaSessionTest, SenderReportsEverySecondAndDlrrAnswersRrtr) {
    Sink sink;
    auto s = Make(&sink, kEpoch + 5);
    std::vector<std::pair<int64_t, Packet>> srs;
    uint32_t videoTsAt2000 = 0;
    for (int64_t t = kEpoch + 5; t <= kEpoch + 3100; t += 5) {
        s->Poll(t);
        for (const Packet& p : sink.Take()) {
            if (p[1] == 200) srs.emplace_back(t, p);
            RtpView v;
            if (t == kEpoch + 2000 && !IsRtcp(p) && ReadRtp(p, &v) && v.ssrc == kVideoSsrc) videoTsAt2000 = v.timestamp;
        }
    }
    ASSERT_GE(srs.size(), 6u);  // audio and video, at 0 (after the first packets), 1 s, 2 s, 3 s
    for (const auto& [t, p] : srs) {
        const uint64_t ntp = (uint64_t{p[8]} << 56 | uint64_t{p[9]} << 48 | uint64_t{p[10]} << 40 |
                              uint64_t{p[11]} << 32 | uint64_t{p[12]} << 24 | uint64_t{p[13]} << 16 |
                              uint64_t{p[14]} << 8 | p[15]);
        EXPECT_EQ(ntp, NtpFromUnixMs(t));
        ASSERT_GT(p.size(), 28u + 8u);
        EXPECT_EQ(p[29], 202) << "an SDES follows";
        const uint32_t ssrc = uint32_t{p[4]} << 24 | uint32_t{p[5]} << 16 | uint32_t{p[6]} << 8 | p[7];
        const uint32_t rtp = uint32_t{p[16]} << 24 | uint32_t{p[17]} << 16 | uint32_t{p[18]} << 8 | p[19];
        if (ssrc == kVideoSsrc && t == kEpoch + 2005) {
            EXPECT_EQ(rtp - videoTsAt2000, 5u * 90);
        }
    }
    const uint64_t ntp = NtpFromUnixMs(kEpoch + 1234);
    const Packet rrtr = test::BuildRrtr(4242, ntp);
    s->OnClientPacket(rrtr.data(), rrtr.size(), kEpoch + 3200);
    const std::vector<Packet> out = sink.Take();
    ASSERT_EQ(out.size(), 1u);
    const Packet& x = out[0];
    ASSERT_EQ(x.size(), 24u);
    EXPECT_EQ(x[1], 207);
    EXPECT_EQ(x[8], 5);
    EXPECT_EQ(uint32_t{x[12]} << 24 | uint32_t{x[13]} << 16 | uint32_t{x[14]} << 8 | x[15], 4242u);
    EXPECT_EQ(uint32_t{x[16]} << 24 | uint32_t{x[17]} << 16 | uint32_t{x[18]} << 8 | x[19], CompactNtp(ntp));
}

// The flash and the beep of the sync clips are at the same source instants; through each track's
// sender report they map to the same wall-clock time.
TEST(MediaSessionTest, FlashAndBeepMapToTheSameInstantThroughTheSenderReports) {
    Sink sink;
    MediaTrackSetup a{&Clip("flash.opus", ClipCodec::kOpus), kAudioSsrc, 111};
    MediaTrackSetup v{&Clip("flash.h264", ClipCodec::kH264), kVideoSsrc, 96};
    MediaSession s("peer", 1, a, v, AllExtensions(), &sink, MediaSettings(), kEpoch, kEpoch + 5);
    std::map<uint32_t, std::pair<int64_t, uint32_t>> sr;  // ssrc -> (NTP ms, RTP timestamp)
    std::map<uint32_t, uint32_t> at2000;                  // ssrc -> RTP timestamp of the frame at 2 s
    for (int64_t t = kEpoch + 5; t <= kEpoch + 2600; t += 5) {
        s.Poll(t);
        for (const Packet& p : sink.Take()) {
            if (p[1] == 200) {
                const uint32_t ssrc = uint32_t{p[4]} << 24 | uint32_t{p[5]} << 16 | uint32_t{p[6]} << 8 | p[7];
                const uint32_t rtp = uint32_t{p[16]} << 24 | uint32_t{p[17]} << 16 | uint32_t{p[18]} << 8 | p[19];
                sr[ssrc] = {t, rtp};  // the NTP time is t (checked in the test above)
                continue;
            }
            RtpView r;
            if (IsRtcp(p) || !ReadRtp(p, &r)) continue;
            const uint8_t base = r.ssrc == kVideoSsrc ? 6 : 7;
            if (r.ext.count(base) && r.ext.at(base) == 2000) at2000[r.ssrc] = r.timestamp;
        }
    }
    ASSERT_EQ(at2000.size(), 2u);
    ASSERT_EQ(sr.size(), 2u);
    auto wall = [&](uint32_t ssrc, uint32_t clock) {
        const int32_t ticks = static_cast<int32_t>(at2000[ssrc] - sr[ssrc].second);
        return sr[ssrc].first + int64_t{ticks} * 1000 / clock;
    };
    EXPECT_EQ(wall(kVideoSsrc, 90000), kEpoch + 2000);
    EXPECT_EQ(wall(kAudioSsrc, 48000), kEpoch + 2000);
}

TEST(MediaSessionTest, CommandsStallDropPadSwitchAndJump) {
    Sink sink;
    auto s = Make(&sink, kEpoch + 5);
    s->Poll(kEpoch + 100);
    const uint16_t lastSeq = Video(sink.Take()).back().seq;
    std::vector<const MediaClip*> clips{&Clip("h264_main.h264", ClipCodec::kH264), &Clip("hevc.hevc", ClipCodec::kHevc),
                                        &Clip("flash.opus", ClipCodec::kOpus),
                                        &Clip("aac_lc_48k_stereo.aac", ClipCodec::kAac)};
    EXPECT_EQ(s->Control({"stall"}, clips, kEpoch + 100), "");
    s->Poll(kEpoch + 400);
    EXPECT_TRUE(sink.Take().empty());
    EXPECT_EQ(s->Control({"drop", "video", "2"}, clips, kEpoch + 400), "");
    EXPECT_EQ(s->Control({"resume"}, clips, kEpoch + 400), "");
    s->Poll(kEpoch + 520);
    std::vector<RtpView> v = Video(sink.Take());
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v[0].seq, static_cast<uint16_t>(lastSeq + 3)) << "two numbers dropped, none reused";
    EXPECT_EQ(s->Control({"padding", "3"}, clips, kEpoch + 520), "");
    int padded = 0;
    for (const Packet& p : sink.Take()) padded += (p[0] & 0x20) != 0;
    EXPECT_EQ(padded, 3);
    EXPECT_NE(s->Control({"switch", "hevc.hevc"}, clips, kEpoch + 520), "") << "another codec";
    EXPECT_EQ(s->Control({"switch", "h264_main.h264"}, clips, kEpoch + 520), "");
    s->Poll(kEpoch + 560);
    std::vector<Packet> sent = sink.Take();
    EXPECT_TRUE(FirstFrameIsKey(sent)) << "the new clip starts with its key frame";
    // Audio switches to another clip of its codec in the next frame's slot: the RTP clock runs on.
    EXPECT_NE(s->Control({"switch", "aac_lc_48k_stereo.aac"}, clips, kEpoch + 560), "") << "another codec";
    EXPECT_EQ(s->Control({"switch", "flash.opus"}, clips, kEpoch + 560), "");
    s->Poll(kEpoch + 640);
    const std::vector<Packet> after = sink.Take();
    sent.insert(sent.end(), after.begin(), after.end());
    std::vector<uint32_t> audioTs;
    for (const Packet& p : sent) {
        RtpView r;
        if (!IsRtcp(p) && ReadRtp(p, &r) && r.ssrc == kAudioSsrc) audioTs.push_back(r.timestamp);
    }
    ASSERT_GE(audioTs.size(), 4u);
    for (size_t i = 1; i < audioTs.size(); ++i) EXPECT_EQ(audioTs[i] - audioTs[i - 1], 960u) << i;
    // A SubscribeUpdate deletes the video and adds it back: it returns at a key frame.
    s->SetTrackEnabled(true, false);
    s->Poll(kEpoch + 700);
    EXPECT_TRUE(Video(sink.Take()).empty());
    s->SetTrackEnabled(true, true);
    s->Poll(kEpoch + 760);
    EXPECT_TRUE(Video(sink.Take()).empty()) << "mid-GOP: nothing until the key frame";
    s->Poll(kEpoch + 1600);
    EXPECT_TRUE(FirstFrameIsKey(sink.Take()));
    EXPECT_EQ(s->Control({"jump", "10000"}, clips, kEpoch + 1600), "");
    EXPECT_NE(s->Control({"nonsense"}, clips, kEpoch + 1600), "");
    const std::string json = s->StatsJson();
    EXPECT_NE(json.find("\"dropped_by_command\":2"), std::string::npos) << json;
}

}  // namespace
}  // namespace edge
}  // namespace zrtc
