// Bit reader over the escape-free copy (RBSP) of a NAL unit, and the escape removal that makes it.
//
// The reader is checked: a read past the end of the data yields zero bits and is counted, so a
// parser can never leave the buffer however many values a corrupt unit makes it read, and can
// tell afterwards by how much it ran over (overread_bits). Exp-Golomb codes longer than 32 bits
// are refused and read as 0xFFFFFFFF (-1). Thread safety: none; one reader per parse.
#pragma once

#include <cstdint>
#include <memory>

namespace zeqvc {

struct GetBitContext {
    const uint8_t* buffer = nullptr;
    int64_t size_in_bits = 0;
    int64_t index = 0;  // read position in bits; may pass size_in_bits (then reads give zeros)

    // `data` must be followed by at least 8 readable bytes past the last one the bit length covers
    // (RemoveNalEscapeAndInitBitContext leaves 32): in-range reads load 8 bytes at a time.
    void Init(const uint8_t* data, int64_t bits) {
        buffer = data;
        size_in_bits = bits < 0 ? 0 : bits;
        index = 0;
    }
    int64_t BitsLeft() const { return size_in_bits - index; }
    int64_t overread_bits() const { return index > size_in_bits ? index - size_in_bits : 0; }
    bool overread() const { return index > size_in_bits; }

    // n in 0..32.
    uint32_t GetBits(int n);
    bool GetBit() { return GetBits(1) != 0; }
    void SkipBits(int64_t n) { index += n; }
    // ue(v); an invalid code (more than 31 leading zeros) prints "Invalid UE golomb code" and
    // reads as 0xFFFFFFFF.
    uint32_t GetUe();
    // se(v), from the same code number; an invalid code reads as 0.
    int32_t GetSe();
};

// Copies `src` to `dst` (room for src_size bytes) without the emulation-prevention bytes (00 00 03
// -> 00 00). An embedded start code (00 00 01 / 00 00 02) ends the unit: copying stops before its
// zero bytes. `dst_size` receives the bytes written. Returns the source bytes consumed, or -1 (and
// dst_size 0) when src_size is below 2 or an argument is missing.
int nal_remove_escape(uint8_t* dst, int& dst_size, const uint8_t* src, int src_size);

// Makes the escape-free copy of `data` and sets `gb` over it. With trim_trailing_zeros the bit
// length ends before the RBSP stop bit (trailing zero bytes dropped), otherwise it is size * 8.
// Returns the copy, which `gb` points into and which must outlive it; nullptr when no reader can be
// set up (no data, fewer than 2 bytes, 2^28 bytes or more, or no RBSP bit at all when trimming).
std::unique_ptr<uint8_t[]> RemoveNalEscapeAndInitBitContext(GetBitContext* gb, const uint8_t* data, int size,
                                                            int trim_trailing_zeros);

}  // namespace zeqvc
