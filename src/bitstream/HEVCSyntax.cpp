/*
 * Reads the shared HEVC syntax structures from a GetBitContext that sits at their first bit:
 * profile_tier_level, hrd_parameters, one short-term reference picture set and scaling_list_data.
 * It also fills in the default scaling lists. Each decoder advances the same reader, so callers
 * must call them in bitstream order, and the reader ends just past the structure. Results go into
 * structs the caller owns, while HRD buffer figures are read only to be skipped. Each decoder
 * returns kHevcOk, or a failure code after bs_print when a count, range or remaining-bit check
 * fails; the output is then left partly filled.
 */
#include "bitstream/HEVCSyntax.h"

#include <algorithm>
#include <cstring>

#include "bitstream/BitstreamDiagnostics.h"

namespace zeqvc {

namespace {

// general_/sub_layer_ profile fields: 2+1+5 bits, 32 compatibility flags, 4 source flags, 43+1 bits.
constexpr int kProfileBits = 88;
// Together with kProfileBits, these are the 96 bits DecodeProfileTierLevel requires before it
// reads the general profile and level_idc.
constexpr int kLevelBits = 8;

// Reads exactly the 88 bits counted by kProfileBits: 2+1+5+32 into separate fields, then the 48
// constraint and reserved bits as a 16-bit and a 32-bit read.
void DecodeProfileInfo(GetBitContext& gb, HEVCProfileTierLevelInfo* info) {
    info->profile_space = static_cast<int>(gb.GetBits(2));
    info->tier_flag = gb.GetBit();
    info->profile_idc = static_cast<int>(gb.GetBits(5));
    info->profile_compatibility_flags = gb.GetBits(32);
    const uint64_t high = gb.GetBits(16);
    const uint64_t low = gb.GetBits(32);
    // The two reads are joined with the 16 bits above bit 31, e.g. high 0x9000 and low 0 give
    // 0x900000000000.
    info->constraint_indicator_flags = high << 32 | low;
}

// Table 7-6: default 8x8 intra and inter lists (used for sizeId 1..3), in coding order.
const uint8_t kDefaultIntra8x8[64] = {
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 16, 17, 18, 17, 18, 18, 17, 18, 21,
    19, 20, 21, 20, 19, 21, 24, 22, 22, 24, 24, 22, 22, 24, 25, 25, 27, 30, 27, 25, 25, 29,
    31, 35, 35, 31, 29, 36, 41, 44, 41, 36, 47, 54, 54, 47, 65, 70, 65, 88, 88, 115};
const uint8_t kDefaultInter8x8[64] = {
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17, 17, 18, 18, 18, 18, 18, 18, 20,
    20, 20, 20, 20, 20, 20, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 28,
    28, 28, 28, 28, 28, 33, 33, 33, 33, 33, 41, 41, 41, 41, 54, 54, 54, 71, 71, 91};

// A 4x4 list is 16 bytes, all set to 16. Larger sizes copy the 64-entry 8x8 table, intra for
// matrix_id 0..2 and inter for 3..5. Sizes 2 and 3 also set their DC value in sl_dc[size_id - 2]
// to 16.
void SetDefaultList(HEVCScalingList* sl, int size_id, int matrix_id) {
    if (size_id == 0) {
        std::memset(sl->sl[0][matrix_id], 16, 16);
        return;
    }
    std::memcpy(sl->sl[size_id][matrix_id], matrix_id < 3 ? kDefaultIntra8x8 : kDefaultInter8x8, 64);
    if (size_id > 1) sl->sl_dc[size_id - 2][matrix_id] = 16;
}

}  // namespace

int DecodeProfileTierLevel(GetBitContext& gb, HEVCPTL* ptl, int max_sub_layers) {
    if (gb.BitsLeft() < kProfileBits + kLevelBits) {
        bs_print("PTL information too short\n");
        return kHevcPtl;
    }
    DecodeProfileInfo(gb, &ptl->general);
    ptl->general.level_idc = static_cast<int>(gb.GetBits(8));
    // sub_layers is max_sub_layers - 1, clamped through kHevcMaxSubLayers. With max_sub_layers 1
    // it is 0, so no flags, padding or sub-layer data are read.
    const int sub_layers = std::min(max_sub_layers, kHevcMaxSubLayers + 1) - 1;
    for (int i = 0; i < sub_layers; ++i) {
        ptl->sub_layer_profile_present_flag[i] = gb.GetBit();
        ptl->sub_layer_level_present_flag[i] = gb.GetBit();
    }
    // The flag pairs plus padding always fill 16 bits: with 3 sub-layers, 6 flag bits are followed
    // by 2*(8-3)=10 skipped bits.
    if (sub_layers > 0) gb.SkipBits(2 * (8 - sub_layers));  // reserved_zero_2bits
    for (int i = 0; i < sub_layers; ++i) {
        // A sub-layer's profile and level are present independently, profile first. Each one is
        // length-checked only when its flag is set.
        if (ptl->sub_layer_profile_present_flag[i]) {
            if (gb.BitsLeft() < kProfileBits) {
                bs_print("PTL information for sublayer %i too short\n", i);
                return kHevcPtl;
            }
            DecodeProfileInfo(gb, &ptl->sub_layer[i]);
        }
        if (ptl->sub_layer_level_present_flag[i]) {
            if (gb.BitsLeft() < kLevelBits) {
                bs_print("Not enough data for sublayer %i level_idc\n", i);
                return kHevcPtl;
            }
            ptl->sub_layer[i].level_idc = static_cast<int>(gb.GetBits(8));
        }
    }
    return kHevcOk;
}

namespace {

// sub_layer_hrd_parameters() of E.2.3: only read past, the system keeps no CPB figures.
void SkipSubLayerHrd(GetBitContext& gb, uint32_t cpb_cnt_minus1, bool sub_pic) {
    // Runs cpb_cnt_minus1 + 1 times, once per CPB. Every value is read and dropped, so only the
    // reader position changes. The two du values occur only with sub-picture parameters.
    for (uint32_t i = 0; i <= cpb_cnt_minus1; ++i) {
        gb.GetUe();  // bit_rate_value_minus1
        gb.GetUe();  // cpb_size_value_minus1
        if (sub_pic) {
            gb.GetUe();  // cpb_size_du_value_minus1
            gb.GetUe();  // bit_rate_du_value_minus1
        }
        gb.GetBit();  // cbr_flag
    }
}

}  // namespace

// With common_inf_present false the common block is not read, and the per-sub-layer loop is
// steered by the nal/vcl/sub_pic flags hrd already holds.
int DecodeHevcHrd(GetBitContext& gb, HEVCHRD* hrd, bool common_inf_present, int max_sub_layers) {
    if (common_inf_present) {
        hrd->nal_hrd_parameters_present_flag = gb.GetBit();
        hrd->vcl_hrd_parameters_present_flag = gb.GetBit();
        if (hrd->nal_hrd_parameters_present_flag || hrd->vcl_hrd_parameters_present_flag) {
            hrd->sub_pic_hrd_params_present_flag = gb.GetBit();
            if (hrd->sub_pic_hrd_params_present_flag) {
                hrd->tick_divisor_minus2 = gb.GetBits(8);
                gb.SkipBits(5);  // du_cpb_removal_delay_increment_length_minus1
                gb.SkipBits(1);  // sub_pic_cpb_params_in_pic_timing_sei_flag
                gb.SkipBits(5);  // dpb_output_delay_du_length_minus1
            }
            hrd->bit_rate_scale = gb.GetBits(4);
            hrd->cpb_size_scale = gb.GetBits(4);
            // The du scale is present only with sub-picture parameters, which sit between the tick
            // divisor and the scales.
            if (hrd->sub_pic_hrd_params_present_flag) hrd->cpb_size_du_scale = gb.GetBits(4);
            hrd->initial_cpb_removal_delay_length_minus1 = gb.GetBits(5);
            hrd->au_cpb_removal_delay_length_minus1 = gb.GetBits(5);
            hrd->dpb_output_delay_length_minus1 = gb.GetBits(5);
        }
    }
    const int layers = std::min(max_sub_layers, kHevcMaxSubLayers + 1);
    for (int i = 0; i < layers; ++i) {
        hrd->fixed_pic_rate_general_flag[i] = gb.GetBit();
        // fixed_pic_rate_within_cvs_flag is inferred 1 when the general flag is set and read only
        // when it is 0. low_delay_hrd_flag defaults to 0 and is read only when the rate is not
        // fixed, because otherwise the elemental duration takes its place.
        hrd->fixed_pic_rate_within_cvs_flag[i] = 1;
        if (!hrd->fixed_pic_rate_general_flag[i]) hrd->fixed_pic_rate_within_cvs_flag[i] = gb.GetBit();
        hrd->low_delay_hrd_flag[i] = 0;
        if (hrd->fixed_pic_rate_within_cvs_flag[i])
            hrd->elemental_duration_in_tc_minus1[i] = gb.GetUe();
        else
            hrd->low_delay_hrd_flag[i] = gb.GetBit();
        // In low-delay mode there is one CPB. Otherwise the count is read and limited to 31, i.e.
        // 32 CPBs, which bounds the skip loops below.
        hrd->cpb_cnt_minus1[i] = 0;
        if (!hrd->low_delay_hrd_flag[i]) {
            hrd->cpb_cnt_minus1[i] = gb.GetUe();
            if (hrd->cpb_cnt_minus1[i] > 31) {
                bs_print("nb_cpb %u invalid\n", hrd->cpb_cnt_minus1[i] + 1);
                return kHevcHrd;
            }
        }
        const bool sub_pic = hrd->sub_pic_hrd_params_present_flag != 0;
        // NAL and then VCL parameters follow, each with the same CPB count and sub-picture layout.
        if (hrd->nal_hrd_parameters_present_flag) SkipSubLayerHrd(gb, hrd->cpb_cnt_minus1[i], sub_pic);
        if (hrd->vcl_hrd_parameters_present_flag) SkipSubLayerHrd(gb, hrd->cpb_cnt_minus1[i], sub_pic);
    }
    return kHevcOk;
}

// rps is reset first. idx 0 never reads inter_ref_pic_set_prediction_flag, so the first set is
// always coded explicitly, and only later sets may be predicted from sets[idx - 1].
int DecodeShortTermRps(GetBitContext& gb, HEVCShortTermRPS* rps, const HEVCShortTermRPS* sets, int idx) {
    *rps = HEVCShortTermRPS();
    const bool inter_rps_pred = idx != 0 && gb.GetBit();
    if (inter_rps_pred) {
        // Predicted from the set before it (in an SPS delta_idx_minus1 is absent, i.e. 0): every
        // picture of the reference set, and the reference picture itself, moved by deltaRps.
        const HEVCShortTermRPS& ref = sets[idx - 1];
        const int sign = gb.GetBit();
        const uint32_t abs_delta_rps_minus1 = gb.GetUe();
        if (abs_delta_rps_minus1 > 32767) {
            bs_print("Invalid value of abs_delta_rps: %d\n", static_cast<int>(abs_delta_rps_minus1 + 1));
            return kHevcShortTermRps;
        }
        // For example, sign 1 with abs_delta_rps_minus1 4 gives deltaRps -5.
        const int32_t delta_rps = (1 - 2 * sign) * static_cast<int32_t>(abs_delta_rps_minus1 + 1);
        // There is one flag pair per picture of the reference set, plus one at index
        // num_delta_pocs for the reference picture itself. use_delta is inferred 1 whenever used
        // is set.
        uint8_t used[kHevcMaxRefs + 1] = {};
        uint8_t use_delta[kHevcMaxRefs + 1] = {};
        for (int j = 0; j <= ref.num_delta_pocs; ++j) {
            used[j] = gb.GetBit();
            use_delta[j] = used[j] ? 1 : gb.GetBit();
        }
        // For example, take ref delta_poc {-1,-3,3} with 2 negatives, deltaRps -1 and all flags 1.
        // The positive 3 becomes 2 and is skipped for s0. deltaRps -1 is added, then -2 and -4, so
        // s0 = {-1,-2,-4}. Only 2 is positive, so the result is {-1,-2,-4,2} with 3 negatives.
        const int ref_neg = ref.num_negative_pics;
        const int ref_pos = ref.num_delta_pocs - ref_neg;
        int32_t s0[2 * kHevcMaxRefs + 2], s1[2 * kHevcMaxRefs + 2];
        uint8_t u0[2 * kHevcMaxRefs + 2], u1[2 * kHevcMaxRefs + 2];
        int n0 = 0, n1 = 0;
        // (7-61): the new negative pictures, closest first.
        for (int j = ref_pos - 1; j >= 0; --j) {
            const int32_t d = ref.delta_poc[ref_neg + j] + delta_rps;
            if (d < 0 && use_delta[ref_neg + j]) s0[n0] = d, u0[n0++] = used[ref_neg + j];
        }
        if (delta_rps < 0 && use_delta[ref.num_delta_pocs]) s0[n0] = delta_rps, u0[n0++] = used[ref.num_delta_pocs];
        for (int j = 0; j < ref_neg; ++j) {
            const int32_t d = ref.delta_poc[j] + delta_rps;
            if (d < 0 && use_delta[j]) s0[n0] = d, u0[n0++] = used[j];
        }
        // (7-62): the new positive pictures.
        for (int j = ref_neg - 1; j >= 0; --j) {
            const int32_t d = ref.delta_poc[j] + delta_rps;
            if (d > 0 && use_delta[j]) s1[n1] = d, u1[n1++] = used[j];
        }
        if (delta_rps > 0 && use_delta[ref.num_delta_pocs]) s1[n1] = delta_rps, u1[n1++] = used[ref.num_delta_pocs];
        for (int j = 0; j < ref_pos; ++j) {
            const int32_t d = ref.delta_poc[ref_neg + j] + delta_rps;
            if (d > 0 && use_delta[ref_neg + j]) s1[n1] = d, u1[n1++] = used[ref_neg + j];
        }
        // The total is checked only after both lists are built. On failure rps still holds its
        // reset values, because nothing was written to it yet.
        if (n0 + n1 > kHevcMaxRefs) {
            bs_print("Too many refs in a short term RPS.\n");
            return kHevcShortTermRps;
        }
        rps->num_negative_pics = n0;
        rps->num_delta_pocs = n0 + n1;
        for (int i = 0; i < n0; ++i) rps->delta_poc[i] = s0[i], rps->used[i] = u0[i];
        for (int i = 0; i < n1; ++i) rps->delta_poc[n0 + i] = s1[i], rps->used[n0 + i] = u1[i];
        return kHevcOk;
    }
    const uint32_t num_negative = gb.GetUe();
    const uint32_t num_positive = gb.GetUe();
    // Each count must be below kHevcMaxRefs and their sum at most kHevcMaxRefs, so the loop below
    // runs at most kHevcMaxRefs times.
    if (num_negative >= kHevcMaxRefs || num_positive >= kHevcMaxRefs) {
        bs_print("Invalid num_delta_pocs: %d\n", static_cast<int>(std::max(num_negative, num_positive)));
        return kHevcShortTermRps;
    }
    if (num_negative + num_positive > static_cast<uint32_t>(kHevcMaxRefs)) {
        bs_print("Too many refs in a short term RPS.\n");
        return kHevcShortTermRps;
    }
    rps->num_negative_pics = static_cast<int>(num_negative);
    rps->num_delta_pocs = static_cast<int>(num_negative + num_positive);
    // Deltas accumulate away from the current picture, and poc restarts at 0 where the positive
    // pictures begin. With two negatives, deltas minus1 of 0, 1 and 2 give -1, -3 and then +3.
    int32_t poc = 0;
    for (int i = 0; i < rps->num_delta_pocs; ++i) {
        if (i == rps->num_negative_pics) poc = 0;
        const uint32_t delta_minus1 = gb.GetUe();
        if (delta_minus1 > 32767) {
            bs_print("Invalid value of delta_poc: %d\n", static_cast<int>(delta_minus1 + 1));
            return kHevcShortTermRps;
        }
        poc += (i < rps->num_negative_pics ? -1 : 1) * static_cast<int32_t>(delta_minus1 + 1);
        rps->delta_poc[i] = poc;
        rps->used[i] = gb.GetBit();
    }
    return kHevcOk;
}

// Covers all 4 sizes times 6 matrices, including the 32x32 slots 1, 2, 4 and 5 that
// DecodeScalingListData itself does not read.
void SetDefaultScalingList(HEVCScalingList* sl) {
    for (int size_id = 0; size_id < 4; ++size_id)
        for (int matrix_id = 0; matrix_id < 6; ++matrix_id) SetDefaultList(sl, size_id, matrix_id);
}

// Lists are decoded in size order and then matrix order. A list may copy an earlier list of the
// same size, so this order is required.
int DecodeScalingListData(GetBitContext& gb, HEVCScalingList* sl, uint32_t chroma_format_idc) {
    for (int size_id = 0; size_id < 4; ++size_id) {
        // At 32x32 only matrices 0 and 3 are coded, so step 3 skips the others, and deltas count
        // in steps of 3.
        const int step = size_id == 3 ? 3 : 1;
        // This gives 16 coefficients for 4x4 and 64 for every larger size, since 1<<6 and up are
        // capped at 64.
        const int coef_num = std::min(64, 1 << (4 + (size_id << 1)));
        for (int matrix_id = 0; matrix_id < 6; matrix_id += step) {
            if (!gb.GetBit()) {  // scaling_list_pred_mode_flag
                const uint32_t delta = gb.GetUe();
                // delta may reach back at most to matrix 0 of this size. For size 3 and matrix 3,
                // delta 1 gives ref 3-1*3=0, while delta 2 is refused.
                if (delta > static_cast<uint32_t>(matrix_id / step)) {
                    bs_print("Invalid delta in scaling list data: %d.\n", static_cast<int>(delta));
                    return kHevcScalingList;
                }
                // Delta 0 selects the default list instead of a copy.
                if (delta == 0) {
                    SetDefaultList(sl, size_id, matrix_id);
                } else {
                    const int ref = matrix_id - static_cast<int>(delta) * step;
                    std::memcpy(sl->sl[size_id][matrix_id], sl->sl[size_id][ref], coef_num);
                    // Sizes 2 and 3 also carry a DC value, which is copied along with the list.
                    if (size_id > 1) sl->sl_dc[size_id - 2][matrix_id] = sl->sl_dc[size_id - 2][ref];
                }
                continue;
            }
            // Coefficients are delta-coded from a start of 8, or from the DC value when there is
            // one.
            int next = 8;
            if (size_id > 1) {
                const int32_t dc_minus8 = gb.GetSe();
                // The range -7..247 keeps the DC value within 1..255, so it fits a byte and is
                // never 0.
                if (dc_minus8 < -7 || dc_minus8 > 247) {
                    bs_print("Invalid delta in scaling list data: %d.\n", static_cast<int>(dc_minus8));
                    return kHevcScalingList;
                }
                next = dc_minus8 + 8;
                sl->sl_dc[size_id - 2][matrix_id] = static_cast<uint8_t>(next);
            }
            for (int i = 0; i < coef_num; ++i) {
                const int32_t delta = gb.GetSe();
                if (delta < -128 || delta > 127) {
                    bs_print("Invalid delta in scaling list data: %d.\n", static_cast<int>(delta));
                    return kHevcScalingList;
                }
                // The sum wraps into 0..255, and adding 256 keeps it non-negative before %. Next 8
                // with delta -20 gives 244, and next 250 with delta 10 gives 4.
                next = (next + delta + 256) % 256;
                sl->sl[size_id][matrix_id][i] = static_cast<uint8_t>(next);
            }
        }
    }
    // 4:4:4: the 32x32 chroma lists are not sent; they repeat the 16x16 ones (7.4.5).
    if (chroma_format_idc == 3) {
        // The DC values are copied as well, from sl_dc[0] to sl_dc[1].
        for (int matrix_id : {1, 2, 4, 5}) {
            std::memcpy(sl->sl[3][matrix_id], sl->sl[2][matrix_id], 64);
            sl->sl_dc[1][matrix_id] = sl->sl_dc[0][matrix_id];
        }
    }
    return kHevcOk;
}

}  // namespace zeqvc
