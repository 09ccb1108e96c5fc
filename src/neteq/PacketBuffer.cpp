#include "neteq/PacketBuffer.h"

#include "neteq/DecoderDatabase.h"
#include "neteq/NetEqLog.h"

namespace webrtc_vrio {

PacketBuffer::PacketBuffer(size_t max_number_of_packets, const TickTimer* tick_timer)
    : mMaxNumberOfPackets(max_number_of_packets), mTickTimer(tick_timer) {}

PacketBuffer::~PacketBuffer() = default;

void PacketBuffer::Flush() { mBuffer.clear(); }

int PacketBuffer::InsertPacket(Packet&& packet) {
    if (packet.empty()) {
        NETEQ_LOG(kWarning) << "InsertPacket invalid packet";
        return kInvalidPacket;
    }
    packet.waiting_time = mTickTimer->GetNewStopwatch();

    int return_val = kOK;
    if (mBuffer.size() >= mMaxNumberOfPackets) {
        Flush();
        NETEQ_LOG(kWarning) << "Packet buffer flushed";
        return_val = kFlushed;
    }

    // From the newest end: the first packet that does not come after the new one.
    auto rit = mBuffer.rbegin();
    while (rit != mBuffer.rend() && packet < *rit) ++rit;

    if (rit != mBuffer.rend() && rit->timestamp == packet.timestamp) {
        // The held packet plays first or equally well: it stays.
        return return_val;
    }
    auto it = rit.base();  // the first packet after the new one
    if (it != mBuffer.end() && it->timestamp == packet.timestamp) {
        // Same timestamp, worse priority than the new one: replace it.
        *it = std::move(packet);
        return return_val;
    }
    mBuffer.insert(it, std::move(packet));
    return return_val;
}

int PacketBuffer::InsertPacketList(PacketList* packet_list, const DecoderDatabase& decoder_database,
                                   std::optional<uint8_t>* current_rtp_payload_type,
                                   std::optional<uint8_t>* current_cng_rtp_payload_type) {
    if (!packet_list || !current_rtp_payload_type || !current_cng_rtp_payload_type) return kInvalidPointer;
    bool flushed = false;
    for (auto& packet : *packet_list) {
        const DecoderDatabase::DecoderInfo* info = decoder_database.GetDecoderInfo(packet.payload_type);
        if (!info) {
            packet_list->clear();
            return kInvalidPacket;
        }
        if (info->IsComfortNoise()) {
            if (*current_cng_rtp_payload_type && **current_cng_rtp_payload_type != packet.payload_type) {
                Flush();
                flushed = true;
            }
            *current_cng_rtp_payload_type = packet.payload_type;
        } else if (!info->IsDtmf()) {
            if (*current_rtp_payload_type && **current_rtp_payload_type != packet.payload_type) {
                Flush();
                flushed = true;
            }
            if (*current_cng_rtp_payload_type) {
                const DecoderDatabase::DecoderInfo* cng = decoder_database.GetDecoderInfo(**current_cng_rtp_payload_type);
                if (!cng || cng->SampleRateHz() != info->SampleRateHz()) {
                    // Comfort noise of another rate cannot follow this speech: forget it.
                    Flush();
                    flushed = true;
                    current_cng_rtp_payload_type->reset();
                }
            }
            *current_rtp_payload_type = packet.payload_type;
        }
        const int ret = InsertPacket(std::move(packet));
        if (ret == kFlushed) {
            flushed = true;
        } else if (ret != kOK) {
            packet_list->clear();
            return ret;
        }
    }
    packet_list->clear();
    return flushed ? kFlushed : kOK;
}

int PacketBuffer::NextTimestamp(uint32_t* next_timestamp) const {
    if (Empty()) return kBufferEmpty;
    if (!next_timestamp) return kInvalidPointer;
    *next_timestamp = mBuffer.front().timestamp;
    return kOK;
}

int PacketBuffer::NextHigherTimestamp(uint32_t timestamp, uint32_t* next_timestamp) const {
    if (Empty()) return kBufferEmpty;
    if (!next_timestamp) return kInvalidPointer;
    for (const Packet& packet : mBuffer) {
        if (!IsNewerTimestamp(timestamp, packet.timestamp)) {
            *next_timestamp = packet.timestamp;
            return kOK;
        }
    }
    return kNotFound;
}

const Packet* PacketBuffer::PeekNextPacket() const { return mBuffer.empty() ? nullptr : &mBuffer.front(); }

std::optional<Packet> PacketBuffer::GetNextPacket() {
    if (Empty()) return std::nullopt;
    std::optional<Packet> packet(std::move(mBuffer.front()));
    mBuffer.pop_front();
    return packet;
}

int PacketBuffer::DiscardNextPacket() {
    if (Empty()) return kBufferEmpty;
    mBuffer.pop_front();
    return kOK;
}

void PacketBuffer::DiscardOldPackets(uint32_t timestamp_limit, uint32_t horizon_samples) {
    mBuffer.remove_if([&](const Packet& p) {
        return IsNewerTimestamp(timestamp_limit, p.timestamp) && timestamp_limit - p.timestamp <= horizon_samples;
    });
}

void PacketBuffer::DiscardAllOldPackets(uint32_t timestamp_limit) {
    mBuffer.remove_if([&](const Packet& p) { return IsNewerTimestamp(timestamp_limit, p.timestamp); });
}

void PacketBuffer::DiscardPacketsWithPayloadType(uint8_t payload_type) {
    mBuffer.remove_if([&](const Packet& p) { return p.payload_type == payload_type; });
}

size_t PacketBuffer::NumSamplesInBuffer(size_t last_decoded_length) const {
    size_t num_samples = 0;
    size_t last_duration = last_decoded_length;
    for (const Packet& packet : mBuffer) {
        if (!packet.priority.is_primary()) continue;
        if (packet.frame) {
            const size_t duration = packet.frame->Duration();
            if (duration > 0) last_duration = duration;
        }
        num_samples += last_duration;
    }
    return num_samples;
}

}  // namespace webrtc_vrio
