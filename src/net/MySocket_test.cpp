// MySocket on real loopback sockets: UDP datagrams, TCP listen/accept/connect, the bounded polls.
#include "net/MySocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "osal/TestClock.h"
#include "osal/Thread.h"
#include "vrio/osal.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Measures real elapsed time with steady_clock, apart from the library clock the socket code
// polls, so tests can check a wait against wall time.
int64_t ElapsedMs(SteadyClock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since).count();
}

// F_GETFD fails with EBADF once a descriptor is closed, which makes it a cheap probe for whether
// close ran.
bool FdIsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

bool IsNonBlocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

// Starts at -1 and ignores getsockopt's result, so a failed query reads as -1, distinct from both
// 0 and a set flag.
int IntOption(int fd, int level, int name) {
    int value = -1;
    socklen_t len = sizeof(value);
    getsockopt(fd, level, name, &value, &len);
    return value;
}

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Every socket a test makes closes at the end of the test, also on a failed assertion.
class OwnedSocket : public MySocket {
public:
    // need-close is set so that the destructor's Close really releases the descriptor; the base
    // destructor by itself closes nothing.
    explicit OwnedSocket(bool stream) : MySocket(true, stream) {}
    ~OwnedSocket() override { Close(); }
};

// A connected TCP pair on 127.0.0.1: client side and accepted side.
struct TcpPair {
    // Members are destroyed in reverse order, so server closes first, then client, then listener.
    OwnedSocket listener{true};
    OwnedSocket client{true};
    OwnedSocket server{true};

    // An ASSERT in a void helper only returns from Open, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. Connect can finish before Accept because the kernel completes the
    // handshake into the listen backlog.
    void Open() {
        ASSERT_EQ(listener.Create(-1, AF_INET), 0);
        ASSERT_EQ(listener.Bind(0, true), 0);
        ASSERT_EQ(listener.Listen(), 0);
        ASSERT_EQ(client.Create(-1, AF_INET), 0);
        ASSERT_EQ(client.Connect("127.0.0.1", listener.GetLocalPort()), 0);
        ASSERT_EQ(listener.Accept(server), 0);
    }
};

TEST(MySocketCreate, NewSocketsAreNonBlockingAndTcpGetsReuseAndNoDelay) {
    OwnedSocket udp(false);
    ASSERT_EQ(udp.Create(-1, AF_INET), 0);
    EXPECT_TRUE(udp.IsOpen());
    EXPECT_FALSE(udp.IsAdopted());
    EXPECT_TRUE(IsNonBlocking(udp.GetFd()));
    EXPECT_EQ(IntOption(udp.GetFd(), SOL_SOCKET, SO_TYPE), SOCK_DGRAM);

    OwnedSocket tcp(true);
    ASSERT_EQ(tcp.Create(-1, AF_INET), 0);
    EXPECT_TRUE(IsNonBlocking(tcp.GetFd()));
    EXPECT_EQ(IntOption(tcp.GetFd(), SOL_SOCKET, SO_TYPE), SOCK_STREAM);
    EXPECT_NE(IntOption(tcp.GetFd(), SOL_SOCKET, SO_REUSEADDR), 0);
    EXPECT_NE(IntOption(tcp.GetFd(), IPPROTO_TCP, TCP_NODELAY), 0);

    // no-delay is turned off before Create on an AF_INET6 socket, checking that the setter applies
    // to sockets made afterwards and that the option is left unset.
    OwnedSocket plain(true);
    plain.SetNoDelay(false);
    ASSERT_EQ(plain.Create(-1, AF_INET6), 0);
    EXPECT_EQ(IntOption(plain.GetFd(), IPPROTO_TCP, TCP_NODELAY), 0);
}

TEST(MySocketCreate, BadFamilyFailsWithNothingOpen) {
    OwnedSocket s(false);
    // 12345 is simply an unsupported family, so socket() fails and Create must leave mFd at -1.
    EXPECT_EQ(s.Create(-1, 12345), -1);
    EXPECT_EQ(s.GetFd(), -1);
    EXPECT_FALSE(s.IsOpen());
}

TEST(MySocketClose, AdoptedDescriptorIsClosedOnlyWithNeedClose) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);

    // One raw descriptor is adopted twice: first by a record without need-close, whose Close
    // leaves it open and recorded, then by an owner whose Close really closes it.
    MySocket keep(false, false);
    ASSERT_EQ(keep.Create(fd, AF_INET), 0);
    EXPECT_TRUE(keep.IsAdopted());
    EXPECT_EQ(keep.GetFd(), fd);
    keep.Close();
    EXPECT_TRUE(FdIsOpen(fd));
    EXPECT_EQ(keep.GetFd(), fd);  // still recorded for whoever keeps it next

    MySocket owner(true, false);
    ASSERT_EQ(owner.Create(fd, AF_INET), 0);
    owner.Close();
    EXPECT_FALSE(FdIsOpen(fd));
    EXPECT_EQ(owner.GetFd(), -1);
    EXPECT_FALSE(owner.IsAdopted());
    owner.Close();  // closing twice is harmless
}

// Both the copy and the original go out of scope; since neither destructor closes anything, the fd
// survives and the test closes it by hand.
TEST(MySocketClose, CopyIsTheSameDescriptorAndDestructorLeavesItOpen) {
    int fd = -1;
    {
        MySocket original(true, false);
        ASSERT_EQ(original.Create(-1, AF_INET), 0);
        fd = original.GetFd();
        MySocket copy(original);
        EXPECT_EQ(copy.GetFd(), fd);
    }
    EXPECT_TRUE(FdIsOpen(fd));  // nothing closes behind the owner's back
    close(fd);
}

TEST(MySocketUdp, DatagramsBothAddressForms) {
    OwnedSocket a(false), b(false);
    ASSERT_EQ(a.Create(-1, AF_INET), 0);
    ASSERT_EQ(b.Create(-1, AF_INET), 0);
    ASSERT_EQ(a.Bind(0, true), 0);
    ASSERT_EQ(b.Bind(0, true), 0);
    const int port_a = a.GetLocalPort();
    const int port_b = b.GetLocalPort();
    ASSERT_GT(port_a, 0);

    sockaddr_in to_a = Loopback(port_a);
    ASSERT_EQ(b.SendTo(&to_a, "hello", 5), 5);
    char buf[64] = {};
    sockaddr_in from{};
    int n = -1;
    // RecvFrom never waits, so the loop retries up to 200 times with 1 ms sleeps in its increment
    // step until the datagram arrives.
    for (int i = 0; i < 200 && n < 0; ++i, osal_sleep_ms(1)) n = a.RecvFrom(&from, buf, sizeof(buf));
    ASSERT_EQ(n, 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(ntohs(from.sin_port), port_b);

    sockaddr_storage to_b{};
    // Reuses the received IPv4 sender address as a sockaddr_storage to exercise the storage
    // overload, which sizes the address from ss_family.
    std::memcpy(&to_b, &from, sizeof(from));
    reinterpret_cast<sockaddr_in*>(&to_b)->sin_port = htons(static_cast<uint16_t>(port_b));
    ASSERT_EQ(a.SendTo(&to_b, "world!", 6), 6);
    sockaddr_storage from_storage{};
    n = -1;
    for (int i = 0; i < 200 && n < 0; ++i, osal_sleep_ms(1)) n = b.RecvFrom(&from_storage, buf, sizeof(buf));
    ASSERT_EQ(n, 6);
    EXPECT_EQ(std::string(buf, 6), "world!");
    EXPECT_EQ(from_storage.ss_family, AF_INET);
    EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(&from_storage)->sin_port), port_a);
}

TEST(MySocketUdp, NothingPendingDoesNotBlockAndLongDatagramsAreCut) {
    OwnedSocket a(false), b(false);
    ASSERT_EQ(a.Create(-1, AF_INET), 0);
    ASSERT_EQ(b.Create(-1, AF_INET), 0);
    ASSERT_EQ(a.Bind(0, true), 0);
    char buf[8];
    sockaddr_in from{};
    // errno is cleared first so that the EAGAIN check reflects this RecvFrom.
    errno = 0;
    EXPECT_EQ(a.RecvFrom(&from, buf, sizeof(buf)), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);

    std::vector<char> big(100, 'x');
    sockaddr_in to = Loopback(a.GetLocalPort());
    ASSERT_EQ(b.SendTo(&to, big.data(), static_cast<int>(big.size())), 100);
    int n = -1;
    for (int i = 0; i < 200 && n < 0; ++i, osal_sleep_ms(1)) n = a.RecvFrom(&from, buf, sizeof(buf));
    // A 100-byte datagram read into an 8-byte buffer gives 8, and the next read finds nothing
    // because a datagram read leaves no remainder.
    EXPECT_EQ(n, 8);
    EXPECT_EQ(a.RecvFrom(&from, buf, sizeof(buf)), -1);  // the rest of the datagram is gone
}

TEST(MySocketKinds, CallsOfTheOtherKindAreRefused) {
    OwnedSocket udp(false), tcp(true);
    ASSERT_EQ(udp.Create(-1, AF_INET), 0);
    ASSERT_EQ(tcp.Create(-1, AF_INET), 0);
    char buf[4];
    sockaddr_in in{};
    sockaddr_storage st{};
    OwnedSocket out(true);
    // Each refusal happens before any kernel call: wrong kind, never created, a word instead of an
    // IPv4 literal, and a port above 65535.
    EXPECT_EQ(udp.Listen(), -1);
    EXPECT_EQ(udp.Accept(out), -1);
    EXPECT_EQ(udp.Recv(buf, sizeof(buf)), -1);
    EXPECT_EQ(tcp.SendTo(&in, "x", 1), -1);
    EXPECT_EQ(tcp.SendTo(&st, "x", 1), -1);
    EXPECT_EQ(tcp.RecvFrom(&in, buf, sizeof(buf)), -1);
    EXPECT_EQ(tcp.RecvFrom(&st, buf, sizeof(buf)), -1);

    OwnedSocket none(false);  // never created
    EXPECT_EQ(none.SendTo(&in, "x", 1), -1);
    EXPECT_EQ(none.Bind(0, true), -1);
    EXPECT_EQ(none.Send("x", 1), -1);
    EXPECT_EQ(none.Connect("127.0.0.1", 1), -1);
    EXPECT_EQ(tcp.Connect("not-an-ip", 80), -1);
    EXPECT_EQ(tcp.Bind(70000, true), -1);
}

TEST(MySocketTcp, ConnectAcceptSendRecvAndPeek) {
    TcpPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Open());
    EXPECT_TRUE(IsNonBlocking(pair.server.GetFd()));
    EXPECT_NE(IntOption(pair.server.GetFd(), IPPROTO_TCP, TCP_NODELAY), 0);
    EXPECT_TRUE(pair.server.IsStream());

    ASSERT_EQ(pair.client.Send("ping", 4), 4);
    char buf[16] = {};
    // The timed Peek waits for the bytes to arrive; the untimed Peek then sees the same 4 bytes,
    // proving MSG_PEEK left them queued for Recv.
    ASSERT_EQ(pair.server.Peek(buf, sizeof(buf), 1000), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
    std::memset(buf, 0, sizeof(buf));
    ASSERT_EQ(pair.server.Peek(buf, sizeof(buf)), 4);  // still there
    ASSERT_EQ(pair.server.Recv(buf, sizeof(buf)), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");

    ASSERT_EQ(pair.server.Send("pong!", 5), 5);
    ASSERT_EQ(pair.client.Recv(buf, sizeof(buf)), 5);
    EXPECT_EQ(std::string(buf, 5), "pong!");
}

TEST(MySocketTcp, IdleRecvReturnsZeroAfterAbout400Ms) {
    TcpPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Open());
    char buf[16];
    auto start = SteadyClock::now();
    // With nothing sent, Recv uses up its 400 ms idle budget and returns 0; the bounds leave slack
    // for scheduling delay.
    EXPECT_EQ(pair.server.Recv(buf, sizeof(buf)), 0);
    int64_t elapsed = ElapsedMs(start);
    EXPECT_GE(elapsed, 380);
    EXPECT_LT(elapsed, 3000);

    start = SteadyClock::now();
    EXPECT_EQ(pair.server.Peek(buf, sizeof(buf), 100), 0);
    elapsed = ElapsedMs(start);
    EXPECT_GE(elapsed, 90);
    EXPECT_LT(elapsed, 2000);
}

TEST(MySocketTcp, IdleRecvEndsEvenWhenTheClockStandsStill) {
    // With the simulated clock standing still, only the poll cap of 80 polls of 5 ms can end Recv,
    // which the 5 s bound checks.
    osal::SimulatedClock clock;
    TcpPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Open());
    char buf[16];
    auto start = SteadyClock::now();
    EXPECT_EQ(pair.server.Recv(buf, sizeof(buf)), 0);
    EXPECT_LT(ElapsedMs(start), 5000);
}

struct DelayedSender {
    MySocket* socket;
    int delay_ms;
};

// Runs on its own thread and writes 4 bytes after the delay, so the reader must still be waiting
// when they arrive.
void SendAfterDelay(void* arg) {
    osal::SetCurrentThreadName("TestDelayedSend");
    auto* d = static_cast<DelayedSender*>(arg);
    osal_sleep_ms(d->delay_ms);
    d->socket->Send("late", 4);
}

TEST(MySocketTcp, RecvAndUnlimitedPeekWaitForDataThatComesLater) {
    TcpPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Open());
    DelayedSender d{&pair.client, 100};
    osal::thread t(SendAfterDelay, &d);
    char buf[16] = {};
    // The untimed Peek waits as long as needed; Recv then finds the bytes already queued.
    EXPECT_EQ(pair.server.Peek(buf, sizeof(buf)), 4);
    EXPECT_EQ(pair.server.Recv(buf, sizeof(buf)), 4);
    EXPECT_EQ(std::string(buf, 4), "late");
    t.join();
}

TEST(MySocketTcp, PeerCloseIsMinusOneAndSendDoesNotRaiseSigpipe) {
    TcpPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Open());
    // client has need-close, so its descriptor really closes and the server sees an orderly close,
    // which every read form reports as -1 rather than 0.
    pair.client.Close();
    char buf[16];
    EXPECT_EQ(pair.server.Recv(buf, sizeof(buf)), -1);
    EXPECT_EQ(pair.server.Peek(buf, sizeof(buf)), -1);
    EXPECT_EQ(pair.server.Peek(buf, sizeof(buf), 100), -1);

    // The first send may still be buffered; once the peer's reset arrives sends fail with EPIPE,
    // which must be a -1 and not a signal that kills the process.
    std::vector<char> chunk(64 * 1024, 'z');
    int result = 0;
    // Sends repeat up to 100 times because the first ones can still be accepted into the buffer
    // before the peer's reset arrives.
    for (int i = 0; i < 100 && result != -1; ++i) {
        result = pair.server.Send(chunk.data(), static_cast<int>(chunk.size()));
        osal_sleep_ms(1);
    }
    EXPECT_EQ(result, -1);
}

struct Drain {
    MySocket* socket;
    size_t expected;
    std::vector<char> received;
};

void DrainUntilDone(void* arg) {
    osal::SetCurrentThreadName("TestDrain");
    auto* d = static_cast<Drain*>(arg);
    std::vector<char> buf(16 * 1024);
    int idle = 0;
    // idle is never reset, so 20 idle Recv returns in total, about 8 s at 400 ms each, end the
    // loop even if the sender is stuck.
    while (d->received.size() < d->expected && idle < 20) {
        int n = d->socket->Recv(buf.data(), static_cast<int>(buf.size()));
        if (n < 0) break;
        if (n == 0) {
            ++idle;
            continue;
        }
        d->received.insert(d->received.end(), buf.begin(), buf.begin() + n);
    }
}

TEST(MySocketTcp, LargeSendGoesOutWholeThroughAFullBuffer) {
    TcpPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Open());
    std::vector<char> data(8 * 1024 * 1024);
    // A position-dependent pattern, so any dropped, repeated or reordered chunk shows up in the
    // final comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + (i >> 13));
    Drain d{&pair.server, data.size(), {}};
    osal::thread t(DrainUntilDone, &d);
    // 8 MiB is more than the socket buffers hold at once, so Send must retry through EAGAIN while
    // the drain thread empties them.
    EXPECT_EQ(pair.client.Send(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
    t.join();
    ASSERT_EQ(d.received.size(), data.size());
    EXPECT_TRUE(d.received == data);
}

struct ClockPusher {
    osal::SimulatedClock* clock;
    std::atomic<bool> stop{false};
};

// Advances the simulated clock 500 ms for every 2 ms of real time, so 10 simulated seconds pass in
// about 40 real milliseconds.
void PushClock(void* arg) {
    osal::SetCurrentThreadName("TestClockPush");
    auto* p = static_cast<ClockPusher*>(arg);
    while (!p->stop.load()) {
        p->clock->Advance(500);
        osal_sleep_ms(2);
    }
}

TEST(MySocketTcp, SendToAPeerThatNeverReadsGivesUpOnTheLibraryClock) {
    osal::SimulatedClock clock;
    TcpPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Open());
    ClockPusher pusher{&clock};
    osal::thread t(PushClock, &pusher);
    std::vector<char> data(64 * 1024 * 1024, 'q');  // far more than both socket buffers hold
    auto start = SteadyClock::now();
    // Nobody reads on the server side, so once both buffers fill, Send stalls and gives up by the
    // pushed clock long before its 2000-poll cap would run out.
    EXPECT_EQ(pair.client.Send(data.data(), static_cast<int>(data.size())), -1);
    EXPECT_LT(ElapsedMs(start), 5000);  // ten simulated seconds, not ten real ones
    pusher.stop = true;
    t.join();
}

TEST(MySocketTcp, AcceptWithoutPeerGivesUpAfterAboutTwoSeconds) {
    OwnedSocket listener(true);
    ASSERT_EQ(listener.Create(-1, AF_INET), 0);
    ASSERT_EQ(listener.Bind(0, true), 0);
    ASSERT_EQ(listener.Listen(), 0);
    OwnedSocket out(true);
    auto start = SteadyClock::now();
    // With no peer, Accept spends its 40 polls of 50 ms, about 2 s, and out stays without a
    // descriptor.
    EXPECT_EQ(listener.Accept(out), -1);
    int64_t elapsed = ElapsedMs(start);
    EXPECT_GE(elapsed, 1900);
    EXPECT_LT(elapsed, 6000);
    EXPECT_EQ(out.GetFd(), -1);
}

TEST(MySocketTcp, ConnectToAClosedPortIsNotSuccess) {
    int port = 0;
    {
        // Binding port 0 and then closing the probe leaves a port that was just free. Connect may
        // report either -1 or the SO_ERROR value ECONNREFUSED, but never 0.
        OwnedSocket probe(true);  // find a port nobody listens on
        ASSERT_EQ(probe.Create(-1, AF_INET), 0);
        ASSERT_EQ(probe.Bind(0, true), 0);
        port = probe.GetLocalPort();
    }
    OwnedSocket client(true);
    ASSERT_EQ(client.Create(-1, AF_INET), 0);
    int r = client.Connect("127.0.0.1", port);
    EXPECT_TRUE(r == -1 || r == ECONNREFUSED) << r;
}

}  // namespace
