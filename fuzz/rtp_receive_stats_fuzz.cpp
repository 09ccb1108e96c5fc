// Arbitrary datagrams through the receive statistics of one participant: each prefix of the input
// is one packet of a track, so sequence numbers and timestamps jump about and the window, loss and
// NACK logic see it all. Nothing may read outside a packet, crash or hang.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "receive/AVPacketsStatistcs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A copy in a buffer of its own size, so any read past the datagram is caught.
    std::vector<uint8_t> packet(data, data + size);
    const int len = static_cast<int>(packet.size());
    static zeqmcdn::AVPacketsStatistcs* stats = new zeqmcdn::AVPacketsStatistcs(nullptr);
    static int64_t now = 1000;  // moves on across inputs, as a clock does
    for (int n = 12; n <= len && n <= 12 + 64; n += 4) {
        const uint8_t* p = packet.data() + (n - 12);
        stats->onOneRtpPacket(p, len - (n - 12), (p[1] & 1) != 0, nullptr, nullptr, now);
        for (uint16_t seq : stats->GetVideoStatistics().GetNackList())
            stats->GetVideoStatistics().update_nack_time(seq, now, 100, 5000);
        now += 7;
    }
    if (len >= 2) stats->OnTwccSN(static_cast<uint16_t>(packet[0] << 8 | packet[len - 1]));
    uint8_t fraction = 0;
    uint32_t lost = 0, highest = 0, jitter = 0;
    uint64_t expected = 0, received = 0, bytes = 0;
    stats->GetAudioStatistics().getReport(1, fraction, lost, highest, jitter, expected, received, bytes);
    stats->GetVideoStatistics().getLossRateInInterval(2);
    stats->GetTwccLossRate();
    return 0;
}
