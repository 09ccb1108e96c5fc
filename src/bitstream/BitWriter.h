// Test support: writes syntax elements MSB first and turns them into a NAL unit body (RBSP stop
// bit, emulation-prevention bytes), so tests can build parameter sets field by field.
#pragma once

#include <cstdint>
#include <vector>

namespace zeqvc {
namespace test {

class BitWriter {
public:
    void PutBits(uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) PutBit(static_cast<int>((value >> i) & 1));
    }
    void PutBit(int bit) {
        if (mBits % 8 == 0) mBytes.push_back(0);
        if (bit) mBytes.back() |= static_cast<uint8_t>(0x80 >> (mBits % 8));
        ++mBits;
    }
    void PutUe(uint32_t value) {
        const uint64_t v = uint64_t{value} + 1;
        int len = 0;
        while ((v >> len) > 1) ++len;
        PutBits(0, len);
        PutBits(v, len + 1);
    }
    void PutSe(int32_t value) {
        PutUe(value > 0 ? static_cast<uint32_t>(2 * int64_t{value} - 1) : static_cast<uint32_t>(-2 * int64_t{value}));
    }
    int64_t bits() const { return mBits; }

    // The RBSP: the bits, a stop bit and zero bits up to the byte boundary.
    std::vector<uint8_t> Rbsp() const {
        BitWriter copy = *this;
        copy.PutBit(1);
        return copy.mBytes;
    }
    // The bits as they are, without a stop bit (a unit cut short).
    const std::vector<uint8_t>& RawBytes() const { return mBytes; }

    // The NAL unit body: the RBSP with emulation prevention (00 00 0x, x <= 3 -> 00 00 03 0x).
    std::vector<uint8_t> Body() const { return Escape(Rbsp()); }

    static std::vector<uint8_t> Escape(const std::vector<uint8_t>& rbsp) {
        std::vector<uint8_t> out;
        int zeros = 0;
        for (uint8_t b : rbsp) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    std::vector<uint8_t> mBytes;
    int64_t mBits = 0;
};

}  // namespace test
}  // namespace zeqvc
