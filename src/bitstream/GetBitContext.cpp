#include "bitstream/GetBitContext.h"

#include <cstring>
#include <new>

#include "bitstream/BitstreamDiagnostics.h"

namespace zeqvc {

namespace {
// The largest unit the reader takes: bit positions of 2^28 bytes stay far inside int64 arithmetic,
// and no parameter set comes near it.
constexpr int kMaxReaderBytes = 1 << 28;
// Zero bytes after the copy so that the fast path may load eight bytes at any in-range position.
constexpr int kPaddingBytes = 32;
}  // namespace

uint32_t GetBitContext::GetBits(int n) {
    if (n <= 0) return 0;
    uint32_t value = 0;
    if (index + n <= size_in_bits) {
        // All n bits lie inside the data; the padding makes the 8-byte load safe.
        const uint8_t* p = buffer + (index >> 3);
        uint64_t word = 0;
        for (int i = 0; i < 8; ++i) word = word << 8 | p[i];
        value = static_cast<uint32_t>((word << (index & 7)) >> (64 - n));
    } else {
        for (int i = 0; i < n; ++i) {
            const int64_t bit = index + i;
            value <<= 1;
            if (bit < size_in_bits) value |= (buffer[bit >> 3] >> (7 - (bit & 7))) & 1u;
        }
    }
    index += n;
    return value;
}

uint32_t GetBitContext::GetUe() {
    int leading_zeros = 0;
    while (!GetBit()) {
        if (++leading_zeros > 31) {
            bs_print("Invalid UE golomb code\n");
            return 0xFFFFFFFFu;
        }
    }
    if (leading_zeros == 0) return 0;
    const uint64_t value = (uint64_t{1} << leading_zeros) - 1 + GetBits(leading_zeros);
    return static_cast<uint32_t>(value);  // at most 2^32 - 2
}

int32_t GetBitContext::GetSe() {
    const uint32_t k = GetUe();
    if (k == 0xFFFFFFFFu) return 0;
    // k <= 2^32 - 2, so both halves fit int32.
    return (k & 1) ? static_cast<int32_t>((k >> 1) + 1) : -static_cast<int32_t>(k >> 1);
}

int nal_remove_escape(uint8_t* dst, int& dst_size, const uint8_t* src, int src_size) {
    dst_size = 0;
    if (dst == nullptr || src == nullptr || src_size < 2) return -1;
    int si = 0, di = 0;
    while (si + 2 < src_size) {
        if (src[si] == 0 && src[si + 1] == 0) {
            if (src[si + 2] == 3) {
                dst[di++] = 0;
                dst[di++] = 0;
                si += 3;
                continue;
            }
            if (src[si + 2] == 1 || src[si + 2] == 2) {
                bs_print("nal occur startcode. return.\n");
                dst_size = di;
                return si;
            }
        }
        dst[di++] = src[si++];
    }
    // The last bytes cannot start a three-byte pattern: copied as they are.
    while (si < src_size) dst[di++] = src[si++];
    dst_size = di;
    return si;
}

std::unique_ptr<uint8_t[]> RemoveNalEscapeAndInitBitContext(GetBitContext* gb, const uint8_t* data, int size,
                                                            int trim_trailing_zeros) {
    if (gb == nullptr) return nullptr;
    gb->Init(nullptr, 0);
    if (data == nullptr || size < 2 || size >= kMaxReaderBytes) return nullptr;
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[static_cast<size_t>(size) + kPaddingBytes]);
    if (!copy) return nullptr;
    int out_size = 0;
    if (nal_remove_escape(copy.get(), out_size, data, size) < 0) return nullptr;
    std::memset(copy.get() + out_size, 0, kPaddingBytes);
    int64_t bits = int64_t{out_size} * 8;
    if (trim_trailing_zeros) {
        while (out_size > 0 && copy[out_size - 1] == 0) --out_size;
        if (out_size == 0) return nullptr;  // no stop bit: nothing to read
        const uint8_t last = copy[out_size - 1];
        int trailing = 0;  // zero bits after the stop bit, plus the stop bit itself
        while (((last >> trailing) & 1) == 0) ++trailing;
        bits = int64_t{out_size} * 8 - trailing - 1;
    }
    gb->Init(copy.get(), bits);
    return copy;
}

}  // namespace zeqvc
