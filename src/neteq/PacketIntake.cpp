#include "neteq/PacketIntake.h"

#include "neteq/NetEqLog.h"
#include "neteq/RedPayloadSplitter.h"

namespace webrtc_vrio {

int PacketIntake::Insert(const webrtc::RTPHeader& header, const uint8_t* payload, size_t payload_len,
                         uint32_t receive_timestamp, Result* result) {
    Result local;
    Result& r = result ? *result : local;
    r = Result();
    if (!payload || payload_len == 0) {
        NETEQ_LOG(kError) << "InsertPacketInternal: payload is empty";
        return -1;
    }

    PacketList packet_list;
    {
        Packet packet;
        packet.payload_type = header.payloadType;
        packet.sequence_number = header.sequenceNumber;
        packet.timestamp = header.timestamp;
        packet.payload.assign(payload, payload + payload_len);
        packet_list.push_back(std::move(packet));
    }

    if (mDecoderDatabase->IsRed(header.payloadType)) {
        if (!RedPayloadSplitter::SplitRed(&packet_list)) return -1;
        RedPayloadSplitter::CheckRedPayloads(&packet_list, *mDecoderDatabase);
        if (packet_list.empty()) {
            NETEQ_LOG(kWarning) << "SplitRed: no usable block";
            return -1;
        }
    }
    if (mDecoderDatabase->CheckPayloadTypes(packet_list) != DecoderDatabase::kOK) return -1;
    mTimestampScaler->ToInternal(&packet_list);

    const Packet& first = packet_list.front();
    r.first_timestamp = first.timestamp;
    r.comfort_noise = mDecoderDatabase->IsComfortNoise(first.payload_type);
    r.dtmf = mDecoderDatabase->IsDtmf(first.payload_type);

    // Telephone events go to their own buffer.
    for (auto it = packet_list.begin(); it != packet_list.end();) {
        if (!mDecoderDatabase->IsDtmf(it->payload_type)) {
            ++it;
            continue;
        }
        DtmfEvent event;
        if (DtmfBuffer::ParseEvent(it->timestamp, it->payload.data(), it->payload.size(), &event) !=
                DtmfBuffer::kOK ||
            mDtmfBuffer->InsertEvent(event) != DtmfBuffer::kOK) {
            return -1;
        }
        it = packet_list.erase(it);
    }
    if (packet_list.empty()) return 0;

    // Announce the first payload to its decoder (comfort noise has none).
    if (!mDecoderDatabase->IsComfortNoise(packet_list.front().payload_type)) {
        if (AudioDecoder* decoder = mDecoderDatabase->GetDecoder(packet_list.front().payload_type)) {
            const Packet& p = packet_list.front();
            decoder->IncomingPacket(p.payload.data(), p.payload.size(), p.sequence_number, p.timestamp,
                                    receive_timestamp);
        }
    }

    // Each payload into its frames.
    PacketList parsed;
    size_t primary_frames = 0;
    for (Packet& packet : packet_list) {
        const DecoderDatabase::DecoderInfo* info = mDecoderDatabase->GetDecoderInfo(packet.payload_type);
        if (!info) {
            NETEQ_LOG(kWarning) << "SplitAudio unknown payload type";
            return -1;
        }
        if (info->IsComfortNoise()) {
            if (packet.priority.is_primary()) ++primary_frames;
            parsed.push_back(std::move(packet));
            continue;
        }
        AudioDecoder* decoder = info->GetDecoder();
        if (!decoder) {
            NETEQ_LOG(kWarning) << "SplitAudio no decoder for payload type " << static_cast<int>(packet.payload_type);
            return -1;
        }
        std::vector<AudioDecoder::ParseResult> frames = decoder->ParsePayload(std::move(packet.payload), packet.timestamp);
        for (AudioDecoder::ParseResult& f : frames) {
            Packet out;
            out.timestamp = f.timestamp;
            // Frames after the first of a payload come from decoders played at their own rate,
            // whose internal and RTP clocks are one.
            out.rtp_timestamp = packet.rtp_timestamp + (f.timestamp - packet.timestamp);
            out.sequence_number = packet.sequence_number;
            out.payload_type = packet.payload_type;
            out.priority = Packet::Priority(f.priority, packet.priority.red_level);
            out.frame = std::move(f.frame);
            if (out.priority.is_primary()) ++primary_frames;
            parsed.push_back(std::move(out));
        }
    }

    const size_t before = mPacketBuffer->NumPacketsInBuffer();
    const int ret = mPacketBuffer->InsertPacketList(&parsed, *mDecoderDatabase, &current_rtp_payload_type,
                                                    &current_cng_rtp_payload_type);
    if (ret == PacketBuffer::kFlushed) {
        r.flushed = true;
    } else if (ret != PacketBuffer::kOK) {
        NETEQ_LOG(kWarning) << "InsertPacketList failed: " << ret;
        return -1;
    }
    const size_t after = mPacketBuffer->NumPacketsInBuffer();
    if (r.flushed ? after > 0 : after > before) r.primary_frames_added = primary_frames;
    return 0;
}

}  // namespace webrtc_vrio
