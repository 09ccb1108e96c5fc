// The C entry points of the connection interface: argument and handle checks, then the session.
// No exception leaves this file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "api/AesHooks.h"
#include "api/G722Hooks.h"
#include "api/ConnConfig.h"
#include "api/ContextBuilder.h"
#include "api/FrameExchange.h"
#include "api/StreamUrl.h"
#include "api/ControlText.h"
#include "api/IoctlCommands.h"
#include "api/McdnContext1.h"
#include "osal/DecimalText.h"
#include "api/ProcessDefaults.h"
#include "api/ZeqNetConnManager.h"
#include "osal/LLog.h"
#include "vrio/osal.h"
#include "vrio/zeq_net_api.h"

using zeqnet::ZeqNetConnManager;

namespace {

// The session context of a registered, opened handle; nullptr otherwise. Every runtime control
// and ioctl command needs one and answers -22 without it.
McdnContext1* ContextOf(zeq_net_conn* handle) {
    // Registry membership is checked before the handle is read, so a null, destroyed or foreign
    // pointer gives nullptr without being dereferenced. A registered handle that was never opened
    // gives its ctx, which creation set to nullptr.
    if (!ZeqNetConnManager::Get().Contains(handle)) return nullptr;
    return handle->ctx;
}

// Stream 0 is the publish side and 1 the subscribe side, as the update and close entry points
// below show. The runtime controls take either.
bool ValidStream(int stream) { return stream == 0 || stream == 1; }

// The buffering duration a player may set at run time.
constexpr long long kBufferDurationMinMs = 100;
// These bounds go to ClampMs in zeq_net_set_buffer_duration. They do not limit the
// BufferingDuration in the creation record.
constexpr long long kBufferDurationMaxMs = 1000;

// Mode 'r' comes from subscribe_open and 'w' from publish_open. A handle is opened at most once: a
// handle that already has a session is refused with -1 instead of having its session replaced.
int OpenCommon(zeq_net_conn* handle, const vrio_open_params* params, char mode) {
    if (!ZeqNetConnManager::Get().Contains(handle) || !params || !params->url || handle->ctx) {
        VLOGE("open refused: handle=%p params=%p\n", static_cast<void*>(handle), static_cast<const void*>(params));
        return -1;
    }
    // Only URLs with the zrtc scheme are checked for a host. Other schemes go straight on to
    // BuildSessionContext.
    if (zeqnet::HasZrtcScheme(params->url) && !zeqnet::HasZrtcHost(params->url)) {
        VLOGE("open refused: no host in url %s\n", params->url);
        return -22;
    }
    VLOGI("handle=%p, url=%s\n", static_cast<void*>(handle), params->url);
    // Any failure to build the session is reported as -1, the same code as the argument refusals
    // above.
    return zeqnet::BuildSessionContext(handle, params->url, mode) ? 0 : -1;
}

}  // namespace

// The default record is returned by value. A player adjusts its own copy and passes it to
// zeq_net_create_connection.
extern "C" vrio_net_config zeq_net_get_default_cfg(void) { return zeqnet::DefaultConnConfig(); }

extern "C" zeq_net_conn* zeq_net_create_connection(const vrio_net_config* cfg) {
    if (!cfg) {
        VLOGE("invalid param\n");
        return nullptr;
    }
    // OpeningMarks are shared by the whole process, not kept per handle. Each creation restarts
    // the start time and re-arms the first report for every connection.
    zeqnet::OpeningMarks::startTimeMs.store(osal_get_time_ms(), std::memory_order_relaxed);
    // The nothrow form lets an allocation failure reach the C caller as nullptr.
    auto* handle = new (std::nothrow) zeq_net_conn;
    if (!handle) {
        VLOGE("out of memory\n");
        return nullptr;
    }
    VLOGI("handle=%p\n", static_cast<void*>(handle));
    // The handle keeps its own copy, so normalisation never changes the caller's record.
    std::memcpy(&handle->cfg, cfg, sizeof(handle->cfg));
    zeqnet::NormalizeConnConfig(&handle->cfg);
    // A null ctx marks the handle as created but not opened. OpenCommon accepts only such a
    // handle, and every runtime control answers -22 for it.
    handle->ctx = nullptr;
    // Registration comes after the handle is fully set up. Any later check that finds it in the
    // registry therefore sees the copied configuration and the cleared ctx.
    ZeqNetConnManager::Get().Add(handle);
    zeqnet::OpeningMarks::firstReportDone.store(false, std::memory_order_relaxed);
    return handle;
}

extern "C" int zeq_net_destroy_connection(zeq_net_conn* handle) {
    // Remove fails for null, unknown and already destroyed handles. A second destroy is therefore
    // refused and nothing is freed twice.
    if (!ZeqNetConnManager::Get().Remove(handle)) {
        VLOGE("unknown handle=%p\n", static_cast<void*>(handle));
        return -1;
    }
    VLOGI("handle=%p\n", static_cast<void*>(handle));
    // The session context owns everything the connection started.
    zeqnet::DestroySessionContext(handle);
    // The handle is deleted only after DestroySessionContext, which takes the handle, has finished
    // with it.
    delete handle;
    return 0;
}

// Any arguments are accepted and ignored.
extern "C" void zeq_net_debug_init(const void*, ...) {}

extern "C" int zeq_net_subscribe_open(zeq_net_conn* handle, const vrio_open_params* params) {
    const int rc = OpenCommon(handle, params, 'r');
    // A successful subscribe open answers 1, while publish open answers 0. The errors -1 and -22
    // pass through unchanged.
    return rc == 0 ? 1 : rc;
}

extern "C" int zeq_net_publish_open(zeq_net_conn* handle, const vrio_open_params* params) {
    return OpenCommon(handle, params, 'w');
}

extern "C" int zeq_net_subscribe_update(zeq_net_conn* handle, int stream, void* arg) {
    // Update and close need no session: a registered handle and the matching stream (1 here, 0 for
    // publish) are enough. Update also needs a non-null arg. Nothing else is done.
    return ZeqNetConnManager::Get().Contains(handle) && stream == 1 && arg ? 0 : -1;
}

extern "C" int zeq_net_subscribe_close(zeq_net_conn* handle, int stream) {
    return ZeqNetConnManager::Get().Contains(handle) && stream == 1 ? 0 : -1;
}

extern "C" int zeq_net_publish_update(zeq_net_conn* handle, int stream, void* arg) {
    return ZeqNetConnManager::Get().Contains(handle) && stream == 0 && arg ? 0 : -1;
}

extern "C" int zeq_net_publish_close(zeq_net_conn* handle, int stream) {
    return ZeqNetConnManager::Get().Contains(handle) && stream == 0 ? 0 : -1;
}

extern "C" int zeq_net_set_input_video_bitrate(zeq_net_conn* handle, int stream, int bps) {
    McdnContext1* ctx = ContextOf(handle);
    if (!ctx || !ValidStream(stream)) return -22;
    // The session's own result is returned to the player.
    return ctx->SetLocalParticipantInputBitrate(bps);
}

extern "C" int zeq_net_set_buffer_duration(zeq_net_conn* handle, int stream, long long ms) {
    McdnContext1* ctx = ContextOf(handle);
    if (!ctx || !ValidStream(stream)) return -22;
    ctx->SetBufferingDuration(zeqnet::ClampMs(ms, kBufferDurationMinMs, kBufferDurationMaxMs));
    return 0;
}

extern "C" int zeq_net_set_infocb_invoke_interval(zeq_net_conn* handle, int stream, long long ms) {
    McdnContext1* ctx = ContextOf(handle);
    if (!ctx || !ValidStream(stream)) return -22;
    // The interval is passed on without bounds.
    ctx->SetInfoCallbackInterval(ms);
    return 0;
}

extern "C" int zeq_net_set_aes_key(zeq_net_conn* handle, int stream, const char* text) {
    McdnContext1* ctx = ContextOf(handle);
    if (!ctx || !ValidStream(stream)) return -22;
    zeqnet::AesKeyText key;
    // Unparsable key text answers -1, which sets it apart from the -22 for a missing session or a
    // bad stream.
    if (!zeqnet::ParseAesKeyText(text, &key)) return -1;
    // The c_str pointers stay valid only while key lives, which is until this call returns.
    return ctx->SetAesKey(key.msid.c_str(), key.keyId, key.plaintext.c_str());
}

extern "C" int zeq_net_set_param(zeq_net_conn* handle, int stream, int type, void* value) {
    // Type 1 sets the bitrate, 2 the buffer duration, 3 the info interval and 4 the AES key. For
    // types 1 to 3 the pointer itself carries the integer. For example, set_param(h, 1, 2,
    // (void*)500) becomes a buffer duration of 500 ms. Type 4 points at the key text.
    if (!ContextOf(handle) || !ValidStream(stream)) return -22;
    switch (type) {
        case 1: return zeq_net_set_input_video_bitrate(handle, stream, static_cast<int>(reinterpret_cast<intptr_t>(value)));
        case 2: return zeq_net_set_buffer_duration(handle, stream, static_cast<long long>(reinterpret_cast<intptr_t>(value)));
        case 3: return zeq_net_set_infocb_invoke_interval(handle, stream, static_cast<long long>(reinterpret_cast<intptr_t>(value)));
        case 4: return zeq_net_set_aes_key(handle, stream, static_cast<const char*>(value));
        default: return -22;
    }
}

extern "C" int zeq_net_get_param(zeq_net_conn* handle, int stream, int param, long long* out) {
    if (!ContextOf(handle) || !ValidStream(stream)) return -22;
    // Only param 0, the video cache size, can be read.
    return param == 0 ? zeq_net_get_video_cache_size(handle, stream, out) : -22;
}

// The opened user's video cache: output queues plus jitter buffer.
extern "C" int zeq_net_get_video_cache_size(zeq_net_conn* handle, int stream, long long* out) {
    McdnContext1* ctx = ContextOf(handle);
    if (!ctx || !ValidStream(stream) || !out) return -22;
    const int64_t ms = ctx->GetState(ctx->mOpenedUid, 1, -1);
    // A negative state is reported as -1, and *out is left as it was.
    if (ms < 0) return -1;
    *out = ms;
    return 0;
}

extern "C" int zeq_net_get_uid_with_url(zeq_net_conn* handle, const char* url, unsigned* out_uid) {
    McdnContext1* ctx = ContextOf(handle);
    if (!ctx || !url || !out_uid) return -22;
    const int64_t uid = ctx->GetUid(url);
    // Unknown URLs give -1. out_uid is written only on success.
    if (uid < 0) return -1;
    *out_uid = static_cast<unsigned>(uid);
    return 0;
}

extern "C" int zeq_net_subscribe(zeq_net_conn* handle, const char* url, int audio, int video) {
    McdnContext1* ctx = ContextOf(handle);
    if (!ctx || !url) return -22;
    // The URL is registered as a remote participant, and its uid is then used to subscribe. Any
    // nonzero audio or video flag counts as true.
    const uint32_t uid = ctx->AddRemoteParticipant(url);
    std::printf("add remote participant url %s uid %u\n", url, uid);
    std::fflush(stdout);
    ctx->Subscribe(uid, audio != 0, video != 0);
    return 0;
}

extern "C" int zeq_net_unsubscribe(zeq_net_conn* handle, const char* url) {
    McdnContext1* ctx = ContextOf(handle);
    if (!ctx || !url) return -22;
    const int64_t uid = ctx->GetUid(url);
    std::printf(">>>> unsubscribe url %s -> uid %u\n", url, static_cast<unsigned>(uid));
    std::fflush(stdout);
    if (uid < 0) return -1;
    // Unsubscribing is a subscription with both audio and video turned off.
    ctx->Subscribe(static_cast<uint32_t>(uid), false, false);
    return 0;
}

extern "C" int zeq_net_reload(zeq_net_conn* handle) {
    McdnContext1* ctx = ContextOf(handle);
    if (!ctx) return -22;
    ctx->ReLoad();
    return 0;
}

extern "C" int zeq_net_ioctl(zeq_net_conn* handle, unsigned stream, const char* cmd, void* arg) {
    McdnContext1* ctx = ContextOf(handle);
    // The stream is unsigned, so a negative int from a caller arrives as a large value and is
    // refused. Streams 0 to 2 are accepted, one more than the other controls allow.
    if (!ctx || stream > 2 || !cmd) {
        VLOGD("ioctl refused: handle=%p stream=%u cmd=%s\n", static_cast<void*>(handle), stream, cmd ? cmd : "(null)");
        return -22;
    }
    return zeqnet::RunIoctl(handle, ctx, stream, cmd, arg);
}

extern "C" int zeq_net_read(zeq_net_conn* handle, int stream, vrio_frame** out) {
    McdnContext1* ctx = ContextOf(handle);
    // Reading refuses with -2 rather than -22. The check on out comes first so that clearing *out
    // below never writes through null.
    if (!out || stream != 1 || !ctx) return -2;
    *out = nullptr;
    // The session frame is owned here and deleted on return, so whatever the player frame needs is
    // produced by ToPlayerFrame before that.
    std::unique_ptr<NetBit::StreamFrameBase> frame(ctx->GetFrameRoundRobin());
    if (!frame) return 0;
    *out = zeqnet::ToPlayerFrame(*frame, ctx->Database());
    // The result is 1 when a player frame was produced. It is 0 when no frame was queued or the
    // conversion gave nothing; in both cases *out is null.
    return *out ? 1 : 0;
}

extern "C" int zeq_net_write(zeq_net_conn* handle, int stream, vrio_frame** in) {
    McdnContext1* ctx = ContextOf(handle);
    if (!in || !*in || stream != 0 || !ctx) return -22;
    NetBit::StreamFrameBase* frame = nullptr;
    const zeqmcdn::CdnSettings settings = ctx->GetSetting();
    // The player frame is converted with the publish settings and the session's write normaliser
    // into a new session frame.
    const int rc = zeqnet::FromPlayerFrame(**in, settings.publish, &ctx->WriteNormalizer(), &frame);
    if (rc != 0) return rc;  // the player keeps its record
    vrio_frame* record = *in;
    // Only after a successful conversion is the player's record released and *in cleared, so the
    // caller never keeps a pointer to a released frame.
    record->release(record);
    *in = nullptr;
    ctx->SendFrame(frame);
    return 0;
}

extern "C" int zeq_net_get_stream_info(zeq_net_conn* handle, unsigned stream, unsigned uid, vrio_worker_demux_info* info) {
    McdnContext1* ctx = ContextOf(handle);
    if (!info || stream >= 2 || !ctx) return -22;
    // A uid of 0 stands for the opened user.
    return ctx->GetStreamInfo(uid == 0 ? ctx->mOpenedUid : uid, info);
}

// Nothing publishes in this library yet: neither track is published.
extern "C" int zeq_net_get_pub_info(zeq_net_conn* handle, int stream, int out[2]) {
    if (!out || stream != 0 || !ContextOf(handle)) return -22;
    out[0] = 0;
    out[1] = 0;
    // After the argument checks, both entries are zero and the answer is -11. It is -22 when the
    // checks fail.
    return -11;
}

extern "C" int zeq_net_set_aes_handle(const char* name, const char* value) {
    // The G.722 decoder functions are process-wide hooks of the same kind.
    if (zeqnet::G722Hooks::IsName(name)) return zeqnet::G722Hooks::SetByName(name, value);
    return zeqnet::AesHooks::SetByName(name, value);
}

extern "C" int zeq_net_cstring_trans_pointer(const char* text, vrio_generic_fn* out) {
    uintptr_t address = 0;
    // The text is parsed as an address. The tests accept decimal text and refuse 0, negative text,
    // overflowing text and null.
    if (!out || !zeqnet::ParseAddress(text, &address)) {
        VLOGE("invalid function address %s\n", text ? text : "(null)");
        return -22;
    }
    *out = reinterpret_cast<vrio_generic_fn>(address);
    return 0;
}
