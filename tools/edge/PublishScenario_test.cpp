// RFC 8867, 5.1 on the edge's uplink: a scripted sender at a constant 1.5 Mbit/s through the
// scenario's capacity steps. The per-second figures show each step: the received rate follows the
// capacity below 1.5 Mbit/s (the rest queues, then drops), the queue fills to its 300 ms there and
// drains above. The 8 s compressed scenario runs by default; the 100 s original is a manual run
// (--gtest_also_run_disabled_tests; it leaves the series for scripts/plot in /tmp).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "test/MediaClient.h"
#include "test/ScriptedClient.h"
#include "test/ScriptedPublisher.h"
#include "vrio/osal.h"

namespace zrtc {
namespace edge {
namespace {

using test::Packet;
using test::Received;
using test::ScriptedClient;

constexpr int kWaitMs = 3000;
const std::string kUrl = "zrtc://127.0.0.1/app/live";

struct SecondFigures {
    double capacity = 0, received = 0, queuingMs = -1, loss = 0;
};

double Field(const std::string& line, const std::string& key) {
    const size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return -1;
    return std::strtod(line.c_str() + at + key.size() + 3, nullptr);
}

// Publishes video of 1200-byte packets at `bps` for `seconds` through the scenario; the per-second
// figures come back from the edge's series file.
std::vector<SecondFigures> RunScenario(const std::string& scenario, int seconds, int64_t bps, const std::string& series) {
    std::remove(series.c_str());
    test::EdgeProcess edge({"--port", "0", "--control-port", "0", "--scenario", scenario, "--publish-series", series});
    EXPECT_TRUE(edge.Started());
    ScriptedClient c(edge.Port());
    auto conn = test::ConnectRequest(kUrl, "");
    c.Send(0, 0, 1, &conn);
    Received r;
    EXPECT_TRUE(c.Wait([](const Received& m) { return m.type == 0 && m.kind == 1; }, kWaitMs, &r));
    test::PublishOffer offer;
    offer.audioSsrc = 0;
    auto pub = test::PublishRequest(kUrl, r.cookie, offer);
    c.Send(1, 0, 2, &pub);
    EXPECT_TRUE(c.Wait([](const Received& m) { return m.type == 1 && m.kind == 1; }, kWaitMs, &r));
    EXPECT_EQ(r.code, 200);

    test::RtpPublisher sender(test::RtpPublisher::Config{});
    test::FeedbackSeen seen;
    Packet payload(1200, 0x5A);
    payload[0] = 0x65;  // every packet a whole IDR picture: the edge has a frame for each
    const int64_t start = osal_get_time_ms();
    int64_t sentBits = 0;
    uint16_t seq = 0;
    for (;;) {
        const int64_t elapsed = osal_get_time_ms() - start;
        if (elapsed >= seconds * 1000) break;
        // Constant rate: as many packets as the elapsed time allows.
        while (sentBits < elapsed * bps / 1000) {
            const Packet p = sender.Stamp(sender.Build(offer.videoSsrc, offer.videoPayloadType, seq, 90u * seq, true, payload));
            ++seq;
            c.SendRaw(p);
            sentBits += static_cast<int64_t>(p.size()) * 8;
        }
        c.ReceiveFor(2);
        for (const Packet& d : c.TakeMedia())
            if (d.size() >= 2 && d[1] >= 192 && d[1] <= 223) test::HandleEdgeRtcp(c, sender, d, false, &seen);
    }
    c.Send(6, 0, 3, nullptr);
    EXPECT_TRUE(edge.WaitLog("ended (disconnected)", kWaitMs)) << edge.Log();
    EXPECT_EQ(edge.Stop(), 0);
    EXPECT_EQ(edge.Log().find("bad publish"), std::string::npos) << edge.Log();
    EXPECT_GT(seen.twcc, seconds * 5);
    std::vector<SecondFigures> out;
    std::ifstream f(series);
    for (std::string line; std::getline(f, line);) {
        SecondFigures s;
        s.capacity = Field(line, "capacity_bps");
        s.received = Field(line, "received_bps");
        s.queuingMs = Field(line, "queuing_ms");
        s.loss = Field(line, "loss");
        out.push_back(s);
    }
    return out;
}

TEST(PublishScenarioTest, Rfc8867VariableCapacityStepsShowInTheFigures) {
    const std::string series = "/tmp/edge_scenario_" + std::to_string(getpid()) + ".jsonl";
    const std::vector<SecondFigures> s =
        RunScenario(std::string(NETEM_SCENARIOS) + "/rfc8867-5.1-short.txt", 8, 1500000, series);
    std::remove(series.c_str());
    ASSERT_GE(s.size(), 8u);
    // The second half of each 2 s step: capacity as the scenario sets it.
    const double capacity[] = {1e6, 2.5e6, 6e5, 1e6};
    for (int step = 0; step < 4; ++step) {
        const SecondFigures& f = s[static_cast<size_t>(2 * step + 1)];
        SCOPED_TRACE("second " + std::to_string(2 * step + 1));
        EXPECT_EQ(f.capacity, capacity[step]);
        if (capacity[step] < 1.5e6) {
            // Saturated: the link's rate arrives (a second's edges cut its packets a little
            // unevenly), the queue stands near its 300 ms, the excess is lost.
            EXPECT_GT(f.received, 0.8 * capacity[step]);
            EXPECT_LT(f.received, 1.25 * capacity[step]);
            EXPECT_GT(f.queuingMs, 150);
            EXPECT_GT(f.loss, 0.15);
        } else {
            // Room to spare: the sender's rate arrives, the queue is empty, nothing is lost.
            EXPECT_GT(f.received, 1.2e6);
            EXPECT_LT(f.received, 1.8e6);
            EXPECT_LT(f.queuingMs, 60);
            EXPECT_LT(f.loss, 0.02);
        }
    }
}

TEST(PublishScenarioTest, DISABLED_Rfc8867VariableCapacityFull100Seconds) {
    const std::string series = "/tmp/edge_rfc8867_5_1.jsonl";
    const std::vector<SecondFigures> s = RunScenario(std::string(NETEM_SCENARIOS) + "/rfc8867-5.1.txt", 100, 1500000, series);
    ASSERT_GE(s.size(), 100u);
    for (size_t i : {30u, 50u, 70u, 90u}) std::printf("second %zu: capacity %.0f received %.0f queuing %.0f ms loss %.3f\n", i,
                                                     s[i].capacity, s[i].received, s[i].queuingMs, s[i].loss);
    std::printf("series in %s (scripts/plot %s)\n", series.c_str(), series.c_str());
}

}  // namespace
}  // namespace edge
}  // namespace zrtc
