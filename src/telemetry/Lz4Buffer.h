// The buffer record a producer sends: the serialised group, LZ4-compressed (one raw LZ4 block, no
// frame) or as it is, with its compressed and raw lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace telemetry {

struct SendBuffer {
    uint64_t compressed_len = 0;  // bytes in `bytes`
    uint64_t raw_len = 0;         // bytes of the serialised group
    std::string bytes;
};

// Raw groups larger than this are refused: far above any group a producer makes (the largest
// configured group is a few megabytes), and it keeps a forged raw length from sizing a huge
// allocation.
constexpr uint64_t kMaxRawGroupBytes = 64u << 20;

// `raw` compressed with LZ4's default compressor; false when LZ4 fails or `raw` is too large.
bool Lz4Compress(const std::string& raw, SendBuffer& out);
// `raw` as it is (compress type 0).
SendBuffer PlainBuffer(std::string raw);
// The raw bytes of an LZ4 buffer; false (logged) when the block does not decode to exactly
// `raw_len` bytes.
bool Lz4Decompress(const SendBuffer& in, std::string& raw);

}  // namespace telemetry
