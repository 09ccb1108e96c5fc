/* zrtc-gst-receive: the reference receiver the receive-path figures are compared with. GStreamer's
 * own jitter buffer and H.264 depacketiser on the packets zrtc-edge mirrors (--mirror), logging for
 * every frame when its first and last packet arrived and when the jitter buffer let it out:
 *
 *   udpsrc ! rtpjitterbuffer latency=MS ! rtph264depay ! appsink
 *
 *   zrtc-gst-receive [--port N] [--latency MS] [--pt N] [--seconds S] [--out FILE] [--video-out FILE] [--sync]
 *
 * The first line on standard output ends with the UDP port (--port 0, the default, takes a free
 * one). Frame lines (standard output, or FILE) are
 *
 *   frame ts=RTP_TS first=MS last=MS out=MS bytes=N key=0|1
 *
 * with wall-clock milliseconds since the Unix epoch (the clock of the library's own logs and of the
 * edge). Lines starting with '#' are comments; the last one sums up. Packets of other payload types
 * (the mirror also carries audio) are dropped before the jitter buffer. --video-out writes the
 * access units as they came out (Annex B), for a bit-exact comparison with the source. --sync makes
 * the appsink sync to the pipeline clock as a player's video sink does, so "out" is when a player
 * would show the frame (its timestamp plus the pipeline latency), not when the jitter buffer let it go. SIGINT or SIGTERM, or the
 * end of --seconds, stops it. A benchmark tool: nothing of the library is linked. */
#include <gio/gio.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <errno.h>
#include <sys/socket.h>
#include <glib-unix.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* GStreamer's own default: what a player gets without tuning. */
#define DEFAULT_LATENCY_MS 200
/* H.264 as zrtc-edge sends it. */
#define DEFAULT_PAYLOAD_TYPE 96
#define VIDEO_CLOCK_RATE 90000

typedef struct {
    gint64 first_ms;
    gint64 last_ms;
} Arrival;

typedef struct {
    guint32 ts;
    gint64 at_ms;
} Released;

/* Records of frames that never came out (incomplete ones) are forgotten after this long: far
 * beyond any latency the jitter buffer is given. */
#define FORGET_AFTER_MS 10000

typedef struct {
    GMainLoop* loop;
    FILE* out;
    FILE* video; /* --video-out, or NULL */
    guint payload_type;
    GMutex lock;          /* the two tables: probes run on the streaming threads */
    GHashTable* arrivals; /* RTP timestamp -> Arrival */
    GHashTable* by_pts;   /* buffer PTS at the depacketiser -> Released */
    gint64 last_forget_ms;
    guint64 packets;
    guint64 dropped_other;
    guint64 frames;
    guint64 key_frames;
} Receiver;

static gint64 NowMs(void) { return g_get_real_time() / 1000; }

static gboolean ParseUint(const char* text, guint64 max, guint64* out) {
    char* end = NULL;
    errno = 0;
    const unsigned long long v = strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v > max) return FALSE;
    *out = v;
    return TRUE;
}

/* The payload type and timestamp of an RTP packet; FALSE when it is not one. */
static gboolean ReadRtp(GstBuffer* buffer, guint* pt, guint32* ts) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return FALSE;
    *pt = gst_rtp_buffer_get_payload_type(&rtp);
    *ts = gst_rtp_buffer_get_timestamp(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    return TRUE;
}

/* Every datagram off the socket: other payload types are dropped, video arrivals are noted. */
static GstPadProbeReturn OnPacket(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    (void)pad;
    Receiver* r = data;
    guint pt = 0;
    guint32 ts = 0;
    if (!ReadRtp(GST_PAD_PROBE_INFO_BUFFER(info), &pt, &ts)) return GST_PAD_PROBE_DROP;
    g_mutex_lock(&r->lock);
    if (pt != r->payload_type) {
        ++r->dropped_other;
        g_mutex_unlock(&r->lock);
        return GST_PAD_PROBE_DROP;
    }
    ++r->packets;
    const gint64 now = NowMs();
    Arrival* a = g_hash_table_lookup(r->arrivals, GUINT_TO_POINTER(ts));
    if (a == NULL) {
        a = g_new0(Arrival, 1);
        a->first_ms = now;
        g_hash_table_insert(r->arrivals, GUINT_TO_POINTER(ts), a);
    }
    a->last_ms = now;
    g_mutex_unlock(&r->lock);
    return GST_PAD_PROBE_OK;
}

/* Packets leaving the jitter buffer: the PTS it gave them names the frame the depacketiser makes. */
static GstPadProbeReturn OnReleased(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    (void)pad;
    Receiver* r = data;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    guint pt = 0;
    guint32 ts = 0;
    if (!GST_BUFFER_PTS_IS_VALID(buffer) || !ReadRtp(buffer, &pt, &ts)) return GST_PAD_PROBE_OK;
    Released* rel = g_new0(Released, 1);
    rel->ts = ts;
    rel->at_ms = NowMs();
    g_mutex_lock(&r->lock);
    g_hash_table_insert(r->by_pts, g_memdup2(&GST_BUFFER_PTS(buffer), sizeof(GstClockTime)), rel);
    g_mutex_unlock(&r->lock);
    return GST_PAD_PROBE_OK;
}

/* Frames never output (the depacketiser dropped them incomplete) leave records behind. B-frames
 * make RTP timestamps and PTS non-monotonic, so age decides, not order. */
static gboolean ArrivedBefore(gpointer key, gpointer value, gpointer data) {
    (void)key;
    return ((const Arrival*)value)->last_ms < *(const gint64*)data;
}

static gboolean ReleasedBefore(gpointer key, gpointer value, gpointer data) {
    (void)key;
    return ((const Released*)value)->at_ms < *(const gint64*)data;
}

static GstFlowReturn OnSample(GstAppSink* sink, gpointer data) {
    Receiver* r = data;
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == NULL) return GST_FLOW_OK;
    const gint64 out = NowMs();
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const gsize bytes = gst_buffer_get_size(buffer);
    const gboolean key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    GstMapInfo map;
    if (r->video != NULL && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        fwrite(map.data, 1, map.size, r->video);
        gst_buffer_unmap(buffer, &map);
    }
    g_mutex_lock(&r->lock);
    const Released* rel = g_hash_table_lookup(r->by_pts, &pts);
    const gboolean known = rel != NULL;
    const guint32 ts = known ? rel->ts : 0;
    Arrival a = {-1, -1};
    if (known) {
        const Arrival* found = g_hash_table_lookup(r->arrivals, GUINT_TO_POINTER(ts));
        if (found != NULL) a = *found;
        g_hash_table_remove(r->arrivals, GUINT_TO_POINTER(ts));
        g_hash_table_remove(r->by_pts, &pts);
    }
    if (out - r->last_forget_ms >= 1000) {
        r->last_forget_ms = out;
        gint64 before = out - FORGET_AFTER_MS;
        g_hash_table_foreach_remove(r->arrivals, ArrivedBefore, &before);
        g_hash_table_foreach_remove(r->by_pts, ReleasedBefore, &before);
    }
    ++r->frames;
    r->key_frames += key ? 1 : 0;
    g_mutex_unlock(&r->lock);
    if (known)
        fprintf(r->out, "frame ts=%u first=%" G_GINT64_FORMAT " last=%" G_GINT64_FORMAT " out=%" G_GINT64_FORMAT
                " bytes=%" G_GSIZE_FORMAT " key=%d\n", ts, a.first_ms, a.last_ms, out, bytes, key ? 1 : 0);
    else
        fprintf(r->out, "frame ts=? first=-1 last=-1 out=%" G_GINT64_FORMAT " bytes=%" G_GSIZE_FORMAT " key=%d\n", out,
                bytes, key ? 1 : 0);
    fflush(r->out);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

static gboolean OnBusMessage(GstBus* bus, GstMessage* message, gpointer data) {
    (void)bus;
    Receiver* r = data;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = NULL;
        gchar* debug = NULL;
        gst_message_parse_error(message, &error, &debug);
        fprintf(stderr, "zrtc-gst-receive: %s (%s)\n", error ? error->message : "error", debug ? debug : "");
        g_clear_error(&error);
        g_free(debug);
        g_main_loop_quit(r->loop);
    }
    return TRUE;
}

static gboolean Quit(gpointer data) {
    g_main_loop_quit(((Receiver*)data)->loop);
    return G_SOURCE_REMOVE;
}

static void Usage(void) {
    fprintf(stderr,
            "usage: zrtc-gst-receive [--port N] [--latency MS] [--pt N] [--seconds S] [--out FILE]\n"
            "  --port N      UDP port on 127.0.0.1 (0, the default: a free one, printed)\n"
            "  --latency MS  rtpjitterbuffer latency (default %d)\n"
            "  --pt N        the H.264 payload type to keep (default %d)\n"
            "  --seconds S   stop after S seconds (default: at SIGINT or SIGTERM)\n"
            "  --out FILE    frame lines to FILE instead of standard output\n"
            "  --video-out FILE  the access units received, as Annex B\n"
            "  --sync        the sink syncs to the clock as a player's does: out = when it would be shown\n",
            DEFAULT_LATENCY_MS, DEFAULT_PAYLOAD_TYPE);
}

int main(int argc, char** argv) {
    guint64 port = 0, latency = DEFAULT_LATENCY_MS, pt = DEFAULT_PAYLOAD_TYPE, seconds = 0;
    const char* out_path = NULL;
    const char* video_path = NULL;
    gboolean sync = FALSE;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(arg, "--sync") == 0) {
            sync = TRUE;
            continue;
        }
        gboolean ok = value != NULL;
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            Usage();
            return 0;
        } else if (strcmp(arg, "--port") == 0) {
            ok = ok && ParseUint(value, 65535, &port);
        } else if (strcmp(arg, "--latency") == 0) {
            ok = ok && ParseUint(value, 60000, &latency);
        } else if (strcmp(arg, "--pt") == 0) {
            ok = ok && ParseUint(value, 127, &pt);
        } else if (strcmp(arg, "--seconds") == 0) {
            ok = ok && ParseUint(value, 86400, &seconds);
        } else if (strcmp(arg, "--out") == 0) {
            out_path = value;
        } else if (strcmp(arg, "--video-out") == 0) {
            video_path = value;
        } else {
            ok = FALSE;
        }
        if (!ok) {
            fprintf(stderr, "zrtc-gst-receive: bad argument '%s'\n", arg);
            Usage();
            return 2;
        }
        ++i;
    }
    gst_init(NULL, NULL);

    Receiver r;
    memset(&r, 0, sizeof(r));
    r.payload_type = (guint)pt;
    r.out = stdout;
    if (out_path != NULL && (r.out = fopen(out_path, "w")) == NULL) {
        fprintf(stderr, "zrtc-gst-receive: cannot write %s: %s\n", out_path, strerror(errno));
        return 1;
    }
    if (video_path != NULL && (r.video = fopen(video_path, "wb")) == NULL) {
        fprintf(stderr, "zrtc-gst-receive: cannot write %s: %s\n", video_path, strerror(errno));
        return 1;
    }
    g_mutex_init(&r.lock);
    r.arrivals = g_hash_table_new_full(g_direct_hash, g_direct_equal, NULL, g_free);
    r.by_pts = g_hash_table_new_full(g_int64_hash, g_int64_equal, g_free, g_free);

    /* Our own socket: the port is known before anything plays. */
    GError* error = NULL;
    GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, &error);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, (guint16)port);
    g_object_unref(loopback);
    if (socket == NULL || !g_socket_bind(socket, address, FALSE, &error)) {
        fprintf(stderr, "zrtc-gst-receive: port %" G_GUINT64_FORMAT ": %s\n", port, error ? error->message : "no socket");
        return 1;
    }
    g_object_unref(address);
    /* A burst of a key frame must not overflow the socket before the pipeline reads it. */
    g_socket_set_option(socket, SOL_SOCKET, SO_RCVBUF, 4 << 20, NULL);
    GSocketAddress* bound = g_socket_get_local_address(socket, &error);
    const guint bound_port = bound ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)) : 0;
    if (bound) g_object_unref(bound);
    printf("zrtc-gst-receive listening on udp port %u\n", bound_port);
    fflush(stdout);

    GstElement* pipeline = gst_pipeline_new("receive");
    GstElement* src = gst_element_factory_make("udpsrc", "src");
    GstElement* jb = gst_element_factory_make("rtpjitterbuffer", "jb");
    GstElement* depay = gst_element_factory_make("rtph264depay", "depay");
    GstElement* sink = gst_element_factory_make("appsink", "sink");
    if (!pipeline || !src || !jb || !depay || !sink) {
        fprintf(stderr, "zrtc-gst-receive: missing GStreamer elements (udpsrc, rtpjitterbuffer, rtph264depay, appsink)\n");
        return 1;
    }
    GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "clock-rate", G_TYPE_INT,
                                        VIDEO_CLOCK_RATE, "encoding-name", G_TYPE_STRING, "H264", "payload",
                                        G_TYPE_INT, (int)pt, NULL);
    g_object_set(src, "socket", socket, "caps", caps, NULL);
    gst_caps_unref(caps);
    g_object_set(jb, "latency", (guint)latency, NULL);
    GstCaps* au = gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream", "alignment",
                                      G_TYPE_STRING, "au", NULL);
    /* Without --sync the output time is when the jitter buffer let the frame go; with it, when a
     * player's sink would show it (its timestamp plus the pipeline's latency on the clock). */
    g_object_set(sink, "caps", au, "sync", sync, "emit-signals", FALSE, NULL);
    gst_caps_unref(au);
    GstAppSinkCallbacks callbacks;
    memset(&callbacks, 0, sizeof(callbacks));
    callbacks.new_sample = OnSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &r, NULL);
    gst_bin_add_many(GST_BIN(pipeline), src, jb, depay, sink, NULL);
    if (!gst_element_link_many(src, jb, depay, sink, NULL)) {
        fprintf(stderr, "zrtc-gst-receive: cannot link the pipeline\n");
        return 1;
    }
    GstPad* src_pad = gst_element_get_static_pad(src, "src");
    gst_pad_add_probe(src_pad, GST_PAD_PROBE_TYPE_BUFFER, OnPacket, &r, NULL);
    gst_object_unref(src_pad);
    GstPad* depay_pad = gst_element_get_static_pad(depay, "sink");
    gst_pad_add_probe(depay_pad, GST_PAD_PROBE_TYPE_BUFFER, OnReleased, &r, NULL);
    gst_object_unref(depay_pad);

    r.loop = g_main_loop_new(NULL, FALSE);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_add_watch(bus, OnBusMessage, &r);
    gst_object_unref(bus);
    g_unix_signal_add(SIGINT, Quit, &r);
    g_unix_signal_add(SIGTERM, Quit, &r);
    if (seconds > 0) g_timeout_add_seconds((guint)seconds, Quit, &r);
    fprintf(r.out, "# zrtc-gst-receive port=%u latency=%" G_GUINT64_FORMAT " pt=%" G_GUINT64_FORMAT " sync=%d\n",
            bound_port, latency, pt, sync ? 1 : 0);
    fflush(r.out);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        fprintf(stderr, "zrtc-gst-receive: the pipeline does not play\n");
        return 1;
    }
    g_main_loop_run(r.loop);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    fprintf(r.out, "# frames=%" G_GUINT64_FORMAT " key_frames=%" G_GUINT64_FORMAT " packets=%" G_GUINT64_FORMAT
            " other_payload_types=%" G_GUINT64_FORMAT "\n", r.frames, r.key_frames, r.packets, r.dropped_other);
    fflush(r.out);
    if (r.out != stdout) fclose(r.out);
    if (r.video != NULL) fclose(r.video);
    gst_object_unref(pipeline);
    g_object_unref(socket);
    g_main_loop_unref(r.loop);
    g_hash_table_destroy(r.arrivals);
    g_hash_table_destroy(r.by_pts);
    g_mutex_clear(&r.lock);
    gst_deinit();
    return 0;
}
