// The splitter and the parameter-set parsers against an independent reader: streams encoded by
// scripts/make_bitstream_fixtures.sh (libx264, libx265 from lavfi testsrc) with the picture size,
// profile, level and sample aspect ratio ffprobe reports for them, the chroma format and bit depth
// the trace_headers bitstream filter reads from their SPS, and the NAL unit types it reads per
// packet.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bitstream/H264SPS.h"
#include "bitstream/HEVCDecoderConfigurationRecord.h"
#include "bitstream/HEVCParamSets.h"
#include "bitstream/NALPacket.h"

namespace zeqvc {
namespace {

using Bytes = std::vector<uint8_t>;

// A unit's bytes without trailing zero bytes. MP4 muxers may count the first zero of a following
// 4-byte start code into a unit; an Annex B reader gives it to the start code (H.264/H.265 B.2).
Bytes Content(const NalUnit& u) {
    int size = u.size;
    while (size > 0 && u.data[size - 1] == 0) --size;
    return Bytes(u.data, u.data + size);
}

std::string FixturePath(const std::string& name) { return std::string(VRIO_BITSTREAM_FIXTURES) + "/" + name; }

Bytes ReadFile(const std::string& name) {
    std::ifstream in(FixturePath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct StreamInfo {
    int width = 0, height = 0, profile = 0, level = 0;
    int chroma_format = 0, bit_depth = 0, sar_num = 0, sar_den = 0;
};

// What the system reports for a stream, from its parameter sets, combined as the callers do.
StreamInfo Probe(const NALPacket& packet, VideoCodecID codec, int* result) {
    StreamInfo info;
    const ParameterSetUnits ps = FindParameterSets(packet);
    *result = -100;
    if (ps.sps == nullptr) return info;
    if (codec == kVideoCodecH264) {
        SPS sps;
        *result = sps_dec(&sps, ps.sps->payload, ps.sps->payload_size, 0);
        info = {sps.width, sps.height, sps.profile_idc, sps.level_idc, static_cast<int>(sps.chroma_format_idc),
                sps.bit_depth_luma, 0, 0};
        if (sps.aspect_ratio_info_present_flag) info.sar_num = sps.sar_num, info.sar_den = sps.sar_den;
        return info;
    }
    if (ps.vps == nullptr || ps.vps->size <= 2 || ps.pps == nullptr) return info;
    HEVCParamSets sets;
    HEVCVPS vps;
    hevc_decode_vps(&vps, ps.vps->payload, ps.vps->payload_size, &sets);
    std::unique_ptr<HEVCSPS> sps(new HEVCSPS());
    *result = hevc_decode_sps(sps.get(), ps.sps->payload, ps.sps->payload_size, &sets, 1);
    HEVCDecoderConfigurationRecord hvcc;
    hvcc_parse_vps(&hvcc, ps.vps->payload, ps.vps->payload_size);
    hvcc_parse_sps(&hvcc, ps.sps->payload, ps.sps->payload_size);
    hvcc_parse_pps(&hvcc, ps.pps->payload, ps.pps->payload_size);
    info = {sps->width, sps->height, hvcc.general_profile_idc, hvcc.general_level_idc,
            static_cast<int>(sps->chroma_format_idc), sps->bit_depth, 0, 0};
    if (sps->vui.aspect_ratio_info_present_flag) info.sar_num = sps->vui.sar_num, info.sar_den = sps->vui.sar_den;
    // The record says the same about the format as the SPS.
    EXPECT_EQ(info.chroma_format, hvcc.chromaFormat);
    EXPECT_EQ(info.bit_depth, hvcc.bitDepthLumaMinus8 + 8);
    return info;
}

struct ExpectedStream {
    std::string name, codec;
    StreamInfo info;
};

std::vector<ExpectedStream> ReadExpected() {
    std::ifstream in(FixturePath("expected_streams.txt"));
    std::vector<ExpectedStream> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ExpectedStream e;
        fields >> e.name >> e.codec >> e.info.width >> e.info.height >> e.info.profile >> e.info.level >>
            e.info.chroma_format >> e.info.bit_depth >> e.info.sar_num >> e.info.sar_den;
        if (fields) out.push_back(e);
    }
    return out;
}

TEST(BitstreamFixturesTest, ParameterSetsMatchFfprobe) {
    const std::vector<ExpectedStream> streams = ReadExpected();
    ASSERT_GE(streams.size(), 18u);
    for (const ExpectedStream& e : streams) {
        const VideoCodecID codec = e.codec == "hevc" ? kVideoCodecHEVC : kVideoCodecH264;
        const Bytes ps = ReadFile(e.name + ".ps");
        NALPacket packet;
        ASSERT_EQ(0, packet.Parse(ps.data(), static_cast<int>(ps.size()), codec, kStreamTypeAnnexB, false)) << e.name;
        int result = 0;
        const StreamInfo got = Probe(packet, codec, &result);
        EXPECT_EQ(0, result) << e.name;
        EXPECT_EQ(e.info.width, got.width) << e.name;
        EXPECT_EQ(e.info.height, got.height) << e.name;
        EXPECT_EQ(e.info.profile, got.profile) << e.name;
        EXPECT_EQ(e.info.level, got.level) << e.name;
        EXPECT_EQ(e.info.chroma_format, got.chroma_format) << e.name;
        EXPECT_EQ(e.info.bit_depth, got.bit_depth) << e.name;
        EXPECT_EQ(e.info.sar_num, got.sar_num) << e.name;
        EXPECT_EQ(e.info.sar_den, got.sar_den) << e.name;
    }
}

// Lines "<packet bytes> <nal type>...".
struct PacketNals {
    int size = 0;
    std::vector<int> types;
};
std::vector<PacketNals> ReadNals(const std::string& name) {
    std::ifstream in(FixturePath(name));
    std::vector<PacketNals> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        PacketNals p;
        fields >> p.size;
        for (int t; fields >> t;) p.types.push_back(t);
        out.push_back(p);
    }
    return out;
}

void CheckStream(const std::string& name, VideoCodecID codec, int width, int height) {
    SCOPED_TRACE(name);
    // MP4 samples, one length-prefixed packet after the other.
    const Bytes samples = ReadFile(name + ".samples");
    const std::vector<PacketNals> sample_nals = ReadNals(name + ".samples.nals");
    ASSERT_FALSE(sample_nals.empty());
    std::vector<Bytes> sample_units;
    size_t offset = 0;
    for (const PacketNals& expected : sample_nals) {
        ASSERT_LE(offset + static_cast<size_t>(expected.size), samples.size());
        NALPacket packet;
        ASSERT_EQ(0, packet.Parse(samples.data() + offset, expected.size, codec, kStreamTypeLengthPrefixed, false));
        std::vector<int> types;
        int raw = 0;
        for (const NalUnit& u : packet.units()) {
            types.push_back(u.nal_type);
            sample_units.push_back(Content(u));
            raw += u.raw_size;
        }
        EXPECT_EQ(expected.types, types);
        EXPECT_EQ(expected.size, raw);
        offset += static_cast<size_t>(expected.size);
    }
    EXPECT_EQ(samples.size(), offset);

    // The same frames in Annex B: the same units in the same order, each exactly as long as the
    // container's length field says (but for trailing zeros), and the file adds up.
    const Bytes annexb = ReadFile(name + ".annexb");
    NALPacket packet;
    ASSERT_EQ(0, packet.Parse(annexb.data(), static_cast<int>(annexb.size()), codec, kStreamTypeAnnexB, false));
    std::vector<int> types, expected_types;
    for (const PacketNals& p : ReadNals(name + ".annexb.nals"))
        expected_types.insert(expected_types.end(), p.types.begin(), p.types.end());
    std::vector<Bytes> units;
    int raw = 0;
    for (const NalUnit& u : packet.units()) {
        types.push_back(u.nal_type);
        units.push_back(Content(u));
        raw += u.raw_size;
    }
    EXPECT_EQ(expected_types, types);
    EXPECT_TRUE(sample_units == units);
    EXPECT_EQ(static_cast<int>(annexb.size()), raw);
    int result = 0;
    const StreamInfo info = Probe(packet, codec, &result);
    EXPECT_EQ(0, result);
    EXPECT_EQ(width, info.width);
    EXPECT_EQ(height, info.height);

    // The decoder configuration record of the MP4 file.
    const Bytes record = ReadFile(name + ".extradata");
    ASSERT_EQ(0, packet.Parse(record.data(), static_cast<int>(record.size()), codec, kStreamTypeLengthPrefixed, true));
    types.clear();
    for (const NalUnit& u : packet.units()) types.push_back(u.nal_type);
    EXPECT_EQ(codec == kVideoCodecHEVC ? std::vector<int>({32, 33, 34}) : std::vector<int>({7, 8}), types);
    const StreamInfo from_record = Probe(packet, codec, &result);
    EXPECT_EQ(0, result);
    EXPECT_EQ(width, from_record.width);
    EXPECT_EQ(height, from_record.height);
}

TEST(BitstreamFixturesTest, SplittingMatchesTraceHeaders) {
    CheckStream("h264_main_176x144", kVideoCodecH264, 176, 144);
    CheckStream("hevc_main_176x144", kVideoCodecHEVC, 176, 144);
}

}  // namespace
}  // namespace zeqvc
