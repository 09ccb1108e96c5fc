// AudioSpecificConfig bytes written bit by bit, as an encoder writes them: plain AAC, HE-AAC with
// explicit SBR and PS signalling, explicit 24-bit rates, escaped object types, and the refusals.
#include "aac/AacConfig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zeqmcdn {
namespace {

// Writes fields most significant bit first, padding the last byte with zeros.
class Bits {
public:
    Bits& Put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (mBit % 8 == 0) mBytes.push_back(0);
            if ((value >> i) & 1u) mBytes.back() |= static_cast<uint8_t>(0x80u >> (mBit % 8));
            ++mBit;
        }
        return *this;
    }
    std::vector<uint8_t> Bytes() const { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
    size_t mBit = 0;
};

TEST(AacConfig, AcceptedConfigurations) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int objectType;
        int profile;
        int32_t rate;
        int channels;
        bool sbr;
        bool ps;
        int32_t extensionRate;
        int coreType;
    };
    const Case cases[] = {
        {"LC 48 kHz stereo", {0x11, 0x90}, 2, 1, 48000, 2, false, false, 0, 0},
        {"LC 44.1 kHz mono", Bits().Put(2, 5).Put(4, 4).Put(1, 4).Bytes(), 2, 1, 44100, 1, false, false, 0, 0},
        {"LC 7350 Hz, the last table rate", Bits().Put(2, 5).Put(12, 4).Put(1, 4).Bytes(), 2, 1, 7350, 1, false,
         false, 0, 0},
        {"explicit 24-bit rate", Bits().Put(2, 5).Put(15, 4).Put(48000, 24).Put(2, 4).Bytes(), 2, 1, 48000, 2, false,
         false, 0, 0},
        {"explicit odd rate", Bits().Put(2, 5).Put(15, 4).Put(0xABCDEF, 24).Put(6, 4).Bytes(), 2, 1, 0xABCDEF, 6,
         false, false, 0, 0},
        {"HE-AAC explicit SBR 24 -> 48 kHz", Bits().Put(5, 5).Put(6, 4).Put(2, 4).Put(3, 4).Put(2, 5).Bytes(), 5, 4,
         24000, 2, true, false, 48000, 2},
        {"HE-AAC v2 explicit PS, both rates explicit",
         Bits().Put(29, 5).Put(15, 4).Put(22050, 24).Put(1, 4).Put(15, 4).Put(44100, 24).Put(2, 5).Bytes(), 29, 28,
         22050, 1, true, true, 44100, 2},
        {"SBR cut before its extension keeps the core values", Bits().Put(5, 5).Put(8, 4).Put(1, 4).Bytes(), 5, 4,
         16000, 1, true, false, 0, 0},
        {"escaped object type 39", Bits().Put(31, 5).Put(7, 6).Put(3, 4).Put(1, 4).Bytes(), 39, 38, 48000, 1, false,
         false, 0, 0},
        {"trailing bytes are ignored", {0x11, 0x90, 0x56, 0xE5, 0x00}, 2, 1, 48000, 2, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AacConfig asc;
        ASSERT_TRUE(asc.Parse(c.bytes.data(), c.bytes.size())) << asc.Refusal();
        EXPECT_EQ(asc.Refusal(), nullptr);
        EXPECT_EQ(asc.ObjectType(), c.objectType);
        EXPECT_EQ(asc.Profile(), c.profile);
        EXPECT_EQ(asc.SampleRate(), c.rate);
        EXPECT_EQ(asc.Channels(), c.channels);
        EXPECT_EQ(asc.Sbr(), c.sbr);
        EXPECT_EQ(asc.Ps(), c.ps);
        EXPECT_EQ(asc.ExtensionSampleRate(), c.extensionRate);
        EXPECT_EQ(asc.CoreObjectType(), c.coreType);
    }
}

TEST(AacConfig, RefusalsClearEarlierValues) {
    const std::vector<uint8_t> explicitRate = Bits().Put(2, 5).Put(15, 4).Put(48000, 24).Put(2, 4).Bytes();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {0x11}},
        {"reserved index 13", Bits().Put(2, 5).Put(13, 4).Put(2, 4).Bytes()},
        {"reserved index 14", Bits().Put(2, 5).Put(14, 4).Put(2, 4).Bytes()},
        {"explicit rate 0", Bits().Put(2, 5).Put(15, 4).Put(0, 24).Put(2, 4).Bytes()},
        {"cut inside the explicit rate", std::vector<uint8_t>(explicitRate.begin(), explicitRate.begin() + 3)},
        {"cut before the channels of an explicit rate",
         std::vector<uint8_t>(explicitRate.begin(), explicitRate.begin() + 4)},
        {"escape cut short", {0xF8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AacConfig asc;
        ASSERT_TRUE(asc.Parse(explicitRate.data(), explicitRate.size()));
        EXPECT_FALSE(asc.Parse(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size()));
        EXPECT_NE(asc.Refusal(), nullptr);
        EXPECT_EQ(asc.ObjectType(), 0);
        EXPECT_EQ(asc.SampleRate(), 0);
        EXPECT_EQ(asc.Channels(), 0);
        EXPECT_FALSE(asc.Sbr());
    }
    AacConfig asc;
    EXPECT_FALSE(asc.Parse(nullptr, 5));  // no bytes, whatever the length says
}

}  // namespace
}  // namespace zeqmcdn
