// hevc_decode_sps: the sequence parameter set of ITU-T H.265 7.3.2.2 with its VUI (E.2.1).
#include <algorithm>

#include "bitstream/BitstreamDiagnostics.h"
#include "bitstream/HEVCParamSets.h"
#include "bitstream/HEVCSyntax.h"
#include "bitstream/VuiTables.h"

namespace zeqvc {

namespace {

// Chroma sample units of the window offsets (Table 6-1): 4:2:0 and 4:2:2 halve horizontally,
// 4:2:0 vertically; 4:0:0 and 4:4:4 count in luma samples.
int SubWidthC(uint32_t chroma_format_idc) { return chroma_format_idc == 1 || chroma_format_idc == 2 ? 2 : 1; }
// The window offsets are counted in chroma samples, so they are scaled to luma by these factors.
// Example: chroma_format_idc 1 gives 2 and 2, so a coded bottom offset of 4 trims 8 luma rows; idc
// 2 gives 2 and 1.
int SubHeightC(uint32_t chroma_format_idc) { return chroma_format_idc == 1 ? 2 : 1; }

// True when the window, in luma samples, leaves at least one sample of the picture.
bool WindowFits(int64_t left, int64_t right, int64_t top, int64_t bottom, uint32_t width, uint32_t height) {
    // The uint32_t sizes widen to int64_t, so offsets scaled from large ue(v) values compare
    // without wrapping. Example: width 1920 with left 0 and right 8 fits because 8 < 1920; if left
    // plus right equals the width, no column is left and the check fails.
    return left + right < width && top + bottom < height;
}

// vui_timing_info and bitstream_restriction, the part of the VUI after the default display window.
int DecodeVuiTail(GetBitContext& gb, HEVCVUI* vui, int max_sub_layers) {
    // Reads in syntax order from wherever gb stands, so DecodeVui can rewind gb and call it again.
    // Fields whose flag is zero keep the values they already held.
    vui->vui_timing_info_present_flag = gb.GetBit();
    if (vui->vui_timing_info_present_flag) {
        // These are two 32-bit fields. A zero in either one is what DecodeVui takes as a sign that
        // the default display window was misread.
        vui->vui_num_units_in_tick = gb.GetBits(32);
        vui->vui_time_scale = gb.GetBits(32);
        vui->vui_poc_proportional_to_timing_flag = gb.GetBit();
        if (vui->vui_poc_proportional_to_timing_flag) vui->vui_num_ticks_poc_diff_one_minus1 = gb.GetUe();
        vui->vui_hrd_parameters_present_flag = gb.GetBit();
        // The && short-circuits, so DecodeHevcHrd runs only when the flag is set. If it fails,
        // reading stops before bitstream_restriction and kHevcHrd is returned.
        if (vui->vui_hrd_parameters_present_flag && DecodeHevcHrd(gb, &vui->hrd, true, max_sub_layers) < 0)
            return kHevcHrd;
    }
    vui->bitstream_restriction_flag = gb.GetBit();
    if (vui->bitstream_restriction_flag) {
        vui->tiles_fixed_structure_flag = gb.GetBit();
        vui->motion_vectors_over_pic_boundaries_flag = gb.GetBit();
        vui->restricted_ref_pic_lists_flag = gb.GetBit();
        // These are read as ue(v) with no range check here; StrangeRestriction judges them once
        // the whole tail has been read.
        vui->min_spatial_segmentation_idc = gb.GetUe();
        vui->max_bytes_per_pic_denom = gb.GetUe();
        vui->max_bits_per_min_cu_denom = gb.GetUe();
        vui->log2_max_mv_length_horizontal = gb.GetUe();
        vui->log2_max_mv_length_vertical = gb.GetUe();
    }
    return kHevcOk;
}

// Values no conforming stream has: min_spatial_segmentation_idc < 4096, max_bytes_per_pic_denom
// and max_bits_per_min_cu_denom <= 16, log2_max_mv_length_* <= 15 (E.3.1).
bool StrangeRestriction(const HEVCVUI& vui) {
    // These values matter only when the restriction block was actually read; with the flag clear,
    // whatever the fields hold is ignored.
    return vui.bitstream_restriction_flag &&
           (vui.min_spatial_segmentation_idc > 4095 || vui.max_bytes_per_pic_denom > 16 ||
            vui.max_bits_per_min_cu_denom > 16 || vui.log2_max_mv_length_horizontal > 15 ||
            vui.log2_max_mv_length_vertical > 15);
}

// Fills sps->vui and needs sps->max_sub_layers to be set already for the HRD. It copies gb by
// value so the bit position before default_display_window_flag can be saved and restored.
int DecodeVui(GetBitContext& gb, HEVCSPS* sps) {
    HEVCVUI* vui = &sps->vui;
    vui->aspect_ratio_info_present_flag = gb.GetBit();
    if (vui->aspect_ratio_info_present_flag) {
        vui->aspect_ratio_idc = static_cast<int>(gb.GetBits(8));
        // kExtendedSar means the ratio follows as two explicit 16-bit numbers; any other index
        // below kSarTableSize looks up a predefined pair in kSarTable.
        if (vui->aspect_ratio_idc == kExtendedSar) {
            vui->sar_num = static_cast<int>(gb.GetBits(16));
            vui->sar_den = static_cast<int>(gb.GetBits(16));
        } else if (vui->aspect_ratio_idc < kSarTableSize) {
            vui->sar_num = kSarTable[vui->aspect_ratio_idc][0];
            vui->sar_den = kSarTable[vui->aspect_ratio_idc][1];
        } else {
            // An index past the table is only logged, not treated as an error, and sar_num and
            // sar_den keep their earlier values.
            bs_print("Unknown SAR index: %u.\n", static_cast<unsigned>(vui->aspect_ratio_idc));
        }
    }
    vui->overscan_info_present_flag = gb.GetBit();
    if (vui->overscan_info_present_flag) vui->overscan_appropriate_flag = gb.GetBit();
    vui->video_signal_type_present_flag = gb.GetBit();
    if (vui->video_signal_type_present_flag) {
        vui->video_format = static_cast<int>(gb.GetBits(3));
        vui->video_full_range_flag = gb.GetBit();
        vui->colour_description_present_flag = gb.GetBit();
        if (vui->colour_description_present_flag) {
            vui->colour_primaries = static_cast<int>(gb.GetBits(8));
            vui->transfer_characteristic = static_cast<int>(gb.GetBits(8));
            vui->matrix_coeffs = static_cast<int>(gb.GetBits(8));
        }
    }
    vui->chroma_loc_info_present_flag = gb.GetBit();
    if (vui->chroma_loc_info_present_flag) {
        vui->chroma_sample_loc_type_top_field = gb.GetUe();
        vui->chroma_sample_loc_type_bottom_field = gb.GetUe();
    }
    vui->neutral_chroma_indication_flag = gb.GetBit();
    vui->field_seq_flag = gb.GetBit();
    vui->frame_field_info_present_flag = gb.GetBit();

    // Some early encoders wrote no default display window, so what follows here may really be the
    // timing information. When the values read with a window look wrong, read them again without.
    const GetBitContext at_window = gb;
    // at_window was saved just before this bit, so a retry reads this same bit again as
    // vui_timing_info_present_flag.
    vui->default_display_window_flag = gb.GetBit();
    if (vui->default_display_window_flag) {
        vui->def_disp_win.left_offset = gb.GetUe();
        vui->def_disp_win.right_offset = gb.GetUe();
        vui->def_disp_win.top_offset = gb.GetUe();
        vui->def_disp_win.bottom_offset = gb.GetUe();
    }
    // This first pass assumes the window really was written.
    int ret = DecodeVuiTail(gb, vui, sps->max_sub_layers);
    // With no window read, nothing can have been misread as one, so the result stands as it is.
    if (!vui->default_display_window_flag) return ret;
    const char* retry = nullptr;
    // The three checks run in this order and the first that matches picks the message. Any one of
    // them is enough to retry.
    if (vui->vui_timing_info_present_flag && (vui->vui_num_units_in_tick == 0 || vui->vui_time_scale == 0))
        retry = "Strange VUI timing information, retrying...\n";
    else if (StrangeRestriction(*vui))
        retry = "Strange VUI bitstream restriction information, retrying from timing information...\n";
    else if (gb.overread())
        retry = "Overread in VUI, retrying from timing information...\n";
    // If nothing looks suspicious, the first reading is kept, together with its return code, even
    // if that code is an error.
    if (retry == nullptr) return ret;
    bs_print("%s", retry);
    // Rewinding restores the saved bit position. The window and HRD state are cleared so that
    // nothing from the discarded pass remains in them.
    gb = at_window;
    vui->default_display_window_flag = 0;
    vui->def_disp_win = HEVCWindow();
    vui->vui_hrd_parameters_present_flag = 0;
    vui->hrd = HEVCHRD();
    // In the second pass, the bits first taken as the window flag and offsets now feed
    // vui_timing_info_present_flag onward. Its return code replaces the first one.
    ret = DecodeVuiTail(gb, vui, sps->max_sub_layers);
    if (vui->vui_timing_info_present_flag)
        bs_print("Retry got %u/%u fps\n", vui->vui_time_scale, vui->vui_num_units_in_tick);
    return ret;
}

}  // namespace

// Parses the SPS after sps_video_parameter_set_id, which the caller has already stored in
// sps->vps_id. It returns kHevcOk or the first error code it hits. On an error, sps keeps what was
// read so far, and sps->stage records how far parsing got.
int DecodeHevcSps(GetBitContext& gb, HEVCSPS* sps, const HEVCParamSets* sets, int apply_default_display_window) {
    // When sets is null, the VPS check is skipped; otherwise the referenced VPS must already be in
    // vps_list.
    if (sets != nullptr && sets->vps_list.count(sps->vps_id) == 0) {
        bs_print("VPS %d does not exist\n", static_cast<int>(sps->vps_id));
        return kHevcSpsNoVps;
    }
    // The 3-bit field plus one gives 1..8 before it is checked against kHevcMaxSubLayers.
    sps->max_sub_layers = static_cast<int>(gb.GetBits(3)) + 1;
    if (sps->max_sub_layers > kHevcMaxSubLayers) {
        bs_print("sps_max_sub_layers out of range: %d\n", sps->max_sub_layers);
        return kHevcSpsSubLayers;
    }
    sps->temporal_id_nesting_flag = gb.GetBit();
    // The stage is advanced only after the profile, tier and level decode succeeds.
    if (DecodeProfileTierLevel(gb, &sps->ptl, sps->max_sub_layers) < 0) return kHevcPtl;
    sps->stage = HEVCSPS::kProfileTierLevel;

    sps->sps_id = gb.GetUe();
    // Ids 0..31 are accepted; hevc_decode_sps later uses the id as the key in sps_list.
    if (sps->sps_id > 31) {
        bs_print("SPS id out of range: %d\n", static_cast<int>(sps->sps_id));
        return kHevcSpsId;
    }
    sps->chroma_format_idc = gb.GetUe();
    if (sps->chroma_format_idc > 3) {
        bs_print("chroma_format_idc %d is invalid\n", static_cast<int>(sps->chroma_format_idc));
        return kHevcSpsChromaFormat;
    }
    // separate_colour_plane_flag is coded only for 4:4:4; for other formats it keeps the default
    // from the reset in hevc_decode_sps.
    if (sps->chroma_format_idc == 3) sps->separate_colour_plane_flag = gb.GetBit();
    sps->pic_width_in_luma_samples = gb.GetUe();
    sps->pic_height_in_luma_samples = gb.GetUe();
    const uint32_t coded_width = sps->pic_width_in_luma_samples;
    const uint32_t coded_height = sps->pic_height_in_luma_samples;
    // Zero and oversized dimensions are rejected before they reach the window arithmetic.
    // Alignment to the minimum coding block is checked at the end, once log2_min_cb_size is known.
    if (coded_width == 0 || coded_height == 0 || coded_width > kHevcMaxPictureDimension ||
        coded_height > kHevcMaxPictureDimension) {
        bs_print("Invalid coded frame dimensions.\n");
        return kHevcSpsDimensions;
    }
    sps->conformance_window_flag = gb.GetBit();
    if (sps->conformance_window_flag) {
        sps->pic_conf_win.left_offset = gb.GetUe();
        sps->pic_conf_win.right_offset = gb.GetUe();
        sps->pic_conf_win.top_offset = gb.GetUe();
        sps->pic_conf_win.bottom_offset = gb.GetUe();
    }
    const int sub_w = SubWidthC(sps->chroma_format_idc);
    const int sub_h = SubHeightC(sps->chroma_format_idc);
    const HEVCWindow& conf = sps->pic_conf_win;
    // Example: for 4:2:0 at 1920x1088 coded, bottom_offset 4 becomes conf_bottom 8, which gives a
    // height of 1080.
    const int64_t conf_left = int64_t{conf.left_offset} * sub_w, conf_right = int64_t{conf.right_offset} * sub_w;
    const int64_t conf_top = int64_t{conf.top_offset} * sub_h, conf_bottom = int64_t{conf.bottom_offset} * sub_h;
    if (!WindowFits(conf_left, conf_right, conf_top, conf_bottom, coded_width, coded_height)) {
        bs_print("Invalid conformance window: %u/%u/%u/%u\n", conf.left_offset, conf.right_offset, conf.top_offset,
                 conf.bottom_offset);
        // Even on a bad window the full coded size is stored, so callers still have a size next to
        // the error code.
        sps->width = static_cast<int>(coded_width);
        sps->height = static_cast<int>(coded_height);
        return kHevcSpsConformanceWindow;
    }
    sps->width = static_cast<int>(coded_width - conf_left - conf_right);
    sps->height = static_cast<int>(coded_height - conf_top - conf_bottom);
    // The output window starts as the conformance crop in luma samples; the default display window
    // may be added to it later.
    sps->output_window.left_offset = static_cast<uint32_t>(conf_left);
    sps->output_window.right_offset = static_cast<uint32_t>(conf_right);
    sps->output_window.top_offset = static_cast<uint32_t>(conf_top);
    sps->output_window.bottom_offset = static_cast<uint32_t>(conf_bottom);

    const uint32_t luma_minus8 = gb.GetUe();
    const uint32_t chroma_minus8 = gb.GetUe();
    // Bit depths run up to 16 (bit_depth_*_minus8 <= 8).
    if (luma_minus8 > 8 || chroma_minus8 > 8) {
        bs_print("Invalid bit depth (%u, %u)\n", luma_minus8, chroma_minus8);
        return kHevcBitDepth;
    }
    sps->bit_depth = static_cast<int>(luma_minus8) + 8;
    sps->bit_depth_chroma = static_cast<int>(chroma_minus8) + 8;
    // Monochrome (idc 0) has no chroma samples, so only the other formats must have equal luma and
    // chroma depths.
    if (sps->chroma_format_idc != 0 && sps->bit_depth != sps->bit_depth_chroma) {
        bs_print("Luma bit depth (%d) is different from chroma bit depth (%d), this is unsupported.\n",
                 sps->bit_depth, sps->bit_depth_chroma);
        return kHevcSpsBitDepthsDiffer;
    }
    sps->stage = HEVCSPS::kFormat;

    const uint32_t poc_lsb_minus4 = gb.GetUe();
    // This limits the POC LSB to 4..16 bits, which also bounds the GetBits width used for the
    // long-term LSBs.
    if (poc_lsb_minus4 > 12) {
        bs_print("log2_max_pic_order_cnt_lsb_minus4 out range: %d\n", static_cast<int>(poc_lsb_minus4));
        return kHevcSpsPocLsb;
    }
    sps->log2_max_poc_lsb = static_cast<int>(poc_lsb_minus4) + 4;

    sps->sub_layer_ordering_info_present_flag = gb.GetBit();
    // Without per-layer info, only the highest sub-layer is coded and the loop below copies it
    // down. Example: with 3 sub-layers and flag 0, first is 2, so one set is read and layers 0 and
    // 1 copy index 2.
    const int first = sps->sub_layer_ordering_info_present_flag ? 0 : sps->max_sub_layers - 1;
    for (int i = first; i < sps->max_sub_layers; ++i) {
        const uint32_t buffering_minus1 = gb.GetUe();
        sps->num_reorder_pics[i] = gb.GetUe();
        // The coded value is sps_max_latency_increase_plus1, so one is subtracted before storing.
        sps->max_latency_increase[i] = gb.GetUe() - 1;
        if (buffering_minus1 > 15) {
            bs_print("sps_max_dec_pic_buffering_minus1 out of range: %d\n", static_cast<int>(buffering_minus1));
            return kHevcSpsDecPicBuffering;
        }
        sps->max_dec_pic_buffering[i] = buffering_minus1 + 1;
        // A reorder count above buffering_minus1 is tolerated up to 15 by raising
        // max_dec_pic_buffering to reorder plus one; above 15 it fails. Example: buffering_minus1
        // 2 with reorder 4 gives a buffering of 5.
        if (sps->num_reorder_pics[i] > buffering_minus1) {
            bs_print("sps_max_num_reorder_pics out of range: %d\n", static_cast<int>(sps->num_reorder_pics[i]));
            if (sps->num_reorder_pics[i] > 15) return kHevcSpsDecPicBuffering;
            sps->max_dec_pic_buffering[i] = sps->num_reorder_pics[i] + 1;
        }
    }
    for (int i = 0; i < first; ++i) {
        sps->max_dec_pic_buffering[i] = sps->max_dec_pic_buffering[first];
        sps->num_reorder_pics[i] = sps->num_reorder_pics[first];
        sps->max_latency_increase[i] = sps->max_latency_increase[first];
    }

    const uint32_t min_cb_minus3 = gb.GetUe();
    // At this point log2_min_cb_size may be 3..30; the CTB bounds at the end narrow it further.
    if (min_cb_minus3 > 27) {
        bs_print("Invalid value %lld for log2_min_cb_size", static_cast<long long>(min_cb_minus3) + 3);
        return kHevcSpsMinCbSize;
    }
    sps->log2_min_cb_size = static_cast<int>(min_cb_minus3) + 3;
    const uint32_t diff_cb = gb.GetUe();
    if (diff_cb > 30) {
        bs_print("Invalid value %u for log2_diff_max_min_coding_block_size", diff_cb);
        return kHevcSpsDiffCbSize;
    }
    sps->log2_diff_max_min_coding_block_size = static_cast<int>(diff_cb);
    const uint32_t min_tb_minus2 = gb.GetUe();
    // The minimum transform block must be smaller than the minimum coding block: log2_min_cb_size
    // 3 allows only min_tb_minus2 0. The second test catches values whose +2 would wrap around in
    // uint32_t.
    if (min_tb_minus2 + 2 >= static_cast<uint32_t>(sps->log2_min_cb_size) || min_tb_minus2 > 28) {
        bs_print("Invalid value for log2_min_tb_size");
        return kHevcSpsMinTbSize;
    }
    sps->log2_min_tb_size = static_cast<int>(min_tb_minus2) + 2;
    const uint32_t diff_tb = gb.GetUe();
    if (diff_tb > 30) {
        bs_print("Invalid value %u for log2_diff_max_min_transform_block_size", diff_tb);
        return kHevcSpsDiffTbSize;
    }
    sps->log2_diff_max_min_transform_block_size = static_cast<int>(diff_tb);
    // The two depths are bounded at the end by log2_ctb_size minus log2_min_tb_size.
    sps->max_transform_hierarchy_depth_inter = gb.GetUe();
    sps->max_transform_hierarchy_depth_intra = gb.GetUe();

    sps->scaling_list_enabled_flag = gb.GetBit();
    if (sps->scaling_list_enabled_flag) {
        // Defaults are loaded first so they apply when lists are enabled but no data is coded; any
        // coded data then overwrites them.
        SetDefaultScalingList(&sps->scaling_list);
        sps->sps_scaling_list_data_present_flag = gb.GetBit();
        if (sps->sps_scaling_list_data_present_flag &&
            DecodeScalingListData(gb, &sps->scaling_list, sps->chroma_format_idc) < 0)
            return kHevcScalingList;
    }
    sps->amp_enabled_flag = gb.GetBit();
    sps->sample_adaptive_offset_enabled_flag = gb.GetBit();
    sps->pcm_enabled_flag = gb.GetBit();
    if (sps->pcm_enabled_flag) {
        // The 4-bit fields plus one give PCM depths of 1..16.
        sps->pcm_bit_depth = static_cast<int>(gb.GetBits(4)) + 1;
        sps->pcm_bit_depth_chroma = static_cast<int>(gb.GetBits(4)) + 1;
        sps->log2_min_pcm_cb_size_minus3 = gb.GetUe();
        sps->log2_diff_max_min_pcm_cb_size = gb.GetUe();
        // The luma PCM depth may not exceed the coded luma depth.
        if (sps->pcm_bit_depth > sps->bit_depth) {
            bs_print("PCM bit depth (%d, %d) is greater than normal bit depth (%d)", sps->pcm_bit_depth,
                     sps->pcm_bit_depth_chroma, sps->bit_depth);
            return kHevcSpsPcmBitDepth;
        }
        sps->pcm_loop_filter_disabled_flag = gb.GetBit();
    }

    sps->num_short_term_ref_pic_sets = gb.GetUe();
    if (sps->num_short_term_ref_pic_sets > static_cast<uint32_t>(kHevcMaxShortTermRps)) {
        bs_print("Too many short term RPS: %d.", static_cast<int>(sps->num_short_term_ref_pic_sets));
        return kHevcSpsTooManyRps;
    }
    for (uint32_t i = 0; i < sps->num_short_term_ref_pic_sets; ++i) {
        // Each set may predict from earlier ones, so the whole st_rps array is passed with the
        // current index, and the sets must be decoded in order.
        if (DecodeShortTermRps(gb, &sps->st_rps[i], sps->st_rps, static_cast<int>(i)) < 0) return kHevcShortTermRps;
    }
    sps->long_term_ref_pics_present_flag = gb.GetBit();
    if (sps->long_term_ref_pics_present_flag) {
        sps->num_long_term_ref_pics_sps = gb.GetUe();
        if (sps->num_long_term_ref_pics_sps > 31) {
            bs_print("num_long_term_ref_pics_sps %d is out of range.",
                     static_cast<int>(sps->num_long_term_ref_pics_sps));
            return kHevcSpsLongTermRefs;
        }
        for (uint32_t i = 0; i < sps->num_long_term_ref_pics_sps; ++i) {
            // Each LSB takes log2_max_poc_lsb bits, which is 4..16 as checked above.
            sps->lt_ref_pic_poc_lsb_sps[i] = gb.GetBits(sps->log2_max_poc_lsb);
            sps->used_by_curr_pic_lt_sps_flag[i] = gb.GetBit();
        }
    }
    sps->sps_temporal_mvp_enabled_flag = gb.GetBit();
    sps->sps_strong_intra_smoothing_enable_flag = gb.GetBit();
    sps->vui_parameters_present_flag = gb.GetBit();
    if (sps->vui_parameters_present_flag) {
        // DecodeVui reads max_sub_layers, which was set above. A negative code from it ends
        // parsing of the SPS.
        const int ret = DecodeVui(gb, sps);
        if (ret < 0) return ret;
    }
    sps->sps_extension_present_flag = gb.GetBit();
    if (sps->sps_extension_present_flag) {
        sps->sps_range_extension_flag = gb.GetBit();
        gb.SkipBits(7);  // multilayer, 3D and screen-content extension flags, sps_extension_4bits
        if (sps->sps_range_extension_flag) {
            sps->transform_skip_rotation_enabled_flag = gb.GetBit();
            sps->transform_skip_context_enabled_flag = gb.GetBit();
            sps->implicit_rdpcm_enabled_flag = gb.GetBit();
            sps->explicit_rdpcm_enabled_flag = gb.GetBit();
            sps->extended_precision_processing_flag = gb.GetBit();
            // This is only logged; parsing continues and the flag stays set.
            if (sps->extended_precision_processing_flag)
                bs_print("extended_precision_processing_flag not yet implemented\n");
            sps->intra_smoothing_disabled_flag = gb.GetBit();
            sps->high_precision_offsets_enabled_flag = gb.GetBit();
            if (sps->high_precision_offsets_enabled_flag)
                bs_print("high_precision_offsets_enabled_flag not yet implemented\n");
            sps->persistent_rice_adaptation_enabled_flag = gb.GetBit();
            sps->cabac_bypass_alignment_enabled_flag = gb.GetBit();
            if (sps->cabac_bypass_alignment_enabled_flag)
                bs_print("cabac_bypass_alignment_enabled_flag not yet implemented\n");
        }
    }

    // The output window: the conformance window, plus the default display window when asked.
    if (apply_default_display_window && sps->vui.default_display_window_flag) {
        // The display window is also in chroma units and is scaled the same way. An invalid
        // display window on its own is ignored and the conformance crop is kept. A valid one whose
        // sum with the conformance window leaves no picture resets the output window to the whole
        // coded picture.
        const HEVCWindow& ddw = sps->vui.def_disp_win;
        const int64_t l = int64_t{ddw.left_offset} * sub_w, r = int64_t{ddw.right_offset} * sub_w;
        const int64_t t = int64_t{ddw.top_offset} * sub_h, b = int64_t{ddw.bottom_offset} * sub_h;
        if (!WindowFits(l, r, t, b, coded_width, coded_height)) {
            bs_print("Invalid default display window\n");
        } else if (!WindowFits(conf_left + l, conf_right + r, conf_top + t, conf_bottom + b, coded_width,
                               coded_height)) {
            bs_print("Invalid cropping offsets: %u/%u/%u/%u\n", static_cast<unsigned>(conf_left + l),
                     static_cast<unsigned>(conf_right + r), static_cast<unsigned>(conf_top + t),
                     static_cast<unsigned>(conf_bottom + b));
            bs_print("Displaying the whole video surface.\n");
            sps->output_window = HEVCWindow();
        } else {
            // Both windows fit together, so the display offsets are added on top of the
            // conformance offsets.
            sps->output_window.left_offset += static_cast<uint32_t>(l);
            sps->output_window.right_offset += static_cast<uint32_t>(r);
            sps->output_window.top_offset += static_cast<uint32_t>(t);
            sps->output_window.bottom_offset += static_cast<uint32_t>(b);
        }
    }

    // Example: log2_min_cb_size 3 with diff 3 gives log2 6, a 64x64 CTB, the largest accepted;
    // anything below 16x16 is rejected.
    sps->log2_ctb_size = sps->log2_min_cb_size + sps->log2_diff_max_min_coding_block_size;
    sps->log2_max_trafo_size = sps->log2_min_tb_size + sps->log2_diff_max_min_transform_block_size;
    if (sps->log2_ctb_size > 6) {
        bs_print("CTB size out of range: 2^%d", sps->log2_ctb_size);
        return kHevcSpsCtbTooLarge;
    }
    if (sps->log2_ctb_size < 4) {
        bs_print("log2_ctb_size %d differs from the bounds of any known profile", sps->log2_ctb_size);
        return kHevcSpsCtbTooSmall;
    }
    // Example: log2_min_cb_size 3 gives a mask of 7, so 1920x1080 passes, while a height of 1082
    // fails.
    const uint32_t min_cb_mask = (1u << sps->log2_min_cb_size) - 1;
    if ((coded_width & min_cb_mask) != 0 || (coded_height & min_cb_mask) != 0) {
        bs_print("Invalid coded frame dimensions.\n");
        return kHevcSpsDimensions;
    }
    // Example: a CTB of log2 6 with a minimum transform of log2 2 allows a depth of up to 4.
    const uint32_t max_depth = static_cast<uint32_t>(sps->log2_ctb_size - sps->log2_min_tb_size);
    if (sps->max_transform_hierarchy_depth_inter > max_depth) {
        bs_print("max_transform_hierarchy_depth_inter out of range: %d\n",
                 static_cast<int>(sps->max_transform_hierarchy_depth_inter));
        return kHevcSpsDepthInter;
    }
    if (sps->max_transform_hierarchy_depth_intra > max_depth) {
        bs_print("max_transform_hierarchy_depth_intra out of range: %d\n",
                 static_cast<int>(sps->max_transform_hierarchy_depth_intra));
        return kHevcSpsDepthIntra;
    }
    // Transform blocks are at most 32x32 and never larger than the CTB.
    if (sps->log2_max_trafo_size > std::min(sps->log2_ctb_size, 5)) {
        bs_print("max transform block size out of range: %d\n", sps->log2_max_trafo_size);
        return kHevcSpsMaxTbSize;
    }
    // This is checked only after every field has been read. The logged count is clamped to 1<<30
    // so it fits in an int.
    if (gb.overread()) {
        bs_print("Overread SPS by %d bits\n", static_cast<int>(std::min<int64_t>(gb.overread_bits(), 1 << 30)));
        return kHevcSpsOverread;
    }
    sps->stage = HEVCSPS::kComplete;
    return kHevcOk;
}

int hevc_decode_sps(HEVCSPS* sps, const uint8_t* data, int size, HEVCParamSets* sets,
                    int apply_default_display_window) {
    // Both pointers are required. sps is reset next, so fields absent from this stream hold their
    // defaults.
    if (sps == nullptr || sets == nullptr) return kHevcNoReader;
    *sps = HEVCSPS();
    GetBitContext gb;
    // rbsp holds the bytes with emulation prevention removed, and gb reads from it. It stays alive
    // as a local until the function returns.
    const std::unique_ptr<uint8_t[]> rbsp = RemoveNalEscapeAndInitBitContext(&gb, data, size, 0);
    if (!rbsp) {
        bs_print("create GetBitContext failed.\n");
        return kHevcNoReader;
    }
    // The 4-bit VPS id is read here; DecodeHevcSps then checks that it exists in sets.
    sps->vps_id = gb.GetBits(4);
    const int ret = DecodeHevcSps(gb, sps, sets, apply_default_display_window);
    // Only a fully parsed SPS is stored, replacing any earlier SPS with the same id. On failure
    // sps_list is unchanged, while *sps keeps the partial parse.
    if (ret == kHevcOk) sets->sps_list[sps->sps_id] = *sps;
    return ret;
}

}  // namespace zeqvc
