// Telephone events (RFC 4733) waiting to be played, in timestamp order.
//
//   0                   1                   2                   3
//   0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |     event     |E|R| volume    |          duration             |
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

namespace webrtc_vrio {

struct DtmfEvent {
    uint32_t timestamp = 0;
    int event_no = 0;
    int volume = 0;
    int duration = 0;  // samples of the RTP clock
    bool end_bit = false;
};

// Thread safety: none; owned by the engine and used under its mutex.
class DtmfBuffer {
public:
    enum BufferReturnCodes { kOK = 0, kInvalidPointer, kPayloadTooShort, kInvalidEventParameters };

    // Events 0..15 are the DTMF digits and letters; other telephone events are not played.
    static constexpr int kMaxEventNo = 15;
    static constexpr int kMaxVolume = 63;  // 6 bits, -dBm0
    // An event without its end is assumed to go on this long (ms) past its last report.
    static constexpr int kMaxExtrapolationMs = 50;
    // More pending events than this is a flood, not signalling.
    static constexpr size_t kMaxEvents = 64;

    explicit DtmfBuffer(int fs_hz) { SetSampleRate(fs_hz); }

    void Flush() { mBuffer.clear(); }
    static int ParseEvent(uint32_t rtp_timestamp, const uint8_t* payload, size_t payload_length, DtmfEvent* event);
    // Adds an event, or extends the one with the same timestamp and number.
    int InsertEvent(const DtmfEvent& event);
    // The event playing at `current_timestamp`, if any; events that ended before it are dropped.
    bool GetEvent(uint32_t current_timestamp, DtmfEvent* event);
    size_t Length() const { return mBuffer.size(); }
    bool Empty() const { return mBuffer.empty(); }
    int SetSampleRate(int fs_hz);

private:
    uint32_t EndOf(const DtmfEvent& e) const;

    std::list<DtmfEvent> mBuffer;
    uint32_t mMaxExtrapolationSamples = 0;
};

}  // namespace webrtc_vrio
