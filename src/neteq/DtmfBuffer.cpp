/*
 * Holds telephone-event reports in timestamp order, merges repeated reports of one event, and
 * returns the event that covers a given timestamp. An event lasts from its timestamp for its
 * duration. Until its end bit arrives, it also lasts for an extrapolation window that
 * SetSampleRate sizes. GetEvent erases events that are over while it scans.
 */
#include "neteq/DtmfBuffer.h"

#include "neteq/NetEqLog.h"
#include "neteq/WrapCompare.h"

namespace webrtc_vrio {

int DtmfBuffer::SetSampleRate(int fs_hz) {
    if (fs_hz != 8000 && fs_hz != 16000 && fs_hz != 32000 && fs_hz != 48000) return kInvalidEventParameters;
    // Other rates are refused and leave the previous window in place.
    mMaxExtrapolationSamples = static_cast<uint32_t>(kMaxExtrapolationMs * fs_hz / 1000);
    return kOK;
}

int DtmfBuffer::ParseEvent(uint32_t rtp_timestamp, const uint8_t* payload, size_t payload_length, DtmfEvent* event) {
    if (!payload || !event) return kInvalidPointer;
    if (payload_length < 4) {
        NETEQ_LOG(kWarning) << "ParseEvent payload too short";
        return kPayloadTooShort;
    }
    event->event_no = payload[0];
    // Byte 1 holds the end flag in its top bit and the volume in its low six bits; bytes 2 and 3
    // are the duration, most significant first.
    event->end_bit = (payload[1] & 0x80) != 0;
    event->volume = payload[1] & 0x3F;
    event->duration = (payload[2] << 8) | payload[3];
    event->timestamp = rtp_timestamp;
    return kOK;
}

uint32_t DtmfBuffer::EndOf(const DtmfEvent& e) const {
    // Arithmetic is modulo 2^32, so an end past the wrap comes out small.
    return e.timestamp + static_cast<uint32_t>(e.duration) + (e.end_bit ? 0 : mMaxExtrapolationSamples);
}

int DtmfBuffer::InsertEvent(const DtmfEvent& event) {
    if (event.event_no < 0 || event.event_no > kMaxEventNo || event.volume < 0 || event.volume > kMaxVolume ||
        event.duration <= 0 || event.duration > 65535) {
        NETEQ_LOG(kWarning) << "InsertEvent invalid parameters";
        return kInvalidEventParameters;
    }
    for (DtmfEvent& held : mBuffer) {
        if (held.timestamp == event.timestamp && held.event_no == event.event_no) {
            // A later report of the same event: it only grows, and once ended stays ended.
            if (event.duration > held.duration) held.duration = event.duration;
            held.end_bit = held.end_bit || event.end_bit;
            held.volume = event.volume;
            return kOK;
        }
    }
    // When the buffer is full, the front event is evicted before the insert, even if the new event
    // is older than it.
    if (mBuffer.size() >= kMaxEvents) mBuffer.pop_front();
    auto it = mBuffer.begin();
    while (it != mBuffer.end() && !IsNewerTimestamp(it->timestamp, event.timestamp)) ++it;
    mBuffer.insert(it, event);
    return kOK;
}

bool DtmfBuffer::GetEvent(uint32_t current_timestamp, DtmfEvent* event) {
    for (auto it = mBuffer.begin(); it != mBuffer.end();) {
        const bool started = !IsNewerTimestamp(it->timestamp, current_timestamp);
        // An ended event at 1000 lasting 800 is over from 1800 on, and is erased when that
        // timestamp is reached.
        const bool over = IsNewerTimestamp(current_timestamp, EndOf(*it)) || current_timestamp == EndOf(*it);
        if (started && over) {
            it = mBuffer.erase(it);
            continue;
        }
        if (started) {
            if (event) *event = *it;
            return true;
        }
        ++it;
    }
    return false;
}

}  // namespace webrtc_vrio
