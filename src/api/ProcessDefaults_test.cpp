// The version-2 option setter and the process-wide defaults it fills.
#include "api/ProcessDefaults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/AesHooks.h"
#include "receive/AudioDecoderHooks.h"
#include "vrio/zeq_net_api.h"

namespace {

// The defaults, AES hooks and audio decoder hooks are process-wide, so each test starts from reset
// state. TearDown resets them again so that nothing set here reaches a later test in the same
// process.
class OptionSetter : public testing::Test {
protected:
    void SetUp() override {
        zeqnet::ProcessDefaults::Get().ResetForTesting();
        zeqnet::AesHooks::ResetForTesting();
        NetBit::AudioDecoderHooks::ResetForTesting();
    }
    void TearDown() override { SetUp(); }
    static int Set(const char* k, const char* v) { return zeqnet::ProcessDefaults::Get().SetOption(k, v); }
    static zeqmcdn::CdnSettings S() { return zeqnet::ProcessDefaults::Get().Settings(); }
    static vrio_net_config Cfg() {
        vrio_net_config cfg;
        // Filling the record with 0x5a first makes every field OverlayConfig leaves alone read as
        // 0x5a5a5a5a. The test of the 144-byte limit relies on this.
        std::memset(&cfg, 0x5a, sizeof(cfg));
        zeqnet::ProcessDefaults::Get().OverlayConfig(&cfg);
        return cfg;
    }
};

// 0 means accepted and -22 means the value was refused, for example "3s", "-1", an empty string or
// a number too long to fit. -19 comes back for keys not in the table and also for some known keys,
// such as VideoCodec, whose value the next test shows is still applied.
TEST_F(OptionSetter, ResultCodesFollowTheKeyTable) {
    struct Case {
        const char* key;
        const char* value;
        int rc;
    } cases[] = {
        {"AutoReconnect", "true", 0},       {"SigTimeoutMs", "3000", 0},       {"SigTimeoutMs", "3s", -22},
        {"SigTimeoutMs", "-1", -22},        {"MediaTimeoutMs", "", -22},       {"HighInterleaveDelay", "no", 0},
        {"BufferingDuration", "0", -22},    {"BufferingDuration", "x", -22},  {"BufferingDuration", "500", 0},
        {"LogCallback", "0", -22},          {"LogCbParam", "12345", 0},        {"MessageCallback", "abc", -22},
        {"LogToConsole", "true", 0},        {"LogLevel", "100", 0},            {"LogLevel", "101", -22},
        {"AudioFormat", "aac-he2", 0},      {"AudioFormat", "mp3", -22},       {"AudioSampleRate", "11025", -22},
        {"AudioSampleRate", "44100", 0},    {"AudioChannels", "3", -22},       {"AudioChannels", "2", 0},
        {"HelpSupportIDPrefix", "app", -19}, {"AesInitCallback", "4096", 0},   {"AesFreeCallback", "0", -22},
        {"RtcMode", "true", 0},             {"VideoCodec", "hevc", -19},       {"disableQlog", "true", -19},
        {"disablePadding", "true", -19},    {"dnsType", "2", -19},             {"customDns", "1.2.3.4", -19},
        {"NoSuchKey", "1", -19},
        {"SigTimeoutMs", "99999999999999999999999", -22},
    };
    for (const Case& c : cases) EXPECT_EQ(Set(c.key, c.value), c.rc) << c.key << "=" << c.value;
    // A null key or a null value is refused before any key lookup.
    EXPECT_EQ(Set(nullptr, "1"), -22);
    EXPECT_EQ(Set("LogLevel", nullptr), -22);
}

// Each option is checked against the field it fills. For example, "opus" gives codec 2 with AAC
// profile 0, RtcMode=true clears notRtcMode on both directions, disableQlog=true turns telemetry
// off, and disablePadding=true sets paddingEnable to 0.
TEST_F(OptionSetter, ValuesLandInTheDefaults) {
    Set("AutoReconnect", "true");
    Set("SigTimeoutMs", "3000");
    Set("MediaTimeoutMs", "7000");
    Set("HighInterleaveDelay", "false");
    Set("AudioFormat", "opus");
    Set("AudioSampleRate", "16000");
    Set("AudioChannels", "2");
    Set("RtcMode", "true");
    Set("VideoCodec", "h265");
    Set("disableQlog", "true");
    Set("disablePadding", "true");
    Set("dnsType", "3");
    // A 300-character value shows that customDns is cut to 128 characters rather than refused.
    Set("customDns", std::string(300, 'd').c_str());
    zeqmcdn::CdnSettings s = S();
    EXPECT_TRUE(s.autoReconnect);
    EXPECT_EQ(s.signallingTimeoutMs, 3000);
    EXPECT_EQ(s.mediaTimeoutOptionMs, 7000);
    EXPECT_FALSE(s.highInterleaveDelay);
    EXPECT_EQ(s.publish.audioCodec, 2);
    EXPECT_EQ(s.publish.aacProfile, 0);
    EXPECT_EQ(s.publish.audioSampleRate, 16000);
    EXPECT_EQ(s.publish.audioClockRate, 16000);
    EXPECT_EQ(s.publish.audioChannels, 2);
    EXPECT_FALSE(s.publish.notRtcMode);
    EXPECT_FALSE(s.subscribe.notRtcMode);
    EXPECT_EQ(s.publish.videoCodec, 2);  // applied although the answer is -19
    EXPECT_FALSE(s.telemetryEnabled);
    EXPECT_EQ(s.publish.paddingEnable, 0);
    EXPECT_EQ(s.dnsType, 3);
    EXPECT_EQ(std::strlen(s.customDns), 128u);

    // Later calls overwrite earlier ones: "vp8" gives codec 1, and "no" to disablePadding brings
    // padding back to 1.
    Set("VideoCodec", "vp8");
    Set("disablePadding", "no");
    EXPECT_EQ(S().publish.videoCodec, 1);
    EXPECT_EQ(S().publish.paddingEnable, 1);
}

// Values are clamped into 100..1000 ms. So 50 becomes 100, 500 stays 500 and 5000 becomes 1000,
// while "0" is refused outright in the key-table test. Every accepted value also turns the dynamic
// jitter buffer off.
TEST_F(OptionSetter, BufferingDurationIsClampedAndFixesTheTarget) {
    struct Case {
        const char* value;
        int64_t ms;
    } cases[] = {{"50", 100}, {"500", 500}, {"5000", 1000}};
    for (const Case& c : cases) {
        ASSERT_EQ(Set("BufferingDuration", c.value), 0);
        EXPECT_EQ(S().subscribe.bufferingDurationMs, c.ms);
        EXPECT_FALSE(S().subscribe.dynamicJitterBuffer);
    }
}

// Fields of the version-2 record before offset 144 are copied, including callback addresses parsed
// from decimal text. The 100-character prefix is cut to 64 characters, and LogToConsole, which was
// never set, overlays as 0.
TEST_F(OptionSetter, RecordFieldsOverlayOnlyTheFirst144Bytes) {
    Set("LogCallback", "4096");
    Set("LogCbParam", "8192");
    Set("MessageCallback", "12288");
    Set("AacdCloseCallback", "16384");
    Set("LogToFile", "true");
    Set("LogLevel", "3");
    Set("HelpSupportIDPrefix", std::string(100, 'p').c_str());
    vrio_net_config cfg = Cfg();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cfg.LogCallback), 4096u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cfg.LogCbParam), 8192u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cfg.MessageCallback), 12288u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cfg.AacdCloseCallback), 16384u);
    EXPECT_EQ(cfg.LogToFile, 1);
    EXPECT_EQ(cfg.LogToConsole, 0);
    EXPECT_EQ(cfg.LogLevel, 3);
    EXPECT_EQ(std::strlen(cfg.HelpSupportIDPrefix), 64u);
    // These two fields lie at or after offset 144, so they keep the 0x5a filler.
    EXPECT_EQ(cfg.HighInterleaveDelay, 0x5a5a5a5a);  // offset 144 onwards is untouched
    EXPECT_EQ(cfg.PaddingEnable, 0x5a5a5a5a);
}

// After a reset the record is zero except for LogLevel 2. Timeouts default to 10000 and 8000 ms,
// automatic reconnection is off and telemetry is on.
TEST_F(OptionSetter, UntouchedDefaultsAreZeroWithLogLevelTwo) {
    vrio_net_config cfg = Cfg();
    EXPECT_EQ(cfg.LogCallback, nullptr);
    EXPECT_EQ(cfg.LogLevel, 2);
    EXPECT_EQ(cfg.HelpSupportIDPrefix[0], '\0');
    zeqmcdn::CdnSettings s = S();
    EXPECT_EQ(s.signallingTimeoutMs, 10000);
    EXPECT_EQ(s.mediaTimeoutOptionMs, 8000);
    EXPECT_FALSE(s.autoReconnect);
    EXPECT_TRUE(s.telemetryEnabled);
}

// Each call with a non-null key is appended as "key:value," whether or not it was accepted, so
// unknown keys and refused values are recorded too. Only the null-key call leaves no trace.
// PreconfCache(true) returns the text and then empties it.
TEST_F(OptionSetter, EveryCallIsAppendedToThePreconfigurationCache) {
    Set("LogLevel", "3");
    Set("NoSuchKey", "x");
    Set("LogLevel", "999");
    Set(nullptr, "skipped");
    auto& d = zeqnet::ProcessDefaults::Get();
    EXPECT_EQ(d.PreconfCache(false), "LogLevel:3,NoSuchKey:x,LogLevel:999,");
    EXPECT_EQ(d.PreconfCache(true), "LogLevel:3,NoSuchKey:x,LogLevel:999,");
    EXPECT_EQ(d.PreconfCache(false), "");
}

TEST_F(OptionSetter, AesHooksAreInstalledByName) {
    EXPECT_EQ(Set("AesCreateCallback", "4096"), 0);
    EXPECT_EQ(Set("AesDecryptCallback", "8192"), 0);
    zeqnet::AesHookSet hooks = zeqnet::AesHooks::Get();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(hooks.create), 4096u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(hooks.decrypt), 8192u);
    // A hook that was never set stays null.
    EXPECT_EQ(hooks.init, nullptr);
}

// The G.722 decoder functions come by name, through the option setter or the process-wide hook
// entry of the first interface; each slot keeps its first function, and the set counts once whole.
TEST_F(OptionSetter, G722DecoderHooksAreInstalledByNameFirstFunctionPerSlot) {
    // The G.722 set is published only once all three functions are present, so create alone leaves
    // G722d() empty. A "0" address is refused with -22, and a second create is accepted but does
    // not replace the first. zeq_net_set_aes_handle takes the same G722d keys and answers -19 for
    // an unknown one.
    EXPECT_EQ(Set("G722dCreateCallback", "4096"), 0);
    EXPECT_EQ(Set("G722dDecodeCallback", "0"), -22);
    EXPECT_EQ(Set("G722dDecodeCallback", "8192"), 0);
    EXPECT_EQ(NetBit::AudioDecoderHooks::G722d().create, nullptr) << "two of three functions are no set";
    EXPECT_EQ(zeq_net_set_aes_handle("G722dCloseCallback", "12288"), 0);
    EXPECT_EQ(Set("G722dCreateCallback", "16384"), 0) << "accepted, but the first function stays";
    EXPECT_EQ(zeq_net_set_aes_handle("G722dNoSuchCallback", "4096"), -19);
    const webrtc_vrio::ExternalDecoderFuncs g722 = NetBit::AudioDecoderHooks::G722d();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g722.create), 4096u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g722.decode), 8192u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g722.destroy), 12288u);
    EXPECT_EQ(NetBit::AudioDecoderHooks::Aacd().create, nullptr) << "the AAC set is apart";
}

}  // namespace
