// Arbitrary SPS bodies (the unit after its 1-byte header) through sps_dec, lenient and strict.
// Whatever is accepted has a picture size inside the bounds; nothing reads outside the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitstream/H264SPS.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::vector<uint8_t> body(data, data + size);
    for (int strict = 0; strict <= 1; ++strict) {
        zeqvc::SPS sps;
        const int ret = zeqvc::sps_dec(&sps, body.empty() ? nullptr : body.data(), static_cast<int>(body.size()), strict);
        if (ret > 0 || ret < zeqvc::kSpsOverread) __builtin_trap();
        // A size is reported with 0 and -14 always, and with -15 when the VUI ran past the end in
        // strict mode; any size reported is inside the bounds.
        const bool sized = sps.width != 0 || sps.height != 0;
        if ((ret == 0 || ret == zeqvc::kSpsCropOrVui) && !sized) __builtin_trap();
        if (sized && (sps.width <= 0 || sps.height <= 0 || sps.width > 32768 || sps.height > 32768)) __builtin_trap();
    }
    return 0;
}
