#include "bitstream/HEVCDecoderConfigurationRecord.h"

#include <algorithm>
#include <memory>

#include "bitstream/BitstreamDiagnostics.h"
#include "bitstream/HEVCSyntax.h"

namespace zeqvc {

namespace {

// The general profile_tier_level of one parameter set merged into the record: the record must
// announce what its most demanding parameter set needs.
void MergePtl(HEVCDecoderConfigurationRecord* hvcc, const HEVCProfileTierLevelInfo& ptl) {
    hvcc->general_profile_space = static_cast<uint8_t>(ptl.profile_space);
    // A higher tier takes the new level as it is; at the same tier the higher level wins.
    if (ptl.tier_flag > hvcc->general_tier_flag)
        hvcc->general_level_idc = static_cast<uint8_t>(ptl.level_idc);
    else
        hvcc->general_level_idc = static_cast<uint8_t>(std::max<int>(hvcc->general_level_idc, ptl.level_idc));
    hvcc->general_tier_flag = static_cast<uint8_t>(std::max<int>(hvcc->general_tier_flag, ptl.tier_flag));
    hvcc->general_profile_idc = static_cast<uint8_t>(std::max<int>(hvcc->general_profile_idc, ptl.profile_idc));
    hvcc->general_profile_compatibility_flags &= ptl.profile_compatibility_flags;
    hvcc->general_constraint_indicator_flags &= ptl.constraint_indicator_flags;
}

void RaiseTemporalLayers(HEVCDecoderConfigurationRecord* hvcc, int sub_layers) {
    hvcc->numTemporalLayers = static_cast<uint8_t>(std::max<int>(hvcc->numTemporalLayers, sub_layers));
}

}  // namespace

int hvcc_parse_vps(HEVCDecoderConfigurationRecord* hvcc, const uint8_t* data, int size) {
    GetBitContext gb;
    const std::unique_ptr<uint8_t[]> rbsp = RemoveNalEscapeAndInitBitContext(&gb, data, size, 0);
    if (!rbsp || hvcc == nullptr) return 0;
    gb.SkipBits(4 + 2 + 6);  // vps_video_parameter_set_id, reserved 2 bits, vps_max_layers_minus1
    const int sub_layers = static_cast<int>(gb.GetBits(3)) + 1;
    RaiseTemporalLayers(hvcc, std::min(sub_layers, kHevcMaxSubLayers));
    gb.SkipBits(1 + 16);  // vps_temporal_id_nesting_flag, vps_reserved_0xffff_16bits
    HEVCPTL ptl;
    if (sub_layers <= kHevcMaxSubLayers && DecodeProfileTierLevel(gb, &ptl, sub_layers) == 0)
        MergePtl(hvcc, ptl.general);
    return 0;
}

int hvcc_parse_sps(HEVCDecoderConfigurationRecord* hvcc, const uint8_t* data, int size) {
    GetBitContext gb;
    const std::unique_ptr<uint8_t[]> rbsp = RemoveNalEscapeAndInitBitContext(&gb, data, size, 0);
    if (!rbsp || hvcc == nullptr) {
        bs_print("create GetBitContext failed.\n");
        return kHevcNoReader;
    }
    // The decoder's record is large (64 reference picture sets): kept off the stack.
    const std::unique_ptr<HEVCSPS> sps(new HEVCSPS());
    sps->vps_id = gb.GetBits(4);
    const int ret = DecodeHevcSps(gb, sps.get(), nullptr, 0);
    if (sps->stage >= HEVCSPS::kProfileTierLevel) {
        RaiseTemporalLayers(hvcc, sps->max_sub_layers);
        hvcc->temporalIdNested = static_cast<uint8_t>(sps->temporal_id_nesting_flag);
        MergePtl(hvcc, sps->ptl.general);
    }
    if (sps->stage >= HEVCSPS::kFormat) {
        hvcc->chromaFormat = static_cast<uint8_t>(sps->chroma_format_idc);
        hvcc->bitDepthLumaMinus8 = static_cast<uint8_t>(sps->bit_depth - 8);
        hvcc->bitDepthChromaMinus8 = static_cast<uint8_t>(sps->bit_depth_chroma - 8);
    }
    if (sps->stage >= HEVCSPS::kComplete) {
        // Without bitstream restriction the SPS's min_spatial_segmentation_idc is 0 (no limit),
        // and the record carries the smallest value of its parameter sets.
        const uint32_t segmentation =
            sps->vui.bitstream_restriction_flag ? std::min<uint32_t>(sps->vui.min_spatial_segmentation_idc, 4096) : 0;
        hvcc->min_spatial_segmentation_idc =
            static_cast<uint16_t>(std::min<uint32_t>(hvcc->min_spatial_segmentation_idc, segmentation));
    }
    return ret;
}

int hvcc_parse_pps(HEVCDecoderConfigurationRecord* hvcc, const uint8_t* data, int size) {
    GetBitContext gb;
    const std::unique_ptr<uint8_t[]> rbsp = RemoveNalEscapeAndInitBitContext(&gb, data, size, 0);
    if (!rbsp || hvcc == nullptr) return 0;
    HEVCPPS pps;
    pps.pps_id = gb.GetUe();
    pps.sps_id = gb.GetUe();
    gb.SkipBits(1 + 1 + 3 + 1 + 1);  // dependent slices, output flag, extra slice header bits, sign hiding, cabac init
    gb.GetUe();                      // num_ref_idx_l0_default_active_minus1
    gb.GetUe();                      // num_ref_idx_l1_default_active_minus1
    gb.GetSe();                      // init_qp_minus26
    gb.SkipBits(1 + 1);              // constrained_intra_pred_flag, transform_skip_enabled_flag
    if (gb.GetBit()) gb.GetUe();     // cu_qp_delta_enabled_flag, diff_cu_qp_delta_depth
    gb.GetSe();                      // pps_cb_qp_offset
    gb.GetSe();                      // pps_cr_qp_offset
    gb.SkipBits(1 + 1 + 1 + 1);      // chroma qp offsets present, weighted pred, weighted bipred, transquant bypass
    pps.tiles_enabled_flag = gb.GetBit();
    pps.entropy_coding_sync_enabled_flag = gb.GetBit();
    if (gb.overread()) return 0;  // a PPS that ends before its flags says nothing about them
    // 0 mixed, 1 slices, 2 tiles, 3 wavefronts (14496-15 parallelismType).
    if (pps.entropy_coding_sync_enabled_flag && pps.tiles_enabled_flag)
        hvcc->parallelismType = 0;
    else if (pps.tiles_enabled_flag)
        hvcc->parallelismType = 2;
    else if (pps.entropy_coding_sync_enabled_flag)
        hvcc->parallelismType = 3;
    else
        hvcc->parallelismType = 1;
    return 0;
}

}  // namespace zeqvc
