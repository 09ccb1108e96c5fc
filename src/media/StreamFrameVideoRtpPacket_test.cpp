/*
 * Exercises the video RTP frames the way the receive path does: bytes are stored with 16 spare
 * bytes and parsed, then the header, classification and log lines are checked. Table-driven cases
 * cover H264 and HEVC classification, including refused forms. Other cases cover a preset header
 * standing in for one parse, header faults, copy and swap carrying the classification, format
 * codes, and the exact debug lines that PrintInfo writes. Log checks capture lines through
 * LogCapture and compare them without the "[file:line]" prefix.
 */
#include "media/StreamFrameVideoRtpPacket.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/RtpTestPacket.h"
#include "media/StreamFrameH264RtpPacket.h"
#include "media/StreamFrameHEVCRtpPacket.h"
#include "platform/TestLogCapture.h"

namespace NetBit {
namespace {

using media_test::RtpTestPacket;

// Stores `raw` the way the receive path does (16 spare bytes) and parses it.
int StoreAndParse(StreamFrameVideoRtpPacket& f, const std::vector<uint8_t>& raw) {
    const int len = static_cast<int>(raw.size());
    // Capacity is len + 16 but only len bytes are copied (copy_capacity false), so Store zeroes
    // the 16 spare bytes; uid 9 is the value later checks of mUid expect.
    EXPECT_TRUE(f.CopyFrame(9, raw.data(), len + 16, len, false));
    return f.ParseHeader();
}

// The captured lines without their "[file:line]" prefix.
std::vector<std::string> Texts(platform_test::LogCapture& logs) {
    std::vector<std::string> out;
    // Everything up to and including the first ']' is dropped; a line without one is kept whole,
    // since npos + 1 wraps to 0.
    for (const std::string& line : logs.Lines()) out.push_back(line.substr(line.find(']') + 1));
    return out;
}

// A header the caller parsed from the same bytes is taken once in place of a second walk; new
// bytes drop it, so a stale header never describes them.
TEST(StreamFrameVideoRtpPacketTest, APresetHeaderStandsForItsBytesOnce) {
    RtpTestPacket t;
    t.seq = 77;
    t.payload = {0x7C, 0x85, 0x01};  // FU-A start of an IDR slice
    const std::vector<uint8_t> raw = t.Build();
    RTPHeader parsed;
    // Parsed here once, standing in for the caller that presets the header.
    ASSERT_EQ(parsed.ParseHeader(raw.data(), static_cast<int>(raw.size())), 0);

    StreamFrameH264RtpPacket preset, walked;
    // Stored without spare room, unlike StoreAndParse, yet the preset result must still match a
    // walk of the same bytes.
    ASSERT_TRUE(preset.CopyFrame(9, raw.data(), static_cast<int>(raw.size()), static_cast<int>(raw.size()), false));
    preset.PresetHeader(parsed);
    ASSERT_EQ(preset.ParseHeader(), 0);
    ASSERT_EQ(StoreAndParse(walked, raw), 0);
    EXPECT_EQ(preset.mHeader.mSequenceNumber, walked.mHeader.mSequenceNumber);
    EXPECT_EQ(preset.mHeader.HeaderLength(), walked.mHeader.HeaderLength());
    EXPECT_EQ(preset.mPacketType, walked.mPacketType);
    EXPECT_EQ(preset.mNalType, walked.mNalType);
    EXPECT_EQ(preset.mSliceStartFlag, walked.mSliceStartFlag);

    // Other bytes stored after a preset: the frame walks them itself.
    RtpTestPacket other;
    other.seq = 78;
    other.payload = {0x65, 0x88};
    const std::vector<uint8_t> next = other.Build();
    // Preset before the store: Store clears the preset flag, so this stale header is ignored and
    // sequence 78 comes from the new bytes.
    preset.PresetHeader(parsed);
    ASSERT_TRUE(preset.CopyFrame(9, next.data(), static_cast<int>(next.size()), static_cast<int>(next.size()), false));
    ASSERT_EQ(preset.ParseHeader(), 0);
    EXPECT_EQ(preset.mHeader.mSequenceNumber, 78);
}

TEST(StreamFrameVideoRtpPacketTest, FormatCodes) {
    EXPECT_EQ(StreamFrameVideoRtpPacket().GetFormat(), 0);
    EXPECT_EQ(StreamFrameH264RtpPacket().GetFormat(), 201);
    EXPECT_EQ(StreamFrameHEVCRtpPacket().GetFormat(), 202);
    StreamFrameH264RtpPacket fresh;
    EXPECT_EQ(fresh.mNalType, -1);
    EXPECT_FALSE(fresh.mFec);
    EXPECT_FALSE(fresh.mHadParseHeader);
}

TEST(StreamFrameVideoRtpPacketTest, HeaderFaultsAndEmptyPayloadsAreRefused) {
    platform_test::LogCapture logs;
    RtpTestPacket header_only;
    StreamFrameVideoRtpPacket f;
    // A default packet is a bare 12-byte header, so its header length equals its length and
    // ParseHeader refuses it.
    EXPECT_EQ(StoreAndParse(f, header_only.Build()), -1);
    EXPECT_FALSE(f.mHadParseHeader);
    EXPECT_TRUE(logs.Has("payload is empty headerSize 12 length 12\n"));

    RtpTestPacket ext_only;
    // A header extension alone grows the header to 20 bytes, still with no payload.
    ext_only.extensions = {{12, 0, 0, 40}};
    EXPECT_EQ(StoreAndParse(f, ext_only.Build()), -1);
    EXPECT_TRUE(logs.Has("payload is empty headerSize 20 length 20\n"));

    std::vector<uint8_t> version1 = RtpTestPacket().Build();
    // The first byte is replaced, and a payload byte is added so the packet is not empty and the
    // failure comes from the header parser, logged with its return of -1.
    version1[0] = 0x40;
    version1.push_back(0x65);
    EXPECT_EQ(StoreAndParse(f, version1), -1);
    EXPECT_TRUE(logs.Has("failed to parse header ret -1\n"));

    RtpTestPacket good;
    good.payload = {0x65, 0x88};
    // A packet with a payload parses, and the default sequence number is 1000.
    EXPECT_EQ(StoreAndParse(f, good.Build()), 0);
    EXPECT_TRUE(f.mHadParseHeader);
    EXPECT_EQ(f.mHeader.mSequenceNumber, 1000);
}

TEST(StreamFrameVideoRtpPacketTest, H264Classification) {
    struct Case {
        const char* what;
        uint8_t payload_type;
        std::vector<uint8_t> payload;
        uint8_t padding;
        // ret is ParseHeader's result: -1 for malformed payloads, and -2 for STAP-B, MTAP16 and
        // FU-B; the RED cases use payload type 98 and all others use 96.
        int ret, packet_type, nal_type;
        bool start, end, fec;
    } cases[] = {
        {"IDR slice", 96, {0x65, 0x88, 0x84}, 0, 0, 1, 5, false, false, false},
        {"non-IDR slice", 96, {0x41, 0x9a}, 0, 0, 1, 1, false, false, false},
        {"SEI", 96, {0x06, 0x05}, 0, 0, 1, 6, false, false, false},
        {"SPS", 96, {0x67, 0x42}, 0, 0, 1, 7, false, false, false},
        {"PPS", 96, {0x68, 0xce}, 0, 0, 1, 8, false, false, false},
        {"AUD reads as 1", 96, {0x09, 0xf0}, 0, 0, 1, 1, false, false, false},
        {"STAP-A of SPS, PPS", 96, {0x78, 0x00, 0x02, 0x67, 0x42, 0x00, 0x02, 0x68, 0xce}, 0, 0, 24, 7, false,
         false, false},
        {"STAP-A too short", 96, {0x78, 0x00, 0x02}, 0, -1, 24, -1, false, false, false},
        {"FU-A start of IDR", 96, {0x7c, 0x85, 0xaa}, 0, 0, 28, 5, true, false, false},
        {"FU-A end of IDR", 96, {0x7c, 0x45, 0xaa}, 0, 0, 28, 5, false, true, false},
        {"FU-A middle of a P slice", 96, {0x5c, 0x01, 0xaa}, 0, 0, 28, 1, false, false, false},
        {"FU-A without its header", 96, {0x7c}, 0, -1, 28, -1, false, false, false},
        {"STAP-B", 96, {0x79, 0x00}, 0, -2, 25, -1, false, false, false},
        {"MTAP16", 96, {0x7a, 0x00}, 0, -2, 26, -1, false, false, false},
        {"FU-B", 96, {0x7d, 0x85}, 0, -2, 29, -1, false, false, false},
        {"RED FEC block", 98, {101, 0x01, 0x02}, 0, 0, 0, -1, false, false, true},
        {"RED primary IDR", 98, {127, 0x65, 0x88}, 0, 0, 1, 5, false, false, false},
        {"RED primary FU-A", 98, {127, 0x7c, 0x85}, 0, 0, 28, 5, true, false, false},
        {"RED primary without data", 98, {127}, 0, -1, 0, -1, false, false, false},
        {"RED unknown block", 98, {0x33, 0x65}, 0, -1, 0, -1, false, false, false},
        {"padding only", 96, {}, 4, 0, 1, -1, false, false, false},
        {"IDR with padding", 96, {0x65, 0x88}, 3, 0, 1, 5, false, false, false},
    };
    // Each case gets a fresh frame, so no classification leaks from one case into the next.
    for (const Case& c : cases) {
        RtpTestPacket t;
        t.payload_type = c.payload_type;
        t.payload = c.payload;
        t.padding = c.padding;
        StreamFrameH264RtpPacket f;
        EXPECT_EQ(StoreAndParse(f, t.Build()), c.ret) << c.what;
        // mHadParseHeader is set exactly when parsing succeeds, whichever step failed.
        EXPECT_EQ(f.mHadParseHeader, c.ret == 0) << c.what;
        // Packet type is still checked on failure when the table gives a nonzero one; e.g. "STAP-A
        // too short" keeps 24 even though ParseHeader returns -1.
        if (c.ret == 0 || c.packet_type != 0) {
            EXPECT_EQ(f.mPacketType, c.packet_type) << c.what;
        }
        if (c.ret == 0) {
            EXPECT_EQ(f.mNalType, c.nal_type) << c.what;
            EXPECT_EQ(f.mSliceStartFlag, c.start) << c.what;
            EXPECT_EQ(f.mSliceEndFlag, c.end) << c.what;
            EXPECT_EQ(f.mFec, c.fec) << c.what;
        }
    }
}

TEST(StreamFrameVideoRtpPacketTest, H264PaddingBeyondThePayloadIsRefused) {
    platform_test::LogCapture logs;
    std::vector<uint8_t> raw = RtpTestPacket().Build();
    raw[0] |= 0x20;  // padding bit
    raw.push_back(0x65);
    // A 12-byte header plus one payload byte plus this count byte makes 14 bytes, so the end falls
    // to 14 - 200 = -186, below the start of 12, and BeginPayloadParse logs and refuses it.
    raw.push_back(200);  // claims 200 padding bytes in a 14-byte packet
    StreamFrameH264RtpPacket f;
    EXPECT_EQ(StoreAndParse(f, raw), -1);
    EXPECT_FALSE(f.mHadParseHeader);
    EXPECT_TRUE(logs.Has("payload size 12 exceeds rtp size -186\n"));
}

TEST(StreamFrameVideoRtpPacketTest, HevcClassification) {
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        int ret, packet_type, nal_type;
        bool start, end;
    } cases[] = {
        {"IDR_W_RADL", {0x26, 0x01, 0xaf}, 0, 101, 19, false, false},
        {"TRAIL_R", {0x02, 0x01, 0xd0}, 0, 101, 1, false, false},
        {"VPS", {0x40, 0x01, 0x0c}, 0, 101, 32, false, false},
        {"aggregation packet", {0x60, 0x01, 0x00, 0x02}, 0, 48, -1, false, false},
        {"PACI", {0x64, 0x01, 0x00}, 0, 50, -1, false, false},
        {"FU start of CRA", {0x62, 0x01, 0x95, 0xaa}, 0, 49, 21, true, false},
        {"FU end of TRAIL", {0x62, 0x01, 0x41, 0xaa}, 0, 49, 1, false, true},
        {"FU without its header", {0x62, 0x01}, -1, 0, -1, false, false},
    };
    for (const Case& c : cases) {
        RtpTestPacket t;
        t.payload = c.payload;
        StreamFrameHEVCRtpPacket f;
        EXPECT_EQ(StoreAndParse(f, t.Build()), c.ret) << c.what;
        EXPECT_EQ(f.mHadParseHeader, c.ret == 0) << c.what;
        // Unlike the H264 table, a failed HEVC parse is checked only for its return and
        // mHadParseHeader.
        if (c.ret != 0) continue;
        EXPECT_EQ(f.mPacketType, c.packet_type) << c.what;
        EXPECT_EQ(f.mNalType, c.nal_type) << c.what;
        EXPECT_EQ(f.mSliceStartFlag, c.start) << c.what;
        EXPECT_EQ(f.mSliceEndFlag, c.end) << c.what;
    }
}

TEST(StreamFrameVideoRtpPacketTest, CopyCarriesTheClassificationAndSwapMovesIt) {
    RtpTestPacket t;
    t.payload = {0x7c, 0x85, 0xaa};
    const std::vector<uint8_t> raw = t.Build();
    StreamFrameH264RtpPacket src;
    ASSERT_EQ(StoreAndParse(src, raw), 0);
    // An unwrapped sequence one wrap past 1000 (65536 + 1000 = 66536), set after parsing so the
    // copy has to carry it rather than recompute it.
    src.mUnwraperSeq = 65536 + 1000;

    StreamFrameH264RtpPacket copy;
    copy.CopyFrame(&src);
    // A deep copy gets its own buffer with the source's full capacity, length + 16.
    EXPECT_NE(copy.Data(), src.Data());
    EXPECT_EQ(copy.Capacity(), src.Length() + 16);
    EXPECT_EQ(copy.mPacketType, 28);
    EXPECT_EQ(copy.mNalType, 5);
    EXPECT_TRUE(copy.mSliceStartFlag);
    EXPECT_TRUE(copy.mHadParseHeader);
    EXPECT_EQ(copy.mUnwraperSeq, 66536u);
    EXPECT_EQ(copy.mUid, 9u);

    // New bytes clear the old classification.
    RtpTestPacket p;
    p.payload = {0x41, 0x9a};
    const std::vector<uint8_t> other = p.Build();
    ASSERT_TRUE(copy.CopyFrame(9, other.data(), static_cast<int>(other.size()) + 16, static_cast<int>(other.size()),
                               false));
    EXPECT_EQ(copy.mPacketType, 0);
    EXPECT_EQ(copy.mNalType, -1);
    EXPECT_FALSE(copy.mSliceStartFlag);
    EXPECT_FALSE(copy.mHadParseHeader);

    const uint8_t* buf = src.Data();
    StreamFrameH264RtpPacket moved;
    // Swapping with a fresh frame hands over the buffer pointer itself, leaving src empty,
    // unclassified and unparsed.
    moved.SwapFrame(&src);
    EXPECT_EQ(moved.Data(), buf);
    EXPECT_EQ(moved.mNalType, 5);
    EXPECT_EQ(moved.mPacketType, 28);
    EXPECT_EQ(src.Data(), nullptr);
    EXPECT_EQ(src.Length(), 0);
    EXPECT_EQ(src.mNalType, -1);
    EXPECT_FALSE(src.mHadParseHeader);
}

TEST(StreamFrameVideoRtpPacketTest, PrintInfoLines) {
    RtpTestPacket t;
    t.marker = true;
    t.payload_type = 100;
    t.seq = 4321;
    t.ts = 180000;
    t.ssrc = 0x01020304;
    // The expected lines give a 12-byte extension length, so the 12-byte header, the extension and
    // the three payload bytes make packetlength 27.
    t.extensions = {{12, 0x00, 0x00, 0x28}, {14, 0x00, 0x64}};
    t.payload = {0x7c, 0x45, 0xaa};
    StreamFrameH264RtpPacket f;
    ASSERT_EQ(StoreAndParse(f, t.Build()), 0);
    // The timing and unwrapped fields are set by hand after parsing, and PrintFields prints them
    // as they stand.
    f.mPts = 2040;
    f.mDts = 2000;
    f.mExtendedPts = 7040;
    f.mUnwraperSeq = 69857;
    // The unwrapped values are one wrap past the wire values: 65536 + 4321 = 69857 and 4294967296
    // + 180000 = 4295147296.
    f.mUnwraperTs = 4295147296ULL;

    const std::vector<std::string> common = {
        "------header------\n", "packetlength 27\n", "mPacketType 28\n", "mPts 2040 \n", "mDts 2000 \n",
        "mExtendedPts 7040 \n", "mHadParseHeader 1\n", "mVersion 2\n", "mMarkerBit 1\n", "mPayloadType 100\n",
        "mSequenceNumber 4321\n", "mOriginTs 180000\n", "mUnwraperSeq 69857\n", "mUnwraperTs 4295147296\n",
        "mSsrc 16909060\n", "mNumCSRCs 0\n", "mExtensionLength 12\n", "mNormalHeaderLength 12\n",
        "mHaveExtensionHeader 1\n", "mExtensionHeaderType 1\n", "mHaveCts 1\n", "mCts 40\n",
        "mHaveGlobalDelay 1\n", "mGlobalDelay 100\n", "mSliceStartFlag 0\n", "mSliceEndFlag 1\n",
        "mNalIndex 0\n", "mFrameNum 0\n", "mNalCount 0\n"};
    {
        platform_test::LogCapture logs;
        f.PrintInfo();
        std::vector<std::string> want = common;
        // The H264 form prints a NAL block between the shared fields and the end line.
        want.insert(want.end(), {"------Nalu------\n", "nalType 5\n", "-------end-----\n"});
        EXPECT_EQ(Texts(logs), want);
        for (int level : logs.Levels()) EXPECT_EQ(level, LLOG_DEBUG);
    }
    {
        // The generic form prints no NAL block.
        StreamFrameVideoRtpPacket g;
        g.CopyFrame(&f);  // format 0 from 201: reported, and the packet still copied
        platform_test::LogCapture logs;
        // The field lines match the H264 frame's, so the copy carried the packet, timing and
        // classification; only the NAL block is missing.
        g.PrintInfo();
        std::vector<std::string> want = common;
        want.push_back("-------end-----\n");
        EXPECT_EQ(Texts(logs), want);
    }
}

}  // namespace
}  // namespace NetBit
