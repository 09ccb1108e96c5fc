// The participant manager's local slot: at most one publisher with id 1, made by the installed
// factory, counted and listed first, found by its name, told of connection changes after the
// remote participants, consulted before a stream counts as broken; without a factory the slot
// stays empty.
#include "session/ParticipantManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/EngineServiceContext.h"
#include "media/FrameSource.h"
#include "receive/ParticipantTestKit.h"
#include "store/DatabaseManager.h"

namespace zeqmcdn {
namespace {

class ManagerContext : public EngineServiceContext {
public:
    ManagerContext() : EngineServiceContext("manager-test") {
        auto* db = new NetBit::DatabaseManager();
        db->CreateTablesFor(0);
        SetUserData(db, [](void* p) { delete static_cast<NetBit::DatabaseManager*>(p); });
    }
    ~ManagerContext() override { ShutdownMessageThread(); }
    void NotifyUnlock() override {}
};

// What the manager asked of its publishers, in order, across every fake.
std::vector<std::string> gEvents;

class FakeLocal : public LocalParticipantPort {
public:
    FakeLocal(std::string name, FrameSource* source) : mName(std::move(name)), mSource(source) {
        gEvents.push_back("create " + mName);
    }
    ~FakeLocal() override { gEvents.push_back("destroy " + mName); }
    const std::string& Name() const override { return mName; }
    void SetConnState(MCdnTransport::ConnState state) override {
        gEvents.push_back("local state " + std::to_string(static_cast<int>(state)));
    }
    bool IsStreamBroken() override { return broken; }
    int Publish(bool audio, bool video) override {
        gEvents.push_back(std::string("publish ") + (audio ? "a" : "") + (video ? "v" : ""));
        return 0;
    }
    int SetInputBitrate(int bps) override {
        gEvents.push_back("bitrate " + std::to_string(bps));
        return 0;
    }
    FrameSource* Source() const { return mSource; }
    bool broken = false;

private:
    std::string mName;
    FrameSource* mSource;
};

class FakeFactory : public LocalParticipantFactory {
public:
    std::unique_ptr<LocalParticipantPort> Create(uint32_t uid, const std::string& name, EngineServiceContext*,
                                                 MCdnTransport*, FrameSource* source,
                                                 const LocalParticipantConfig&) override {
        EXPECT_EQ(1u, uid);
        auto p = std::make_unique<FakeLocal>(name, source);
        last = p.get();
        return p;
    }
    FakeLocal* last = nullptr;
};

class ManagerTest : public testing::Test {
protected:
    void SetUp() override { gEvents.clear(); }
    ManagerContext context;
    MCdnTransport transport{&context};
    testkit::RecordingSink sink;
    FrameSource source;
    RemoteParticipantConfig remoteCfg;
    LocalParticipantConfig localCfg;
};

TEST_F(ManagerTest, WithoutAPublishPathTheSlotStaysEmpty) {
    ParticipantManager m(&context, &transport);
    EXPECT_EQ(0u, m.AddLocalParticipant("vrio video", &source, localCfg));
    EXPECT_EQ(-1, m.Publish(true, true));
    EXPECT_EQ(-1, m.SetLocalParticipantInputBitrate(1000000));
    EXPECT_EQ(-1, m.GetUid("vrio video"));
    const uint32_t remote = m.AddRemoteParticipant("zrtc://edge/live/a", &sink, remoteCfg);
    EXPECT_GE(remote, ParticipantManager::kFirstRemoteUid);
    EXPECT_EQ(1u, m.GetUserCount());
    std::vector<uint32_t> ids;
    m.GetUserList(ids);
    EXPECT_EQ(std::vector<uint32_t>{remote}, ids);
    m.RemoveLocalParticipant();  // nothing there: nothing happens
}

TEST_F(ManagerTest, OnePublisherWithIdOneCountedListedAndFoundFirst) {
    FakeFactory factory;
    ParticipantManager m(&context, &transport, nullptr, &factory);
    const uint32_t b = m.AddRemoteParticipant("zrtc://edge/live/b", &sink, remoteCfg);
    const uint32_t a = m.AddRemoteParticipant("zrtc://edge/live/a", &sink, remoteCfg);
    ASSERT_LT(b, a);
    EXPECT_EQ(1u, m.AddLocalParticipant("vrio video", &source, localCfg));
    // A second add returns the same publisher and makes nothing.
    EXPECT_EQ(1u, m.AddLocalParticipant("other", &source, localCfg));
    EXPECT_EQ((std::vector<std::string>{"create vrio video"}), gEvents);
    ASSERT_NE(nullptr, factory.last);
    EXPECT_EQ(&source, factory.last->Source());
    EXPECT_EQ(3u, m.GetUserCount());
    std::vector<uint32_t> ids;
    m.GetUserList(ids);
    EXPECT_EQ((std::vector<uint32_t>{1, b, a}), ids);
    EXPECT_EQ(1, m.GetUid("vrio video"));
    EXPECT_EQ(static_cast<int64_t>(a), m.GetUid("zrtc://edge/live/a"));
    EXPECT_EQ(-1, m.GetUid("zrtc://edge/live/c"));
    EXPECT_EQ(0, m.Publish(true, false));
    EXPECT_EQ(0, m.SetLocalParticipantInputBitrate(800000));
    m.RemoveLocalParticipant();
    EXPECT_EQ(2u, m.GetUserCount());
    EXPECT_EQ(-1, m.GetUid("vrio video"));
    EXPECT_EQ(-1, m.Publish(true, true));
    EXPECT_EQ((std::vector<std::string>{"create vrio video", "publish a", "bitrate 800000", "destroy vrio video"}),
              gEvents);
}

TEST_F(ManagerTest, ConnectionChangesReachThePublisherAndItsWordCountsForABrokenStream) {
    FakeFactory factory;
    ParticipantManager m(&context, &transport, nullptr, &factory);
    ASSERT_EQ(1u, m.AddLocalParticipant("vrio video", &source, localCfg));
    m.OnSessionStarted();
    m.OnSessionBroken();
    EXPECT_EQ((std::vector<std::string>{"create vrio video",
                                        "local state " + std::to_string(static_cast<int>(MCdnTransport::CONN_CONNECTED)),
                                        "local state " + std::to_string(static_cast<int>(MCdnTransport::CONN_STOPPING))}),
              gEvents);
    // A broken publisher alone does not make the stream broken: a remote stream must be broken too.
    factory.last->broken = true;
    EXPECT_FALSE(m.IsStreamBroken());
    m.AddRemoteParticipant("zrtc://edge/live/a", &sink, remoteCfg);
    EXPECT_FALSE(m.IsStreamBroken()) << "a fresh remote participant is not broken";
}

}  // namespace
}  // namespace zeqmcdn
