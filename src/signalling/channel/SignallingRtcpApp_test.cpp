// The channel against a scripted server on loopback: schedules on a simulated clock, answers and
// acks, server requests with duplicate suppression, the datagram split, addressing.
#include "signalling/channel/SignallingRtcpApp.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/EngineServiceContext.h"
#include "osal/TestClock.h"
#include "platform/TestLogCapture.h"
#include "signalling/channel/test/RecordingChannel.h"
#include "signalling/channel/test/ScriptedServer.h"

namespace sigchannel_test {
namespace {

using Events = std::vector<std::string>;

// Long enough for the reader to make several idle passes; nothing is due on a frozen clock.
constexpr int kSilenceMs = 60;

// Minimal engine context for the IPv6 test: NotifyUnlock does nothing, and the test flips its
// force-IPv6 setting to change what GetIpv6Forced reports.
class TestContext : public zeqmcdn::EngineServiceContext {
public:
    TestContext() : EngineServiceContext("sigchannel") {}
    void NotifyUnlock() override {}
};

// Builds a datagram of `len` bytes filled with 0xAB, with 0x80 in the first byte and `b1` in the
// second. The second byte decides how the channel classifies it: the default 96 goes to
// OnReceiveData as media, 200 is still media, 204 goes to the codec. `len` must be at least 2.
std::vector<uint8_t> Rtp(size_t len, uint8_t b1 = 96) {
    std::vector<uint8_t> v(len, 0xAB);
    v[0] = 0x80;
    v[1] = b1;
    return v;
}

// Each test gets a fresh simulated clock, a scripted loopback server and a recording channel whose
// reader runs on an adopted socket. Events are the strings the recording channel writes for each
// engine operation it receives.
class ChannelTest : public ::testing::Test {
protected:
    // The order matters. The address comes before SetSfuAddrFamily because the family is read from
    // the IP text. CreateSoket adopts the bound descriptor and starts the reader. SetReady comes
    // last, since sends made before it return false or -1.
    void SetUp() override {
        ASSERT_TRUE(server.Ok());
        // Binding here makes the client port known, so Deliver can reach the channel.
        const int fd = BoundClientSocket(&clientPort);
        ASSERT_NE(fd, -1);
        channel.SetServerIp("127.0.0.1");
        channel.SetServerPort(server.Port());
        ASSERT_TRUE(channel.SetSfuAddrFamily());
        ASSERT_EQ(channel.CreateSoket(fd), 0);
        channel.SetReady(true);
    }

    // Waits up to 2 s of real time for the next datagram the channel sent. On a timeout it returns
    // a default SentMessage, which the tests detect through its ok field.
    SentMessage Next() {
        std::vector<uint8_t> d;
        if (!server.Receive(&d, 2000)) return SentMessage();
        return Decode(d);
    }
    // True when nothing reaches the server within `ms` of real time. The simulated clock is not
    // moved, so no retransmission becomes due meanwhile.
    bool Silent(int ms = kSilenceMs) {
        std::vector<uint8_t> d;
        return !server.Receive(&d, ms);
    }
    // Sent from the server's own socket, so the datagram passes the channel's check that only the
    // server may speak.
    void Deliver(const std::vector<uint8_t>& datagram) { ASSERT_TRUE(server.SendToPort(clientPort, datagram)); }
    // Events once the reader has handled everything delivered so far: a media marker goes last.
    Events SettledEvents() {
        // The reader handles datagrams in arrival order, so once the 12-byte media marker shows up
        // as the last event, every datagram delivered before it has been handled. The marker is
        // then popped so callers see only their own events.
        const size_t before = channel.Events().size();
        Deliver(Rtp(12));
        EXPECT_TRUE(WaitUntil([&] {
            const Events e = channel.Events();
            return e.size() > before && e.back() == "data 12";
        }));
        Events e = channel.Events();
        e.pop_back();
        return e;
    }
    // The bodies are locals that live until SendMessage returns. Only stop and connect get a body;
    // any other type, such as a heartbeat, is sent with none.
    bool SendRequest(dive::DiveRtcpAppSubType type, uint16_t id) {
        dive::RtcpAppReqStop stop;
        stop.url = dive::DiveBuffer(std::string("zrtc://edge/live"));
        dive::RtcpAppReqConnect connect;
        connect.url = stop.url;
        dive::RtcpAppMsg msg;
        msg.msgId = id;
        msg.type = type;
        msg.kind = dive::kRtcpAppRequest;
        if (type == dive::kRtcpAppStop) msg.body = &stop;
        if (type == dive::kRtcpAppConnect) msg.body = &connect;
        return channel.SendMessage(msg);
    }
    // Expects copies 2..`sends` of a datagram at `interval` steps of the simulated clock, and
    // silence (and an empty list) after the last.
    void ExpectResends(uint16_t id, int sends, int interval) {
        // The loop starts at copy 2 because the caller has already read the first send. One
        // millisecond before each due time the server must hear nothing; exactly at it the copy
        // must arrive. Example: with interval 90 and 4 sends, copies are due at 90, 180 and 270.
        for (int i = 2; i <= sends; ++i) {
            clock.Advance(interval - 1);
            EXPECT_TRUE(Silent(30)) << "copy " << i << " came early";
            clock.Advance(1);
            const SentMessage m = Next();
            EXPECT_TRUE(m.ok) << "copy " << i << " missing";
            EXPECT_EQ(m.msgId, id);
        }
        // Ten more intervals with no fifth copy show the schedule has ended. The list is polled
        // because the reader drops the record on its own pass.
        clock.Advance(10 * interval);
        EXPECT_TRUE(Silent());
        EXPECT_TRUE(WaitUntil([&] { return channel.PendingRetransmissions() == 0; }));
    }

    osal::SimulatedClock clock;  // first in, last out: the reader never sees the real clock
    ScriptedServer server;
    // Declared after the server, so it is destroyed before the server is.
    RecordingChannel channel;
    // Filled in by BoundClientSocket during SetUp.
    int clientPort = 0;
};

// --- retransmission schedule --------------------------------------------------------------------

TEST_F(ChannelTest, UnansweredRequestIsSentFourTimesNinetyMsApart) {
    // Without an answer, the stop request goes out kMaxSends times, kIntervalMs apart, and nothing
    // is reported to the engine.
    ASSERT_TRUE(SendRequest(dive::kRtcpAppStop, 17));
    const SentMessage first = Next();
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.type, dive::kRtcpAppStop);
    EXPECT_EQ(first.kind, dive::kRtcpAppRequest);
    EXPECT_EQ(first.msgId, 17);
    ExpectResends(17, 4, 90);
    EXPECT_TRUE(channel.Events().empty());
}

// Heartbeats follow their own schedule: two sends, 400 ms apart.
TEST_F(ChannelTest, UnansweredHeartBeatIsSentTwiceFourHundredMsApart) {
    ASSERT_TRUE(SendRequest(dive::kRtcpAppHeartBeat, 40));
    ASSERT_EQ(Next().type, dive::kRtcpAppHeartBeat);
    ExpectResends(40, 2, 400);
}

TEST_F(ChannelTest, TemporaryResponseStopsResendsAndReportsTraceId) {
    ASSERT_TRUE(SendRequest(dive::kRtcpAppConnect, 21));
    ASSERT_TRUE(Next().ok);
    // 50 ms is earlier than the first resend at 90 ms, so the temporary answer stops the schedule
    // before any copy leaves.
    clock.Advance(50);
    // The text written under tag 6 comes back as the trace id in the connect trace event.
    Deliver(ServerDatagram(dive::kRtcpAppConnect, dive::kRtcpAppTempRsp, 21,
                           [](dive::TLVWriter* w) { w->Write(6, dive::DiveBuffer(std::string("tr-temp"))); }));
    ASSERT_TRUE(channel.WaitForEvents(1));
    EXPECT_EQ(channel.Events(), (Events{"trace connect temp tr-temp"}));
    EXPECT_TRUE(WaitUntil([&] { return channel.PendingRetransmissions() == 0; }));
    clock.Advance(1000);
    EXPECT_TRUE(Silent());
}

// For a stop, a temporary answer ends the resends but produces no trace event.
TEST_F(ChannelTest, TemporaryResponseOfOtherTypesOnlyStopsResends) {
    ASSERT_TRUE(SendRequest(dive::kRtcpAppStop, 22));
    ASSERT_TRUE(Next().ok);
    Deliver(ServerDatagram(dive::kRtcpAppStop, dive::kRtcpAppTempRsp, 22));
    EXPECT_TRUE(WaitUntil([&] { return channel.PendingRetransmissions() == 0; }));
    EXPECT_TRUE(SettledEvents().empty());
}

// --- final responses ------------------------------------------------------------------------------

TEST_F(ChannelTest, ConnectAnswerIsReportedAndAckedAndRepeatedAnswerStopsTheFirstAck) {
    ASSERT_TRUE(SendRequest(dive::kRtcpAppConnect, 30));
    ASSERT_TRUE(Next().ok);
    // The final answer is reported as a trace followed by the result, and acknowledged with the
    // request's type and id.
    Deliver(ServerDatagram(dive::kRtcpAppConnect, dive::kRtcpAppFinalRsp, 30, ResultBody(200, "", "tr-f")));
    SentMessage ack = Next();
    ASSERT_TRUE(ack.ok);
    EXPECT_EQ(ack.type, dive::kRtcpAppConnect);
    EXPECT_EQ(ack.kind, dive::kRtcpAppFinalRspAck);
    EXPECT_EQ(ack.msgId, 30);
    EXPECT_EQ(channel.Events(), (Events{"trace connect final tr-f", "connect id=30 code=200"}));

    // The same answer again: reported again, one more ack, and the first ack's schedule ends.
    Deliver(ServerDatagram(dive::kRtcpAppConnect, dive::kRtcpAppFinalRsp, 30, ResultBody(200, "", "tr-f")));
    ack = Next();
    EXPECT_EQ(ack.kind, dive::kRtcpAppFinalRspAck);
    // The ack leaves before it is recorded: the marker behind it proves the reader is done.
    EXPECT_EQ(SettledEvents().size(), 4u);
    EXPECT_TRUE(WaitUntil([&] { return channel.PendingRetransmissions() == 1; }));
    ExpectResends(30, 4, 90);  // only the second ack is resent
}

// `events` may contain "%d", which is replaced by the id of the case. `acked` says whether the
// channel must answer with a final-response ack.
struct FinalCase {
    const char* what;
    dive::DiveRtcpAppSubType type;
    uint16_t code;
    Events events;
    bool acked;
};

// Reading the table: connect, publish and subscribe always report a trace and are always acked,
// but code 409 suppresses their result. Updates, stop and disconnect get no trace and no ack, and
// 409 silences them fully. A heartbeat 409 is still reported. An MTU-detect answer produces
// nothing.
TEST_F(ChannelTest, FinalResponsesByTypeAndConflictCode) {
    const FinalCase cases[] = {
        {"connect 409", dive::kRtcpAppConnect, 409, {"trace connect final tr"}, true},
        {"publish 200", dive::kRtcpAppPublish, 200, {"trace publish final tr", "publish id=%d code=200"}, true},
        {"publish 409", dive::kRtcpAppPublish, 409, {"trace publish final tr"}, true},
        {"subscribe 404", dive::kRtcpAppSubscribe, 404, {"trace subscribe final tr", "subscribe id=%d code=404"}, true},
        {"subscribe 409", dive::kRtcpAppSubscribe, 409, {"trace subscribe final tr"}, true},
        {"pubupdate 200", dive::kRtcpAppPublishUpdate, 200, {"pubupdate id=%d code=200"}, false},
        {"pubupdate 409", dive::kRtcpAppPublishUpdate, 409, {}, false},
        {"subupdate 200", dive::kRtcpAppSubscribeUpdate, 200, {"subupdate id=%d code=200"}, false},
        {"subupdate 409", dive::kRtcpAppSubscribeUpdate, 409, {}, false},
        {"stop 200", dive::kRtcpAppStop, 200, {"stop id=%d code=200"}, false},
        {"stop 409", dive::kRtcpAppStop, 409, {}, false},
        {"disconnect 200", dive::kRtcpAppDisconnect, 200, {"disconnect id=%d code=200"}, false},
        {"disconnect 409", dive::kRtcpAppDisconnect, 409, {}, false},
        {"heartbeat 409", dive::kRtcpAppHeartBeat, 409, {"heartbeat id=%d code=409"}, false},
        {"mtudetect", dive::kRtcpAppMtuDetect, 200, {}, false},
    };
    // Ids 101 to 115, a different one for each case, so no answer can match an earlier case's
    // record.
    uint16_t id = 100;
    for (const FinalCase& c : cases) {
        ++id;
        const size_t before = channel.Events().size();
        Deliver(ServerDatagram(c.type, dive::kRtcpAppFinalRsp, id, ResultBody(c.code, "why", "tr")));
        Events events = SettledEvents();
        // Drops the events of earlier cases; `before` was taken before this case's datagram was
        // delivered.
        events.erase(events.begin(), events.begin() + static_cast<long>(before));
        Events expected;
        for (const std::string& e : c.events) {
            // Example: the second case runs with id 102 and expects "publish id=102 code=200".
            const size_t at = e.find("%d");
            expected.push_back(at == std::string::npos ? e : e.substr(0, at) + std::to_string(id) + e.substr(at + 2));
        }
        EXPECT_EQ(events, expected) << c.what;
        // The clock is never advanced in this test, so a recorded ack is not resent. Silent
        // therefore shows that no second ack or other datagram left.
        if (c.acked) {
            const SentMessage ack = Next();
            EXPECT_EQ(ack.kind, dive::kRtcpAppFinalRspAck) << c.what;
            EXPECT_EQ(ack.type, c.type) << c.what;
            EXPECT_EQ(ack.msgId, id) << c.what;
        }
        EXPECT_TRUE(Silent(20)) << c.what;
    }
}

// The answer arrives thousands of milliseconds after the retransmission record is gone, and it is
// still dispatched. Reporting does not depend on the record.
TEST_F(ChannelTest, LateAnswerAfterScheduleEndedStillReachesTheEngine) {
    ASSERT_TRUE(SendRequest(dive::kRtcpAppStop, 50));
    ASSERT_TRUE(Next().ok);
    ExpectResends(50, 4, 90);
    clock.Advance(5000);
    Deliver(ServerDatagram(dive::kRtcpAppStop, dive::kRtcpAppFinalRsp, 50, ResultBody(200)));
    EXPECT_EQ(SettledEvents(), (Events{"stop id=50 code=200"}));
}

// Calls the handler directly with a request kind. The response path prints its assertion text to
// stderr and reports nothing.
TEST_F(ChannelTest, ResponseOfAnotherKindIsRefusedByTheResponsePath) {
    dive::RtcpAppRspResult body;
    dive::RtcpAppMsg msg;
    msg.type = dive::kRtcpAppStop;
    msg.kind = dive::kRtcpAppRequest;
    msg.body = &body;
    testing::internal::CaptureStderr();
    channel.OnFinalResponse(msg);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ASSERT FAIL ProcessClientData:"), std::string::npos) << err;
    EXPECT_TRUE(channel.Events().empty());
}

// --- server requests ------------------------------------------------------------------------------

std::vector<uint8_t> ServerStop(uint16_t id) {
    // Tags 3, 1 and 2 carry the URL, the code and the reason, in the order the stop event shows
    // them.
    return ServerDatagram(dive::kRtcpAppStop, dive::kRtcpAppRequest, id, [](dive::TLVWriter* w) {
        w->Write(3, dive::DiveBuffer(std::string("zrtc://edge/live")));
        w->Write(1, static_cast<uint16_t>(3));
        w->Write(2, dive::DiveBuffer(std::string("bye")));
    });
}

// A server stop is answered once with a final response carrying code 200 and the same id. The
// answer itself runs the normal four-send schedule.
TEST_F(ChannelTest, ServerStopIsReportedAndAnsweredOnceWithinEightSeconds) {
    Deliver(ServerStop(300));
    const SentMessage answer = Next();
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.type, dive::kRtcpAppStop);
    EXPECT_EQ(answer.kind, dive::kRtcpAppFinalRsp);
    EXPECT_EQ(answer.msgId, 300);
    EXPECT_EQ(answer.resultCode, 200);
    EXPECT_EQ(channel.Events(), (Events{"server stop zrtc://edge/live 3 bye"}));

    // The duplicate check keys on the request id, so this copy is swallowed.
    Deliver(ServerStop(300));  // a repeated copy at once: neither reported nor answered again
    EXPECT_EQ(SettledEvents(), (Events{"server stop zrtc://edge/live 3 bye"}));
    ExpectResends(300, 4, 90);  // the one answer runs its own schedule, nothing more
    clock.Advance(3000);
    // By now the clock has moved 270 + 900 + 3000 ms, still under 8 s.
    Deliver(ServerStop(300));  // still inside the window of the last copy
    EXPECT_TRUE(Silent());
    const Events afterRepeat = channel.Events();
    EXPECT_EQ(std::count(afterRepeat.begin(), afterRepeat.end(), "server stop zrtc://edge/live 3 bye"), 1);

    // 8 s after the last copy the record is gone and the same id is new again.
    clock.Advance(8001);
    // The reader purges expired records on its own pass, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return channel.RememberedServerRequests() == 0; }));
    Deliver(ServerStop(300));
    EXPECT_EQ(Next().msgId, 300);
    const Events e = channel.Events();
    EXPECT_EQ(std::count(e.begin(), e.end(), "server stop zrtc://edge/live 3 bye"), 2);
}

TEST_F(ChannelTest, ServerNotifyIsReportedWithItsBodyAndAnswered) {
    // Tag 19 carries the notify type and tag 21 its data, as the expected event shows.
    Deliver(ServerDatagram(dive::kRtcpAppNotify, dive::kRtcpAppRequest, 301, [](dive::TLVWriter* w) {
        w->Write(19, static_cast<uint8_t>(2));
        w->Write(21, dive::DiveBuffer(std::string("abc")));
    }));
    const SentMessage answer = Next();
    EXPECT_EQ(answer.type, dive::kRtcpAppNotify);
    EXPECT_EQ(answer.kind, dive::kRtcpAppFinalRsp);
    EXPECT_EQ(answer.msgId, 301);
    EXPECT_EQ(answer.resultCode, 200);
    EXPECT_EQ(channel.Events(), (Events{"notify type=2 data=abc"}));
}

TEST_F(ChannelTest, ServerDisconnectIsReportedWithoutAnswer) {
    platform_test::LogCapture log;
    // The server's disconnect reaches OnStreamDisconnect with reason and code. It is logged as
    // neglected, and no answer is sent.
    Deliver(ServerDatagram(dive::kRtcpAppDisconnect, dive::kRtcpAppRequest, 302, ResultBody(5, "kicked")));
    EXPECT_EQ(SettledEvents(), (Events{"server disconnect kicked 5"}));
    EXPECT_TRUE(Silent());
    EXPECT_TRUE(log.Has("Neglect server notification disconnect @"));
}

TEST_F(ChannelTest, OtherServerRequestIsLoggedAndNeitherReportedNorAnswered) {
    platform_test::LogCapture log;
    // A media-control request is not reported or answered. It is still remembered, so a repeat
    // would be suppressed too.
    Deliver(ServerDatagram(dive::kRtcpAppMediaControl, dive::kRtcpAppRequest, 303, [](dive::TLVWriter* w) {
        w->Write(18, static_cast<uint32_t>(1));
    }));
    EXPECT_TRUE(SettledEvents().empty());
    EXPECT_TRUE(Silent());
    // The log names the request by its numeric type.
    EXPECT_TRUE(log.Has("Neglect server notification 10 @"));
    EXPECT_EQ(channel.RememberedServerRequests(), 1u);
}

TEST_F(ChannelTest, MobilityNoticeIsReported) {
    platform_test::LogCapture log;
    // The mobility notice carries id 0 and ends in OnWanIpPortSwitched.
    Deliver(ServerDatagram(dive::kRtcpAppMobility, dive::kRtcpAppRequest, 0));
    EXPECT_EQ(SettledEvents(), (Events{"wan switched"}));
    EXPECT_TRUE(log.Has("Receive WanIpPortSwitched from server @"));
}

// --- datagram split and the reader --------------------------------------------------------------

TEST_F(ChannelTest, MediaGoesToTheEngineAndBadDatagramsAreDropped) {
    // 11 bytes is one short of the 12-byte media that passes, so this datagram is dropped.
    std::vector<uint8_t> shortRtcpRange(11, 0);
    shortRtcpRange[0] = 0x80;
    shortRtcpRange[1] = 0x60;
    std::vector<uint8_t> brokenApp = Rtp(16, 204);  // claims 0xABAB words: the codec drops it
    Deliver(Rtp(12));
    Deliver(Rtp(28, 200));  // a sender report is media, not signalling
    Deliver(shortRtcpRange);
    // A single byte is dropped as well.
    Deliver({0x80});
    Deliver(brokenApp);
    // Cut to kMaxReceiveSize, 2048 bytes, before it reaches the engine.
    Deliver(Rtp(3000));  // cut to the receive buffer
    EXPECT_EQ(SettledEvents(), (Events{"data 12", "data 28", "data 2048"}));
}

TEST_F(ChannelTest, OnlyTheServerMaySpeakOnTheSocket) {
    platform_test::LogCapture log;
    // A second socket on loopback with its own port. Both its signalling and its media must be
    // dropped, while the real server's media gets through.
    ScriptedServer stranger;  // another sender on the same host: a different port
    ASSERT_TRUE(stranger.Ok());
    ASSERT_TRUE(stranger.SendToPort(clientPort, ServerDatagram(dive::kRtcpAppMobility, dive::kRtcpAppRequest, 0)));
    ASSERT_TRUE(stranger.SendToPort(clientPort, Rtp(20)));
    Deliver(Rtp(24));
    EXPECT_EQ(SettledEvents(), (Events{"data 24"}));
    EXPECT_TRUE(log.Has("dropped, not the server"));
}

TEST_F(ChannelTest, BurstIsDrainedInOrder) {
    // Lengths cycle from 12 to 18, so each event names its datagram. Example: i = 8 gives "data
    // 13".
    for (int i = 0; i < 200; ++i) Deliver(Rtp(12 + static_cast<size_t>(i % 7)));
    ASSERT_TRUE(channel.WaitForEvents(200));
    const Events e = channel.Events();
    for (int i = 0; i < 200; ++i) EXPECT_EQ(e[static_cast<size_t>(i)], "data " + std::to_string(12 + i % 7));
}

// Before ready nothing is sent and nothing is recorded. Once ready, SendData returns the byte
// count and the bytes arrive unchanged.
TEST_F(ChannelTest, NothingIsSentOrRecordedBeforeReady) {
    channel.SetReady(false);
    EXPECT_FALSE(SendRequest(dive::kRtcpAppConnect, 60));
    // The remaining ten bytes are zero.
    const uint8_t bytes[12] = {0x80, 96};
    EXPECT_EQ(channel.SendData(bytes, sizeof(bytes)), -1);
    EXPECT_TRUE(Silent());
    EXPECT_EQ(channel.PendingRetransmissions(), 0u);
    channel.SetReady(true);
    EXPECT_EQ(channel.SendData(bytes, sizeof(bytes)), 12);
    std::vector<uint8_t> got;
    ASSERT_TRUE(server.Receive(&got, 2000));
    EXPECT_EQ(got, std::vector<uint8_t>(bytes, bytes + 12));
}

TEST_F(ChannelTest, ReaderQuitsOnDestroyAndDestroyIsRepeatable) {
    platform_test::LogCapture log;
    // The first call stops and joins the reader, which logs its exit. The second finds no reader
    // and must simply return.
    channel.DestorySocket();
    EXPECT_TRUE(log.Has("SocketReaderThread quit @"));
    channel.DestorySocket();
}

// --- addressing -----------------------------------------------------------------------------------

TEST(ChannelAddressTest, FamilyFromServerIpText) {
    // A text that fails leaves the family as it was. So "1.2.3" and "edge.example", which follow
    // "fe80::1", keep IPv6.
    struct Case {
        const char* ip;
        bool ok;
        int family;
    } cases[] = {{"10.1.2.3", true, AF_INET}, {"::1", true, AF_INET6}, {"fe80::1", true, AF_INET6},
                 {"1.2.3", false, AF_INET6}, {"edge.example", false, AF_INET6}, {"127.0.0.1", true, AF_INET}};
    RecordingChannel channel;
    platform_test::LogCapture log;
    // Each case starts from the family the previous one left.
    channel.SetServerIp("::2");
    ASSERT_TRUE(channel.SetSfuAddrFamily());
    for (const Case& c : cases) {
        channel.SetServerIp(c.ip);
        EXPECT_EQ(channel.SetSfuAddrFamily(), c.ok) << c.ip;
        EXPECT_EQ(channel.GetAddrFamily(), c.family) << c.ip;
    }
    EXPECT_TRUE(log.Has("Invalid IP Address: edge.example"));
}

TEST(ChannelAddressTest, PeerStorageHoldsFamilyAddressAndPort) {
    RecordingChannel channel;
    channel.SetServerIp("::1");
    channel.SetServerPort(1106);
    ASSERT_TRUE(channel.SetSfuAddrFamily());
    sockaddr_storage s;
    // Filling with 0x5A makes the zeroing visible: the scope id must come back 0.
    std::memset(&s, 0x5A, sizeof(s));
    ASSERT_TRUE(channel.SetPeerSockAddrStorage(s));
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(&s);
    EXPECT_EQ(a6->sin6_family, AF_INET6);
    EXPECT_EQ(ntohs(a6->sin6_port), 1106);
    EXPECT_EQ(std::memcmp(&a6->sin6_addr, &in6addr_loopback, sizeof(in6_addr)), 0);
    EXPECT_EQ(a6->sin6_scope_id, 0u);

    // The same storage is reused after the IPv6 fill, and it must now hold a plain IPv4 address.
    channel.SetServerIp("192.0.2.7");
    ASSERT_TRUE(channel.SetSfuAddrFamily());
    ASSERT_TRUE(channel.SetPeerSockAddrStorage(s));
    const auto* a4 = reinterpret_cast<const sockaddr_in*>(&s);
    EXPECT_EQ(a4->sin_family, AF_INET);
    EXPECT_EQ(ntohs(a4->sin_port), 1106);
    EXPECT_EQ(a4->sin_addr.s_addr, inet_addr("192.0.2.7"));
}

TEST(ChannelAddressTest, IpV6ServerIsReachedOnlyWithTheForcedFlag) {
    osal::SimulatedClock clock;
    // The server listens on IPv6 loopback; hosts without one skip the test.
    ScriptedServer server(true);
    if (!server.Ok()) GTEST_SKIP() << "no IPv6 loopback here";
    TestContext context;
    RecordingChannel channel(&context);
    channel.SetServerIp("::1");
    channel.SetServerPort(server.Port());
    ASSERT_TRUE(channel.SetSfuAddrFamily());
    // -1 makes the channel create its own socket of the IPv6 family just set.
    ASSERT_EQ(channel.CreateSoket(-1), 0);
    channel.SetReady(true);
    const uint8_t bytes[12] = {0x80, 96, 1, 2};
    std::vector<uint8_t> got;

    EXPECT_FALSE(channel.GetIpv6Forced());
    // Ready and with the IPv6 family, the send is still refused until the context forces IPv6.
    EXPECT_EQ(channel.SendData(bytes, sizeof(bytes)), -1);
    EXPECT_FALSE(server.Receive(&got, kSilenceMs));

    context.SetForceIpv6(true);
    EXPECT_TRUE(channel.GetIpv6Forced());
    EXPECT_EQ(channel.SendData(bytes, sizeof(bytes)), 12);
    ASSERT_TRUE(server.Receive(&got, 2000));
    EXPECT_EQ(got, std::vector<uint8_t>(bytes, bytes + 12));

    // The answer path works over the channel's own IPv6 socket too.
    dive::RtcpAppMsg hb;
    hb.msgId = 9;
    hb.type = dive::kRtcpAppHeartBeat;
    ASSERT_TRUE(channel.SendMessage(hb));
    ASSERT_TRUE(server.Receive(&got, 2000));
    ASSERT_TRUE(server.Reply(ServerDatagram(dive::kRtcpAppHeartBeat, dive::kRtcpAppFinalRsp, 9, ResultBody(200))));
    ASSERT_TRUE(channel.WaitForEvents(1));
    EXPECT_EQ(channel.Events(), (Events{"heartbeat id=9 code=200"}));
}

TEST(ChannelSocketTest, NewSocketCarriesTheDialogue) {
    osal::SimulatedClock clock;
    ScriptedServer server;
    ASSERT_TRUE(server.Ok());
    RecordingChannel channel;
    // SetSfuAddrFamily is not called; the default IPv4 family matches this address.
    channel.SetServerIp("127.0.0.1");
    channel.SetServerPort(server.Port());
    ASSERT_EQ(channel.CreateSoket(-1), 0);
    EXPECT_TRUE(channel.GetSocket().IsOpen());
    EXPECT_FALSE(channel.GetSocket().IsAdopted());
    channel.SetReady(true);
    dive::RtcpAppMsg hb;
    hb.msgId = 77;
    hb.type = dive::kRtcpAppHeartBeat;
    ASSERT_TRUE(channel.SendMessage(hb));
    std::vector<uint8_t> got;
    ASSERT_TRUE(server.Receive(&got, 2000));
    // A heartbeat result is reported whatever its code, 500 included.
    ASSERT_TRUE(server.Reply(ServerDatagram(dive::kRtcpAppHeartBeat, dive::kRtcpAppFinalRsp, 77, ResultBody(500))));
    ASSERT_TRUE(channel.WaitForEvents(1));
    EXPECT_EQ(channel.Events(), (Events{"heartbeat id=77 code=500"}));
    // A socket without need-close stays open after the reader stops: the engine hands it on.
    const int fd = channel.GetSocket().GetFd();
    channel.DestorySocket();
    EXPECT_TRUE(channel.GetSocket().IsOpen());
    // Only with need-close set does Close really close the descriptor.
    channel.GetSocket().SetNeedClose(true);
    channel.GetSocket().Close();
    EXPECT_FALSE(channel.GetSocket().IsOpen());
    EXPECT_NE(fd, -1);
}

}  // namespace
}  // namespace sigchannel_test
