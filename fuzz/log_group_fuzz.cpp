// Arbitrary bytes as a serialised log group (a buffer an embedder hands in whole, or one read back
// from LZ4): the time rewrite never reads or writes outside the buffer and never changes its
// size, and a buffer it accepts is accepted again. The same bytes as an LZ4 block with a raw size
// taken from the first bytes decode to exactly that size or are refused.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "telemetry/LogGroupEncoder.h"
#include "telemetry/Lz4Buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string copy(reinterpret_cast<const char*>(data), size);
    uint8_t* bytes = copy.empty() ? nullptr : reinterpret_cast<uint8_t*>(&copy[0]);
    if (telemetry::RewriteLogTimes(bytes, copy.size(), 1700000000)) {
        if (copy.size() != size) __builtin_trap();
        if (!telemetry::RewriteLogTimes(bytes, copy.size(), 1800000000)) __builtin_trap();
    }
    if (size >= 2) {
        telemetry::SendBuffer buffer;
        buffer.raw_len = (static_cast<uint64_t>(data[0]) << 8 | data[1]) * 4;
        buffer.bytes.assign(reinterpret_cast<const char*>(data + 2), size - 2);
        buffer.compressed_len = buffer.bytes.size();
        std::string raw;
        if (telemetry::Lz4Decompress(buffer, raw) && raw.size() != buffer.raw_len) __builtin_trap();
    }
    return 0;
}
