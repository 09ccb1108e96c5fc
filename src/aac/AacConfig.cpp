#include "aac/AacConfig.h"

namespace zeqmcdn {
namespace {

constexpr int kEscapeObjectType = 31;
constexpr int kSbrObjectType = 5;
constexpr int kPsObjectType = 29;
constexpr uint32_t kExplicitRateIndex = 15;

// Reads bits most significant first and never past `len` bytes.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t len) : mData(data), mBits(data ? len * 8 : 0) {}
    // The next `n` bits (n <= 24); false when fewer remain (nothing is consumed then).
    bool Read(int n, uint32_t* out) {
        if (static_cast<size_t>(n) > mBits - mPos) return false;
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++mPos) v = (v << 1) | ((mData[mPos / 8] >> (7 - mPos % 8)) & 1u);
        *out = v;
        return true;
    }

private:
    const uint8_t* mData;
    size_t mBits;
    size_t mPos = 0;
};

bool ReadObjectType(BitReader* bits, int* out) {
    uint32_t v = 0;
    if (!bits->Read(5, &v)) return false;
    if (v == kEscapeObjectType) {
        uint32_t ext = 0;
        if (!bits->Read(6, &ext)) return false;
        v = 32 + ext;
    }
    *out = static_cast<int>(v);
    return true;
}

// The sampling rate, 0 for a reserved index; false when the bits run out.
bool ReadRate(BitReader* bits, int32_t* out) {
    static const int32_t kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};
    uint32_t index = 0;
    if (!bits->Read(4, &index)) return false;
    uint32_t rate = 0;
    if (index == kExplicitRateIndex) {
        if (!bits->Read(24, &rate)) return false;
    } else if (index < 13) {
        rate = static_cast<uint32_t>(kRates[index]);
    }
    *out = static_cast<int32_t>(rate);
    return true;
}

}  // namespace

bool AacConfig::Refuse(const char* why) {
    *this = AacConfig();
    mRefusal = why;
    return false;
}

bool AacConfig::Parse(const uint8_t* data, size_t len) {
    BitReader bits(data, len);
    int objectType = 0;
    int32_t rate = 0;
    uint32_t channels = 0;
    if (!ReadObjectType(&bits, &objectType) || !ReadRate(&bits, &rate) || !bits.Read(4, &channels))
        return Refuse("too short");
    if (rate == 0) return Refuse("reserved or zero sampling rate");
    AacConfig parsed;
    parsed.mObjectType = objectType;
    parsed.mSampleRate = rate;
    parsed.mChannels = static_cast<int>(channels);
    if (objectType == kSbrObjectType || objectType == kPsObjectType) {
        parsed.mSbr = true;
        parsed.mPs = objectType == kPsObjectType;
        // The core fields above are all the receive side uses: a configuration cut short inside
        // the extension is still taken, its extension values stay 0.
        int32_t extensionRate = 0;
        int coreType = 0;
        if (ReadRate(&bits, &extensionRate) && ReadObjectType(&bits, &coreType)) {
            parsed.mExtensionSampleRate = extensionRate;
            parsed.mCoreObjectType = coreType;
        }
    }
    *this = parsed;
    return true;
}

}  // namespace zeqmcdn
