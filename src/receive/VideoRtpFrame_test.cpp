// Frame assembly: real x264/x265 access units back byte for byte through the edge's packetiser,
// completeness with lost fragments, key pictures per codec, and the conversion's bounds.
#include "receive/VideoRtpFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "osal/LLog.h"
#include "receive/VideoTestStream.h"

namespace NetBit {
namespace {

using test::MakeStream;
using test::ParsePacket;

std::vector<uint8_t> Rtp(uint16_t seq, uint32_t ts, bool marker, std::vector<uint8_t> payload, uint8_t pt = 96) {
    zrtc::edge::RtpHeaderFields h;
    h.seq = seq;
    h.timestamp = ts;
    h.marker = marker;
    h.payloadType = pt;
    h.ssrc = 1;
    return zrtc::edge::BuildRtp(h, {}, payload.data(), payload.size());
}

// A packet as the jitter buffer gets it, unwrapped numbers set directly; `classify` false leaves
// the payload unclassified (what a hostile packet could look like to the converter).
std::unique_ptr<StreamFrameVideoRtpPacket> Pkt(bool hevc, uint16_t seq, bool marker, std::vector<uint8_t> payload,
                                               bool classify = true, uint8_t pt = 96) {
    const auto bytes = Rtp(seq, 9000, marker, std::move(payload), pt);
    std::unique_ptr<StreamFrameVideoRtpPacket> p = test::NewPacket(hevc);
    const int len = static_cast<int>(bytes.size());
    EXPECT_TRUE(p->CopyFrame(1, bytes.data(), len, len, false));
    const int parsed = classify ? p->ParseHeader() : p->StreamFrameVideoRtpPacket::ParseHeader();
    EXPECT_EQ(0, parsed);
    p->mUnwraperSeq = 100000 + seq;
    p->mUnwraperTs = 9000 + (1ull << 32);
    return p;
}

std::vector<uint8_t> Bytes(const StreamFrameVideo& f) { return {f.Data(), f.Data() + f.Size()}; }

struct ClipCase {
    const char* file;
    bool hevc;
    size_t maxPayload;
};

TEST(VideoRtpFrame, AccessUnitsComeBackByteForByte) {
    const ClipCase cases[] = {{"h264_cb.h264", false, 1200}, {"h264_main.h264", false, 300},
                              {"h264_main.h264", false, 60},  {"hevc.hevc", true, 1200},
                              {"hevc.hevc", true, 90}};
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.maxPayload));
        const test::TestStream s = MakeStream(test::Fixture(c.file), c.hevc, c.maxPayload);
        ASSERT_EQ(75u, s.annexB.size());
        SeqTsUnwrapper unwrap;
        std::map<int, std::unique_ptr<VideoRtpFrame>> frames;
        for (const auto& tp : s.packets) {
            auto p = ParsePacket(tp.bytes, c.hevc, &unwrap);
            ASSERT_TRUE(p);
            auto& f = frames[tp.frame];
            if (!f) f = std::make_unique<VideoRtpFrame>(p->mUnwraperTs, 0, 500);
            f->InsertOneRtpPacket(std::move(p));
        }
        int keys = 0;
        for (auto& [i, f] : frames) {
            EXPECT_TRUE(f->DataComplete()) << i;
            EXPECT_EQ(s.key[i], f->IsKey()) << i;
            auto out = f->ConvertFrame();
            ASSERT_TRUE(out) << i;
            EXPECT_EQ(s.annexB[i], Bytes(*out)) << i;
            EXPECT_EQ(s.key[i], (out->mFlags & StreamFrameVideo::kFlagKey) != 0) << i;
            EXPECT_EQ(s.key[i], (out->mFlags & StreamFrameVideo::kFlagSps) != 0) << i;
            EXPECT_EQ(c.hevc ? kStreamFormatHEVC : kStreamFormatH264, out->GetFormat());
            keys += s.key[i];
        }
        EXPECT_EQ(3, keys);
    }
}

TEST(VideoRtpFrame, AFrameMissingItsFirstFragmentIsNeverCompleteNorKey) {
    for (bool hevc : {false, true}) {
        SCOPED_TRACE(hevc ? "hevc" : "h264");
        const test::TestStream s = MakeStream(test::Fixture(hevc ? "hevc.hevc" : "h264_main.h264"), hevc, 100);
        // The first frame whose first packet is a fragment start: lose exactly that packet.
        SeqTsUnwrapper unwrap;
        std::map<int, std::vector<std::unique_ptr<StreamFrameVideoRtpPacket>>> by_frame;
        for (const auto& tp : s.packets) by_frame[tp.frame].push_back(ParsePacket(tp.bytes, hevc, &unwrap));
        bool tested = false;
        for (auto& [i, pkts] : by_frame) {
            const auto& first = *pkts.front();
            if (pkts.size() < 2 || !first.mSliceStartFlag) continue;
            VideoRtpFrame f(0, 0, 500);
            for (size_t k = 1; k < pkts.size(); ++k) f.InsertOneRtpPacket(std::move(pkts[k]));
            EXPECT_FALSE(f.DataComplete()) << i;
            tested = true;
            break;
        }
        EXPECT_TRUE(tested);
    }
    // An HEVC IDR whose only fragments are the middle and the end: not key.
    VideoRtpFrame g(0, 0, 500);
    g.InsertOneRtpPacket(Pkt(true, 2, false, {98, 1, 0x13, 0xaa}));  // FU, type 19, middle
    g.InsertOneRtpPacket(Pkt(true, 3, true, {98, 1, 0x53, 0xbb}));   // end
    EXPECT_FALSE(g.DataComplete());
    EXPECT_FALSE(g.IsKey());
}

TEST(VideoRtpFrame, SequenceCompletenessNeedsThePreviousFramesEnd) {
    VideoRtpFrame f(0, 0, 500);
    f.InsertOneRtpPacket(Pkt(false, 11, false, {0x41, 1}));
    f.InsertOneRtpPacket(Pkt(false, 12, true, {0x41, 2}));
    EXPECT_TRUE(f.DataComplete());
    EXPECT_FALSE(f.SeqComplete());
    f.SetMinSeqNumber(100000 + 9);  // packet 10 was lost
    EXPECT_FALSE(f.SeqComplete());
    f.SetMinSeqNumber(100000 + 8);  // lower: refused
    EXPECT_EQ(100000u + 9, f.MinSeq());
    f.SetMinSeqNumber(100000 + 10);  // the previous frame ended at 10
    EXPECT_TRUE(f.SeqComplete());
    // A gap inside, and no marker yet: not complete.
    VideoRtpFrame g(0, 0, 500);
    g.InsertOneRtpPacket(Pkt(false, 20, false, {0x41, 1}));
    g.InsertOneRtpPacket(Pkt(false, 22, true, {0x41, 1}));
    EXPECT_FALSE(g.DataComplete());
    VideoRtpFrame h(0, 0, 500);
    h.InsertOneRtpPacket(Pkt(false, 20, false, {0x41, 1}));
    EXPECT_FALSE(h.DataComplete());
}

TEST(VideoRtpFrame, KeyPicturesPerCodec) {
    struct Case {
        const char* name;
        bool hevc;
        std::vector<std::vector<uint8_t>> payloads;
        bool key;
    } cases[] = {
        {"h264 idr", false, {{0x65, 0x88}}, true},
        {"h264 sei then idr", false, {{0x06, 5, 1}, {0x65, 0x88}}, true},
        {"h264 aud sei idr", false, {{0x09, 0xf0}, {0x06, 5, 1}, {0x65, 0x88}}, true},
        {"h264 aud then p", false, {{0x09, 0xf0}, {0x41, 0x9a}}, false},
        {"h264 parameter sets only", false, {{0x67, 0x42}, {0x68, 0xce}}, false},
        {"h264 stap-a sps pps idr", false, {{0x18, 0, 2, 0x67, 0x42, 0, 2, 0x68, 0xce, 0, 2, 0x65, 0x88}}, true},
        {"h264 fu-a idr start", false, {{0x7c, 0x85, 0x88}}, true},
        {"hevc idr_w_radl", true, {{0x26, 0x01, 0xaf}}, true},
        {"hevc aud then cra", true, {{0x46, 0x01, 0x50}, {0x2a, 0x01, 0xaf}}, true},
        {"hevc sei then bla", true, {{0x4e, 0x01, 5}, {0x20, 0x01, 0xaf}}, true},
        {"hevc type 5 is not key", true, {{0x0a, 0x01, 0xaf}}, false},
        {"hevc trail", true, {{0x02, 0x01, 0xd0}}, false},
        {"hevc vps sps pps only", true, {{0x40, 0x01, 1}, {0x42, 0x01, 1}, {0x44, 0x01, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRtpFrame f(0, 0, 500);
        uint16_t seq = 1;
        for (size_t i = 0; i < c.payloads.size(); ++i)
            f.InsertOneRtpPacket(Pkt(c.hevc, seq++, i + 1 == c.payloads.size(), c.payloads[i]));
        EXPECT_EQ(c.key, f.IsKey());
        auto out = f.ConvertFrame();
        ASSERT_TRUE(out);
        EXPECT_EQ(c.key, (out->mFlags & StreamFrameVideo::kFlagKey) != 0);
    }
}

TEST(VideoRtpFrame, ManySmallAggregatedUnitsStayInsideTheOutput) {
    // 400 one-byte units: each grows from 3 to 5 bytes, far beyond the 16 bytes of room per packet.
    std::vector<uint8_t> stap{0x18};
    for (int i = 0; i < 400; ++i) stap.insert(stap.end(), {0, 1, 0x06});
    VideoRtpFrame f(0, 0, 500);
    f.InsertOneRtpPacket(Pkt(false, 1, true, stap));
    auto out = f.ConvertFrame();
    ASSERT_TRUE(out);
    ASSERT_EQ(400 * 5, out->Size());
    for (int i = 0; i < 400; ++i) {
        const uint8_t unit[5] = {0, 0, 0, 1, 0x06};
        ASSERT_EQ(0, std::memcmp(unit, out->Data() + 5 * i, 5)) << i;
    }
    // A unit that claims more than the packet holds ends the packet; a zero size too.
    VideoRtpFrame g(0, 0, 500);
    g.InsertOneRtpPacket(Pkt(false, 1, false, {0x18, 0, 2, 0x67, 0x42, 0, 9, 0x68}));
    g.InsertOneRtpPacket(Pkt(false, 2, true, {0x18, 0, 0, 0x67, 0x42, 0x43}));
    g.InsertOneRtpPacket(Pkt(false, 3, true, {0x41, 0x9a}));
    out = g.ConvertFrame();
    ASSERT_TRUE(out);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x41, 0x9a}), Bytes(*out));
}

TEST(VideoRtpFrame, ShortFragmentsAndUnconvertibleForms) {
    gLLogLevelVal = LLOG_OFF;
    // Fragments too short to carry data, seen unclassified by the converter: skipped.
    VideoRtpFrame h(0, 0, 500);
    h.InsertOneRtpPacket(Pkt(true, 1, false, {0x62, 0x01}, false));  // HEVC FU with no FU header
    h.InsertOneRtpPacket(Pkt(true, 2, false, {0x62}, false));        // one byte
    h.InsertOneRtpPacket(Pkt(true, 3, true, {0x02, 0x01, 0xd0}, false));
    auto out = h.ConvertFrame();
    ASSERT_TRUE(out);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 0x02, 0x01, 0xd0}), Bytes(*out));
    VideoRtpFrame a(0, 0, 500);
    a.InsertOneRtpPacket(Pkt(false, 1, true, {0x7c, 0x85}, false));  // H.264 FU-A without data
    EXPECT_FALSE(a.ConvertFrame());
    // HEVC aggregation packets are not taken: the frame converts to nothing.
    VideoRtpFrame ap(0, 0, 500);
    ap.InsertOneRtpPacket(Pkt(true, 1, true, {0x60, 0x01, 0, 3, 0x02, 0x01, 0xd0}));
    EXPECT_FALSE(ap.ConvertFrame());
    // A layer id or a zero temporal id skips the packet.
    VideoRtpFrame l(0, 0, 500);
    l.InsertOneRtpPacket(Pkt(true, 1, false, {0x02, 0x09, 0xd0}));
    l.InsertOneRtpPacket(Pkt(true, 2, false, {0x02, 0x00, 0xd0}));
    l.InsertOneRtpPacket(Pkt(true, 3, true, {0x02, 0x01, 0xd1}));
    out = l.ConvertFrame();
    ASSERT_TRUE(out);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 0x02, 0x01, 0xd1}), Bytes(*out));
}

TEST(VideoRtpFrame, RedDuplicatesAndFormats) {
    // RED primary converts like the bare packet; an FEC block only raises the FEC number.
    VideoRtpFrame r(0, 0, 500);
    EXPECT_FALSE(r.InsertOneRtpPacket(Pkt(false, 5, false, {101, 1, 2, 3}, true, 98)));
    EXPECT_EQ(100005u, r.MaxFecSeq());
    EXPECT_EQ(0, r.PacketCount());
    EXPECT_TRUE(r.InsertOneRtpPacket(Pkt(false, 1, true, {127, 0x65, 0x88}, true, 98)));
    EXPECT_FALSE(r.InsertOneRtpPacket(Pkt(false, 1, true, {127, 0x65, 0x88}, true, 98)));  // duplicate
    EXPECT_EQ(1, r.PacketCount());
    EXPECT_EQ(100005u, r.MaxDataOrFecSeq());
    auto out = r.ConvertFrame();
    ASSERT_TRUE(out);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 0x65, 0x88}), Bytes(*out));
    EXPECT_TRUE(r.IsKey());
    // A packet of the other codec is refused.
    EXPECT_FALSE(r.InsertOneRtpPacket(Pkt(true, 2, true, {0x02, 0x01, 0xd0})));
}

}  // namespace
}  // namespace NetBit
