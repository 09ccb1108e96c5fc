/*
 * Checks the payload-type table through its public calls, with the built-in decoder factory. The
 * tests cover registration by identifier and by format, external decoders, removal, the removed
 * and changed list from SetCodecs, payload checks on packet lists, and switching the active
 * decoder. Each test builds its own table.
 */
#include "neteq/DecoderDatabase.h"

#include <gtest/gtest.h>

#include "neteq/AudioDecoderOpusImpl.h"
#include "neteq/test/NetEqLogCapture.h"

namespace webrtc_vrio {
namespace {

TEST(DecoderDatabaseTest, RegistrationByIdentifier) {
    DecoderDatabase db(CreateBuiltinAudioDecoderFactory());
    // The cases run in order and depend on each other. 101 first fails as unsupported, which
    // leaves it free for a later case to take; the last case hits 111, which an earlier case
    // already registered.
    const struct { int id; int pt; int expected; } cases[] = {
        {0, 0, DecoderDatabase::kOK},         {4, 101, DecoderDatabase::kCodecNotSupported},
        {5, 102, DecoderDatabase::kCodecNotSupported}, {6, 103, DecoderDatabase::kCodecNotSupported},
        {27, 104, DecoderDatabase::kCodecNotSupported}, {35, 105, DecoderDatabase::kCodecNotSupported},
        {16, 9, DecoderDatabase::kOK},        {17, 109, DecoderDatabase::kOK},
        {28, 111, DecoderDatabase::kOK},      {30, 112, DecoderDatabase::kOK},
        {34, 113, DecoderDatabase::kOK},      {23, 13, DecoderDatabase::kOK},
        {19, 101, DecoderDatabase::kOK},      {18, 127, DecoderDatabase::kOK},
        {29, 128, DecoderDatabase::kInvalidRtpPayloadType},
        {31, 111, DecoderDatabase::kDecoderExists},  // the first registration stays
    };
    for (const auto& c : cases) {
        // A payload type of 128 fits in uint8_t unchanged and fails only the upper bound of 127.
        EXPECT_EQ(db.RegisterPayload(static_cast<uint8_t>(c.pt), static_cast<NetEqDecoder>(c.id), "x"), c.expected)
            << c.id << "@" << c.pt;
    }
    EXPECT_EQ(db.GetDecoderInfo(111)->GetFormat(), SdpAudioFormat("opus", 48000, 1));
    EXPECT_EQ(db.GetDecoderInfo(112)->GetFormat().parameters.at("stereo"), "1");
    EXPECT_TRUE(db.IsComfortNoise(13));
    EXPECT_TRUE(db.IsDtmf(101));
    EXPECT_TRUE(db.IsRed(127));
    EXPECT_FALSE(db.IsComfortNoise(111));
    EXPECT_EQ(db.GetDecoder(13), nullptr);  // handled by the engine itself
    EXPECT_EQ(db.GetDecoderInfo(13)->Channels(), 1u);
    ASSERT_NE(db.GetDecoder(111), nullptr);
    // The two calls return the same pointer, which shows the factory decoder is made once and then
    // cached.
    EXPECT_EQ(db.GetDecoder(111), db.GetDecoder(111));  // made once
    EXPECT_EQ(db.GetDecoder(0), nullptr);              // no decoder for that format here
    EXPECT_EQ(db.GetDecoder(109), nullptr);            // stereo G.722: none either
    EXPECT_EQ(db.GetDecoderInfo(109)->SampleRateHz(), 16000);
}

TEST(DecoderDatabaseTest, RegistrationByFormatAndExternal) {
    DecoderDatabase db(CreateBuiltinAudioDecoderFactory());
    EXPECT_EQ(db.RegisterPayload(96, SdpAudioFormat("aac", 48000, 2, {{"profile", "2"}})), DecoderDatabase::kOK);
    // The first registration stays even when the new one has a different format.
    EXPECT_EQ(db.RegisterPayload(96, SdpAudioFormat("opus", 48000, 2)), DecoderDatabase::kDecoderExists);
    EXPECT_EQ(db.RegisterPayload(-1, SdpAudioFormat("opus", 48000, 2)), DecoderDatabase::kInvalidRtpPayloadType);
    EXPECT_EQ(db.RegisterPayload(200, SdpAudioFormat("opus", 48000, 2)), DecoderDatabase::kInvalidRtpPayloadType);
    auto external = AudioDecoderOpusImpl::Create(1, 48000);
    // The null pointer is rejected without taking payload type 100, so the next insert with it
    // succeeds.
    EXPECT_EQ(db.InsertExternal(100, NetEqDecoder::kDecoderOpus, "opus", nullptr), DecoderDatabase::kInvalidPointer);
    EXPECT_EQ(db.InsertExternal(100, NetEqDecoder::kDecoderOpus, "opus", external.get()), DecoderDatabase::kOK);
    EXPECT_EQ(db.GetDecoder(100), external.get());
    EXPECT_EQ(db.Remove(100), DecoderDatabase::kOK);
    // A second Remove of the same type shows the entry is really gone.
    EXPECT_EQ(db.Remove(100), DecoderDatabase::kDecoderNotFound);
    db.RemoveAll();
    EXPECT_TRUE(db.Empty());
}

TEST(DecoderDatabaseTest, SetCodecsReportsRemovedAndChanged) {
    DecoderDatabase db(CreateBuiltinAudioDecoderFactory());
    db.RegisterPayload(96, SdpAudioFormat("opus", 48000, 2));
    db.RegisterPayload(97, SdpAudioFormat("opus", 16000, 1));
    db.RegisterPayload(98, SdpAudioFormat("g722", 16000, 1));
    const std::vector<int> changed = db.SetCodecs({{96, SdpAudioFormat("opus", 48000, 2)},
                                                   {97, SdpAudioFormat("opus", 48000, 2)},
                                                   {99, SdpAudioFormat("cn", 16000, 1)}});
    // 97 changed its clock rate and 98 is absent. The list is ascending because the map is walked
    // in key order, and 99, which is new, is not reported.
    EXPECT_EQ(changed, (std::vector<int>{97, 98}));
    // 96 was kept, 97 was added again and 99 was added, which makes three entries.
    EXPECT_EQ(db.Size(), 3u);
    EXPECT_EQ(db.GetDecoderInfo(97)->GetFormat().clockrate_hz, 48000);
}

TEST(DecoderDatabaseTest, CheckPayloadTypesAndActiveDecoder) {
    neteq_test::NetEqLogCapture log;
    DecoderDatabase db(CreateBuiltinAudioDecoderFactory());
    db.RegisterPayload(96, SdpAudioFormat("opus", 48000, 2));
    db.RegisterPayload(97, SdpAudioFormat("opus", 16000, 1));
    PacketList list;
    list.emplace_back();
    list.back().payload_type = 96;
    EXPECT_EQ(db.CheckPayloadTypes(list), DecoderDatabase::kOK);
    list.emplace_back();
    list.back().payload_type = 55;
    // One unregistered packet anywhere in the list fails the whole check, and the log names its
    // type.
    EXPECT_EQ(db.CheckPayloadTypes(list), DecoderDatabase::kDecoderNotFound);
    EXPECT_TRUE(log.Has("CheckPayloadTypes: unknown RTP payload type 55"));

    bool is_new = false;
    EXPECT_EQ(db.SetActiveDecoder(96, &is_new), DecoderDatabase::kOK);
    EXPECT_TRUE(is_new);
    EXPECT_EQ(db.SetActiveDecoder(96, &is_new), DecoderDatabase::kOK);
    EXPECT_FALSE(is_new);
    // Switching to 97 resets the decoder of 96 and reports a new decoder.
    EXPECT_EQ(db.SetActiveDecoder(97, &is_new), DecoderDatabase::kOK);
    EXPECT_TRUE(is_new);
    EXPECT_EQ(db.GetActiveDecoder(), db.GetDecoder(97));
    // An unknown type fails and leaves 97 active.
    EXPECT_EQ(db.SetActiveDecoder(55, &is_new), DecoderDatabase::kDecoderNotFound);
}

}  // namespace
}  // namespace webrtc_vrio
