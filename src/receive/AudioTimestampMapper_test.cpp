#include "receive/AudioTimestampMapper.h"

#include <gtest/gtest.h>

namespace NetBit {
namespace {

constexpr uint64_t k2to32 = uint64_t{1} << 32;

TEST(AudioTimestampMapper, RoundTripsAcrossBothWrapsForEveryRatio) {
    struct Case {
        int sampleRate;
        int clockRate;
        uint32_t frameSource;  // source ticks per 20 ms packet
        uint32_t outSource;    // source ticks per 10 ms of output
        uint32_t outEngine;    // engine ticks per 10 ms of output
    };
    const Case cases[] = {
        {48000, 48000, 960, 480, 480},  // Opus as sent
        {16000, 48000, 960, 480, 160},  // Opus decoded at 16 kHz: the integer quotient would be 0
        {16000, 8000, 160, 80, 160},    // G.722 content on its 8 kHz clock
        {48000, 24000, 1024, 240, 480}, // HE-AAC, rate doubled by the participant
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampleRate << "/" << c.clockRate);
        AudioTimestampMapper m;
        m.SetRates(c.sampleRate, c.clockRate);
        // Start just below the source wrap so that both timelines wrap during the walk.
        const uint64_t first = k2to32 + 0xFFFFFFFFu - 50u * c.frameSource;
        m.SetAnchor(first);
        uint32_t engine = m.ToEngine(first);
        for (int i = 0; i < 400; ++i) {
            const uint64_t source = first + static_cast<uint64_t>(i) * c.outSource;
            ASSERT_EQ(m.ToSource(engine), static_cast<uint32_t>(source)) << "frame " << i;
            engine += c.outEngine;
        }
        // Packets: engine timestamps keep their spacing across the source wrap.
        const uint32_t a = m.ToEngine(first);
        const uint32_t b = m.ToEngine(first + 100u * c.frameSource);
        EXPECT_EQ(static_cast<uint64_t>(static_cast<uint32_t>(b - a)),
                  100u * static_cast<uint64_t>(c.frameSource) * c.sampleRate / c.clockRate);
    }
}

TEST(AudioTimestampMapper, EngineWrapNearTheAnchorMapsBackExactly) {
    // Doubling puts the engine at the top of its range while the source is in the middle of its
    // own: halving alone cannot tell the halves apart, the anchor can.
    AudioTimestampMapper m;
    m.SetRates(16000, 8000);
    const uint64_t first = k2to32 + 0x7FFFFF00u;
    m.SetAnchor(first);
    const uint32_t e0 = m.ToEngine(first);
    EXPECT_EQ(e0, 0xFFFFFE00u);
    EXPECT_EQ(m.ToSource(e0), 0x7FFFFF00u);
    EXPECT_EQ(m.ToSource(e0 + 0x400u), 0x80000100u);  // the engine wrapped, the source did not
    EXPECT_EQ(m.ToSource(e0 - 0x200u), 0x7FFFFE00u);  // a step back before the anchor
}

TEST(AudioTimestampMapper, ReceiveTimestampIsExactModulo2To32ForWallClockTimes) {
    const int64_t now = 1765600000123;  // a wall-clock time in ms
    EXPECT_EQ(AudioTimestampMapper::ReceiveTimestamp(now, 48000),
              static_cast<uint32_t>(static_cast<unsigned __int128>(now) * 48000 / 1000));
    EXPECT_EQ(AudioTimestampMapper::ReceiveTimestamp(1000, 16000), 16000u);
    EXPECT_EQ(AudioTimestampMapper::ReceiveTimestamp(-5, 16000), 0u);
}

}  // namespace
}  // namespace NetBit
