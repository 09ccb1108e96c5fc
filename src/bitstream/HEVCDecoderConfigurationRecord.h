// The HEVC decoder configuration record (ISO/IEC 14496-15 HEVCDecoderConfigurationRecord) and the
// rules that merge a stream's VPS, SPS and PPS into it; the system takes the stream's profile and
// level from general_profile_idc and general_level_idc.
#pragma once

#include <cstdint>

namespace zeqvc {

// Initialised as the merge expects to start: the flags all set (AND-ed per parameter set), the
// levels and profile at their lowest, min_spatial_segmentation_idc above its range (4097 = none
// seen yet).
struct HEVCDecoderConfigurationRecord {
    uint8_t configurationVersion = 1;
    uint8_t general_profile_space = 0;
    uint8_t general_tier_flag = 0;
    uint8_t general_profile_idc = 0;
    uint32_t general_profile_compatibility_flags = 0xFFFFFFFFu;
    uint64_t general_constraint_indicator_flags = 0xFFFFFFFFFFFFull;
    uint8_t general_level_idc = 0;
    uint16_t min_spatial_segmentation_idc = 4097;
    uint8_t parallelismType = 0;
    uint8_t chromaFormat = 0;
    uint8_t bitDepthLumaMinus8 = 0;
    uint8_t bitDepthChromaMinus8 = 0;
    uint16_t avgFrameRate = 0;
    uint8_t constantFrameRate = 0;
    uint8_t numTemporalLayers = 0;
    uint8_t temporalIdNested = 0;
    uint8_t lengthSizeMinusOne = 3;
    uint8_t numOfArrays = 0;
};

// Each takes the unit without its 2-byte NAL header, emulation prevention still in. A unit that
// cannot be read leaves the record as it was.
int hvcc_parse_vps(HEVCDecoderConfigurationRecord* hvcc, const uint8_t* data, int size);  // always 0
// 0, or the SPS decoder's negative result (what was decoded before the error is still merged).
int hvcc_parse_sps(HEVCDecoderConfigurationRecord* hvcc, const uint8_t* data, int size);
int hvcc_parse_pps(HEVCDecoderConfigurationRecord* hvcc, const uint8_t* data, int size);  // always 0

}  // namespace zeqvc
