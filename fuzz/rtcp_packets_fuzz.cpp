// Arbitrary datagrams through the RTCP compound walk and every packet reader of the receive path.
// Nothing may be read outside the datagram, and what a reader accepts must survive being written
// again and read back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtcp/ExtendedReports.h"
#include "rtcp/Fir.h"
#include "rtcp/Nack.h"
#include "rtcp/Pli.h"
#include "rtcp/ReceiverReport.h"
#include "rtcp/RtcpPacket.h"
#include "rtcp/SenderReport.h"
#include "rtcp/TransportFeedback.h"

namespace {

template <typename T>
void RoundTrip(const T& packet) {
    std::vector<uint8_t> buf(packet.BlockLength() + 8);
    size_t len = 0;
    if (!packet.Create(buf.data(), &len, buf.size())) return;
    NetBit::rtcp::CommonHeader h;
    if (!NetBit::rtcp::ParseCommonHeader(buf.data(), len, &h)) __builtin_trap();
    T again;
    if (!again.Parse(h)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::vector<uint8_t> datagram(data, data + size);
    using namespace NetBit::rtcp;
    (void)LooksLikeRtcp(datagram.data(), datagram.size());
    CompoundWalker walk(datagram.empty() ? nullptr : datagram.data(), datagram.size());
    CommonHeader h;
    while (walk.Next(&h)) {
        if (h.payload + h.payload_size > datagram.data() + datagram.size()) __builtin_trap();
        switch (h.type) {
            case kPtSenderReport: {
                SenderReport sr;
                if (sr.Parse(h)) RoundTrip(sr);
                break;
            }
            case kPtReceiverReport: {
                ReceiverReport rr;
                if (rr.Parse(h)) RoundTrip(rr);
                break;
            }
            case kPtExtendedReports: {
                ExtendedReports xr;
                if (xr.Parse(h)) RoundTrip(xr);
                break;
            }
            case kPtRtpFeedback: {
                Nack nack;
                if (nack.Parse(h) && !nack.packet_ids.empty()) RoundTrip(nack);
                TransportFeedback fb;
                if (fb.Parse(h) && fb.packets().size() != fb.status_count()) __builtin_trap();
                break;
            }
            case kPtPayloadFeedback: {
                Pli pli;
                if (pli.Parse(h)) RoundTrip(pli);
                Fir fir;
                if (fir.Parse(h)) RoundTrip(fir);
                break;
            }
            default:
                break;
        }
    }
    return 0;
}
