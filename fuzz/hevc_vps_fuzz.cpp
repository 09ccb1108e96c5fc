// Arbitrary VPS bodies (the unit after its 2-byte header) through hevc_decode_vps, twice into one
// store, so that the replace-on-overread path runs too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitstream/HEVCParamSets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::vector<uint8_t> body(data, data + size);
    zeqvc::HEVCParamSets sets;
    for (int round = 0; round < 2; ++round) {
        zeqvc::HEVCVPS vps;
        const int ret = zeqvc::hevc_decode_vps(&vps, body.empty() ? nullptr : body.data(), static_cast<int>(body.size()), &sets);
        if (ret == 0) {
            if (sets.vps_list.count(vps.vps_id) != 1) __builtin_trap();
            if (vps.vps_max_sub_layers < 1 || vps.vps_max_sub_layers > zeqvc::kHevcMaxSubLayers) __builtin_trap();
        } else if (ret > 0) {
            __builtin_trap();
        }
    }
    return 0;
}
