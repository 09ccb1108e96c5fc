// Arbitrary SPS bodies through hevc_decode_sps against a store that holds VPS 0 (as a stream's own
// VPS would be), with and without the default display window. What is accepted has a picture and
// output window inside the bounds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bitstream/HEVCParamSets.h"

namespace {
// The VPS body of the hevc_main_176x144 fixture: VPS 0, one layer, one sub-layer, Main, level 2.
const uint8_t kVps[] = {0x0C, 0x01, 0xFF, 0xFF, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x90,
                        0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x3C, 0x95, 0x94, 0x09};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static zeqvc::HEVCParamSets* base = [] {
        auto* sets = new zeqvc::HEVCParamSets();
        zeqvc::HEVCVPS vps;
        if (zeqvc::hevc_decode_vps(&vps, kVps, sizeof(kVps), sets) != 0) __builtin_trap();
        return sets;
    }();
    std::vector<uint8_t> body(data, data + size);
    for (int ddw = 0; ddw <= 1; ++ddw) {
        zeqvc::HEVCParamSets sets = *base;
        std::unique_ptr<zeqvc::HEVCSPS> sps(new zeqvc::HEVCSPS());
        const int ret = zeqvc::hevc_decode_sps(sps.get(), body.empty() ? nullptr : body.data(), static_cast<int>(body.size()), &sets, ddw);
        if (ret > 0) __builtin_trap();
        if (ret == 0) {
            if (sps->width <= 0 || sps->height <= 0 || sps->width > 32768 || sps->height > 32768) __builtin_trap();
            const zeqvc::HEVCWindow& w = sps->output_window;
            if (uint64_t{w.left_offset} + w.right_offset >= sps->pic_width_in_luma_samples) __builtin_trap();
            if (uint64_t{w.top_offset} + w.bottom_offset >= sps->pic_height_in_luma_samples) __builtin_trap();
            if (sets.sps_list.count(sps->sps_id) != 1) __builtin_trap();
        }
    }
    return 0;
}
