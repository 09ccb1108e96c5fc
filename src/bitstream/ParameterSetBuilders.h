// Test support: parameter sets described by their syntax elements and written with BitWriter.
// Defaults make a valid stream; a test changes the fields it is about.
#pragma once

#include <cstdint>
#include <vector>

#include "bitstream/BitWriter.h"

namespace zeqvc {
namespace test {

// H.264 SPS (7.3.2.1.1), default 1920x1080 High 4:2:0, level 4.0.
struct H264SpsFields {
    // The defaults trace to 1920x1080: (119 + 1) x 16 = 1920 and (67 + 1) x 16 = 1088 luma rows
    // with frame_mbs_only. crop_bottom 4, counted in 4:2:0 crop units of two rows, then removes 8
    // rows.
    uint32_t profile_idc = 100, level_idc = 40, sps_id = 0;
    uint32_t chroma_format_idc = 1, separate_colour_plane = 0, bit_depth_luma_minus8 = 0, bit_depth_chroma_minus8 = 0;
    int scaling_matrix_present = 0;
    std::vector<int32_t> scaling_deltas;  // written as the first 4x4 list when matrices are present
    uint32_t log2_max_frame_num_minus4 = 0, poc_type = 0, log2_max_poc_lsb_minus4 = 2;
    uint32_t poc_cycle_length = 0;
    uint32_t max_num_ref_frames = 4;
    uint32_t width_mbs_minus1 = 119, height_map_units_minus1 = 67;
    int frame_mbs_only = 1;
    int crop = 1;
    uint32_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 4;
    int vui = 0;
    int aspect_ratio_idc = -1;  // -1: no aspect ratio info
    uint32_t sar_w = 0, sar_h = 0;
    int timing = 0;
    uint32_t num_units_in_tick = 1, time_scale = 50;
    int nal_hrd = 0;
    uint32_t cpb_cnt_minus1 = 0;
    int bitstream_restriction = 0;
    uint32_t num_reorder_frames = 0;

    void Write(BitWriter& w) const {
        w.PutBits(profile_idc, 8);
        w.PutBits(0, 8);  // constraint flags, reserved
        w.PutBits(level_idc, 8);
        w.PutUe(sps_id);
        // Only these four profile_idc values get the chroma, bit-depth and scaling-matrix fields.
        // With any other profile those members are ignored, and log2_max_frame_num follows the SPS
        // id directly.
        if (profile_idc == 100 || profile_idc == 110 || profile_idc == 122 || profile_idc == 244) {
            w.PutUe(chroma_format_idc);
            if (chroma_format_idc == 3) w.PutBit(static_cast<int>(separate_colour_plane));
            w.PutUe(bit_depth_luma_minus8);
            w.PutUe(bit_depth_chroma_minus8);
            w.PutBit(0);  // qpprime_y_zero_transform_bypass_flag
            w.PutBit(scaling_matrix_present);
            if (scaling_matrix_present) {
                // Only the first list is sent, as the deltas in scaling_deltas written one by one;
                // each of the remaining 7 lists (11 for 4:4:4) gets a zero present flag. The
                // vector's length alone decides how many deltas a reader sees.
                const int lists = chroma_format_idc == 3 ? 12 : 8;
                for (int i = 0; i < lists; ++i) {
                    const bool sent = i == 0;
                    w.PutBit(sent);
                    if (sent)
                        for (int32_t d : scaling_deltas) w.PutSe(d);
                }
            }
        }
        w.PutUe(log2_max_frame_num_minus4);
        w.PutUe(poc_type);
        if (poc_type == 0) w.PutUe(log2_max_poc_lsb_minus4);
        // poc_type 1 writes zero for delta_pic_order_always_zero_flag and for both offsets. It
        // then writes poc_cycle_length as given but at most 300 offsets of -3, so a larger length
        // declares more offsets than follow.
        if (poc_type == 1) {
            w.PutBit(0);
            w.PutSe(0);
            w.PutSe(0);
            w.PutUe(poc_cycle_length);
            for (uint32_t i = 0; i < poc_cycle_length && i < 300; ++i) w.PutSe(-3);
        }
        w.PutUe(max_num_ref_frames);
        w.PutBit(0);  // gaps_in_frame_num_value_allowed_flag
        w.PutUe(width_mbs_minus1);
        w.PutUe(height_map_units_minus1);
        w.PutBit(frame_mbs_only);
        if (!frame_mbs_only) w.PutBit(0);  // mb_adaptive_frame_field_flag
        w.PutBit(1);                       // direct_8x8_inference_flag
        w.PutBit(crop);
        if (crop) {
            w.PutUe(crop_left);
            w.PutUe(crop_right);
            w.PutUe(crop_top);
            w.PutUe(crop_bottom);
        }
        w.PutBit(vui);
        if (!vui) return;
        // aspect_ratio_idc -1 clears aspect_ratio_info_present_flag; only the value 255 adds the
        // 16-bit sar_w and sar_h.
        w.PutBit(aspect_ratio_idc >= 0);
        if (aspect_ratio_idc >= 0) {
            w.PutBits(static_cast<uint32_t>(aspect_ratio_idc), 8);
            if (aspect_ratio_idc == 255) {
                w.PutBits(sar_w, 16);
                w.PutBits(sar_h, 16);
            }
        }
        w.PutBit(0);  // overscan
        w.PutBit(0);  // video signal type
        w.PutBit(0);  // chroma loc
        w.PutBit(timing);
        if (timing) {
            // The bit after time_scale is fixed_frame_rate_flag, always written as 1.
            w.PutBits(num_units_in_tick, 32);
            w.PutBits(time_scale, 32);
            w.PutBit(1);
        }
        w.PutBit(nal_hrd);
        if (nal_hrd) {
            // The 8 zero bits are bit_rate_scale and cpb_size_scale. Each CPB, at most 40 whatever
            // cpb_cnt_minus1 says, gets bit-rate value 1000, size value 2000 and cbr_flag 1. The
            // four 5-bit delay and time-offset lengths follow.
            w.PutUe(cpb_cnt_minus1);
            w.PutBits(0, 8);
            for (uint32_t i = 0; i <= cpb_cnt_minus1 && i < 40; ++i) {
                w.PutUe(1000);
                w.PutUe(2000);
                w.PutBit(1);
            }
            w.PutBits(23, 5);
            w.PutBits(23, 5);
            w.PutBits(23, 5);
            w.PutBits(24, 5);
        }
        w.PutBit(0);  // vcl hrd
        if (nal_hrd) w.PutBit(0);  // low_delay_hrd_flag
        w.PutBit(0);               // pic_struct_present_flag
        w.PutBit(bitstream_restriction);
        if (bitstream_restriction) {
            // The restriction fields in order: motion vectors over picture boundaries 1,
            // max_bytes_per_pic_denom 2, max_bits_per_mb_denom 1, both log2 motion-vector lengths
            // 16, num_reorder_frames, and max_dec_frame_buffering 4.
            w.PutBit(1);
            w.PutUe(2);
            w.PutUe(1);
            w.PutUe(16);
            w.PutUe(16);
            w.PutUe(num_reorder_frames);
            w.PutUe(4);
        }
    }
    // The SPS is written from profile_idc on, so the returned bytes have no NAL header byte in
    // front.
    std::vector<uint8_t> Body() const {
        BitWriter w;
        Write(w);
        return w.Body();
    }
};

// profile_tier_level(1, sub_layers - 1) with every sub-layer's profile and level present.
inline void WritePtl(BitWriter& w, int profile_idc, int tier, int level, int sub_layers,
                     uint32_t compatibility = 0x60000000u) {
    // One profile block is 2 + 1 + 5 + 32 + 4 + 44 = 88 bits: profile space 0, tier, profile idc,
    // the compatibility flags, four source flags and 44 zero bits.
    auto info = [&](int idc) {
        w.PutBits(0, 2);
        w.PutBit(tier);
        w.PutBits(static_cast<uint32_t>(idc), 5);
        w.PutBits(compatibility, 32);
        w.PutBits(0xB, 4);  // progressive, not interlaced, non-packed, frame only
        w.PutBits(0, 44);
    };
    info(profile_idc);
    w.PutBits(static_cast<uint32_t>(level), 8);
    // The value 3 sets both the profile-present and the level-present flag of each sub-layer. When
    // any sub-layer exists, the pairs are padded with zero pairs up to eight; for example,
    // sub_layers 3 writes two 11 pairs and six 00 pairs, 16 bits in all.
    for (int i = 0; i < sub_layers - 1; ++i) w.PutBits(3, 2);
    if (sub_layers > 1)
        for (int i = sub_layers - 1; i < 8; ++i) w.PutBits(0, 2);
    // Every sub-layer then repeats the general profile and level, since both of its flags were
    // set.
    for (int i = 0; i < sub_layers - 1; ++i) {
        info(profile_idc);
        w.PutBits(static_cast<uint32_t>(level), 8);
    }
}

// HEVC VPS (7.3.2.1), default one layer, one sub-layer, Main, level 4.0 (120).
struct HevcVpsFields {
    uint32_t vps_id = 0;
    uint32_t reserved_three = 3, reserved_ffff = 0xFFFF;
    int sub_layers = 1;
    int profile_idc = 1, tier = 0, level = 120;
    uint32_t max_dec_pic_buffering_minus1 = 4, num_reorder = 2;
    uint32_t max_layer_id = 0, num_layer_sets_minus1 = 0;
    int timing = 0;
    uint32_t num_hrd_parameters = 0;
    int write_extension_flag = 1;  // 0: the unit ends before vps_extension_flag

    void Write(BitWriter& w) const {
        // Order: the 4-bit id, the 2-bit reserved_three, 6 zero bits for the layer count, 3 bits
        // of sub_layers - 1, temporal id nesting 1, then 16 bits of reserved_ffff.
        w.PutBits(vps_id, 4);
        w.PutBits(reserved_three, 2);
        w.PutBits(0, 6);
        w.PutBits(static_cast<uint32_t>(sub_layers - 1), 3);
        w.PutBit(1);
        w.PutBits(reserved_ffff, 16);
        // For sub_layers above 7, the profile block is written as for one sub-layer, while the
        // 3-bit count above still holds sub_layers - 1.
        WritePtl(w, profile_idc, tier, level, sub_layers > 7 ? 1 : sub_layers);
        w.PutBit(0);  // sub-layer ordering for the highest only
        // With ordering info absent, only one set of buffering, reorder and latency values
        // follows, with latency 0.
        w.PutUe(max_dec_pic_buffering_minus1);
        w.PutUe(num_reorder);
        w.PutUe(0);
        w.PutBits(max_layer_id, 6);
        w.PutUe(num_layer_sets_minus1);
        w.PutBit(timing);
        if (timing) {
            // Timing writes 1 unit per tick at time_scale 25, the poc proportional flag 0, then
            // num_hrd_parameters as given.
            w.PutBits(1, 32);
            w.PutBits(25, 32);
            w.PutBit(0);
            w.PutUe(num_hrd_parameters);
        }
        if (write_extension_flag) w.PutBit(0);  // vps_extension_flag
    }
    std::vector<uint8_t> Body() const {
        BitWriter w;
        Write(w);
        return w.Body();
    }
};

// One short-term reference picture set as coded in an SPS.
struct HevcRpsFields {
    // inter selects prediction from the previous set. Without it, negative_minus1 and
    // positive_minus1 give the delta POCs, and each is written with used flag 1.
    int inter = 0;
    int delta_rps_sign = 0;
    uint32_t abs_delta_rps_minus1 = 0;
    std::vector<int> used_by_curr;  // inter: one per picture of the reference set plus one
    std::vector<uint32_t> negative_minus1, positive_minus1;
};

// HEVC SPS (7.3.2.2), default 1920x1080 Main 4:2:0 (1920x1088 coded, conformance bottom 4).
struct HevcSpsFields {
    uint32_t vps_id = 0;
    int sub_layers = 1;
    int profile_idc = 1, tier = 0, level = 123;
    uint32_t sps_id = 0;
    uint32_t chroma_format_idc = 1;
    uint32_t width = 1920, height = 1088;
    int conformance_window = 1;
    uint32_t conf_left = 0, conf_right = 0, conf_top = 0, conf_bottom = 4;
    uint32_t bit_depth_luma_minus8 = 0, bit_depth_chroma_minus8 = 0;
    uint32_t log2_max_poc_lsb_minus4 = 4;
    uint32_t max_dec_pic_buffering_minus1 = 4, num_reorder = 2;
    uint32_t log2_min_cb_minus3 = 0, log2_diff_cb = 3, log2_min_tb_minus2 = 0, log2_diff_tb = 3;
    uint32_t depth_inter = 1, depth_intra = 1;
    int scaling_list = 0;
    uint32_t scaling_pred_delta = 0;  // with scaling_list: the first list predicted with this delta
    int pcm = 0;
    uint32_t pcm_bit_depth_minus1 = 7;
    std::vector<HevcRpsFields> rps;
    int long_term = 0;
    uint32_t num_long_term = 0;
    int vui = 0;
    int default_display_window = 0;
    int omit_display_window_flag = 0;  // as early encoders wrote the VUI: no window flag at all
    uint32_t ddw_left = 0, ddw_right = 0, ddw_top = 0, ddw_bottom = 0;
    int vui_timing = 0;
    uint32_t vui_num_units = 1, vui_time_scale = 25;
    int bitstream_restriction = 0;
    uint32_t min_spatial_segmentation = 0;

    void Write(BitWriter& w) const {
        w.PutBits(vps_id, 4);
        // 3 bits of sub_layers - 1 and temporal id nesting 1; unlike in the VPS, no reserved
        // fields sit between them and the profile block.
        w.PutBits(static_cast<uint32_t>(sub_layers - 1), 3);
        w.PutBit(1);
        WritePtl(w, profile_idc, tier, level, sub_layers > 7 ? 1 : sub_layers);
        w.PutUe(sps_id);
        w.PutUe(chroma_format_idc);
        // separate_colour_plane_flag is written as 0 for 4:4:4.
        if (chroma_format_idc == 3) w.PutBit(0);
        w.PutUe(width);
        w.PutUe(height);
        w.PutBit(conformance_window);
        if (conformance_window) {
            w.PutUe(conf_left);
            w.PutUe(conf_right);
            w.PutUe(conf_top);
            w.PutUe(conf_bottom);
        }
        w.PutUe(bit_depth_luma_minus8);
        w.PutUe(bit_depth_chroma_minus8);
        w.PutUe(log2_max_poc_lsb_minus4);
        // sps_sub_layer_ordering_info_present_flag is 0, so one buffering, reorder and latency set
        // follows.
        w.PutBit(0);
        w.PutUe(max_dec_pic_buffering_minus1);
        w.PutUe(num_reorder);
        w.PutUe(0);
        // Block sizes are log2 values: the minimum coding block is 3 + 0, i.e. 8 pixels, and 3
        // more gives 64; the minimum transform is 2 + 0, i.e. 4, and 3 more gives 32.
        w.PutUe(log2_min_cb_minus3);
        w.PutUe(log2_diff_cb);
        w.PutUe(log2_min_tb_minus2);
        w.PutUe(log2_diff_tb);
        w.PutUe(depth_inter);
        w.PutUe(depth_intra);
        w.PutBit(scaling_list);
        if (scaling_list) {
            w.PutBit(1);  // sps_scaling_list_data_present_flag
            // Twenty lists are written: six for each of the first three sizes, and matrix ids 0
            // and 3 for the largest. Each list is predicted, with delta 0 for every list but the
            // first, which gets scaling_pred_delta.
            for (int size_id = 0; size_id < 4; ++size_id) {
                for (int matrix_id = 0; matrix_id < 6; matrix_id += size_id == 3 ? 3 : 1) {
                    w.PutBit(0);  // predicted
                    w.PutUe(size_id == 0 && matrix_id == 0 ? scaling_pred_delta : 0);
                }
            }
        }
        w.PutBit(0);  // amp
        w.PutBit(1);  // sao
        w.PutBit(pcm);
        // The PCM luma and chroma bit depths both take pcm_bit_depth_minus1 in 4 bits, followed by
        // both PCM block-size fields as 0 and loop-filter-disabled as 0.
        if (pcm) {
            w.PutBits(pcm_bit_depth_minus1, 4);
            w.PutBits(pcm_bit_depth_minus1, 4);
            w.PutUe(0);
            w.PutUe(0);
            w.PutBit(0);
        }
        w.PutUe(static_cast<uint32_t>(rps.size()));
        for (size_t i = 0; i < rps.size(); ++i) {
            const HevcRpsFields& r = rps[i];
            // The prediction flag is written only for sets after the first, so rps[0] must keep
            // inter 0 for the stream to read back as intended.
            if (i != 0) w.PutBit(r.inter);
            if (r.inter) {
                w.PutBit(r.delta_rps_sign);
                w.PutUe(r.abs_delta_rps_minus1);
                // One flag is written per entry of used_by_curr; a 0 is followed by use_delta_flag
                // 1.
                for (int u : r.used_by_curr) {
                    w.PutBit(u);
                    if (!u) w.PutBit(1);  // use_delta_flag
                }
            } else {
                w.PutUe(static_cast<uint32_t>(r.negative_minus1.size()));
                w.PutUe(static_cast<uint32_t>(r.positive_minus1.size()));
                for (uint32_t d : r.negative_minus1) w.PutUe(d), w.PutBit(1);
                for (uint32_t d : r.positive_minus1) w.PutUe(d), w.PutBit(1);
            }
        }
        w.PutBit(long_term);
        if (long_term) {
            w.PutUe(num_long_term);
            // At most 40 entries follow the count. Entry i writes i as the POC LSB in
            // log2_max_poc_lsb_minus4 + 4 bits (8 by default), followed by used flag 1.
            for (uint32_t i = 0; i < num_long_term && i < 40; ++i) {
                w.PutBits(i, static_cast<int>(log2_max_poc_lsb_minus4 + 4));
                w.PutBit(1);
            }
        }
        w.PutBit(1);  // temporal mvp
        w.PutBit(1);  // strong intra smoothing
        w.PutBit(vui);
        if (vui) {
            w.PutBits(0, 6);  // aspect, overscan, signal type, chroma loc, neutral chroma, field seq
            w.PutBit(0);      // frame_field_info_present_flag
            // omit_display_window_flag drops only the flag bit; the four offsets are still written
            // when default_display_window is set.
            if (!omit_display_window_flag) w.PutBit(default_display_window);
            if (default_display_window) {
                w.PutUe(ddw_left);
                w.PutUe(ddw_right);
                w.PutUe(ddw_top);
                w.PutUe(ddw_bottom);
            }
            w.PutBit(vui_timing);
            if (vui_timing) {
                w.PutBits(vui_num_units, 32);
                w.PutBits(vui_time_scale, 32);
                w.PutBit(0);
                w.PutBit(0);  // no HRD
            }
            w.PutBit(bitstream_restriction);
            if (bitstream_restriction) {
                // Three zero flags come first: tiles fixed, motion vectors over boundaries and
                // restricted lists. Then min_spatial_segmentation, bytes-per-picture denominator
                // 2, bits-per-CU denominator 1, and both log2 motion-vector lengths as 15.
                w.PutBits(0, 3);
                w.PutUe(min_spatial_segmentation);
                w.PutUe(2);
                w.PutUe(1);
                w.PutUe(15);
                w.PutUe(15);
            }
        }
        w.PutBit(0);  // sps_extension_present_flag
    }
    std::vector<uint8_t> Body() const {
        BitWriter w;
        Write(w);
        return w.Body();
    }
};

// HEVC PPS (7.3.2.3) up to the flags the configuration record reads, then the rest as zeros.
inline std::vector<uint8_t> HevcPpsBody(int tiles, int entropy_sync) {
    BitWriter w;
    // PPS id 0 and SPS id 0, then 7 zero bits: dependent slices, output flag, three extra header
    // bits, sign hiding and cabac init present.
    w.PutUe(0);
    w.PutUe(0);
    w.PutBits(0, 7);
    // Default active reference counts are 0, and init_qp_minus26 is 0.
    w.PutUe(0);
    w.PutUe(0);
    w.PutSe(0);
    w.PutBits(0, 3);  // constrained intra, transform skip, cu qp delta
    // cu_qp_delta is 0, so no depth field comes before the Cb and Cr offsets.
    w.PutSe(0);
    w.PutSe(0);
    // Four zero flags: slice chroma offsets, weighted prediction, weighted bipred and transquant
    // bypass. The tiles and entropy_sync flags the caller chooses then sit at fixed bit positions.
    w.PutBits(0, 4);
    w.PutBit(tiles);
    w.PutBit(entropy_sync);
    // Eight zero bits stand for the rest of the PPS.
    w.PutBits(0, 8);
    return w.Body();
}

}  // namespace test
}  // namespace zeqvc
