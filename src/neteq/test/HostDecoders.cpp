#include "neteq/test/HostDecoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <spandsp/telephony.h>
#include <spandsp/g722.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace neteq_test {

void* SpandspG722Create(int sample_rate_hz, int channels) {
    if (sample_rate_hz != 16000 || channels != 1) return nullptr;
    return g722_decode_init(nullptr, 64000, 0);
}

int SpandspG722Decode(void* handle, uint8_t* payload, int payload_len, uint8_t* out, unsigned* out_bytes) {
    const unsigned capacity = *out_bytes;
    if (static_cast<unsigned>(payload_len) * 2 * sizeof(int16_t) > capacity) return -1;
    int16_t* amp = reinterpret_cast<int16_t*>(out);
    const int n = g722_decode(static_cast<g722_decode_state_t*>(handle), amp, payload, payload_len);
    if (n < 0) return -1;
    *out_bytes = static_cast<unsigned>(n) * sizeof(int16_t);
    return 0;
}

void SpandspG722Destroy(void* handle) { g722_decode_free(static_cast<g722_decode_state_t*>(handle)); }

void AacLcConfig(int rate, int channels, uint8_t config[2]) {
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    int index = 3;
    for (int i = 0; i < 12; ++i)
        if (kRates[i] == rate) index = i;
    // 5 bits object type (2 = LC), 4 bits rate index, 4 bits channel configuration, 3 zero bits.
    config[0] = static_cast<uint8_t>((2 << 3) | (index >> 1));
    config[1] = static_cast<uint8_t>(((index & 1) << 7) | (channels << 3));
}

namespace {
struct AacHandle {
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
};
}  // namespace

void* AvcodecAacCreate(int sample_rate_hz, int channels) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec || channels < 1 || channels > 2) return nullptr;
    auto* h = new AacHandle();
    h->ctx = avcodec_alloc_context3(codec);
    h->ctx->sample_rate = sample_rate_hz;
    av_channel_layout_default(&h->ctx->ch_layout, channels);
    h->ctx->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
    h->ctx->extradata_size = 2;
    AacLcConfig(sample_rate_hz, channels, h->ctx->extradata);
    if (avcodec_open2(h->ctx, codec, nullptr) < 0) {
        avcodec_free_context(&h->ctx);
        delete h;
        return nullptr;
    }
    h->packet = av_packet_alloc();
    h->frame = av_frame_alloc();
    return h;
}

int AvcodecAacDecode(void* handle, uint8_t* payload, int payload_len, uint8_t* out, unsigned* out_bytes) {
    auto* h = static_cast<AacHandle*>(handle);
    const unsigned capacity = *out_bytes;
    *out_bytes = 0;
    if (av_new_packet(h->packet, payload_len) < 0) return -1;
    std::memcpy(h->packet->data, payload, static_cast<size_t>(payload_len));
    const int sent = avcodec_send_packet(h->ctx, h->packet);
    av_packet_unref(h->packet);
    if (sent < 0) return -1;
    if (avcodec_receive_frame(h->ctx, h->frame) < 0) return -1;
    const int channels = h->frame->ch_layout.nb_channels;
    const int samples = h->frame->nb_samples;
    const unsigned bytes = static_cast<unsigned>(samples * channels) * sizeof(int16_t);
    if (bytes > capacity || h->frame->format != AV_SAMPLE_FMT_FLTP) {
        av_frame_unref(h->frame);
        return -1;
    }
    int16_t* pcm = reinterpret_cast<int16_t*>(out);
    for (int i = 0; i < samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            const float v = reinterpret_cast<const float*>(h->frame->extended_data[c])[i];
            const float scaled = std::clamp(v * 32768.0f, -32768.0f, 32767.0f);
            pcm[i * channels + c] = static_cast<int16_t>(scaled >= 0 ? scaled + 0.5f : scaled - 0.5f);
        }
    }
    *out_bytes = bytes;
    av_frame_unref(h->frame);
    return 0;
}

void AvcodecAacDestroy(void* handle) {
    auto* h = static_cast<AacHandle*>(handle);
    av_frame_free(&h->frame);
    av_packet_free(&h->packet);
    avcodec_free_context(&h->ctx);
    delete h;
}

AacStream AacEncode(const std::vector<int16_t>& pcm, int rate, int channels) {
    AacStream s;
    av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics line is noise here
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = rate;
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->bit_rate = 64000 * channels;
    if (avcodec_open2(ctx, codec, nullptr) < 0) return s;
    s.config.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    const int n = ctx->frame_size;
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            s.packets.emplace_back(pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
    };
    const size_t per_channel = pcm.size() / static_cast<size_t>(channels);
    for (size_t off = 0; off + static_cast<size_t>(n) <= per_channel; off += static_cast<size_t>(n)) {
        frame->nb_samples = n;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        av_frame_get_buffer(frame, 0);
        for (int c = 0; c < channels; ++c) {
            float* dst = reinterpret_cast<float*>(frame->data[c]);
            for (int i = 0; i < n; ++i)
                dst[i] = pcm[(off + static_cast<size_t>(i)) * static_cast<size_t>(channels) + static_cast<size_t>(c)] / 32768.0f;
        }
        avcodec_send_frame(ctx, frame);
        av_frame_unref(frame);
        drain();
    }
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return s;
}

}  // namespace neteq_test
