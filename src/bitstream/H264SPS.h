// H.264 sequence parameter set with its VUI (ITU-T H.264 7.3.2.1.1, E.1.1), decoded for the picture
// size, profile and level the system reports.
#pragma once

#include <cstdint>

namespace zeqvc {

struct H264HRD {
    uint32_t cpb_cnt_minus1 = 0;
    uint32_t bit_rate_scale = 0;
    uint32_t cpb_size_scale = 0;
    uint32_t bit_rate_value_minus1[32] = {};
    uint32_t cpb_size_value_minus1[32] = {};
    uint8_t cbr_flag[32] = {};
    uint32_t initial_cpb_removal_delay_length = 24;
    uint32_t cpb_removal_delay_length = 24;
    uint32_t dpb_output_delay_length = 24;
    uint32_t time_offset_length = 24;
};

struct SPS {
    // Read by the system.
    int profile_idc = 0;
    int level_idc = 0;
    int width = 0;   // luma samples after cropping (before it when the cropping is invalid)
    int height = 0;

    int constraint_set_flags = 0;  // constraint_set0_flag in bit 0 ... constraint_set5_flag in bit 5
    uint32_t sps_id = 0;
    uint32_t chroma_format_idc = 1;
    int separate_colour_plane_flag = 0;
    int bit_depth_luma = 8;
    int bit_depth_chroma = 8;
    int transform_bypass = 0;
    int scaling_matrix_present = 0;
    uint8_t scaling_matrix4[6][16] = {};  // in the order of their coding (zig-zag)
    uint8_t scaling_matrix8[6][64] = {};
    int log2_max_frame_num = 4;
    uint32_t poc_type = 0;
    int log2_max_poc_lsb = 4;
    int delta_pic_order_always_zero_flag = 0;
    int32_t offset_for_non_ref_pic = 0;
    int32_t offset_for_top_to_bottom_field = 0;
    uint32_t poc_cycle_length = 0;
    int32_t offset_for_ref_frame[256] = {};
    uint32_t ref_frame_count = 0;
    int gaps_in_frame_num_allowed_flag = 0;
    uint32_t mb_width = 0;   // pic_width_in_mbs_minus1 + 1
    uint32_t mb_height = 0;  // (2 - frame_mbs_only_flag) * (pic_height_in_map_units_minus1 + 1)
    int frame_mbs_only_flag = 1;
    int mb_aff = 0;
    int direct_8x8_inference_flag = 0;
    int crop = 0;
    uint32_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;  // as coded, in crop units

    int vui_parameters_present_flag = 0;
    int aspect_ratio_info_present_flag = 0;
    int aspect_ratio_idc = 0;
    int sar_num = 0, sar_den = 1;
    int overscan_info_present_flag = 0;
    int overscan_appropriate_flag = 0;
    int video_signal_type_present_flag = 0;
    int video_format = 5;
    int full_range = 0;
    int colour_description_present_flag = 0;
    int colour_primaries = 2, color_trc = 2, colorspace = 2;
    int chroma_loc_info_present_flag = 0;
    uint32_t chroma_sample_loc_type_top = 0, chroma_sample_loc_type_bottom = 0;
    int timing_info_present_flag = 0;
    uint32_t num_units_in_tick = 0;
    uint32_t time_scale = 0;
    int fixed_frame_rate_flag = 0;
    int nal_hrd_parameters_present_flag = 0;
    int vcl_hrd_parameters_present_flag = 0;
    H264HRD nal_hrd;
    H264HRD vcl_hrd;
    int low_delay_hrd_flag = 0;
    int pic_struct_present_flag = 0;
    int bitstream_restriction_flag = 0;
    int motion_vectors_over_pic_boundaries_flag = 0;
    uint32_t max_bytes_per_pic_denom = 0, max_bits_per_mb_denom = 0;
    uint32_t log2_max_mv_length_horizontal = 0, log2_max_mv_length_vertical = 0;
    uint32_t num_reorder_frames = 0;
    uint32_t max_dec_frame_buffering = 0;
};

// Results of sps_dec (0 success; -14 still leaves width and height usable, see below).
enum H264SpsResult : int {
    kSpsOk = 0,
    kSpsNoReader = -1,
    kSpsIdOutOfRange = -2,
    kSpsChromaFormat = -3,
    kSpsSeparatePlanes = -4,
    kSpsBitDepthsDiffer = -5,
    kSpsBitDepthRange = -6,
    kSpsScalingMatrices = -7,
    kSpsLog2MaxFrameNum = -8,
    kSpsLog2MaxPocLsb = -9,
    kSpsPocCycleLength = -10,
    kSpsPocType = -11,
    kSpsRefFrames = -12,
    kSpsPictureSize = -13,  // the macroblock width or height outside 1..kMaxMacroblocks
    kSpsCropOrVui = -14,    // width and height hold the uncropped size (bad crop) or the cropped one (bad VUI)
    kSpsOverread = -15,     // the reader ran past the end before the VUI, or anywhere in strict mode
};

// Picture dimensions in macroblocks are refused above this: 2048 macroblocks (32768 samples) is
// twice what the largest H.264 level allows along one side (sqrt(8 * 139264) = 1055), and keeps
// every size product far inside int.
constexpr uint32_t kMaxMacroblocks = 2048;

// Decodes the SPS body `data` (the NAL unit without its 1-byte header, emulation prevention still
// in). With `strict`, the bit length ends at the RBSP stop bit and any overread is -15; without it
// only an overread before the VUI is (a truncated VUI gives -14 with the picture size set).
int sps_dec(SPS* sps, const uint8_t* data, int size, int strict);

}  // namespace zeqvc
