#include "telemetry/LogGroupEncoder.h"

#include <gtest/gtest.h>

#include "telemetry/TelemetryTestKit.h"

namespace telemetry {
namespace {

void Add(LogGroupEncoder& enc, int64_t time, const std::vector<std::pair<std::string, std::string>>& kv) {
    std::vector<const char*> keys, values;
    std::vector<size_t> key_lens, value_lens;
    for (const auto& p : kv) {
        keys.push_back(p.first.data());
        key_lens.push_back(p.first.size());
        values.push_back(p.second.data());
        value_lens.push_back(p.second.size());
    }
    enc.AddLog(time, kv.size(), keys.data(), key_lens.data(), values.data(), value_lens.data());
}

// protoc's own decoder reads back the fields, their order and values.
TEST(LogGroupEncoder, ProtocDecodesTheGroupAsWritten) {
    if (!telemetry_test::HaveProtoc()) GTEST_SKIP() << "protoc not installed";
    LogGroupEncoder enc;
    Add(enc, 1700000000, {{"event code", "connect ok"}, {"user id", "alice smith"}});
    Add(enc, 0, {{"event code", "stream stop"}});
    const std::string bytes = enc.Serialize("topic text", "source text", {{"tag key", "pack value"}});
    const std::string expected =
        "1 {\n  1: 1700000000\n  2 {\n    1: \"event code\"\n    2: \"connect ok\"\n  }\n"
        "  2 {\n    1: \"user id\"\n    2: \"alice smith\"\n  }\n}\n"
        "1 {\n  1: 1263563523\n  2 {\n    1: \"event code\"\n    2: \"stream stop\"\n  }\n}\n"
        "3: \"topic text\"\n4: \"source text\"\n"
        "6 {\n  1: \"tag key\"\n  2: \"pack value\"\n}\n";
    EXPECT_EQ(telemetry_test::DecodeRaw(bytes), expected);
}

TEST(LogGroupEncoder, TimeIsAFiveByteVarintAndTopicOnlyWhenSet) {
    struct Case {
        int64_t time;
        std::string varint;
    } cases[] = {
        {0, std::string("\x83\xE6\xC1\xDA\x04", 5)},           // raised to 1263563523
        {-5, std::string("\x83\xE6\xC1\xDA\x04", 5)},
        {1700000000, std::string("\x80\xE2\xCF\xAA\x06", 5)},
        {4294967295LL, std::string("\xFF\xFF\xFF\xFF\x0F", 5)},
    };
    for (const Case& c : cases) {
        std::string out;
        AppendTimeVarint(out, c.time);
        EXPECT_EQ(out, c.varint) << c.time;
    }
    LogGroupEncoder enc;
    Add(enc, 1700000000, {});
    const std::string bytes = enc.Serialize("", "s", {});
    // Log{time}, then Source "s": no topic field.
    EXPECT_EQ(bytes, std::string("\x0A\x06\x08\x80\xE2\xCF\xAA\x06\x22\x01s", 11));
}

TEST(LogGroupEncoder, RewritesEveryLogTimeInPlace) {
    LogGroupEncoder enc;
    Add(enc, 1700000000, {{"k", "v"}});
    Add(enc, 1700000100, {{"key", std::string(300, 'x')}});  // a two-byte length inside
    std::string bytes = enc.Serialize("t", "s", {{"a", "b"}});
    const size_t size = bytes.size();
    ASSERT_TRUE(RewriteLogTimes(reinterpret_cast<uint8_t*>(&bytes[0]), bytes.size(), 1800000000));
    EXPECT_EQ(bytes.size(), size);
    LogGroupEncoder again;
    Add(again, 1800000000, {{"k", "v"}});
    Add(again, 1800000000, {{"key", std::string(300, 'x')}});
    EXPECT_EQ(bytes, again.Serialize("t", "s", {{"a", "b"}}));
}

TEST(LogGroupEncoder, RewriteRefusesMalformedGroups) {
    LogGroupEncoder enc;
    Add(enc, 1700000000, {{"k", "v"}});
    const std::string good = enc.Serialize("", "s", {});
    const std::vector<std::string> bad = {
        good.substr(0, good.size() - 1),               // source cut short
        good.substr(0, 3),                             // log cut inside
        std::string("\x0A\x02\x08\x01", 4),            // a one-byte time
        std::string("\x0B\x00", 2),                    // wire type 3
        std::string("\x0A\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 11),  // endless length
    };
    for (const std::string& b : bad) {
        std::string copy = b;
        EXPECT_FALSE(RewriteLogTimes(reinterpret_cast<uint8_t*>(&copy[0]), copy.size(), 1)) << testing::PrintToString(b);
    }
    std::string empty;
    EXPECT_TRUE(RewriteLogTimes(nullptr, 0, 1));
}

TEST(LogGroupEncoder, BufferStartsAtFourLogsAndAtLeastDoubles) {
    LogGroupEncoder enc;
    Add(enc, 1700000000, {{"k", "v"}});
    const size_t first = enc.EncodedBytes();
    EXPECT_GE(enc.Capacity(), 4 * first);
    size_t capacity = enc.Capacity();
    while (enc.Capacity() == capacity) Add(enc, 1700000000, {{"k", "v"}});
    EXPECT_GE(enc.Capacity(), 2 * capacity);
}

}  // namespace
}  // namespace telemetry
