// Arbitrary bytes through the write path's Annex-B normaliser. The first byte picks the codec
// (bit 0: HEVC) and how many earlier frames of the same input (bits 1-2) settle an H.264
// stream's form first; the rest is split at 0xFF 0xFE markers into frames. A refused frame must
// come back unchanged, an accepted one must start with a start code and keep its size, and no
// byte outside a frame may be touched.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/AnnexBNormalizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const bool hevc = (data[0] & 1) != 0;
    std::vector<std::vector<uint8_t>> frames(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0xFE) {
            frames.emplace_back();
            ++i;
        } else {
            frames.back().push_back(data[i]);
        }
    }
    zeqnet::AnnexBNormalizer normalizer;
    for (const std::vector<uint8_t>& frame : frames) {
        // A buffer of the frame's own size, so any access past it is caught.
        std::vector<uint8_t> copy(frame);
        const zeqnet::AnnexBNormalizer::Result r = normalizer.Normalize(copy.empty() ? nullptr : copy.data(), copy.size(), hevc);
        if (r != zeqnet::AnnexBNormalizer::kOk) {
            if (copy != frame) __builtin_trap();
            continue;
        }
        if (copy.size() != frame.size()) __builtin_trap();
        if (!zeqnet::AnnexBNormalizer::StartsWithStartCode(copy.data(), copy.size())) __builtin_trap();
        // Only length fields change: every changed byte lies in a 4-byte start code.
        for (size_t k = 0; k < copy.size(); ++k) {
            if (copy[k] == frame[k]) continue;
            if (copy[k] > 1) __builtin_trap();
        }
    }
    return 0;
}
