// Holds a client's receiver reports (RFC 3550, 6.4.2) for one SSRC against what the downlink really
// delivered: every delivered packet in delivery order, and where the previous report cut that
// sequence.
//
// A report covers a prefix of the deliveries: everything the client had processed when it built
// the report. Its highest number H fixes that prefix up to the packets delivered after H and before
// the next higher one (retransmissions and duplicates of older numbers): the received count of the
// interval is known within that margin, the expected count exactly (H minus the previous report's
// H; for the first report H minus the first delivered number plus one). The loss figures of the
// report must fall in the range that follows: lost = max(expected - received, 0), fraction lost =
// lost * 256 / expected, and the cumulative-lost field is the loss of the interval, not a running
// total (that is how this system's receivers fill it).
//
// Thread safety: none; owned by one media session on the server's loop thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace zrtc {
namespace edge {

class ReceiverReportCheck {
public:
    struct Verdict {
        bool first = false;         // the first report of this SSRC
        bool highestOk = false;     // H was delivered, nothing higher before it, cycles as counted
        bool lossOk = false;        // fraction and interval loss within the range of the record
        uint64_t highest = 0;       // H on the sender's running count
        uint64_t expected = 0;
        uint64_t receivedMin = 0, receivedMax = 0;
        uint64_t lostMin = 0, lostMax = 0;
        unsigned fractionMin = 0, fractionMax = 0;
        // "highest 1234 (delivered), fraction lost 13 of 0..15, lost 12 of 10..12, expected 250"
        std::string Text(unsigned fraction, int32_t lost) const;
    };

    // One packet the downlink delivered, by its number on the sender's running count (no wraps).
    void OnDelivered(uint64_t useq);
    // A report block for this SSRC: its extended highest number, fraction lost and the
    // cumulative-lost field.
    Verdict Check(uint32_t extendedHighest, unsigned fractionLost, int32_t cumulativeLost);

private:
    static constexpr size_t kMaxKept = size_t{1} << 20;

    std::deque<uint64_t> mDelivered;  // from absolute index mFirstIndex on
    int64_t mFirstIndex = 0;
    bool mAny = false;
    uint64_t mFirstUseq = 0;          // the first delivery: the receiver's base
    bool mHavePrev = false;
    uint64_t mPrevHighest = 0;
    int64_t mPrevCutLo = -1, mPrevCutHi = -1;  // absolute index of the last packet the previous report covered
};

}  // namespace edge
}  // namespace zrtc
