/*
 * Exercises hevc_decode_vps and hevc_decode_sps on bodies built by the test builders. It covers
 * decoding and storing by id, each refusal code with the diagnostic line it prints, truncated
 * units, conformance and display window arithmetic, short-term RPS decoding including prediction,
 * and the VUI retry. Diagnostics are observed by swapping the process-wide sink through
 * DiagnosticsCapture, and SPS tests decode against a fresh store holding the default VPS.
 */
#include "bitstream/HEVCParamSets.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitstream/BitstreamDiagnostics.h"
#include "bitstream/ParameterSetBuilders.h"

namespace zeqvc {
namespace {

using test::HevcRpsFields;
using test::HevcSpsFields;
using test::HevcVpsFields;
using Bytes = std::vector<uint8_t>;

// Capture is a plain function with no context, so lines pile up in this global; a test that reuses
// one capture across decodes clears it by hand.
std::string gLines;
void Capture(const char* line) { gLines += line; }

// Installs Capture as the diagnostic sink for its lifetime, puts the previous sink back when it is
// destroyed, and empties the buffer. Declared inside a loop body, it gives each case its own
// lines.
class DiagnosticsCapture {
public:
    DiagnosticsCapture() : mPrevious(SetBitstreamDiagnosticSink(Capture)) { gLines.clear(); }
    ~DiagnosticsCapture() { SetBitstreamDiagnosticSink(mPrevious); }
    const std::string& lines() const { return gLines; }

private:
    BitstreamDiagnosticSink mPrevious;
};

// The VPS object is discarded; only what hevc_decode_vps adds to sets is used later.
int DecodeVps(HEVCParamSets& sets, const Bytes& body) {
    HEVCVPS vps;
    return hevc_decode_vps(&vps, body.data(), static_cast<int>(body.size()), &sets);
}

// A store with VPS 0 in it, and the SPS decoded against it.
struct SpsResult {
    int result;
    std::unique_ptr<HEVCSPS> sps;
};
// Each call builds a new store holding the default builder VPS (id 0), so SPS bodies that name VPS
// 0 resolve. The SPS goes on the heap because HEVCSPS carries 64 short-term RPS records. apply_ddw
// defaults to 1, which folds the default display window into output_window.
SpsResult DecodeSps(const Bytes& body, int apply_ddw = 1) {
    HEVCParamSets sets;
    EXPECT_EQ(0, DecodeVps(sets, HevcVpsFields().Body()));
    SpsResult r{0, std::make_unique<HEVCSPS>()};
    r.result = hevc_decode_sps(r.sps.get(), body.data(), static_cast<int>(body.size()), &sets, apply_ddw);
    return r;
}

TEST(HevcVpsTest, DecodesAndStores) {
    HEVCParamSets sets;
    HevcVpsFields f;
    f.vps_id = 3;
    f.sub_layers = 3;
    f.timing = 1;
    f.num_hrd_parameters = 0;
    const Bytes body = f.Body();
    HEVCVPS vps;
    ASSERT_EQ(0, hevc_decode_vps(&vps, body.data(), static_cast<int>(body.size()), &sets));
    EXPECT_EQ(3u, vps.vps_id);
    EXPECT_EQ(3, vps.vps_max_sub_layers);
    EXPECT_EQ(120, vps.ptl.general.level_idc);
    EXPECT_EQ(120, vps.ptl.sub_layer[1].level_idc);
    EXPECT_EQ(5u, vps.vps_max_dec_pic_buffering[0]);  // copied down from the highest sub-layer
    EXPECT_EQ(25u, vps.vps_time_scale);
    // The store is keyed by the coded vps_id, 3 here.
    ASSERT_EQ(1u, sets.vps_list.count(3));
}

// Each case changes one builder field and expects its refusal code, an empty store and the printed
// line. A layer-set count too large for the remaining bits and one near 2^32 both end in
// kHevcVpsLayerIdFlags.
TEST(HevcVpsTest, Refusals) {
    struct Case {
        const char* name;
        std::function<void(HevcVpsFields&)> change;
        int result;
        const char* line;
    } cases[] = {
        {"reserved three", [](HevcVpsFields& f) { f.reserved_three = 1; }, kHevcVpsReservedThree, "vps_reserved_three_2bits is not three"},
        {"reserved ffff", [](HevcVpsFields& f) { f.reserved_ffff = 0xFFFE; }, kHevcVpsReservedFfff, "vps_reserved_ffff_16bits is not 0xffff"},
        {"8 sub-layers", [](HevcVpsFields& f) { f.sub_layers = 8; }, kHevcVpsSubLayers, "vps_max_sub_layers out of range: 8\n"},
        {"17 pictures buffered", [](HevcVpsFields& f) { f.max_dec_pic_buffering_minus1 = 16; }, kHevcVpsDecPicBuffering, "vps_max_dec_pic_buffering_minus1 out of range: 16\n"},
        {"layer id flags beyond the data", [](HevcVpsFields& f) { f.max_layer_id = 63; f.num_layer_sets_minus1 = 1000; }, kHevcVpsLayerIdFlags, "too many layer_id_included_flags"},
        {"layer sets count wraps", [](HevcVpsFields& f) { f.max_layer_id = 63; f.num_layer_sets_minus1 = 0xFFFFFFFEu; }, kHevcVpsLayerIdFlags, "too many layer_id_included_flags"},
        {"more HRDs than layer sets", [](HevcVpsFields& f) { f.timing = 1; f.num_hrd_parameters = 2; }, kHevcVpsHrdCount, "vps_num_hrd_parameters 2 is invalid\n"},
    };
    for (const Case& c : cases) {
        DiagnosticsCapture capture;
        HevcVpsFields f;
        c.change(f);
        HEVCParamSets sets;
        EXPECT_EQ(c.result, DecodeVps(sets, f.Body())) << c.name;
        EXPECT_TRUE(sets.vps_list.empty()) << c.name;
        EXPECT_NE(std::string::npos, capture.lines().find(c.line)) << c.name << ": " << capture.lines();
    }
    // Reorder count above the buffering: raised, not refused.
    DiagnosticsCapture capture;
    HevcVpsFields f;
    f.max_dec_pic_buffering_minus1 = 1;
    f.num_reorder = 3;
    HEVCParamSets sets;
    ASSERT_EQ(0, DecodeVps(sets, f.Body()));
    // A buffering minus1 of 1 means 2 pictures, fewer than the 3 to reorder; the stored buffering
    // is raised to 3 + 1 = 4 and the decoder only warns.
    EXPECT_EQ(4u, sets.vps_list[0].vps_max_dec_pic_buffering[0]);
    EXPECT_NE(std::string::npos, capture.lines().find("vps_max_num_reorder_pics out of range: 3\n"));
}

TEST(HevcVpsTest, TruncatedVps) {
    const Bytes whole = HevcVpsFields().Body();
    HEVCParamSets sets;
    // Cut inside profile_tier_level.
    EXPECT_EQ(kHevcPtl, DecodeVps(sets, Bytes(whole.begin(), whole.begin() + 8)));
    // Ending just before vps_extension_flag: the overread is only accepted over a VPS of the same
    // id already known.
    HevcVpsFields f;
    f.num_reorder = 0;
    f.write_extension_flag = 0;
    test::BitWriter w;
    f.Write(w);
    // The cut must end on a byte boundary, so no padding bit after the last field can be read as
    // vps_extension_flag.
    ASSERT_EQ(0, w.bits() % 8);
    const Bytes cut = w.RawBytes();
    EXPECT_EQ(kHevcVpsOverread, DecodeVps(sets, cut));
    EXPECT_TRUE(sets.vps_list.empty());
    ASSERT_EQ(0, DecodeVps(sets, whole));
    // With VPS 0 now stored, the same cut is accepted and replaces the entry under its id, so the
    // store still holds one VPS.
    EXPECT_EQ(0, DecodeVps(sets, cut));
    EXPECT_EQ(1u, sets.vps_list.size());
}

TEST(HevcSpsTest, FullHdAndVpsReference) {
    const Bytes body = HevcSpsFields().Body();
    HEVCParamSets empty;
    HEVCSPS sps;
    DiagnosticsCapture capture;
    // An empty store has no VPS 0 for the SPS to refer to.
    EXPECT_EQ(kHevcSpsNoVps, hevc_decode_sps(&sps, body.data(), static_cast<int>(body.size()), &empty, 1));
    EXPECT_NE(std::string::npos, capture.lines().find("VPS 0 does not exist\n"));

    SpsResult r = DecodeSps(body);
    ASSERT_EQ(0, r.result);
    // The coded 1920x1088 picture is cropped by its conformance window to 1080 lines.
    EXPECT_EQ(1920, r.sps->width);
    EXPECT_EQ(1080, r.sps->height);
    EXPECT_EQ(123, r.sps->ptl.general.level_idc);
    EXPECT_EQ(6, r.sps->log2_ctb_size);
    EXPECT_EQ(HEVCSPS::kComplete, r.sps->stage);
}

// Offsets are coded in chroma samples and scaled to luma by the subsampling, from the coded
// 1920x1088. In 4:0:0, right 3 and bottom 7 stay as they are, giving 1917x1081. In 4:2:2 only the
// horizontal offset doubles: 1920 - 6 = 1914. In 4:4:4, left 1 gives 1919. The 4:0:0 case also has
// a chroma depth of 10 against a luma depth of 8 and is not refused for it. 32768 is
// kHevcMaxPictureDimension itself and is accepted.
TEST(HevcSpsTest, ConformanceWindowUnits) {
    struct Case {
        const char* name;
        std::function<void(HevcSpsFields&)> change;
        int width, height;
    } cases[] = {
        {"4:0:0 in luma samples", [](HevcSpsFields& f) { f.chroma_format_idc = 0; f.conf_right = 3; f.conf_bottom = 7; f.bit_depth_chroma_minus8 = 2; }, 1917, 1081},
        {"4:2:2 halves horizontally only", [](HevcSpsFields& f) { f.chroma_format_idc = 2; f.conf_right = 3; f.conf_bottom = 7; }, 1914, 1081},
        {"4:4:4 in luma samples", [](HevcSpsFields& f) { f.chroma_format_idc = 3; f.conf_left = 1; f.conf_bottom = 7; }, 1919, 1081},
        {"no window", [](HevcSpsFields& f) { f.conformance_window = 0; }, 1920, 1088},
        {"largest picture", [](HevcSpsFields& f) { f.width = f.height = 32768; f.conformance_window = 0; }, 32768, 32768},
    };
    for (const Case& c : cases) {
        HevcSpsFields f;
        c.change(f);
        SpsResult r = DecodeSps(f.Body());
        EXPECT_EQ(0, r.result) << c.name;
        EXPECT_EQ(c.width, r.sps->width) << c.name;
        EXPECT_EQ(c.height, r.sps->height) << c.name;
    }
}

// A bad conformance window keeps the uncropped 1920x1088. A bad dimension leaves 0x0, except the
// 1918-wide picture, whose cropped size is already set when the coding-block multiple refuses it.
// conf_left 960 in 4:2:0 units is 1920 luma samples, the whole width. Offsets near 2^32 must be
// refused rather than wrap. 32776 is just above the 32768 bound.
TEST(HevcSpsTest, InvalidSizes) {
    struct Case {
        const char* name;
        std::function<void(HevcSpsFields&)> change;
        int result, width, height;
    } cases[] = {
        {"window wider than the picture", [](HevcSpsFields& f) { f.conf_left = 960; }, kHevcSpsConformanceWindow, 1920, 1088},
        {"window offsets near 2^32", [](HevcSpsFields& f) { f.conf_top = 0xFFFFFFFEu; f.conf_bottom = 0xFFFFFFFEu; }, kHevcSpsConformanceWindow, 1920, 1088},
        {"4:0:0 window of the whole height", [](HevcSpsFields& f) { f.chroma_format_idc = 0; f.conf_bottom = 1088; }, kHevcSpsConformanceWindow, 1920, 1088},
        {"width 0", [](HevcSpsFields& f) { f.width = 0; }, kHevcSpsDimensions, 0, 0},
        {"width above the bound", [](HevcSpsFields& f) { f.width = 32776; }, kHevcSpsDimensions, 0, 0},
        {"height near 2^32", [](HevcSpsFields& f) { f.height = 0xFFFFFFF8u; }, kHevcSpsDimensions, 0, 0},
        {"width not a multiple of the coding block", [](HevcSpsFields& f) { f.width = 1918; }, kHevcSpsDimensions, 1918, 1080},
    };
    for (const Case& c : cases) {
        HevcSpsFields f;
        c.change(f);
        SpsResult r = DecodeSps(f.Body());
        EXPECT_EQ(c.result, r.result) << c.name;
        EXPECT_EQ(c.width, r.sps->width) << c.name;
        EXPECT_EQ(c.height, r.sps->height) << c.name;
    }
}

// Each case changes one builder field so that one check fails, and expects that check's code and
// its printed line. Luma and chroma depths of 17 are equal, so they pass the equality check and
// fail the 16 limit.
TEST(HevcSpsTest, Refusals) {
    struct Case {
        const char* name;
        std::function<void(HevcSpsFields&)> change;
        int result;
        const char* line;
    } cases[] = {
        {"8 sub-layers", [](HevcSpsFields& f) { f.sub_layers = 8; }, kHevcSpsSubLayers, "sps_max_sub_layers out of range: 8\n"},
        {"sps id 32", [](HevcSpsFields& f) { f.sps_id = 32; }, kHevcSpsId, "SPS id out of range: 32\n"},
        {"chroma format 4", [](HevcSpsFields& f) { f.chroma_format_idc = 4; }, kHevcSpsChromaFormat, "chroma_format_idc 4 is invalid\n"},
        {"bit depths differ", [](HevcSpsFields& f) { f.bit_depth_chroma_minus8 = 2; }, kHevcSpsBitDepthsDiffer, "Luma bit depth (8) is different from chroma bit depth (10), this is unsupported.\n"},
        {"bit depth 17", [](HevcSpsFields& f) { f.bit_depth_luma_minus8 = f.bit_depth_chroma_minus8 = 9; }, kHevcBitDepth, "Invalid bit depth"},
        {"poc lsb 17 bits", [](HevcSpsFields& f) { f.log2_max_poc_lsb_minus4 = 13; }, kHevcSpsPocLsb, "log2_max_pic_order_cnt_lsb_minus4 out range: 13\n"},
        {"17 pictures buffered", [](HevcSpsFields& f) { f.max_dec_pic_buffering_minus1 = 16; }, kHevcSpsDecPicBuffering, "sps_max_dec_pic_buffering_minus1 out of range: 16\n"},
        {"min cb 2^31", [](HevcSpsFields& f) { f.log2_min_cb_minus3 = 28; }, kHevcSpsMinCbSize, "Invalid value 31 for log2_min_cb_size"},
        {"cb diff 31", [](HevcSpsFields& f) { f.log2_diff_cb = 31; }, kHevcSpsDiffCbSize, "Invalid value 31 for log2_diff_max_min_coding_block_size"},
        {"tb as large as cb", [](HevcSpsFields& f) { f.log2_min_tb_minus2 = 1; }, kHevcSpsMinTbSize, "Invalid value for log2_min_tb_size"},
        {"tb diff 31", [](HevcSpsFields& f) { f.log2_diff_tb = 31; }, kHevcSpsDiffTbSize, "Invalid value 31 for log2_diff_max_min_transform_block_size"},
        {"PCM deeper than the picture", [](HevcSpsFields& f) { f.pcm = 1; f.pcm_bit_depth_minus1 = 9; }, kHevcSpsPcmBitDepth, "PCM bit depth (10, 10) is greater than normal bit depth (8)"},
        {"65 short-term sets", [](HevcSpsFields& f) { f.rps.resize(65); }, kHevcSpsTooManyRps, "Too many short term RPS: 65."},
        {"32 long-term pictures", [](HevcSpsFields& f) { f.long_term = 1; f.num_long_term = 32; }, kHevcSpsLongTermRefs, "num_long_term_ref_pics_sps 32 is out of range."},
        {"CTB 128", [](HevcSpsFields& f) { f.log2_diff_cb = 4; }, kHevcSpsCtbTooLarge, "CTB size out of range: 2^7"},
        {"CTB 8", [](HevcSpsFields& f) { f.log2_diff_cb = 0; f.log2_diff_tb = 0; f.depth_inter = f.depth_intra = 0; }, kHevcSpsCtbTooSmall, "log2_ctb_size 3 differs from the bounds of any known profile"},
        {"inter depth", [](HevcSpsFields& f) { f.depth_inter = 5; }, kHevcSpsDepthInter, "max_transform_hierarchy_depth_inter out of range: 5\n"},
        {"intra depth", [](HevcSpsFields& f) { f.depth_intra = 5; }, kHevcSpsDepthIntra, "max_transform_hierarchy_depth_intra out of range: 5\n"},
        {"transform 64", [](HevcSpsFields& f) { f.log2_diff_tb = 4; }, kHevcSpsMaxTbSize, "max transform block size out of range: 6\n"},
        {"scaling list predicted from a later list", [](HevcSpsFields& f) { f.scaling_list = 1; f.scaling_pred_delta = 1; }, kHevcScalingList, "Invalid delta in scaling list data: 1.\n"},
    };
    for (const Case& c : cases) {
        DiagnosticsCapture capture;
        HevcSpsFields f;
        c.change(f);
        // With the builder's minimum coding block of 2^3, as the CTB 128 message shows, a
        // coding-block difference of 4 makes 2^7. A difference of 0, with the transform difference
        // and depths also zeroed so no earlier check fires, leaves an 8-sample CTB. A transform
        // difference of 4 gives 2^6. A minimum transform of 2^3 equals the coding block.
        SpsResult r = DecodeSps(f.Body());
        EXPECT_EQ(c.result, r.result) << c.name;
        EXPECT_NE(std::string::npos, capture.lines().find(c.line)) << c.name << ": " << capture.lines();
    }
}

TEST(HevcSpsTest, ShortTermReferencePictureSets) {
    HevcSpsFields f;
    HevcRpsFields first;  // -1 -3 | +2
    first.negative_minus1 = {0, 1};
    first.positive_minus1 = {1};
    HevcRpsFields predicted;  // from the first moved by -1, every picture kept
    predicted.inter = 1;
    predicted.delta_rps_sign = 1;
    predicted.abs_delta_rps_minus1 = 0;
    predicted.used_by_curr = {1, 1, 1, 1};
    f.rps = {first, predicted};
    SpsResult r = DecodeSps(f.Body());
    // The first set codes negative steps 0 and 1 (minus 1), giving -1 and -1 - 2 = -3, and a
    // positive step 1, giving +2. The second predicts from it with deltaRps = -1, moving those
    // pictures to -2, -4 and +1, while its fourth flag keeps the first set's own picture at -1.
    // Sorted closest first, that is -1, -2, -4, then +1.
    ASSERT_EQ(0, r.result);
    const HEVCShortTermRPS& a = r.sps->st_rps[0];
    EXPECT_EQ(2, a.num_negative_pics);
    EXPECT_EQ(3, a.num_delta_pocs);
    EXPECT_EQ((std::vector<int32_t>{-1, -3, 2}), std::vector<int32_t>(a.delta_poc, a.delta_poc + 3));
    const HEVCShortTermRPS& b = r.sps->st_rps[1];
    EXPECT_EQ(3, b.num_negative_pics);
    EXPECT_EQ(4, b.num_delta_pocs);
    EXPECT_EQ((std::vector<int32_t>{-1, -2, -4, 1}), std::vector<int32_t>(b.delta_poc, b.delta_poc + 4));

    struct Case {
        const char* name;
        HevcRpsFields rps;
        const char* line;
    } cases[] = {
        {"16 negative pictures", {0, 0, 0, {}, std::vector<uint32_t>(16, 0), {}}, "Invalid num_delta_pocs: 16\n"},
        {"17 pictures", {0, 0, 0, {}, std::vector<uint32_t>(9, 0), std::vector<uint32_t>(8, 0)}, "Too many refs in a short term RPS."},
        {"delta poc 32769", {0, 0, 0, {}, {32768}, {}}, "Invalid value of delta_poc: 32769\n"},
    };
    for (const Case& c : cases) {
        DiagnosticsCapture capture;
        HevcSpsFields g;
        g.rps = {c.rps};
        // Each single set is refused with kHevcShortTermRps: 16 negative pictures, 9 + 8 = 17
        // pictures, and a delta of 32768 + 1 = 32769.
        EXPECT_EQ(kHevcShortTermRps, DecodeSps(g.Body()).result) << c.name;
        EXPECT_NE(std::string::npos, capture.lines().find(c.line)) << c.name << ": " << capture.lines();
    }
    // A predicted set may not grow past 16 pictures.
    DiagnosticsCapture capture;
    HevcRpsFields sixteen;
    sixteen.negative_minus1 = std::vector<uint32_t>(8, 0);
    sixteen.positive_minus1 = std::vector<uint32_t>(8, 0);
    HevcRpsFields grown;
    grown.inter = 1;
    grown.abs_delta_rps_minus1 = 99;
    // There is one flag for each of the 16 pictures plus one for the reference set's own picture;
    // with all kept, the predicted set would hold 17.
    grown.used_by_curr = std::vector<int>(17, 1);
    HevcSpsFields g;
    g.rps = {sixteen, grown};
    EXPECT_EQ(kHevcShortTermRps, DecodeSps(g.Body()).result);
    EXPECT_NE(std::string::npos, capture.lines().find("Too many refs in a short term RPS."));
}

TEST(HevcSpsTest, VuiWindows) {
    HevcSpsFields f;
    f.vui = 1;
    f.default_display_window = 1;
    f.ddw_left = 8;
    f.ddw_bottom = 2;
    f.vui_timing = 1;
    f.bitstream_restriction = 1;
    f.min_spatial_segmentation = 100;
    SpsResult r = DecodeSps(f.Body());
    ASSERT_EQ(0, r.result);
    // The display window does not change the reported size, only the output window.
    EXPECT_EQ(1920, r.sps->width);
    EXPECT_EQ(1080, r.sps->height);
    // The display window is in chroma units of this 4:2:0 picture: left 8 becomes 16 luma samples,
    // and bottom 2 becomes 4, added to the conformance window's 8 for 12.
    EXPECT_EQ(16u, r.sps->output_window.left_offset);
    EXPECT_EQ(12u, r.sps->output_window.bottom_offset);
    EXPECT_EQ(100u, r.sps->vui.min_spatial_segmentation_idc);
    r = DecodeSps(f.Body(), 0);
    // With apply_default_display_window 0, the display window is left out of output_window.
    EXPECT_EQ(0u, r.sps->output_window.left_offset);

    // A display window that does not fit is dropped with a warning.
    DiagnosticsCapture capture;
    // 2000 chroma samples are 4000 luma, wider than the picture, so only the display window is
    // dropped and the conformance window's 8 remains.
    f.ddw_left = 2000;
    r = DecodeSps(f.Body());
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(1920, r.sps->width);
    EXPECT_EQ(8u, r.sps->output_window.bottom_offset);
    EXPECT_NE(std::string::npos, capture.lines().find("Invalid default display window"));
    // One that fits alone but not with the conformance window: the whole surface is shown.
    gLines.clear();
    f.ddw_left = 0;
    // 540 chroma rows are 1080 luma; with the conformance window's 8, the bottom offset reaches
    // the coded 1088, so every offset is reset to 0.
    f.ddw_bottom = 540;
    r = DecodeSps(f.Body());
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(0u, r.sps->output_window.bottom_offset);
    EXPECT_NE(std::string::npos, capture.lines().find("Invalid cropping offsets: 0/0/0/1088\n"));
    EXPECT_NE(std::string::npos, capture.lines().find("Displaying the whole video surface."));
}

TEST(HevcSpsTest, VuiWithoutDisplayWindowFieldsIsRetried) {
    // Written without the window fields, while the flag bit read as default_display_window_flag is
    // really vui_timing_info_present_flag: the timing read with a window is zero, so it is retried.
    HevcSpsFields f;
    f.vui = 1;
    f.omit_display_window_flag = 1;
    f.vui_timing = 1;
    f.vui_num_units = 1;
    f.vui_time_scale = 30;
    DiagnosticsCapture capture;
    SpsResult r = DecodeSps(f.Body());
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(0, r.sps->vui.default_display_window_flag);
    EXPECT_EQ(1, r.sps->vui.vui_timing_info_present_flag);
    EXPECT_EQ(30u, r.sps->vui.vui_time_scale);
    EXPECT_NE(std::string::npos, capture.lines().find("retrying")) << capture.lines();
    EXPECT_NE(std::string::npos, capture.lines().find("Retry got 30/1 fps\n"));
}

TEST(HevcSpsTest, TruncatedSps) {
    HevcSpsFields f;
    f.vui = 1;
    f.vui_timing = 1;
    const Bytes whole = f.Body();
    // Every prefix from 2 bytes up to two bytes short of the whole must be refused; which check
    // fires depends on where the cut falls.
    for (size_t len = 2; len + 1 < whole.size(); ++len) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(len));
        SpsResult r = DecodeSps(cut);
        EXPECT_LT(r.result, 0) << len;
    }
    // Cut inside the VUI timing: every check before passes, the overread is what refuses it.
    DiagnosticsCapture capture;
    const Bytes in_timing(whole.begin(), whole.end() - 2);
    EXPECT_EQ(kHevcSpsOverread, DecodeSps(in_timing).result);
    EXPECT_NE(std::string::npos, capture.lines().find("Overread SPS by"));
    HEVCParamSets sets;
    HEVCSPS sps;
    // A single byte gets no bit reader, so the decoder stops with kHevcNoReader.
    EXPECT_EQ(kHevcNoReader, hevc_decode_sps(&sps, whole.data(), 1, &sets, 1));
}

}  // namespace
}  // namespace zeqvc
