// HEVC video and sequence parameter sets (ITU-T H.265 7.3.2.1, 7.3.2.2 with profile_tier_level,
// short-term reference picture sets, scaling lists, VUI and HRD), decoded for the picture size the
// system reports, and the id-keyed store they are decoded into.
#pragma once

#include <cstdint>
#include <map>

namespace zeqvc {

// Sub-layers a stream may have (H.265: sps_max_sub_layers_minus1 <= 6). Arrays keep one spare slot
// so that a 3-bit count of 8 can be read before it is refused.
constexpr int kHevcMaxSubLayers = 7;
// Pictures a short-term reference picture set may name (the DPB holds at most 16).
constexpr int kHevcMaxRefs = 16;
// Short-term reference picture sets an SPS may carry (num_short_term_ref_pic_sets <= 64).
constexpr int kHevcMaxShortTermRps = 64;
// Picture dimensions (luma samples) are refused above this: twice what the largest level allows
// along one side (sqrt(8 * 35651584) = 16888), and small enough that no size product overflows.
constexpr uint32_t kHevcMaxPictureDimension = 32768;

struct HEVCProfileTierLevelInfo {
    int profile_space = 0;
    int tier_flag = 0;
    int profile_idc = 0;
    uint32_t profile_compatibility_flags = 0;  // flag j in bit 31 - j
    // progressive_source, interlaced_source, non_packed_constraint, frame_only_constraint and the
    // 44 bits that follow, as the 48-bit general_constraint_indicator_flags of the hvcC record.
    uint64_t constraint_indicator_flags = 0;
    int level_idc = 0;
};

struct HEVCPTL {
    HEVCProfileTierLevelInfo general;
    int sub_layer_profile_present_flag[kHevcMaxSubLayers + 1] = {};
    int sub_layer_level_present_flag[kHevcMaxSubLayers + 1] = {};
    HEVCProfileTierLevelInfo sub_layer[kHevcMaxSubLayers + 1];
};

struct HEVCHRD {
    int nal_hrd_parameters_present_flag = 0;
    int vcl_hrd_parameters_present_flag = 0;
    int sub_pic_hrd_params_present_flag = 0;
    uint32_t tick_divisor_minus2 = 0;
    uint32_t bit_rate_scale = 0, cpb_size_scale = 0, cpb_size_du_scale = 0;
    uint32_t initial_cpb_removal_delay_length_minus1 = 23;
    uint32_t au_cpb_removal_delay_length_minus1 = 23;
    uint32_t dpb_output_delay_length_minus1 = 23;
    int fixed_pic_rate_general_flag[kHevcMaxSubLayers + 1] = {};
    int fixed_pic_rate_within_cvs_flag[kHevcMaxSubLayers + 1] = {};
    uint32_t elemental_duration_in_tc_minus1[kHevcMaxSubLayers + 1] = {};
    int low_delay_hrd_flag[kHevcMaxSubLayers + 1] = {};
    uint32_t cpb_cnt_minus1[kHevcMaxSubLayers + 1] = {};
};

struct HEVCWindow {
    uint32_t left_offset = 0, right_offset = 0, top_offset = 0, bottom_offset = 0;
};

struct HEVCShortTermRPS {
    int num_negative_pics = 0;
    int num_delta_pocs = 0;
    int32_t delta_poc[kHevcMaxRefs + 1] = {};  // negative pictures first (closest first), then positive
    uint8_t used[kHevcMaxRefs + 1] = {};
};

struct HEVCScalingList {
    uint8_t sl[4][6][64] = {};  // [sizeId][matrixId][coefficient in coding order]
    uint8_t sl_dc[2][6] = {};   // DC of the 16x16 and 32x32 lists
};

struct HEVCVUI {
    int aspect_ratio_info_present_flag = 0;
    int aspect_ratio_idc = 0;
    int sar_num = 0, sar_den = 1;
    int overscan_info_present_flag = 0, overscan_appropriate_flag = 0;
    int video_signal_type_present_flag = 0;
    int video_format = 5, video_full_range_flag = 0;
    int colour_description_present_flag = 0;
    int colour_primaries = 2, transfer_characteristic = 2, matrix_coeffs = 2;
    int chroma_loc_info_present_flag = 0;
    uint32_t chroma_sample_loc_type_top_field = 0, chroma_sample_loc_type_bottom_field = 0;
    int neutral_chroma_indication_flag = 0, field_seq_flag = 0, frame_field_info_present_flag = 0;
    int default_display_window_flag = 0;
    HEVCWindow def_disp_win;  // as coded, in chroma sample units
    int vui_timing_info_present_flag = 0;
    uint32_t vui_num_units_in_tick = 0, vui_time_scale = 0;
    int vui_poc_proportional_to_timing_flag = 0;
    uint32_t vui_num_ticks_poc_diff_one_minus1 = 0;
    int vui_hrd_parameters_present_flag = 0;
    HEVCHRD hrd;
    int bitstream_restriction_flag = 0;
    int tiles_fixed_structure_flag = 0, motion_vectors_over_pic_boundaries_flag = 0;
    int restricted_ref_pic_lists_flag = 0;
    uint32_t min_spatial_segmentation_idc = 0;
    uint32_t max_bytes_per_pic_denom = 0, max_bits_per_min_cu_denom = 0;
    uint32_t log2_max_mv_length_horizontal = 0, log2_max_mv_length_vertical = 0;
};

struct HEVCVPS {
    uint32_t vps_id = 0;
    int vps_max_layers = 0;
    int vps_max_sub_layers = 0;
    int vps_temporal_id_nesting_flag = 0;
    HEVCPTL ptl;
    int vps_sub_layer_ordering_info_present_flag = 0;
    uint32_t vps_max_dec_pic_buffering[kHevcMaxSubLayers + 1] = {};
    uint32_t vps_num_reorder_pics[kHevcMaxSubLayers + 1] = {};
    uint32_t vps_max_latency_increase[kHevcMaxSubLayers + 1] = {};
    int vps_max_layer_id = 0;
    uint32_t vps_num_layer_sets = 0;
    int vps_timing_info_present_flag = 0;
    uint32_t vps_num_units_in_tick = 0, vps_time_scale = 0;
    int vps_poc_proportional_to_timing_flag = 0;
    uint32_t vps_num_ticks_poc_diff_one = 0;
    uint32_t vps_num_hrd_parameters = 0;
    int vps_extension_flag = 0;
};

struct HEVCSPS {
    // Read by the system: the conformance-window size in luma samples.
    int width = 0;
    int height = 0;

    // How far decoding got: the configuration-record merge takes only what was decoded.
    enum Stage { kNothing = 0, kProfileTierLevel = 1, kFormat = 2, kComplete = 3 };
    int stage = kNothing;

    uint32_t vps_id = 0;
    int max_sub_layers = 0;
    int temporal_id_nesting_flag = 0;
    HEVCPTL ptl;
    uint32_t sps_id = 0;
    uint32_t chroma_format_idc = 1;
    int separate_colour_plane_flag = 0;
    uint32_t pic_width_in_luma_samples = 0, pic_height_in_luma_samples = 0;
    int conformance_window_flag = 0;
    HEVCWindow pic_conf_win;  // as coded, in chroma sample units
    HEVCWindow output_window;  // in luma samples: conformance (+ default display) window
    int bit_depth = 8, bit_depth_chroma = 8;
    int log2_max_poc_lsb = 4;
    int sub_layer_ordering_info_present_flag = 0;
    uint32_t max_dec_pic_buffering[kHevcMaxSubLayers + 1] = {};
    uint32_t num_reorder_pics[kHevcMaxSubLayers + 1] = {};
    uint32_t max_latency_increase[kHevcMaxSubLayers + 1] = {};
    int log2_min_cb_size = 3, log2_diff_max_min_coding_block_size = 0;
    int log2_min_tb_size = 2, log2_diff_max_min_transform_block_size = 0;
    int log2_ctb_size = 0, log2_max_trafo_size = 0;
    uint32_t max_transform_hierarchy_depth_inter = 0, max_transform_hierarchy_depth_intra = 0;
    int scaling_list_enabled_flag = 0, sps_scaling_list_data_present_flag = 0;
    HEVCScalingList scaling_list;
    int amp_enabled_flag = 0, sample_adaptive_offset_enabled_flag = 0;
    int pcm_enabled_flag = 0;
    int pcm_bit_depth = 0, pcm_bit_depth_chroma = 0;
    uint32_t log2_min_pcm_cb_size_minus3 = 0, log2_diff_max_min_pcm_cb_size = 0;
    int pcm_loop_filter_disabled_flag = 0;
    uint32_t num_short_term_ref_pic_sets = 0;
    HEVCShortTermRPS st_rps[kHevcMaxShortTermRps];
    int long_term_ref_pics_present_flag = 0;
    uint32_t num_long_term_ref_pics_sps = 0;
    uint32_t lt_ref_pic_poc_lsb_sps[32] = {};
    uint8_t used_by_curr_pic_lt_sps_flag[32] = {};
    int sps_temporal_mvp_enabled_flag = 0, sps_strong_intra_smoothing_enable_flag = 0;
    int vui_parameters_present_flag = 0;
    HEVCVUI vui;
    int sps_extension_present_flag = 0, sps_range_extension_flag = 0;
    int transform_skip_rotation_enabled_flag = 0, transform_skip_context_enabled_flag = 0;
    int implicit_rdpcm_enabled_flag = 0, explicit_rdpcm_enabled_flag = 0;
    int extended_precision_processing_flag = 0, intra_smoothing_disabled_flag = 0;
    int high_precision_offsets_enabled_flag = 0, persistent_rice_adaptation_enabled_flag = 0;
    int cabac_bypass_alignment_enabled_flag = 0;
};

// What the configuration-record merge needs from a PPS.
struct HEVCPPS {
    uint32_t pps_id = 0;
    uint32_t sps_id = 0;
    int tiles_enabled_flag = 0;
    int entropy_coding_sync_enabled_flag = 0;
};

// Decoded parameter sets by id. Thread safety: none; one store per parse.
struct HEVCParamSets {
    std::map<uint32_t, HEVCVPS> vps_list;
    std::map<uint32_t, HEVCSPS> sps_list;
    std::map<uint32_t, HEVCPPS> pps_list;
};

// Results of hevc_decode_vps and hevc_decode_sps.
enum HEVCParamSetResult : int {
    kHevcOk = 0,
    kHevcNoReader = -1,
    kHevcVpsReservedThree = -13,
    kHevcVpsReservedFfff = -14,
    kHevcVpsSubLayers = -15,
    kHevcPtl = -16,
    kHevcVpsDecPicBuffering = -17,
    kHevcVpsLayerIdFlags = -18,
    kHevcVpsHrdCount = -19,
    kHevcVpsOverread = -20,
    kHevcHrd = -21,        // hrd_parameters with more than 32 CPB specifications
    kHevcBitDepth = -22,   // a bit depth above 16
    kHevcSpsNoVps = -23,
    kHevcSpsSubLayers = -24,
    kHevcSpsId = -25,
    kHevcSpsChromaFormat = -26,
    kHevcSpsBitDepthsDiffer = -27,
    kHevcSpsPocLsb = -28,
    kHevcSpsDecPicBuffering = -29,
    kHevcSpsConformanceWindow = -30,  // width and height hold the uncropped size
    kHevcSpsMinCbSize = -31,
    kHevcSpsDiffCbSize = -32,
    kHevcSpsMinTbSize = -33,
    kHevcSpsDiffTbSize = -34,
    kHevcSpsPcmBitDepth = -35,
    kHevcSpsTooManyRps = -36,
    kHevcSpsLongTermRefs = -37,
    kHevcSpsCtbTooLarge = -38,
    kHevcSpsCtbTooSmall = -39,
    kHevcSpsDimensions = -40,
    kHevcSpsDepthInter = -41,
    kHevcSpsDepthIntra = -42,
    kHevcSpsMaxTbSize = -43,
    kHevcSpsOverread = -44,
    kHevcScalingList = -45,
    kHevcShortTermRps = -46,
};

// Both take the unit without its 2-byte NAL header, emulation prevention still in.
int hevc_decode_vps(HEVCVPS* vps, const uint8_t* data, int size, HEVCParamSets* sets);
int hevc_decode_sps(HEVCSPS* sps, const uint8_t* data, int size, HEVCParamSets* sets,
                    int apply_default_display_window);

}  // namespace zeqvc
