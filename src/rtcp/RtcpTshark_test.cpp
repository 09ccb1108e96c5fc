// An independent dissector reads every kind of RTCP this receiver writes: tshark must find one RTCP
// packet per datagram of the right type and format, nothing malformed and no length complaint.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "rtcp/ExtendedReports.h"
#include "rtcp/Fir.h"
#include "rtcp/Nack.h"
#include "rtcp/Pli.h"
#include "rtcp/ReceiverReport.h"
#include "rtcp/TransportFeedback.h"

namespace NetBit {
namespace rtcp {
namespace {

using Bytes = std::vector<uint8_t>;

// A classic pcap file of UDP datagrams (Ethernet, IPv4 without checksum, UDP) to port 5005.
std::string Pcap(const std::vector<Bytes>& datagrams) {
    // The lambdas append in host byte order; pcap readers detect that order from the magic number
    // written first.
    std::string out;
    auto u32 = [&out](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&out](uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    u32(0xA1B2C3D4);
    // The global header goes on: version 2.4, zero zone and accuracy, snapshot length 65535, then
    // the link type.
    u16(2);
    u16(4);
    u32(0);
    u32(0);
    u32(65535);
    u32(1);  // Ethernet
    // Each frame gets the next whole second as its timestamp.
    uint32_t second = 1700000000;
    for (const Bytes& d : datagrams) {
        // Destination and source MAC, then ethertype 0x0800 for IPv4.
        Bytes f = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 6, 0x08, 0x00};
        const size_t ip_len = 20 + 8 + d.size();
        // Version 4 with a 20-byte header, TTL 64, protocol 17 (UDP), checksum left 0, loopback to
        // loopback.
        const Bytes ip = {0x45, 0, static_cast<uint8_t>(ip_len >> 8), static_cast<uint8_t>(ip_len), 0, 1, 0x40, 0, 64, 17,
                          0, 0, 127, 0, 0, 1, 127, 0, 0, 1};
        f.insert(f.end(), ip.begin(), ip.end());
        const size_t udp_len = 8 + d.size();
        // Destination port 5005 makes the tshark decode rule below apply; a UDP checksum of 0
        // means none over IPv4.
        const Bytes udp = {0x9C, 0x40, 0x13, 0x8D, static_cast<uint8_t>(udp_len >> 8), static_cast<uint8_t>(udp_len), 0, 0};
        f.insert(f.end(), udp.begin(), udp.end());
        f.insert(f.end(), d.begin(), d.end());
        // Record header: seconds, microseconds, then captured and original length, both the whole
        // frame.
        u32(second++);
        u32(0);
        u32(static_cast<uint32_t>(f.size()));
        u32(static_cast<uint32_t>(f.size()));
        out.append(reinterpret_cast<const char*>(f.data()), f.size());
    }
    return out;
}

// The buffer is trimmed to the bytes Create reported, so each datagram holds exactly one packet.
template <typename T>
Bytes Write(const T& packet) {
    Bytes buf(2048);
    size_t len = 0;
    EXPECT_TRUE(packet.Create(buf.data(), &len, buf.size()));
    buf.resize(len);
    return buf;
}

TEST(RtcpTshark, DissectorReadsEveryFeedbackPacketWithoutComplaint) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    std::vector<Bytes> datagrams;
    ReceiverReport rr;
    rr.sender_ssrc = 10;
    ReportBlock b;
    b.source_ssrc = 0x1234;
    b.fraction_lost = 64;
    b.cumulative_lost = 3;
    b.extended_high_seq = 1000;
    rr.blocks.push_back(b);
    datagrams.push_back(Write(rr));
    ExtendedReports xr;
    xr.sender_ssrc = 10;
    xr.has_rrtr = true;
    xr.rrtr = {0xE91A2B3C, 0x40000000};
    datagrams.push_back(Write(xr));
    Nack nack;
    nack.sender_ssrc = 10;
    nack.media_ssrc = 0x1234;
    // 65535 lies far behind 200, so it opens an item, and 0 is set in that item's BLP, taking the
    // NACK across the wrap.
    nack.packet_ids = {100, 101, 116, 117, 200, 65535, 0};
    datagrams.push_back(Write(nack));
    Pli pli;
    pli.sender_ssrc = 10;
    pli.media_ssrc = 0x1234;
    datagrams.push_back(Write(pli));
    Fir fir;
    fir.sender_ssrc = 10;
    fir.requests.push_back({0x1234, 45});
    datagrams.push_back(Write(fir));
    TransportFeedback fb;
    fb.sender_ssrc = 10;
    fb.media_ssrc = 0x1234;
    fb.SetBase(65530, 1700000000000000);
    int64_t t = 1700000000000000;
    // s runs 65530..65535, then wraps to 0..39; 0, 9, 18, 27 and 36 are multiples of 9 and skipped
    // as losses, and 20 arrives with a large extra delay.
    for (uint16_t s = 65530; s != 40; ++s, t += 700) {
        if (s % 9 != 0) {
            EXPECT_TRUE(fb.AddReceivedPacket(s, s == 20 ? t + 90000 : t));
        }
    }
    datagrams.push_back(Write(fb));
    // The expected PT and FMT for each datagram, in push order; -1 means no FMT is checked.
    const int kinds[][2] = {{201, -1}, {207, -1}, {205, 1}, {206, 1}, {206, 4}, {205, 15}};

    char path[] = "/tmp/rtcp_tshark_XXXXXX.pcap";
    // The suffix length 5 keeps ".pcap" while the six X's are replaced.
    const int fd = mkstemps(path, 5);
    ASSERT_GE(fd, 0);
    const std::string file = Pcap(datagrams);
    ASSERT_EQ(static_cast<ssize_t>(file.size()), write(fd, file.data(), file.size()));
    close(fd);
    // Decode-as makes tshark read port 5005 as RTCP; each frame prints one line of '|'-separated
    // fields.
    const std::string command = std::string("tshark -n -r ") + path +
                                " -d udp.port==5005,rtcp -T fields -E separator='|' -e frame.protocols -e rtcp.pt"
                                " -e rtcp.rtpfb.fmt -e rtcp.psfb.fmt -e _ws.malformed -e _ws.expert.message 2>/dev/null";
    std::string out;
    // If popen fails, out stays empty and the final count check reports zero lines.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
        pclose(pipe);
    }
    unlink(path);
    std::istringstream lines(out);
    std::string line;
    size_t i = 0;
    while (std::getline(lines, line)) {
        ASSERT_LT(i, datagrams.size()) << out;
        SCOPED_TRACE(line);
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');) f.push_back(field);
        // getline drops an empty trailing field, so resize fills the missing fields with empty
        // strings.
        f.resize(6);
        EXPECT_EQ("eth:ethertype:ip:udp:rtcp", f[0]);
        EXPECT_EQ(std::to_string(kinds[i][0]), f[1]);
        if (kinds[i][1] >= 0) {
            // The FMT is in rtcp.rtpfb.fmt for type 205 and in rtcp.psfb.fmt for 206.
            EXPECT_EQ(std::to_string(kinds[i][1]), kinds[i][0] == 205 ? f[2] : f[3]);
        }
        EXPECT_EQ("", f[4]);  // not malformed
        // "ength" matches both "Length" and "length".
        EXPECT_EQ(std::string::npos, f[5].find("ength")) << f[5];  // no length complaint
        ++i;
    }
    EXPECT_EQ(datagrams.size(), i) << out;
}

}  // namespace
}  // namespace rtcp
}  // namespace NetBit
