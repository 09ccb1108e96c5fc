// Arbitrary bytes as an AAC AudioSpecificConfig from an edge's answer: the parser must stay inside
// the bytes, and what it accepts must be a configuration the receive side can use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "aac/AacConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so any read past the end is caught by the address checker.
    std::vector<uint8_t> bytes(data, data + size);
    zeqmcdn::AacConfig asc;
    const bool ok = asc.Parse(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    if (ok) {
        if (asc.Refusal() != nullptr || asc.SampleRate() <= 0 || asc.Channels() < 0 || asc.Channels() > 15 ||
            asc.ObjectType() < 0 || asc.ObjectType() > 95 || size < 2)
            std::abort();
        if (asc.Sbr() != (asc.ObjectType() == 5 || asc.ObjectType() == 29)) std::abort();
    } else if (asc.Refusal() == nullptr || asc.SampleRate() != 0 || asc.ObjectType() != 0) {
        std::abort();
    }
    return 0;
}
