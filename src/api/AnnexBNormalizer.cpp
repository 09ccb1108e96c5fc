#include "api/AnnexBNormalizer.h"

#include "osal/LLog.h"

namespace zeqnet {

namespace {

uint32_t ReadBe32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace

bool AnnexBNormalizer::StartsWithStartCode(const uint8_t* data, size_t size) {
    size_t zeros = 0;
    while (zeros < size && data[zeros] == 0) ++zeros;
    return zeros >= 2 && zeros < size && data[zeros] == 1;
}

bool AnnexBNormalizer::IsLengthPrefixed(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        if (size - at < 4) return false;
        const uint32_t len = ReadBe32(data + at);
        if (len == 0 || len > kMaxUnitBytes || len > size - at - 4) return false;
        at += 4 + len;
    }
    return at == size && size > 0;
}

void AnnexBNormalizer::ConvertLengthPrefixed(uint8_t* data, size_t size) {
    size_t at = 0;
    while (at + 4 <= size) {
        const uint32_t len = ReadBe32(data + at);
        data[at] = 0;
        data[at + 1] = 0;
        data[at + 2] = 0;
        data[at + 3] = 1;
        at += 4 + len;
    }
}

AnnexBNormalizer::Result AnnexBNormalizer::Normalize(uint8_t* data, size_t size, bool hevc) {
    if (!data || size <= kMinFrameBytes) {
        VLOGE("video frame of %zu bytes refused\n", size);
        return kTooSmall;
    }
    const bool annexB = StartsWithStartCode(data, size);
    if (hevc) {
        if (annexB) return kOk;
        if (!IsLengthPrefixed(data, size)) {
            VLOGE("HEVC frame of %zu bytes is neither Annex B nor length-prefixed: refused\n", size);
            return kBadFrame;
        }
        ConvertLengthPrefixed(data, size);
        return kOk;
    }
    switch (mH264Form) {
        case Form::kUndecided:
            if (annexB) {
                mH264Form = Form::kAnnexB;
                return kOk;
            }
            if (!IsLengthPrefixed(data, size)) break;
            mH264Form = Form::kLengthPrefixed;
            ConvertLengthPrefixed(data, size);
            return kOk;
        case Form::kAnnexB:
            if (annexB) return kOk;
            break;
        case Form::kLengthPrefixed:
            if (!IsLengthPrefixed(data, size)) break;
            ConvertLengthPrefixed(data, size);
            return kOk;
    }
    VLOGE("H.264 frame of %zu bytes does not fit the stream's form %d: refused\n", size, static_cast<int>(mH264Form));
    return kBadFrame;
}

}  // namespace zeqnet
