// hevc_decode_vps: the video parameter set of ITU-T H.265 7.3.2.1.
#include <algorithm>

#include "bitstream/BitstreamDiagnostics.h"
#include "bitstream/HEVCParamSets.h"
#include "bitstream/HEVCSyntax.h"

namespace zeqvc {

// vps is reset, then filled from data. On success a copy is stored in sets->vps_list under vps_id,
// replacing any earlier entry. On failure nothing is stored, and vps keeps whatever was read
// before the error.
int hevc_decode_vps(HEVCVPS* vps, const uint8_t* data, int size, HEVCParamSets* sets) {
    if (vps == nullptr || sets == nullptr) return kHevcNoReader;
    *vps = HEVCVPS();
    GetBitContext gb;
    const std::unique_ptr<uint8_t[]> rbsp = RemoveNalEscapeAndInitBitContext(&gb, data, size, 0);
    if (!rbsp) {
        bs_print("create GetBitContext failed.\n");
        return kHevcNoReader;
    }
    vps->vps_id = gb.GetBits(4);
    // vps_base_layer_internal_flag and vps_base_layer_available_flag: both 1 in a single-layer stream.
    if (gb.GetBits(2) != 3) {
        bs_print("vps_reserved_three_2bits is not three\n");
        return kHevcVpsReservedThree;
    }
    vps->vps_max_layers = static_cast<int>(gb.GetBits(6)) + 1;
    vps->vps_max_sub_layers = static_cast<int>(gb.GetBits(3)) + 1;
    vps->vps_temporal_id_nesting_flag = gb.GetBit();
    if (gb.GetBits(16) != 0xFFFF) {
        bs_print("vps_reserved_ffff_16bits is not 0xffff\n");
        return kHevcVpsReservedFfff;
    }
    // The check runs only after the reserved 16 bits have been read. The value then bounds the PTL
    // sub-layers and the ordering loops below.
    if (vps->vps_max_sub_layers > kHevcMaxSubLayers) {
        bs_print("vps_max_sub_layers out of range: %d\n", vps->vps_max_sub_layers);
        return kHevcVpsSubLayers;
    }
    if (DecodeProfileTierLevel(gb, &vps->ptl, vps->vps_max_sub_layers) < 0) return kHevcPtl;

    vps->vps_sub_layer_ordering_info_present_flag = gb.GetBit();
    // When ordering info is absent, only the highest sub-layer's values are sent. With 3
    // sub-layers, first is 2, one entry is read, and the loop after this one copies it into
    // entries 0 and 1.
    const int first = vps->vps_sub_layer_ordering_info_present_flag ? 0 : vps->vps_max_sub_layers - 1;
    for (int i = first; i < vps->vps_max_sub_layers; ++i) {
        const uint32_t buffering_minus1 = gb.GetUe();
        vps->vps_num_reorder_pics[i] = gb.GetUe();
        vps->vps_max_latency_increase[i] = gb.GetUe() - 1;
        // The DPB holds at most 16 pictures.
        if (buffering_minus1 > 15) {
            bs_print("vps_max_dec_pic_buffering_minus1 out of range: %d\n", static_cast<int>(buffering_minus1));
            return kHevcVpsDecPicBuffering;
        }
        vps->vps_max_dec_pic_buffering[i] = buffering_minus1 + 1;
        // A reorder count above buffering_minus1 is tolerated up to 15 by raising the buffering to
        // reorder + 1. For example, reorder 6 with buffering 4 gives buffering 7. A count above 15
        // fails.
        if (vps->vps_num_reorder_pics[i] > buffering_minus1) {
            bs_print("vps_max_num_reorder_pics out of range: %d\n", static_cast<int>(vps->vps_num_reorder_pics[i]));
            if (vps->vps_num_reorder_pics[i] > 15) return kHevcVpsDecPicBuffering;
            vps->vps_max_dec_pic_buffering[i] = vps->vps_num_reorder_pics[i] + 1;
        }
    }
    for (int i = 0; i < first; ++i) {
        vps->vps_max_dec_pic_buffering[i] = vps->vps_max_dec_pic_buffering[first];
        vps->vps_num_reorder_pics[i] = vps->vps_num_reorder_pics[first];
        vps->vps_max_latency_increase[i] = vps->vps_max_latency_increase[first];
    }

    vps->vps_max_layer_id = static_cast<int>(gb.GetBits(6));
    const uint32_t num_layer_sets_minus1 = gb.GetUe();
    // layer_id_included_flag[i][j]: refused when there are more flags than bits left (or more
    // layer sets than the 1024 the syntax allows), before any loop runs over them.
    if (num_layer_sets_minus1 > 1023 ||
        static_cast<int64_t>(num_layer_sets_minus1) * (vps->vps_max_layer_id + 1) > gb.BitsLeft()) {
        bs_print("too many layer_id_included_flags\n");
        return kHevcVpsLayerIdFlags;
    }
    vps->vps_num_layer_sets = num_layer_sets_minus1 + 1;
    // Only vps_num_layer_sets is kept, and the flags themselves are skipped.
    gb.SkipBits(static_cast<int64_t>(num_layer_sets_minus1) * (vps->vps_max_layer_id + 1));

    vps->vps_timing_info_present_flag = gb.GetBit();
    if (vps->vps_timing_info_present_flag) {
        vps->vps_num_units_in_tick = gb.GetBits(32);
        vps->vps_time_scale = gb.GetBits(32);
        vps->vps_poc_proportional_to_timing_flag = gb.GetBit();
        if (vps->vps_poc_proportional_to_timing_flag) vps->vps_num_ticks_poc_diff_one = gb.GetUe() + 1;
        vps->vps_num_hrd_parameters = gb.GetUe();
        // There can be at most one HRD per layer set.
        if (vps->vps_num_hrd_parameters > vps->vps_num_layer_sets) {
            bs_print("vps_num_hrd_parameters %d is invalid\n", static_cast<int>(vps->vps_num_hrd_parameters));
            return kHevcVpsHrdCount;
        }
        for (uint32_t i = 0; i < vps->vps_num_hrd_parameters; ++i) {
            gb.GetUe();  // hrd_layer_set_idx
            // The first HRD always carries the common information, and later ones read a flag for
            // it.
            const bool common_inf_present = i == 0 || gb.GetBit();
            HEVCHRD hrd;
            // Each HRD is decoded into a local and discarded, only to move gb past it.
            if (DecodeHevcHrd(gb, &hrd, common_inf_present, vps->vps_max_sub_layers) < 0) return kHevcHrd;
        }
    }
    vps->vps_extension_flag = gb.GetBit();

    if (gb.overread()) {
        // The printed count is capped at 1<<30 so that it fits an int.
        bs_print("Overread VPS by %d bits\n", static_cast<int>(std::min<int64_t>(gb.overread_bits(), 1 << 30)));
        // A truncated VPS only replaces one of its id that is already known.
        if (sets->vps_list.count(vps->vps_id) == 0) return kHevcVpsOverread;
    }
    // Storing by id replaces any VPS already held with that id.
    sets->vps_list[vps->vps_id] = *vps;
    return kHevcOk;
}

}  // namespace zeqvc
