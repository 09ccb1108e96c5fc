/*
 * Checks how hvcc_parse_vps, hvcc_parse_sps and hvcc_parse_pps fold parameter-set bodies made by
 * the test builders into one HEVCDecoderConfigurationRecord. The tests cover the order-dependent
 * tier, level and profile merge, the temporal layer count, the format and segmentation fields
 * taken from the SPS, the parallelismType chosen from the PPS flags, and units too short to read,
 * which must leave the record at its defaults.
 */
#include "bitstream/HEVCDecoderConfigurationRecord.h"

#include <gtest/gtest.h>

#include <vector>

#include "bitstream/ParameterSetBuilders.h"

namespace zeqvc {
namespace {

using test::HevcSpsFields;
using test::HevcVpsFields;
using Bytes = std::vector<uint8_t>;

// hvcc_parse_vps returns 0 whatever it reads, so the effect is judged on the record afterwards.
void MergeVps(HEVCDecoderConfigurationRecord& r, const HevcVpsFields& f) {
    const Bytes b = f.Body();
    EXPECT_EQ(0, hvcc_parse_vps(&r, b.data(), static_cast<int>(b.size())));
}
// The result is returned rather than checked, because a refused SPS still merges the stages it
// decoded.
int MergeSps(HEVCDecoderConfigurationRecord& r, const HevcSpsFields& f) {
    const Bytes b = f.Body();
    return hvcc_parse_sps(&r, b.data(), static_cast<int>(b.size()));
}

// Each case merges a VPS, then an SPS. In row three the VPS is tier 0 level 150 and the SPS tier 1
// level 120: the tier rises, so the level becomes 120, not the maximum. In row four, tier 1 level
// 120 is followed by tier 0 level 150: the tier stays 1 and the level is the larger, 150.
TEST(HvccTest, LevelTierAndProfileMerge) {
    struct Case {
        const char* name;
        int vps_tier, vps_level, vps_profile, sps_tier, sps_level, sps_profile;
        int tier, level, profile;
    } cases[] = {
        {"same tier: the higher level", 0, 120, 1, 0, 123, 1, 0, 123, 1},
        {"same tier, lower level later", 0, 123, 2, 0, 120, 1, 0, 123, 2},
        {"higher tier takes its own level", 0, 150, 1, 1, 120, 1, 1, 120, 1},
        {"lower tier later keeps the level", 1, 120, 1, 0, 150, 2, 1, 150, 2},
    };
    for (const Case& c : cases) {
        HEVCDecoderConfigurationRecord r;
        HevcVpsFields v;
        v.tier = c.vps_tier;
        v.level = c.vps_level;
        v.profile_idc = c.vps_profile;
        HevcSpsFields s;
        s.tier = c.sps_tier;
        s.level = c.sps_level;
        s.profile_idc = c.sps_profile;
        MergeVps(r, v);
        EXPECT_EQ(0, MergeSps(r, s)) << c.name;
        EXPECT_EQ(c.tier, r.general_tier_flag) << c.name;
        EXPECT_EQ(c.level, r.general_level_idc) << c.name;
        EXPECT_EQ(c.profile, r.general_profile_idc) << c.name;
    }
}

TEST(HvccTest, FormatFieldsFromTheSps) {
    HEVCDecoderConfigurationRecord r;
    HevcVpsFields v;
    v.sub_layers = 2;
    MergeVps(r, v);
    EXPECT_EQ(2, r.numTemporalLayers);
    EXPECT_EQ(0x60000000u, r.general_profile_compatibility_flags);
    EXPECT_EQ(0xB00000000000ull, r.general_constraint_indicator_flags);

    HevcSpsFields s;
    s.sub_layers = 3;
    s.chroma_format_idc = 2;
    s.bit_depth_luma_minus8 = s.bit_depth_chroma_minus8 = 2;
    s.conf_bottom = 8;
    s.vui = 1;
    s.bitstream_restriction = 1;
    s.min_spatial_segmentation = 200;
    EXPECT_EQ(0, MergeSps(r, s));
    EXPECT_EQ(3, r.numTemporalLayers);
    EXPECT_EQ(1, r.temporalIdNested);
    EXPECT_EQ(2, r.chromaFormat);
    EXPECT_EQ(2, r.bitDepthLumaMinus8);
    EXPECT_EQ(2, r.bitDepthChromaMinus8);
    // The record starts at 4097, so the first SPS with a restriction sets it: min(4097, 200) =
    // 200.
    EXPECT_EQ(200, r.min_spatial_segmentation_idc);
    // An SPS without bitstream restriction has no limit (0): the record takes the smaller.
    s.vui = 0;
    EXPECT_EQ(0, MergeSps(r, s));
    EXPECT_EQ(0, r.min_spatial_segmentation_idc);

    // An SPS refused after its format keeps what it had decoded: the record still takes it.
    HEVCDecoderConfigurationRecord partial;
    HevcSpsFields bad;
    bad.level = 93;
    bad.log2_max_poc_lsb_minus4 = 13;
    // A 17-bit POC LSB is refused after profile_tier_level and the format were decoded, so the
    // level and chroma format merge while the segmentation field, which needs a complete SPS,
    // stays at 4097.
    EXPECT_LT(MergeSps(partial, bad), 0);
    EXPECT_EQ(93, partial.general_level_idc);
    EXPECT_EQ(1, partial.chromaFormat);
    EXPECT_EQ(4097, partial.min_spatial_segmentation_idc);
}

TEST(HvccTest, ParallelismTypeFromThePps) {
    struct Case {
        int tiles, entropy_sync, type;
    } cases[] = {{1, 1, 0}, {0, 0, 1}, {1, 0, 2}, {0, 1, 3}};
    for (const Case& c : cases) {
        HEVCDecoderConfigurationRecord r;
        const Bytes b = test::HevcPpsBody(c.tiles, c.entropy_sync);
        EXPECT_EQ(0, hvcc_parse_pps(&r, b.data(), static_cast<int>(b.size())));
        EXPECT_EQ(c.type, r.parallelismType) << c.tiles << c.entropy_sync;
    }
}

TEST(HvccTest, UnreadableUnitsLeaveTheRecord) {
    HEVCDecoderConfigurationRecord r;
    const uint8_t one = 0x01;
    EXPECT_EQ(0, hvcc_parse_vps(&r, &one, 1));
    EXPECT_EQ(0, hvcc_parse_pps(&r, &one, 1));
    EXPECT_LT(hvcc_parse_sps(&r, &one, 1), 0);
    EXPECT_EQ(0, hvcc_parse_vps(&r, nullptr, 0));
    const Bytes short_pps = {0x80, 0x80};
    // Sixteen bits hold exactly pps_id and sps_id, so skipping the next flags overreads and the
    // function returns before it sets parallelismType.
    EXPECT_EQ(0, hvcc_parse_pps(&r, short_pps.data(), 2));
    EXPECT_EQ(0, r.parallelismType);
    EXPECT_EQ(0, r.general_level_idc);
    EXPECT_EQ(0xFFFFFFFFu, r.general_profile_compatibility_flags);
    EXPECT_EQ(0, r.numTemporalLayers);
}

}  // namespace
}  // namespace zeqvc
