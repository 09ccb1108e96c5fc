// Frame assembly: real x264/x265 access units back byte for byte through the edge's packetiser,
// completeness with lost fragments, key pictures per codec, and the conversion's bounds.
#include "receive/VideoRtpFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "osal/LLog.h"
#include "receive/AggregationPacket.h"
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
    bool aggregate;  // parameter sets in one STAP-A / AP
};

TEST(VideoRtpFrame, AccessUnitsComeBackByteForByte) {
    const ClipCase cases[] = {{"h264_cb.h264", false, 1200, true}, {"h264_main.h264", false, 300, true},
                              {"h264_main.h264", false, 60, true},  {"h264_cb.h264", false, 1200, false},
                              {"hevc.hevc", true, 1200, false},     {"hevc.hevc", true, 90, false},
                              {"hevc.hevc", true, 1200, true},      {"hevc_small.hevc", true, 300, true}};
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.maxPayload) + (c.aggregate ? " aggregated" : ""));
        const test::TestStream s =
            MakeStream(test::Fixture(c.file), c.hevc, c.maxPayload, 65000, 4294000000u, 1, -1, c.aggregate);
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
}

using Payload = std::vector<uint8_t>;
const Payload kStart{0, 0, 0, 1};

Payload Cat(std::initializer_list<Payload> parts) {
    Payload out;
    for (const Payload& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Aggregation packets (H.264 STAP-A, HEVC AP without DONL) followed by a slice of the same picture:
// every unit comes out behind a start code, or the packet is refused whole (logged), its picture
// marked damaged, and the slice still comes out.
TEST(VideoRtpFrame, AggregationPacketsUnpackWholeOrAreRefusedWhole) {
    const Payload sps{0x67, 0x42, 0x00, 0x0d}, pps{0x68, 0xce, 0x3c}, sei{0x06, 0x05, 0x01};
    const Payload idr{0x65, 0x88, 0x84}, slice{0x41, 0x9a, 0x21};
    const Payload vps{0x40, 0x01, 0x0c, 0x01}, hsps{0x42, 0x01, 0x01, 0x60}, hpps{0x44, 0x01, 0xc1};
    const Payload hidr{0x26, 0x01, 0xaf, 0x01}, trail{0x02, 0x01, 0xd0, 0x02};
    enum Result { kTaken, kRefused };
    struct Case {
        const char* name;
        bool hevc;
        Payload aggregate;
        Payload after;        // the picture's next packet, a single NAL unit
        Result result;
        Payload units;        // the aggregate's units as they should come out (kTaken)
        bool key, spsFlag;
    } cases[] = {
        {"stap-a sps pps", false, Cat({{0x78, 0, 4}, sps, {0, 3}, pps}), idr, kTaken,
         Cat({kStart, sps, kStart, pps}), true, true},
        {"stap-a sps pps sei", false, Cat({{0x78, 0, 4}, sps, {0, 3}, pps, {0, 3}, sei}), idr, kTaken,
         Cat({kStart, sps, kStart, pps, kStart, sei}), true, true},
        {"stap-a one unit", false, Cat({{0x78, 0, 4}, sps}), idr, kTaken, Cat({kStart, sps}), true, true},
        {"stap-a two slices", false, Cat({{0x58, 0, 3}, slice, {0, 3}, slice}), slice, kTaken,
         Cat({kStart, slice, kStart, slice}), false, false},
        {"stap-a truncated unit", false, Cat({{0x78, 0, 4}, sps, {0, 3}, {0x68, 0xce}}), idr, kRefused, {}, true, false},
        {"stap-a zero-length unit", false, Cat({{0x78, 0, 4}, sps, {0, 0}, pps}), idr, kRefused, {}, true, false},
        {"stap-a oversize length", false, Cat({{0x78, 0xff, 0xff}, sps}), idr, kRefused, {}, true, false},
        {"stap-a size field cut short", false, Cat({{0x78, 0, 4}, sps, {0}}), idr, kRefused, {}, true, false},
        {"stap-a nested fu-a", false, Cat({{0x78, 0, 3}, {0x7c, 0x85, 0x88}}), idr, kRefused, {}, true, false},
        {"ap vps sps pps", true, Cat({{0x60, 0x01, 0, 4}, vps, {0, 4}, hsps, {0, 3}, hpps}), hidr, kTaken,
         Cat({kStart, vps, kStart, hsps, kStart, hpps}), true, true},
        {"ap sps pps", true, Cat({{0x60, 0x01, 0, 4}, hsps, {0, 3}, hpps}), hidr, kTaken, Cat({kStart, hsps, kStart, hpps}),
         true, true},
        {"ap one unit", true, Cat({{0x60, 0x01, 0, 4}, vps}), hidr, kTaken, Cat({kStart, vps}), true, false},
        {"ap two trail slices", true, Cat({{0x60, 0x01, 0, 4}, trail, {0, 4}, trail}), trail, kTaken,
         Cat({kStart, trail, kStart, trail}), false, false},
        {"ap a unit of temporal id 0 is left out", true, Cat({{0x60, 0x01, 0, 4}, vps, {0, 3}, {0x42, 0x00, 1}}), hidr,
         kTaken, Cat({kStart, vps}), true, false},
        {"ap truncated unit", true, Cat({{0x60, 0x01, 0, 4}, vps, {0, 4}, {0x42, 0x01, 0x01}}), hidr, kRefused, {}, true,
         false},
        {"ap zero-length unit", true, Cat({{0x60, 0x01, 0, 4}, vps, {0, 0}, hsps}), hidr, kRefused, {}, true, false},
        {"ap oversize length", true, Cat({{0x60, 0x01, 0x80, 0x00}, vps}), hidr, kRefused, {}, true, false},
        {"ap unit shorter than its header", true, Cat({{0x60, 0x01, 0, 4}, vps, {0, 1, 0x42}}), hidr, kRefused, {}, true,
         false},
        {"ap without units", true, {0x60, 0x01}, hidr, kRefused, {}, true, false},
        {"ap nested fu", true, Cat({{0x60, 0x01, 0, 4}, {0x62, 0x01, 0x93, 0xaf}}), hidr, kRefused, {}, true, false},
    };
    gLLogLevelVal = LLOG_OFF;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRtpFrame f(0, 0, 500);
        ASSERT_TRUE(f.InsertOneRtpPacket(Pkt(c.hevc, 1, false, c.aggregate)));
        ASSERT_TRUE(f.InsertOneRtpPacket(Pkt(c.hevc, 2, true, c.after)));
        EXPECT_TRUE(f.DataComplete());
        EXPECT_EQ(c.key, f.IsKey());
        bool damaged = false;
        auto out = f.ConvertFrame(&damaged);
        ASSERT_TRUE(out);
        EXPECT_EQ(c.result == kRefused, damaged);
        EXPECT_EQ(Cat({c.units, kStart, c.after}), Bytes(*out));
        EXPECT_EQ(c.key, (out->mFlags & StreamFrameVideo::kFlagKey) != 0);
        EXPECT_EQ(c.spsFlag, (out->mFlags & StreamFrameVideo::kFlagSps) != 0);
        EXPECT_EQ(c.result == kRefused, (out->mFlags & StreamFrameVideo::kFlagCorrupted) != 0);
        // Alone in its picture, a refused packet leaves nothing to convert, and says so.
        VideoRtpFrame g(0, 0, 500);
        g.InsertOneRtpPacket(Pkt(c.hevc, 1, true, c.aggregate));
        damaged = false;
        out = g.ConvertFrame(&damaged);
        EXPECT_EQ(c.result == kRefused, damaged);
        EXPECT_EQ(c.result == kTaken, out != nullptr);
    }
}

TEST(AggregationPacket, NamesWhyAPacketIsRefused) {
    const struct {
        Payload payload;
        bool hevc;
        AggregationPacket::Fault fault;
        const char* why;
    } cases[] = {
        {{0x60}, true, AggregationPacket::Fault::kShort, "payload of 1 byte(s) is shorter than its header"},
        {{0x60, 0x01}, true, AggregationPacket::Fault::kNoUnit, "no unit after the payload header"},
        {{0x18, 0, 1, 0x09, 0}, false, AggregationPacket::Fault::kSizeCutShort, "size field of unit 2 cut short"},
        {{0x18, 0, 0}, false, AggregationPacket::Fault::kZeroSize, "unit 1 has size 0"},
        {{0x60, 0x01, 0, 1, 0x40}, true, AggregationPacket::Fault::kUnitShorterThanHeader, "unit 1 of 1 byte(s)"},
        {{0x18, 0, 1, 0x09, 0, 9, 0x68}, false, AggregationPacket::Fault::kPastEnd,
         "unit 2 of 9 bytes runs past the payload (1 left)"},
        {{0x18, 0, 2, 0x18, 0}, false, AggregationPacket::Fault::kNested, "unit 1 is of type 24"},
        {{0x60, 0x01, 0, 2, 0x64, 0x01}, true, AggregationPacket::Fault::kNested, "unit 1 is of type 50"},
    };
    for (const auto& c : cases) {
        AggregationPacket ap(c.payload.data(), static_cast<int>(c.payload.size()),
                             c.hevc ? AggregationPacket::Codec::kHevc : AggregationPacket::Codec::kH264);
        EXPECT_EQ(c.fault, ap.GetFault()) << c.why;
        EXPECT_NE(std::string(ap.Why()).find(c.why), std::string::npos) << ap.Why();
        const uint8_t* u = nullptr;
        int n = 0;
        EXPECT_FALSE(ap.Next(&u, &n)) << "a refused packet hands out no unit";
    }
    // A well-formed one: every unit in order, then the end.
    const Payload ok{0x60, 0x01, 0, 2, 0x40, 0x01, 0, 3, 0x42, 0x01, 7};
    AggregationPacket ap(ok.data(), static_cast<int>(ok.size()), AggregationPacket::Codec::kHevc);
    ASSERT_TRUE(ap.Ok());
    EXPECT_EQ(2, ap.UnitCount());
    EXPECT_STREQ("", ap.Why());
    const uint8_t* u = nullptr;
    int n = 0;
    ASSERT_TRUE(ap.Next(&u, &n));
    EXPECT_EQ(ok.data() + 4, u);
    EXPECT_EQ(2, n);
    ASSERT_TRUE(ap.Next(&u, &n));
    EXPECT_EQ(ok.data() + 8, u);
    EXPECT_EQ(3, n);
    EXPECT_FALSE(ap.Next(&u, &n));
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
    // PACI packets and reserved types are not taken: the frame converts to nothing.
    for (uint8_t type : {50, 51, 63}) {
        VideoRtpFrame paci(0, 0, 500);
        paci.InsertOneRtpPacket(Pkt(true, 1, false, {0x02, 0x01, 0xd0}));
        paci.InsertOneRtpPacket(Pkt(true, 2, true, {static_cast<uint8_t>(type << 1), 0x01, 0, 0, 0x02, 0x01, 0xd0}));
        EXPECT_FALSE(paci.ConvertFrame()) << int(type);
    }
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
