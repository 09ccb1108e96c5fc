/*
 * Runs sps_dec over SPS bodies made by H264SpsFields, whose default fields decode to a 1920x1080
 * picture of profile 100, level 40. Each table case changes a few fields, builds the body and
 * decodes it, then checks the result code, the size and, through DiagnosticsCapture, the
 * diagnostic text. Refusals must leave width at 0, while bad crops and bad VUIs must return -14
 * with a usable size.
 */
#include "bitstream/H264SPS.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bitstream/BitstreamDiagnostics.h"
#include "bitstream/ParameterSetBuilders.h"

namespace zeqvc {
namespace {

using test::H264SpsFields;
using Bytes = std::vector<uint8_t>;

// The sink is set to a plain function, so the captured text gathers in this global.
std::string gLines;
void Capture(const char* line) { gLines += line; }

// Collects the diagnostic lines of one test.
class DiagnosticsCapture {
public:
    // Installs Capture and keeps the sink it replaces, clearing the text; the destructor puts that
    // sink back. All instances share gLines, so a newer one clears what an older one captured.
    DiagnosticsCapture() : mPrevious(SetBitstreamDiagnosticSink(Capture)) { gLines.clear(); }
    ~DiagnosticsCapture() { SetBitstreamDiagnosticSink(mPrevious); }
    const std::string& lines() const { return gLines; }

private:
    BitstreamDiagnosticSink mPrevious;
};

// Non-strict unless asked, so the bit length covers every byte left after escape removal.
int Decode(SPS& sps, const Bytes& body, int strict = 0) {
    return sps_dec(&sps, body.data(), static_cast<int>(body.size()), strict);
}

// With the default fields there are 68 macroblock rows, or 1088 samples, and 4:2:0 crop offsets
// totalling 4 units of 2 rows bring the height to 1080.
TEST(H264SpsTest, FullHd) {
    SPS sps;
    ASSERT_EQ(0, Decode(sps, H264SpsFields().Body()));
    EXPECT_EQ(1920, sps.width);
    EXPECT_EQ(1080, sps.height);
    EXPECT_EQ(100, sps.profile_idc);
    EXPECT_EQ(40, sps.level_idc);
    EXPECT_EQ(120u, sps.mb_width);
    EXPECT_EQ(68u, sps.mb_height);
    // The same in strict mode, where the stop bit ends the data exactly.
    ASSERT_EQ(0, Decode(sps, H264SpsFields().Body(), 1));
    EXPECT_EQ(1080, sps.height);
}

TEST(H264SpsTest, PictureSizeAndCropUnits) {
    struct Case {
        const char* name;
        std::function<void(H264SpsFields&)> change;
        int width, height;
    } cases[] = {
        {"4:0:0 crops in luma samples", [](H264SpsFields& f) { f.chroma_format_idc = 0; f.crop_right = 3; f.crop_bottom = 5; }, 1917, 1083},
        {"4:2:2 halves horizontally only", [](H264SpsFields& f) { f.chroma_format_idc = 2; f.crop_right = 3; f.crop_bottom = 5; }, 1914, 1083},
        {"4:4:4 crops in luma samples", [](H264SpsFields& f) { f.chroma_format_idc = 3; f.crop_left = 1; f.crop_bottom = 1; f.profile_idc = 244; }, 1919, 1087},
        {"interlaced 4:2:0 crops in units of 4 rows", [](H264SpsFields& f) { f.frame_mbs_only = 0; f.height_map_units_minus1 = 17; f.crop_bottom = 1; }, 1920, 572},
        {"no cropping", [](H264SpsFields& f) { f.crop = 0; }, 1920, 1088},
        {"baseline profile has no chroma info", [](H264SpsFields& f) { f.profile_idc = 66; f.crop_right = 1; }, 1918, 1080},
        {"largest picture", [](H264SpsFields& f) { f.width_mbs_minus1 = 2047; f.height_map_units_minus1 = 2047; f.crop = 0; }, 32768, 32768},
    };
    // Traced examples: 4:2:2 crops 3 units of 2 columns, giving 1920 - 6 = 1914, and 5 single
    // rows, giving 1088 - 5 = 1083; interlaced with 18 map units gives 36 macroblock rows, or 576
    // samples, less one unit of 4 rows, giving 572; the largest case reaches 2048 macroblocks per
    // side, or 32768 samples.
    for (const Case& c : cases) {
        H264SpsFields f;
        c.change(f);
        SPS sps;
        EXPECT_EQ(0, Decode(sps, f.Body())) << c.name;
        EXPECT_EQ(c.width, sps.width) << c.name;
        EXPECT_EQ(c.height, sps.height) << c.name;
    }
}

TEST(H264SpsTest, Refusals) {
    struct Case {
        const char* name;
        std::function<void(H264SpsFields&)> change;
        int result;
        const char* line;
    } cases[] = {
        {"sps id 32", [](H264SpsFields& f) { f.sps_id = 32; }, kSpsIdOutOfRange, "sps_id 32 out of range.\n"},
        {"chroma format 4", [](H264SpsFields& f) { f.chroma_format_idc = 4; }, kSpsChromaFormat, "chroma_format_idc 4\n"},
        {"separate planes", [](H264SpsFields& f) { f.chroma_format_idc = 3; f.separate_colour_plane = 1; }, kSpsSeparatePlanes, "separate color planes are not supported."},
        {"bit depths differ", [](H264SpsFields& f) { f.bit_depth_chroma_minus8 = 2; }, kSpsBitDepthsDiffer, "Different chroma and luma bit depth"},
        {"bit depth 15", [](H264SpsFields& f) { f.bit_depth_luma_minus8 = f.bit_depth_chroma_minus8 = 7; }, kSpsBitDepthRange, "illegal bit depth value (15, 15)\n"},
        {"scaling delta out of range", [](H264SpsFields& f) { f.scaling_matrix_present = 1; f.scaling_deltas = {200}; }, kSpsScalingMatrices, "decode_scaling_matrices failed. ret -1\n"},
        {"log2_max_frame_num 17", [](H264SpsFields& f) { f.log2_max_frame_num_minus4 = 13; }, kSpsLog2MaxFrameNum, "log2_max_frame_num_minus4 out of range (0-12): 13\n"},
        {"log2_max_poc_lsb 17", [](H264SpsFields& f) { f.log2_max_poc_lsb_minus4 = 13; }, kSpsLog2MaxPocLsb, "log2_max_poc_lsb (13) is out of range\n"},
        {"poc cycle 256", [](H264SpsFields& f) { f.poc_type = 1; f.poc_cycle_length = 256; }, kSpsPocCycleLength, "poc_cycle_length overflow 256\n"},
        {"poc type 3", [](H264SpsFields& f) { f.poc_type = 3; }, kSpsPocType, "illegal POC type 3\n"},
        {"17 reference frames", [](H264SpsFields& f) { f.max_num_ref_frames = 17; }, kSpsRefFrames, "too many reference frames 17\n"},
        {"2049 macroblocks wide", [](H264SpsFields& f) { f.width_mbs_minus1 = 2048; }, kSpsPictureSize, "out of range"},
        {"width in macroblocks wraps", [](H264SpsFields& f) { f.width_mbs_minus1 = 0xFFFFFFFEu; }, kSpsPictureSize, "out of range"},
        {"interlaced 2048 map units", [](H264SpsFields& f) { f.frame_mbs_only = 0; f.height_map_units_minus1 = 1024; }, kSpsPictureSize, "out of range"},
    };
    for (const Case& c : cases) {
        DiagnosticsCapture capture;
        H264SpsFields f;
        c.change(f);
        SPS sps;
        EXPECT_EQ(c.result, Decode(sps, f.Body())) << c.name;
        // find matches any part of the captured text, so a case may give only part of a line.
        EXPECT_NE(std::string::npos, capture.lines().find(c.line)) << c.name << ": " << capture.lines();
        // sps_dec returns before computing the size, and the reset struct keeps width at 0.
        EXPECT_EQ(0, sps.width) << c.name;
    }
}

TEST(H264SpsTest, InvalidCroppingReportsTheCodedSize) {
    struct Case {
        const char* name;
        std::function<void(H264SpsFields&)> change;
        int width, height;
    } cases[] = {
        {"crop the whole width", [](H264SpsFields& f) { f.crop_left = 480; f.crop_right = 480; }, 1920, 1088},
        {"crop the whole height", [](H264SpsFields& f) { f.crop_bottom = 544; }, 1920, 1088},
        {"offsets near 2^32 do not wrap", [](H264SpsFields& f) { f.crop_left = 0xFFFFFFFEu; f.crop_right = 0xFFFFFFFEu; }, 1920, 1088},
        {"4:0:0 offsets in luma units", [](H264SpsFields& f) { f.chroma_format_idc = 0; f.crop_right = 1920; f.crop_bottom = 0; }, 1920, 1088},
    };
    // Traced: 480 + 480 units of 2 columns make 1920, which is not below the full width; 544 units
    // of 2 rows make 1088; offsets near 2^32 are summed in 64 bits and stay far above the width;
    // 4:0:0 counts 1920 luma columns. Each case reports the uncropped 1920x1088.
    for (const Case& c : cases) {
        DiagnosticsCapture capture;
        H264SpsFields f;
        c.change(f);
        SPS sps;
        EXPECT_EQ(kSpsCropOrVui, Decode(sps, f.Body())) << c.name;
        EXPECT_EQ(c.width, sps.width) << c.name;
        EXPECT_EQ(c.height, sps.height) << c.name;
        EXPECT_NE(std::string::npos, capture.lines().find("crop values invalid")) << c.name;
    }
}

TEST(H264SpsTest, Vui) {
    H264SpsFields f;
    f.vui = 1;
    // The test expects 4:3 back, so this idc reads the explicit sar fields.
    f.aspect_ratio_idc = 255;
    f.sar_w = 4;
    f.sar_h = 3;
    f.timing = 1;
    f.nal_hrd = 1;
    // 31 is the largest count DecodeHrd accepts.
    f.cpb_cnt_minus1 = 31;
    f.bitstream_restriction = 1;
    // Above 16, so DecodeVui clips it and still succeeds.
    f.num_reorder_frames = 20;
    SPS sps;
    DiagnosticsCapture capture;
    // Strict, so the VUI must be read without running past the stop bit.
    ASSERT_EQ(0, Decode(sps, f.Body(), 1));
    EXPECT_EQ(4, sps.sar_num);
    EXPECT_EQ(3, sps.sar_den);
    EXPECT_EQ(50u, sps.time_scale);
    EXPECT_EQ(31u, sps.nal_hrd.cpb_cnt_minus1);
    EXPECT_EQ(16u, sps.num_reorder_frames);  // clipped, not an error
    EXPECT_NE(std::string::npos, capture.lines().find("Clipping illegal num_reorder_frames 20\n"));

    // An invalid VUI keeps the picture size: -14 counts as success for the callers.
    struct Case {
        const char* name;
        std::function<void(H264SpsFields&)> change;
        const char* line;
    } cases[] = {
        {"illegal aspect ratio", [](H264SpsFields& v) { v.aspect_ratio_idc = 17; }, "illegal aspect ratio"},
        {"zero time scale", [](H264SpsFields& v) { v.timing = 1; v.time_scale = 0; }, "time_scale/num_units_in_tick invalid or unsupported (0/1)\n"},
        {"33 CPB specifications", [](H264SpsFields& v) { v.nal_hrd = 1; v.cpb_cnt_minus1 = 32; }, "cpb_count"},
    };
    // Each case changes one VUI field, and the size decoded before the VUI stays 1920x1080 with
    // result -14. idc 17 lies past the table, a zero time_scale prints 0/1 with num_units_in_tick
    // at 1, and 32 exceeds the 31 allowed.
    for (const Case& c : cases) {
        // Created after the outer checks, since it clears the shared text.
        DiagnosticsCapture cap;
        H264SpsFields v;
        v.vui = 1;
        c.change(v);
        // sps is reused: sps_dec resets it on each call.
        EXPECT_EQ(kSpsCropOrVui, Decode(sps, v.Body())) << c.name;
        EXPECT_EQ(1920, sps.width) << c.name;
        EXPECT_EQ(1080, sps.height) << c.name;
        EXPECT_NE(std::string::npos, cap.lines().find(c.line)) << c.name;
    }
}

TEST(H264SpsTest, TruncatedUnits) {
    H264SpsFields f;
    f.vui = 1;
    f.timing = 1;
    f.bitstream_restriction = 1;
    const Bytes whole = f.Body();
    SPS sps;
    ASSERT_EQ(0, Decode(sps, whole));
    // Cut inside the VUI (its bitstream restriction): the size stands, the VUI is reported
    // truncated.
    const Bytes in_vui(whole.begin(), whole.end() - 2);
    DiagnosticsCapture capture;
    // Non-strict: DecodeVui sees the overread and returns false, which gives -14.
    EXPECT_EQ(kSpsCropOrVui, Decode(sps, in_vui));
    EXPECT_EQ(1080, sps.height);
    EXPECT_NE(std::string::npos, capture.lines().find("Truncated VUI")) << capture.lines();
    EXPECT_EQ(kSpsOverread, Decode(sps, in_vui, 1));
    EXPECT_EQ(1080, sps.height);  // strict refuses the VUI, the size before it stands
    // Cut before the picture size is complete: refused in both modes.
    for (size_t len = 2; len < 10; ++len) {
        // Each prefix must fail before the size is set: whichever check trips, the result is
        // negative, not -14, and width stays 0.
        const Bytes head(whole.begin(), whole.begin() + static_cast<long>(len));
        const int result = Decode(sps, head);
        EXPECT_LT(result, 0) << len;
        EXPECT_NE(kSpsCropOrVui, result) << len;
        EXPECT_EQ(0, sps.width) << len;
    }
    // Loops over counted values stop at the end of a short unit: 255 POC cycle offsets from a few
    // bytes.
    H264SpsFields cycles;
    cycles.poc_type = 1;
    cycles.poc_cycle_length = 255;
    const Bytes body = cycles.Body();
    // Eight bytes cannot hold 255 offsets; past the end each offset reads as 0 and the count
    // bounds the loop, so decoding ends in a refusal rather than running on.
    const Bytes cut(body.begin(), body.begin() + 8);
    const int result = Decode(sps, cut);
    EXPECT_LT(result, 0);
    EXPECT_NE(kSpsCropOrVui, result);
    // Too short for a reader at all.
    EXPECT_EQ(kSpsNoReader, Decode(sps, Bytes{0x64}));
    // Missing data here, and a negative size below, both fail the reader setup before anything is
    // read.
    EXPECT_EQ(kSpsNoReader, sps_dec(&sps, nullptr, 10, 0));
    EXPECT_EQ(kSpsNoReader, sps_dec(&sps, whole.data(), -5, 0));
}

TEST(H264SpsTest, ScalingMatrices) {
    H264SpsFields f;
    f.scaling_matrix_present = 1;
    // First 4x4 list: 8 + 2 = 10, then 12, then all 12 (a delta of 0 until nextScale ... stays).
    f.scaling_deltas = {2, 2};
    // Deltas 2 and 2, then zeros, give the first 4x4 list 10, 12, then 12 to the end.
    for (int i = 2; i < 16; ++i) f.scaling_deltas.push_back(0);
    SPS sps;
    ASSERT_EQ(0, Decode(sps, f.Body()));
    EXPECT_EQ(10, sps.scaling_matrix4[0][0]);
    EXPECT_EQ(12, sps.scaling_matrix4[0][15]);
    EXPECT_EQ(10, sps.scaling_matrix4[1][0]);  // not sent: fall back to the list before
    EXPECT_EQ(12, sps.scaling_matrix4[1][15]);
    EXPECT_EQ(34, sps.scaling_matrix4[3][15]);  // not sent: default inter list
    EXPECT_EQ(6, sps.scaling_matrix8[0][0]);   // default intra 8x8
    EXPECT_EQ(1080, sps.height);
    // A first delta that makes nextScale 0 selects the default list.
    f.scaling_deltas = {-8};
    // A first delta of -8 brings nextScale to 0, which selects the default intra 4x4 list.
    ASSERT_EQ(0, Decode(sps, f.Body()));
    EXPECT_EQ(6, sps.scaling_matrix4[0][0]);
    EXPECT_EQ(42, sps.scaling_matrix4[0][15]);
}

}  // namespace
}  // namespace zeqvc
