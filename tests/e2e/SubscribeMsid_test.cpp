// The Subscribe the library puts on the wire names each track it asks for twice: in its mini SDP
// and in its msid list (tag 22, one text per track, audio first), which an edge routes tracks by.
// Read from the bytes the relay passed and, independently, by tshark from the edge's capture; the
// edge, which refuses a list that does not name the mini SDP's tracks, grants every one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EdgeProcess.h"
#include "PlayerProbe.h"
#include "UdpTap.h"

namespace e2e {
namespace {

constexpr int kWaitMs = 10000;  // generous for a loaded machine under a sanitizer
constexpr int kSubscribe = 2, kRequest = 0, kFinal = 1;
constexpr uint8_t kTagResult = 1, kTagMiniSdp = 4, kTagMsidList = 22;
constexpr uint8_t kSdpAudio = 2, kSdpVideo = 3, kEntryMsid = 2;

using Texts = std::vector<std::string>;

// Every entry of a TLV list as (tag, value), in order; stops at an entry that runs past the end
// (and so at the 0xFF padding of an APP packet).
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> Entries(const std::vector<uint8_t>& list) {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
    size_t at = 0;
    while (at + 3 <= list.size()) {
        const size_t len = static_cast<size_t>(list[at + 1]) << 8 | list[at + 2];
        if (at + 3 + len > list.size()) break;
        out.emplace_back(list[at], std::vector<uint8_t>(list.begin() + static_cast<std::ptrdiff_t>(at + 3),
                                                        list.begin() + static_cast<std::ptrdiff_t>(at + 3 + len)));
        at += 3 + len;
    }
    return out;
}

Texts TagTexts(const std::vector<uint8_t>& list, uint8_t tag) {
    Texts out;
    for (const auto& e : Entries(list))
        if (e.first == tag) out.emplace_back(e.second.begin(), e.second.end());
    return out;
}

// The msids of the mini SDP's entries: audio entries in order, then video entries.
Texts MiniSdpMsids(const std::vector<uint8_t>& body) {
    Texts audio, video;
    for (const auto& sdp : Entries(body)) {
        if (sdp.first != kTagMiniSdp) continue;
        for (const auto& track : Entries(sdp.second)) {
            const Texts msid = TagTexts(track.second, kEntryMsid);
            if (track.first == kSdpAudio) audio.push_back(msid.empty() ? "" : msid.front());
            if (track.first == kSdpVideo) video.push_back(msid.empty() ? "" : msid.front());
        }
    }
    audio.insert(audio.end(), video.begin(), video.end());
    return audio;
}

std::string Join(const Texts& t) {
    std::string out;
    for (const std::string& s : t) out += (out.empty() ? "'" : ", '") + s + "'";
    return out;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The application data of every Subscribe request (sub type 2) sent to `edgePort`, as tshark
// dissects the capture: message header and entries.
std::vector<std::vector<uint8_t>> TsharkSubscribeRequests(const std::string& pcap, uint16_t edgePort) {
    const std::string port = std::to_string(edgePort);
    const std::string command = "tshark -n -r " + pcap + " -d udp.port==" + port + ",rtcp -Y 'udp.dstport==" + port +
                                " && rtcp.app.subtype==2' -T fields -e rtcp.app.data 2>/dev/null";
    std::vector<std::vector<uint8_t>> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::string text;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
    pclose(pipe);
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::vector<uint8_t> data = FromHex(text.substr(from, end - from));
        // Requests only (kind 0 in the low nibble of the header's second byte): acks share the type.
        if (data.size() > 4 && (data[1] & 0x0F) == kRequest) out.emplace_back(data.begin() + 4, data.end());
        from = end + 1;
    }
    return out;
}

TEST(SubscribeMsid, TheMsidListOnTheWireNamesTheTracksOfTheMiniSdpInOrder) {
    const std::string pcap = "/tmp/e2e_msid_" + std::to_string(getpid()) + ".pcap";
    EdgeProcess edge({"--pcap", pcap});
    ASSERT_TRUE(edge.Started());
    UdpTap tap(edge.Port());
    ASSERT_TRUE(tap.Started());

    struct Case {
        const char* what;
        std::string name;     // stream name, with a query when the case needs one
        std::string options;  // SDK options after '@'
        Texts msids;
    } cases[] = {
        {"both tracks, standard names", "stream", "", {"vrio audio", "vrio video"}},
        {"quenlo names", "stream?trackmode=quenlo", "", {"quenlo_audio", "quenlo_video_camera_large"}},
        {"names of the player's choosing", "stream", "&audio_msid=cam-a&video_msid=cam-v", {"cam-a", "cam-v"}},
        {"audio alone", "stream", "&subvideo=no", {"vrio audio"}},
        {"video alone", "stream", "&subaudio=no", {"vrio video"}},
    };
    std::vector<Texts> sent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = tap.Messages(kSubscribe, kRequest, true).size();
        const size_t answersBefore = tap.Messages(kSubscribe, kFinal, false).size();
        {
            PlayerProbe player;
            ASSERT_TRUE(player.Open(EdgeUrl(tap.Port(), c.name, c.options)));
            ASSERT_TRUE(tap.WaitMessages(kSubscribe, kRequest, true, before + 1, kWaitMs));
            ASSERT_TRUE(tap.WaitMessages(kSubscribe, kFinal, false, answersBefore + 1, kWaitMs));
            const std::vector<uint8_t> body = tap.Messages(kSubscribe, kRequest, true)[before].Body();
            const Texts list = TagTexts(body, kTagMsidList);
            EXPECT_EQ(list, c.msids) << Join(list);
            EXPECT_EQ(MiniSdpMsids(body), list) << "the list names the mini SDP's tracks in its order";
            std::vector<uint8_t> code;
            ASSERT_TRUE(FindTlv(tap.Messages(kSubscribe, kFinal, false)[answersBefore].Body(), kTagResult, &code));
            EXPECT_EQ(code, (std::vector<uint8_t>{0, 200})) << "the edge grants the tracks the list names";
            sent.push_back(list);
        }
    }
    EXPECT_TRUE(edge.LogLines("edge: bad").empty()) << edge.Log();
    EXPECT_EQ(edge.Stop(), 0);
    for (int deviations : SessionCounters(edge.StatsJson(), "deviations")) EXPECT_EQ(deviations, 0);

    // tshark reads the same lists from the edge's own capture (resent copies included).
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) {
        std::remove(pcap.c_str());
        GTEST_SKIP() << "tshark is not installed";
    }
    const std::vector<std::vector<uint8_t>> dissected = TsharkSubscribeRequests(pcap, edge.Port());
    std::remove(pcap.c_str());
    ASSERT_GE(dissected.size(), sent.size()) << "tshark read fewer Subscribe requests than were sent";
    std::vector<Texts> distinct;
    for (const std::vector<uint8_t>& body : dissected) {
        const Texts list = TagTexts(body, kTagMsidList);
        EXPECT_EQ(MiniSdpMsids(body), list) << Join(list);
        if (distinct.empty() || distinct.back() != list) distinct.push_back(list);
    }
    EXPECT_EQ(distinct, sent);
}

}  // namespace
}  // namespace e2e
