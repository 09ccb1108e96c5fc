// Syntax structures shared by the HEVC parameter-set decoders and the configuration-record merge.
// Each returns 0, or a negative result code after printing why.
#pragma once

#include "bitstream/GetBitContext.h"
#include "bitstream/HEVCParamSets.h"

namespace zeqvc {

// profile_tier_level(1, max_sub_layers - 1) of 7.3.3.
int DecodeProfileTierLevel(GetBitContext& gb, HEVCPTL* ptl, int max_sub_layers);

// hrd_parameters(common_inf_present, max_sub_layers - 1) of E.2.2.
int DecodeHevcHrd(GetBitContext& gb, HEVCHRD* hrd, bool common_inf_present, int max_sub_layers);

// st_ref_pic_set(idx) of 7.3.7 as it appears in an SPS: `sets` holds the sets before idx.
int DecodeShortTermRps(GetBitContext& gb, HEVCShortTermRPS* rps, const HEVCShortTermRPS* sets, int idx);

// scaling_list_data() of 7.3.4.
int DecodeScalingListData(GetBitContext& gb, HEVCScalingList* sl, uint32_t chroma_format_idc);

// Fills `sl` with the default lists (Table 7-5, 7-6).
void SetDefaultScalingList(HEVCScalingList* sl);

// The SPS syntax after sps_video_parameter_set_id. `sets` (may be null) is where the referenced VPS
// must be; with null the reference is not checked (the configuration-record merge).
int DecodeHevcSps(GetBitContext& gb, HEVCSPS* sps, const HEVCParamSets* sets, int apply_default_display_window);

}  // namespace zeqvc
