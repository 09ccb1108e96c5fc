// What tshark, an independent dissector, makes of a capture: the datagrams on the edge's port read as
// RTP, as RTCP, and any it calls malformed.
#pragma once

#include <cstdio>
#include <string>

namespace zrtc {
namespace edge {
namespace test {

struct ProtocolCounts {
    bool ran = false;
    int rtp = 0;
    int rtcp = 0;
    int malformed = 0;
};

// Decodes udp `port` of `pcap` as RTP (RTCP is told apart by tshark itself).
inline ProtocolCounts TsharkProtocols(const std::string& pcap, int port) {
    ProtocolCounts c;
    const std::string cmd = "tshark -n -r " + pcap + " -d udp.port==" + std::to_string(port) +
                            ",rtp -T fields -e frame.protocols 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return c;
    c.ran = true;
    char line[512];
    while (std::fgets(line, sizeof(line), p) != nullptr) {
        const std::string l(line);
        c.rtp += l.find(":rtp") != std::string::npos && l.find(":rtcp") == std::string::npos;
        c.rtcp += l.find(":rtcp") != std::string::npos;
        c.malformed += l.find("malformed") != std::string::npos || l.find("_ws.") != std::string::npos;
    }
    pclose(p);
    return c;
}

}  // namespace test
}  // namespace edge
}  // namespace zrtc
