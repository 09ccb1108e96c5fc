/*
 * Decodes an H.264 sequence parameter set into an SPS. sps_dec resets the struct, builds the
 * escape-free reader, then reads every field in syntax order and returns a negative code at the
 * first value out of range. Scaling matrices are read by DecodeScalingMatrices and
 * DecodeScalingList, and the VUI, read last, by DecodeVui and DecodeHrd. All of them share one
 * GetBitContext, whose position carries from one to the next. The overread check comes after the
 * picture-size fields and before width and height are computed, so a short unit never yields a
 * size, while a bad crop or a bad VUI still leaves width and height set.
 */
#include "bitstream/H264SPS.h"

#include <cstring>

#include "bitstream/BitstreamDiagnostics.h"
#include "bitstream/GetBitContext.h"
#include "bitstream/VuiTables.h"

namespace zeqvc {

namespace {

// Default scaling lists (ITU-T H.264 Table 7-3 and 7-4), in zig-zag order as they are coded.
const uint8_t kDefault4x4Intra[16] = {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
const uint8_t kDefault4x4Inter[16] = {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34};
const uint8_t kDefault8x8Intra[64] = {
    6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
    25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
    31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
const uint8_t kDefault8x8Inter[64] = {
    9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22,
    22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27,
    27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};

// Profiles whose SPS carries chroma format, bit depths and scaling matrices (7.3.2.1.1): the list
// of the current standard plus 144, the High 4:4:4 profile of its first editions.
bool HasChromaInfo(int profile_idc) {
    switch (profile_idc) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118:
        case 128: case 138: case 139: case 134: case 135: case 144:
            return true;
        default:
            return false;
    }
}

// scaling_list() of 7.3.2.1.1.1; a list that is not sent takes `fallback` (fall-back rule A).
bool DecodeScalingList(GetBitContext& gb, uint8_t* list, int n, const uint8_t* fallback, const uint8_t* default_list) {
    // A list that is not sent reads no more bits; its fallback is either a default table or a list
    // already decoded.
    if (!gb.GetBit()) {
        std::memcpy(list, fallback, n);
        return true;
    }
    // last and next both start at 8. With deltas 2, 2, 0, ... the entries run 10, 12, 12, ...;
    // once next becomes 0 after the first entry, no more deltas are read and every remaining entry
    // repeats last.
    int last = 8, next = 8;
    for (int j = 0; j < n; ++j) {
        if (next != 0) {
            const int32_t delta = gb.GetSe();
            // Adding 256 before the modulo keeps the result non-negative: for 8 - 128, the sum is
            // 136, and 136 % 256 = 136.
            if (delta < -128 || delta > 127) return false;
            next = (last + delta + 256) % 256;
            // Example: a first delta of -8 gives (8 - 8 + 256) % 256 = 0, so the whole list takes
            // default_list.
            if (j == 0 && next == 0) {  // useDefaultScalingMatrixFlag
                std::memcpy(list, default_list, n);
                return true;
            }
        }
        list[j] = static_cast<uint8_t>(next == 0 ? last : next);
        last = list[j];
    }
    return true;
}

bool DecodeScalingMatrices(GetBitContext& gb, SPS* sps) {
    auto& m4 = sps->scaling_matrix4;
    auto& m8 = sps->scaling_matrix8;
    // Lists 0 and 3 fall back to the default intra and inter tables, and lists 1, 2, 4 and 5 to
    // the list before them; the loop runs upward, so each of those is filled before it serves as a
    // fallback.
    const uint8_t* fallback4[6] = {kDefault4x4Intra, m4[0], m4[1], kDefault4x4Inter, m4[3], m4[4]};
    for (int i = 0; i < 6; ++i) {
        if (!DecodeScalingList(gb, m4[i], 16, fallback4[i], i < 3 ? kDefault4x4Intra : kDefault4x4Inter))
            return false;
    }
    // Only 4:4:4 codes all six 8x8 lists; otherwise two are coded and the rest are copied from
    // their fallbacks.
    const int lists8 = sps->chroma_format_idc == 3 ? 6 : 2;
    // Even indices are intra and odd ones inter: lists 0 and 1 fall back to the defaults, and each
    // later list to the one two places before it, which is already set.
    const uint8_t* fallback8[6] = {kDefault8x8Intra, kDefault8x8Inter, m8[0], m8[1], m8[2], m8[3]};
    for (int i = 0; i < 6; ++i) {
        const uint8_t* default_list = (i % 2 == 0) ? kDefault8x8Intra : kDefault8x8Inter;
        if (i >= lists8) {
            std::memcpy(m8[i], fallback8[i], 64);
        } else if (!DecodeScalingList(gb, m8[i], 64, fallback8[i], default_list)) {
            return false;
        }
    }
    return true;
}

// hrd_parameters() of E.1.2.
bool DecodeHrd(GetBitContext& gb, H264HRD* hrd) {
    // The arrays below hold 32 entries, so cpb_cnt_minus1 may be at most 31; an invalid code
    // (0xFFFFFFFF) is refused here too.
    hrd->cpb_cnt_minus1 = gb.GetUe();
    if (hrd->cpb_cnt_minus1 > 31) {
        bs_print("cpb_count %u invalid\n", hrd->cpb_cnt_minus1);
        return false;
    }
    hrd->bit_rate_scale = gb.GetBits(4);
    hrd->cpb_size_scale = gb.GetBits(4);
    for (uint32_t i = 0; i <= hrd->cpb_cnt_minus1; ++i) {
        hrd->bit_rate_value_minus1[i] = gb.GetUe();
        hrd->cpb_size_value_minus1[i] = gb.GetUe();
        hrd->cbr_flag[i] = gb.GetBit();
    }
    // Three lengths are coded minus one in 5 bits, giving 1..32; time_offset_length is taken as
    // coded, 0..31.
    hrd->initial_cpb_removal_delay_length = gb.GetBits(5) + 1;
    hrd->cpb_removal_delay_length = gb.GetBits(5) + 1;
    hrd->dpb_output_delay_length = gb.GetBits(5) + 1;
    hrd->time_offset_length = gb.GetBits(5);
    return true;
}

// vui_parameters() of E.1.1. False when the VUI is invalid or runs past the data.
bool DecodeVui(GetBitContext& gb, SPS* sps) {
    sps->aspect_ratio_info_present_flag = gb.GetBit();
    if (sps->aspect_ratio_info_present_flag) {
        sps->aspect_ratio_idc = static_cast<int>(gb.GetBits(8));
        // An idc equal to kExtendedSar carries its ratio in two 16-bit fields, one below
        // kSarTableSize indexes kSarTable, and any other is refused.
        if (sps->aspect_ratio_idc == kExtendedSar) {
            sps->sar_num = static_cast<int>(gb.GetBits(16));
            sps->sar_den = static_cast<int>(gb.GetBits(16));
        } else if (sps->aspect_ratio_idc < kSarTableSize) {
            sps->sar_num = kSarTable[sps->aspect_ratio_idc][0];
            sps->sar_den = kSarTable[sps->aspect_ratio_idc][1];
        } else {
            bs_print("illegal aspect ratio\n");
            return false;
        }
    }
    sps->overscan_info_present_flag = gb.GetBit();
    if (sps->overscan_info_present_flag) sps->overscan_appropriate_flag = gb.GetBit();
    sps->video_signal_type_present_flag = gb.GetBit();
    if (sps->video_signal_type_present_flag) {
        sps->video_format = static_cast<int>(gb.GetBits(3));
        sps->full_range = gb.GetBit();
        sps->colour_description_present_flag = gb.GetBit();
        if (sps->colour_description_present_flag) {
            sps->colour_primaries = static_cast<int>(gb.GetBits(8));
            sps->color_trc = static_cast<int>(gb.GetBits(8));
            sps->colorspace = static_cast<int>(gb.GetBits(8));
        }
    }
    sps->chroma_loc_info_present_flag = gb.GetBit();
    if (sps->chroma_loc_info_present_flag) {
        sps->chroma_sample_loc_type_top = gb.GetUe();
        sps->chroma_sample_loc_type_bottom = gb.GetUe();
    }
    sps->timing_info_present_flag = gb.GetBit();
    if (sps->timing_info_present_flag) {
        sps->num_units_in_tick = gb.GetBits(32);
        sps->time_scale = gb.GetBits(32);
        if (sps->num_units_in_tick == 0 || sps->time_scale == 0) {
            bs_print("time_scale/num_units_in_tick invalid or unsupported (%u/%u)\n", sps->time_scale,
                     sps->num_units_in_tick);
            // Clearing the flag keeps the struct from reporting the refused timing as present.
            sps->timing_info_present_flag = 0;
            return false;
        }
        sps->fixed_frame_rate_flag = gb.GetBit();
    }
    sps->nal_hrd_parameters_present_flag = gb.GetBit();
    if (sps->nal_hrd_parameters_present_flag && !DecodeHrd(gb, &sps->nal_hrd)) return false;
    sps->vcl_hrd_parameters_present_flag = gb.GetBit();
    if (sps->vcl_hrd_parameters_present_flag && !DecodeHrd(gb, &sps->vcl_hrd)) return false;
    // The low-delay flag is coded only when at least one HRD was present.
    if (sps->nal_hrd_parameters_present_flag || sps->vcl_hrd_parameters_present_flag)
        sps->low_delay_hrd_flag = gb.GetBit();
    sps->pic_struct_present_flag = gb.GetBit();
    sps->bitstream_restriction_flag = gb.GetBit();
    if (sps->bitstream_restriction_flag) {
        sps->motion_vectors_over_pic_boundaries_flag = gb.GetBit();
        sps->max_bytes_per_pic_denom = gb.GetUe();
        sps->max_bits_per_mb_denom = gb.GetUe();
        sps->log2_max_mv_length_horizontal = gb.GetUe();
        sps->log2_max_mv_length_vertical = gb.GetUe();
        // A num_reorder_frames above 16 is clipped below rather than refused.
        sps->num_reorder_frames = gb.GetUe();
        sps->max_dec_frame_buffering = gb.GetUe();
        // At most 16 frames can wait for output (max_dec_frame_buffering <= MaxDpbFrames <= 16).
        if (sps->num_reorder_frames > 16) {
            bs_print("Clipping illegal num_reorder_frames %d\n", static_cast<int>(sps->num_reorder_frames));
            sps->num_reorder_frames = 16;
        }
    }
    // Reads past the end return zeros, so the fields above may hold such zeros; this single check
    // at the end turns that case into failure.
    if (gb.overread()) {
        bs_print("Truncated VUI\n");
        return false;
    }
    return true;
}

}  // namespace

// The struct is reset first, so a refusal before the size leaves width and height at 0. strict
// also selects trimming at the stop bit when the reader is set up.
int sps_dec(SPS* sps, const uint8_t* data, int size, int strict) {
    if (sps == nullptr) return kSpsNoReader;
    *sps = SPS();
    GetBitContext gb;
    const std::unique_ptr<uint8_t[]> rbsp = RemoveNalEscapeAndInitBitContext(&gb, data, size, strict);
    if (!rbsp) {
        bs_print("create GetBitContext failed.\n");
        return kSpsNoReader;
    }
    sps->profile_idc = static_cast<int>(gb.GetBits(8));
    for (int i = 0; i < 6; ++i) sps->constraint_set_flags |= static_cast<int>(gb.GetBit()) << i;
    gb.SkipBits(2);  // reserved_zero_2bits
    sps->level_idc = static_cast<int>(gb.GetBits(8));
    sps->sps_id = gb.GetUe();
    // An invalid code reads as 0xFFFFFFFF and is refused by this same check.
    if (sps->sps_id >= 32) {
        bs_print("sps_id %u out of range.\n", sps->sps_id);
        return kSpsIdOutOfRange;
    }

    // Flat matrices of 16 unless the SPS sends its own.
    std::memset(sps->scaling_matrix4, 16, sizeof(sps->scaling_matrix4));
    // Done before the profile check, so profiles without chroma info and SPSs that send no
    // matrices keep flat lists; DecodeScalingMatrices overwrites all twelve lists when it runs.
    std::memset(sps->scaling_matrix8, 16, sizeof(sps->scaling_matrix8));
    if (HasChromaInfo(sps->profile_idc)) {
        sps->chroma_format_idc = gb.GetUe();
        if (sps->chroma_format_idc > 3) {
            bs_print("chroma_format_idc %u\n", sps->chroma_format_idc);
            return kSpsChromaFormat;
        }
        if (sps->chroma_format_idc == 3) {
            sps->separate_colour_plane_flag = gb.GetBit();
            if (sps->separate_colour_plane_flag) {
                bs_print("separate color planes are not supported.\n");
                return kSpsSeparatePlanes;
            }
        }
        // Adding in int64 keeps an invalid code (0xFFFFFFFF) from wrapping; two invalid codes
        // compare equal and then fail the range check. Example: a minus8 value of 7 gives 15,
        // which is refused.
        const int64_t luma = int64_t{gb.GetUe()} + 8;
        const int64_t chroma = int64_t{gb.GetUe()} + 8;
        if (luma != chroma) {
            bs_print("Different chroma and luma bit depth\n");
            return kSpsBitDepthsDiffer;
        }
        if (luma < 8 || luma > 14) {
            bs_print("illegal bit depth value (%lld, %lld)\n", static_cast<long long>(luma),
                     static_cast<long long>(chroma));
            return kSpsBitDepthRange;
        }
        sps->bit_depth_luma = static_cast<int>(luma);
        sps->bit_depth_chroma = static_cast<int>(chroma);
        sps->transform_bypass = gb.GetBit();
        sps->scaling_matrix_present = gb.GetBit();
        if (sps->scaling_matrix_present && !DecodeScalingMatrices(gb, sps)) {
            bs_print("decode_scaling_matrices failed. ret %d\n", -1);
            return kSpsScalingMatrices;
        }
    }

    const uint32_t log2_max_frame_num_minus4 = gb.GetUe();
    if (log2_max_frame_num_minus4 > 12) {
        bs_print("log2_max_frame_num_minus4 out of range (0-12): %d\n", static_cast<int>(log2_max_frame_num_minus4));
        return kSpsLog2MaxFrameNum;
    }
    sps->log2_max_frame_num = static_cast<int>(log2_max_frame_num_minus4) + 4;
    sps->poc_type = gb.GetUe();
    // Type 2 reads nothing more; any value besides 0, 1 and 2, an invalid code included, is
    // refused.
    if (sps->poc_type == 0) {
        const uint32_t lsb_minus4 = gb.GetUe();
        if (lsb_minus4 > 12) {
            bs_print("log2_max_poc_lsb (%d) is out of range\n", static_cast<int>(lsb_minus4));
            return kSpsLog2MaxPocLsb;
        }
        sps->log2_max_poc_lsb = static_cast<int>(lsb_minus4) + 4;
    } else if (sps->poc_type == 1) {
        sps->delta_pic_order_always_zero_flag = gb.GetBit();
        sps->offset_for_non_ref_pic = gb.GetSe();
        sps->offset_for_top_to_bottom_field = gb.GetSe();
        sps->poc_cycle_length = gb.GetUe();
        // offset_for_ref_frame holds 256 entries, so the count must stay below that; past the end,
        // each GetSe returns 0 and the loop still ends.
        if (sps->poc_cycle_length >= 256) {
            bs_print("poc_cycle_length overflow %d\n", static_cast<int>(sps->poc_cycle_length));
            return kSpsPocCycleLength;
        }
        for (uint32_t i = 0; i < sps->poc_cycle_length; ++i) sps->offset_for_ref_frame[i] = gb.GetSe();
    } else if (sps->poc_type != 2) {
        bs_print("illegal POC type %d\n", static_cast<int>(sps->poc_type));
        return kSpsPocType;
    }
    sps->ref_frame_count = gb.GetUe();
    if (sps->ref_frame_count > 16) {
        bs_print("too many reference frames %d\n", static_cast<int>(sps->ref_frame_count));
        return kSpsRefFrames;
    }
    sps->gaps_in_frame_num_allowed_flag = gb.GetBit();
    // These are read now but range-checked only after the overread check, since both may be zeros
    // read from past the end.
    const uint32_t width_minus1 = gb.GetUe();
    const uint32_t height_minus1 = gb.GetUe();
    sps->frame_mbs_only_flag = gb.GetBit();
    if (!sps->frame_mbs_only_flag) sps->mb_aff = gb.GetBit();
    sps->direct_8x8_inference_flag = gb.GetBit();
    sps->crop = gb.GetBit();
    if (sps->crop) {
        sps->crop_left = gb.GetUe();
        sps->crop_right = gb.GetUe();
        sps->crop_top = gb.GetUe();
        sps->crop_bottom = gb.GetUe();
    }
    sps->vui_parameters_present_flag = gb.GetBit();
    // Everything up to here is needed for the picture size: a unit that ends before it is refused,
    // whatever the mode, instead of reporting a size made of the zeros read past its end.
    if (gb.overread()) {
        bs_print("Overread SPS by %lld bits\n", static_cast<long long>(gb.overread_bits()));
        return kSpsOverread;
    }

    // field_factor is 1 for frame-only streams and 2 otherwise, where each map unit is a pair of
    // macroblock rows; the height limit is divided by it, so mb_height never exceeds
    // kMaxMacroblocks. Example: an interlaced height_minus1 of 1024 is refused, because 1024 >=
    // 2048 / 2.
    const uint32_t field_factor = 2 - static_cast<uint32_t>(sps->frame_mbs_only_flag);
    if (width_minus1 >= kMaxMacroblocks || height_minus1 >= kMaxMacroblocks / field_factor) {
        bs_print("mb_width %u or mb_height %u out of range\n", width_minus1, height_minus1);
        return kSpsPictureSize;
    }
    sps->mb_width = width_minus1 + 1;
    sps->mb_height = field_factor * (height_minus1 + 1);
    // At most 16 * 2048 = 32768, well inside int.
    const int full_width = 16 * static_cast<int>(sps->mb_width);
    const int full_height = 16 * static_cast<int>(sps->mb_height);
    // Crop units (7-19 .. 7-22): 4:2:0 and 4:2:2 crop in chroma samples horizontally, 4:0:0 and
    // 4:4:4 in luma samples; vertically in field pairs, and in chroma rows for 4:2:0.
    const int64_t unit_x = (sps->chroma_format_idc == 1 || sps->chroma_format_idc == 2) ? 2 : 1;
    // Example: 4:2:0 frame-only gives unit_y 2, so a crop_bottom of 4 removes 8 rows, and 1088 - 8
    // = 1080; interlaced 4:2:0 crops in units of 4 rows.
    const int64_t unit_y = int64_t{field_factor} * (sps->chroma_format_idc == 1 ? 2 : 1);
    // In int64, two offsets near 2^32 times a unit of 2 stay far from overflow.
    const int64_t crop_x = (int64_t{sps->crop_left} + sps->crop_right) * unit_x;
    const int64_t crop_y = (int64_t{sps->crop_top} + sps->crop_bottom) * unit_y;
    // The crop must leave at least one sample in each direction; a crop equal to the full size
    // counts as invalid.
    if (crop_x >= full_width || crop_y >= full_height) {
        bs_print("crop values invalid %u %u %u %u / %d %d\n", sps->crop_left, sps->crop_right, sps->crop_top,
                 sps->crop_bottom, full_width, full_height);
        // The callers take -14 as success: they get the coded size rather than nothing.
        sps->width = full_width;
        sps->height = full_height;
        return kSpsCropOrVui;
    }
    // crop_x and crop_y are below the full size here, so the narrowing keeps their values.
    sps->width = full_width - static_cast<int>(crop_x);
    sps->height = full_height - static_cast<int>(crop_y);

    // Width and height are already set; a failed VUI gives -15 only when strict mode also overran,
    // otherwise -14.
    if (sps->vui_parameters_present_flag && !DecodeVui(gb, sps))
        return strict && gb.overread() ? kSpsOverread : kSpsCropOrVui;
    if (strict && gb.overread()) return kSpsOverread;
    return kSpsOk;
}

}  // namespace zeqvc
