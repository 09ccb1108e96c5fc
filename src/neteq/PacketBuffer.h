// The packets waiting to be decoded, in timestamp order, at most one per timestamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "neteq/Packet.h"
#include "neteq/TickTimer.h"

namespace webrtc_vrio {

class DecoderDatabase;

// Thread safety: none; owned by the engine and used under its mutex.
class PacketBuffer {
public:
    enum BufferReturnCodes { kOK = 0, kFlushed, kNotFound, kBufferEmpty, kInvalidPacket, kInvalidPointer };

    PacketBuffer(size_t max_number_of_packets, const TickTimer* tick_timer);
    virtual ~PacketBuffer();
    PacketBuffer(const PacketBuffer&) = delete;
    PacketBuffer& operator=(const PacketBuffer&) = delete;

    virtual void Flush();
    virtual bool Empty() const { return mBuffer.empty(); }
    // kOK; kFlushed when the buffer was full and was emptied first ("Packet buffer flushed");
    // kInvalidPacket for an empty packet. Of two packets with the same timestamp the one with the
    // better (lower) priority stays; at equal priority the one already held stays.
    virtual int InsertPacket(Packet&& packet);
    // Inserts a parsed list, flushing first on a change of speech or comfort-noise payload type or
    // of the speech rate against the comfort-noise rate. kOK, kFlushed, or an error (the rest of the
    // list is dropped).
    virtual int InsertPacketList(PacketList* packet_list, const DecoderDatabase& decoder_database,
                                 std::optional<uint8_t>* current_rtp_payload_type,
                                 std::optional<uint8_t>* current_cng_rtp_payload_type);
    virtual int NextTimestamp(uint32_t* next_timestamp) const;
    // The first timestamp at or after `timestamp`.
    virtual int NextHigherTimestamp(uint32_t timestamp, uint32_t* next_timestamp) const;
    virtual const Packet* PeekNextPacket() const;
    virtual std::optional<Packet> GetNextPacket();
    virtual int DiscardNextPacket();
    // Discards packets that are older than `timestamp_limit` by at most `horizon_samples`: late
    // packets that can no longer play. Packets farther behind are kept; they mean the timeline
    // jumped back, and the decision restarts the stream timing on them.
    virtual void DiscardOldPackets(uint32_t timestamp_limit, uint32_t horizon_samples);
    // Discards every packet older than `timestamp_limit`.
    virtual void DiscardAllOldPackets(uint32_t timestamp_limit);
    virtual void DiscardPacketsWithPayloadType(uint8_t payload_type);
    virtual size_t NumPacketsInBuffer() const { return mBuffer.size(); }
    // Samples held: each primary packet counts its frame's duration, or the last duration seen
    // before it (at first `last_decoded_length`); redundant copies do not count.
    virtual size_t NumSamplesInBuffer(size_t last_decoded_length) const;
    size_t max_number_of_packets() const { return mMaxNumberOfPackets; }

private:
    const size_t mMaxNumberOfPackets;
    PacketList mBuffer;
    const TickTimer* mTickTimer;
};

}  // namespace webrtc_vrio
