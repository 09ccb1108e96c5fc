// The process-wide store of the player's AAC and G.722 decoder functions: what counts as a set,
// which set stays, and that every new playout engine gets it.
#include "receive/AudioDecoderHooks.h"

#include <gtest/gtest.h>

#include "neteq/test/HostDecoders.h"
#include "receive/AudioJitterBuffer.h"

namespace NetBit {
namespace {

using webrtc_vrio::ExternalDecoderFuncs;

// Second, distinct functions of the same shapes.
void* OtherCreate(int, int) { return nullptr; }
int OtherDecode(void*, uint8_t*, int, uint8_t*, unsigned*) { return -1; }
void OtherDestroy(void*) {}

using Fn = void (*)();
Fn Erase(void* (*f)(int, int)) { return reinterpret_cast<Fn>(f); }
Fn Erase(int (*f)(void*, uint8_t*, int, uint8_t*, unsigned*)) { return reinterpret_cast<Fn>(f); }
Fn Erase(void (*f)(void*)) { return reinterpret_cast<Fn>(f); }

class DecoderHookStore : public testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() {
        AudioDecoderHooks::ResetForTesting();
        webrtc_vrio::SetAacDecoderFuncs(nullptr, nullptr, nullptr);
        webrtc_vrio::SetG722DecoderFuncs(nullptr, nullptr, nullptr);
    }
};

TEST_F(DecoderHookStore, TheFirstCompleteAacSetStays) {
    // A connection without AAC decoders, or with a partial set, locks nobody out.
    EXPECT_FALSE(AudioDecoderHooks::SetAacd(nullptr, nullptr, nullptr));
    EXPECT_FALSE(AudioDecoderHooks::SetAacd(&OtherCreate, &OtherDecode, nullptr));
    EXPECT_FALSE(AudioDecoderHooks::SetAacd(nullptr, &OtherDecode, &OtherDestroy));
    EXPECT_EQ(AudioDecoderHooks::Aacd().create, nullptr);

    EXPECT_TRUE(AudioDecoderHooks::SetAacd(&neteq_test::AvcodecAacCreate, &neteq_test::AvcodecAacDecode,
                                           &neteq_test::AvcodecAacDestroy));
    EXPECT_FALSE(AudioDecoderHooks::SetAacd(&OtherCreate, &OtherDecode, &OtherDestroy));
    EXPECT_FALSE(AudioDecoderHooks::SetAacd(nullptr, nullptr, nullptr));
    const ExternalDecoderFuncs aac = AudioDecoderHooks::Aacd();
    EXPECT_EQ(aac.create, &neteq_test::AvcodecAacCreate);
    EXPECT_EQ(aac.decode, &neteq_test::AvcodecAacDecode);
    EXPECT_EQ(aac.destroy, &neteq_test::AvcodecAacDestroy);
}

TEST_F(DecoderHookStore, G722SlotsKeepTheirFirstFunctionAndCountOnceAllAreIn) {
    EXPECT_FALSE(AudioDecoderHooks::SetG722dSlot(AudioDecoderHooks::kCreate, nullptr));
    EXPECT_TRUE(AudioDecoderHooks::SetG722dSlot(AudioDecoderHooks::kCreate, Erase(&neteq_test::SpandspG722Create)));
    EXPECT_FALSE(AudioDecoderHooks::SetG722dSlot(AudioDecoderHooks::kCreate, Erase(&OtherCreate)));
    EXPECT_TRUE(AudioDecoderHooks::SetG722dSlot(AudioDecoderHooks::kDecode, Erase(&neteq_test::SpandspG722Decode)));
    EXPECT_EQ(AudioDecoderHooks::G722d().create, nullptr) << "incomplete";
    AudioDecoderHooks::HandToEngine();
    EXPECT_EQ(webrtc_vrio::GetG722DecoderFuncs().create, nullptr) << "an incomplete set reaches no engine";

    EXPECT_TRUE(AudioDecoderHooks::SetG722dSlot(AudioDecoderHooks::kDestroy, Erase(&neteq_test::SpandspG722Destroy)));
    const ExternalDecoderFuncs g722 = AudioDecoderHooks::G722d();
    EXPECT_EQ(g722.create, &neteq_test::SpandspG722Create);
    EXPECT_EQ(g722.decode, &neteq_test::SpandspG722Decode);
    EXPECT_EQ(g722.destroy, &neteq_test::SpandspG722Destroy);
}

// Functions installed by other means stay while the store has nothing to give.
TEST_F(DecoderHookStore, AnEmptyStoreLeavesTheEngineTablesAlone) {
    webrtc_vrio::SetAacDecoderFuncs(&OtherCreate, &OtherDecode, &OtherDestroy);
    AudioDecoderHooks::HandToEngine();
    EXPECT_EQ(webrtc_vrio::GetAacDecoderFuncs().create, &OtherCreate);
    EXPECT_EQ(webrtc_vrio::GetG722DecoderFuncs().create, nullptr);
}

TEST_F(DecoderHookStore, EveryStartHandsTheStoredSetsToTheEngine) {
    ASSERT_TRUE(AudioDecoderHooks::SetAacd(&neteq_test::AvcodecAacCreate, &neteq_test::AvcodecAacDecode,
                                           &neteq_test::AvcodecAacDestroy));
    for (AudioDecoderHooks::Slot s : {AudioDecoderHooks::kCreate, AudioDecoderHooks::kDecode, AudioDecoderHooks::kDestroy}) {
        const Fn fns[] = {Erase(&neteq_test::SpandspG722Create), Erase(&neteq_test::SpandspG722Decode),
                          Erase(&neteq_test::SpandspG722Destroy)};
        ASSERT_TRUE(AudioDecoderHooks::SetG722dSlot(s, fns[s]));
    }
    for (int round = 0; round < 2; ++round) {
        // Something else overwrote the engine's tables since (a test, an earlier engine's owner).
        webrtc_vrio::SetAacDecoderFuncs(&OtherCreate, &OtherDecode, &OtherDestroy);
        webrtc_vrio::SetG722DecoderFuncs(nullptr, nullptr, nullptr);
        AudioJitterBuffer ajb("hooks", nullptr, nullptr, nullptr, 1);
        ajb.SetRenderThreadEnabled(false);
        ASSERT_EQ(ajb.Start(48000), 0);
        EXPECT_EQ(webrtc_vrio::GetAacDecoderFuncs().create, &neteq_test::AvcodecAacCreate);
        EXPECT_EQ(webrtc_vrio::GetAacDecoderFuncs().destroy, &neteq_test::AvcodecAacDestroy);
        EXPECT_EQ(webrtc_vrio::GetG722DecoderFuncs().decode, &neteq_test::SpandspG722Decode);
        ajb.Stop();
    }
}

}  // namespace
}  // namespace NetBit
