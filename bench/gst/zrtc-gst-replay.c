/* zrtc-gst-replay: GStreamer's jitter buffer and H.264 depacketiser on the packets of a capture,
 * as fast as they go, for counting its instructions per packet next to zrtc-replay's:
 *
 *   appsrc ! rtpjitterbuffer latency=MS ! rtph264depay ! fakesink
 *
 *   zrtc-gst-replay [--latency MS] DUMP
 *
 * DUMP holds the capture's video RTP packets (bench/replay/pcap_rtp.py --rtp-dump writes it): per
 * packet a 4-byte length and an 8-byte capture time in microseconds (both big-endian), then the
 * packet. Each packet enters with its capture time (from the first) as its arrival time. The
 * pipeline runs without a clock, so nothing waits for real time. Prints one line:
 *
 *   gst-replay: packets N frames M bytes B
 *
 * A benchmark tool: nothing of the library is linked. */
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* GStreamer's own default: what a player gets without tuning. */
#define DEFAULT_LATENCY_MS 200
/* A record longer than this is no datagram: the dump is damaged. */
#define MAX_PACKET 65536

static guint64 frames_out;
static guint64 bytes_out;

static GstPadProbeReturn count_frame(GstPad* pad, GstPadProbeInfo* info, gpointer user) {
    (void)pad;
    (void)user;
    GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
    if (b) {
        ++frames_out;
        bytes_out += gst_buffer_get_size(b);
    }
    return GST_PAD_PROBE_OK;
}

static guint64 be(const unsigned char* p, int n) {
    guint64 v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

int main(int argc, char** argv) {
    int latency = DEFAULT_LATENCY_MS;
    const char* path = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--latency") == 0 && i + 1 < argc) {
            latency = atoi(argv[++i]);
        } else if (!path) {
            path = argv[i];
        } else {
            fprintf(stderr, "usage: zrtc-gst-replay [--latency MS] DUMP\n");
            return 2;
        }
    }
    if (!path) {
        fprintf(stderr, "usage: zrtc-gst-replay [--latency MS] DUMP\n");
        return 2;
    }
    FILE* in = fopen(path, "rb");
    if (!in) {
        fprintf(stderr, "zrtc-gst-replay: cannot read %s\n", path);
        return 1;
    }
    gst_init(&argc, &argv);
    GstElement* pipeline = gst_pipeline_new("replay");
    GstElement* src = gst_element_factory_make("appsrc", "src");
    GstElement* jb = gst_element_factory_make("rtpjitterbuffer", "jb");
    GstElement* depay = gst_element_factory_make("rtph264depay", "depay");
    GstElement* sink = gst_element_factory_make("fakesink", "sink");
    if (!pipeline || !src || !jb || !depay || !sink) {
        fprintf(stderr, "zrtc-gst-replay: GStreamer elements missing (plugins-base, plugins-good)\n");
        return 1;
    }
    GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "clock-rate", G_TYPE_INT,
                                        90000, "encoding-name", G_TYPE_STRING, "H264", "payload", G_TYPE_INT, 96, NULL);
    g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, "is-live", FALSE, "max-bytes", (guint64)0, NULL);
    gst_caps_unref(caps);
    g_object_set(jb, "latency", (guint)latency, NULL);
    g_object_set(sink, "sync", FALSE, NULL);
    gst_bin_add_many(GST_BIN(pipeline), src, jb, depay, sink, NULL);
    if (!gst_element_link_many(src, jb, depay, sink, NULL)) {
        fprintf(stderr, "zrtc-gst-replay: cannot link the pipeline\n");
        return 1;
    }
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, count_frame, NULL, NULL);
    gst_object_unref(pad);
    /* No clock: the jitter buffer's waits end at once and the run goes as fast as it can. */
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), NULL);

    guint64 packets = 0, first_us = 0;
    unsigned char head[12];
    unsigned char* data = g_malloc(MAX_PACKET);
    while (fread(head, 1, sizeof head, in) == sizeof head) {
        const guint64 len = be(head, 4), us = be(head + 4, 8);
        if (len == 0 || len > MAX_PACKET || fread(data, 1, len, in) != len) {
            fprintf(stderr, "zrtc-gst-replay: damaged dump after %" G_GUINT64_FORMAT " packets\n", packets);
            return 1;
        }
        if (packets == 0) first_us = us;
        GstBuffer* b = gst_buffer_new_memdup(data, len);
        GST_BUFFER_DTS(b) = GST_BUFFER_PTS(b) = (us - first_us) * GST_USECOND;
        gst_app_src_push_buffer(GST_APP_SRC(src), b);
        ++packets;
    }
    g_free(data);
    fclose(in);
    gst_app_src_end_of_stream(GST_APP_SRC(src));
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
    int status = 0;
    if (msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
        GError* err = NULL;
        gst_message_parse_error(msg, &err, NULL);
        fprintf(stderr, "zrtc-gst-replay: %s\n", err ? err->message : "error");
        g_clear_error(&err);
        status = 1;
    }
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    printf("gst-replay: packets %" G_GUINT64_FORMAT " frames %" G_GUINT64_FORMAT " bytes %" G_GUINT64_FORMAT "\n",
           packets, frames_out, bytes_out);
    return status;
}
