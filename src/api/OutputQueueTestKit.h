// Test support for the output queues: a frame sink with statistics and an engine-message inbox,
// and frames made to order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/McdnContext0.h"
#include "engine/test/MessageInbox.h"
#include "media/StreamFramePcm.h"
#include "media/StreamFrameVideo.h"
#include "store/DatabaseManager.h"
#include "store/db_helpers.h"

namespace zeqmcdn {
namespace testing_support {

// A bare session context: the user map and the frame sink, with table 0 and a message inbox.
class SinkContext : public McdnContext0 {
public:
    SinkContext() : McdnContext0("sink-test") {
        auto* db = new NetBit::DatabaseManager();
        SetUserData(db, [](void* p) { delete static_cast<NetBit::DatabaseManager*>(p); });
        db_create(db, 0);
        inbox.Attach(this);
    }
    ~SinkContext() override { ShutdownMessageThread(); }
    void NotifyUnlock() override {}
    NetBit::DatabaseManager* Db() { return static_cast<NetBit::DatabaseManager*>(GetUserData()); }
    // Every message posted so far, delivered.
    MessageInbox& Flushed() {
        ShutdownMessageThread();
        return inbox;
    }
    std::string UserValue(uint32_t uid, const char* key, bool stateBank = true) {
        NetBit::DbTableLock table(Db(), uid, stateBank);
        return table ? db_query(Db(), table.get(), key, "<none>") : "<no table>";
    }

    MessageInbox inbox;
};

// 20 ms of 48 kHz mono PCM stamped `ts`, every sample `value`.
inline std::unique_ptr<NetBit::StreamFramePcm> Pcm(int64_t ts, int16_t value = 1) {
    auto f = std::make_unique<NetBit::StreamFramePcm>();
    std::vector<int16_t> samples(960, value);
    f->CopyFrame(reinterpret_cast<const uint8_t*>(samples.data()), 960, 1, 48000, 16);
    f->mPts = f->mDts = ts;
    f->mDurationNum = 20;
    f->mDurationDen = 1;
    return f;
}

constexpr int32_t kKey = NetBit::StreamFrameVideo::kFlagKey;
constexpr int32_t kSps = NetBit::StreamFrameVideo::kFlagSps;
constexpr int32_t kCorrupted = NetBit::StreamFrameVideo::kFlagCorrupted;

// An H.264 frame of `size` bytes (a start code, then `tag` repeated) stamped `ts`.
inline std::unique_ptr<NetBit::StreamFrameVideo> Video(int64_t ts, int32_t flags, uint8_t tag = 0x41, int size = 32) {
    auto f = std::make_unique<NetBit::StreamFrameH264>();
    std::vector<uint8_t> bits(static_cast<size_t>(size), tag);
    bits[0] = 0;
    bits[1] = 0;
    bits[2] = 0;
    bits[3] = 1;
    f->SetBits(bits.data(), size, false);
    f->mPts = f->mDts = ts;
    f->mFlags = flags;
    return f;
}

}  // namespace testing_support
}  // namespace zeqmcdn
