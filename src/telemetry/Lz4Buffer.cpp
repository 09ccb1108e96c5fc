#include "telemetry/Lz4Buffer.h"

#include <lz4.h>

#include "telemetry/ProducerLog.h"

namespace telemetry {

bool Lz4Compress(const std::string& raw, SendBuffer& out) {
    if (raw.size() > kMaxRawGroupBytes || raw.size() > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) return false;
    const int bound = LZ4_compressBound(static_cast<int>(raw.size()));
    std::string compressed(static_cast<size_t>(bound), '\0');
    const int n = LZ4_compress_default(raw.data(), &compressed[0], static_cast<int>(raw.size()), bound);
    if (n <= 0) {
        PLOGE("LZ4_compress_default error");
        return false;
    }
    compressed.resize(static_cast<size_t>(n));
    out.compressed_len = static_cast<uint64_t>(n);
    out.raw_len = raw.size();
    out.bytes = std::move(compressed);
    return true;
}

SendBuffer PlainBuffer(std::string raw) {
    SendBuffer b;
    b.compressed_len = raw.size();
    b.raw_len = raw.size();
    b.bytes = std::move(raw);
    return b;
}

bool Lz4Decompress(const SendBuffer& in, std::string& raw) {
    if (in.raw_len > kMaxRawGroupBytes || in.compressed_len != in.bytes.size() ||
        in.bytes.size() > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) {
        PLOGE("LZ4_decompress_safe error");
        return false;
    }
    std::string out(static_cast<size_t>(in.raw_len), '\0');
    const int n = LZ4_decompress_safe(in.bytes.data(), out.empty() ? nullptr : &out[0],
                                      static_cast<int>(in.bytes.size()), static_cast<int>(out.size()));
    if (n < 0 || static_cast<uint64_t>(n) != in.raw_len) {
        PLOGE("LZ4_decompress_safe error");
        return false;
    }
    raw = std::move(out);
    return true;
}

}  // namespace telemetry
