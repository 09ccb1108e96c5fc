#include "receive/AudioDecoderHooks.h"

#include "osal/LLog.h"
#include "osal/Mutex.h"
#include "receive/NetEQWrapper.h"

namespace NetBit {

namespace {

using webrtc_vrio::ExternalDecoderCreateFunc;
using webrtc_vrio::ExternalDecoderDecodeFunc;
using webrtc_vrio::ExternalDecoderDestroyFunc;
using webrtc_vrio::ExternalDecoderFuncs;

osal::mutex& HookLock() {
    static osal::mutex* lock = new osal::mutex();  // never destroyed: engines may outlive statics
    return *lock;
}

ExternalDecoderFuncs gAac;   // guarded by HookLock(); complete or empty
ExternalDecoderFuncs gG722;  // guarded by HookLock(); filled slot by slot

bool Complete(const ExternalDecoderFuncs& f) { return f.create && f.decode && f.destroy; }

}  // namespace

bool AudioDecoderHooks::SetAacd(ExternalDecoderCreateFunc create, ExternalDecoderDecodeFunc decode,
                                ExternalDecoderDestroyFunc destroy) {
    if (!create && !decode && !destroy) return false;  // a player without AAC decoding
    if (!create || !decode || !destroy) {
        VLOGW("aac decoder functions ignored: create %s, decode %s, close %s\n", create ? "set" : "missing",
              decode ? "set" : "missing", destroy ? "set" : "missing");
        return false;
    }
    osal::lock_guard<osal::mutex> guard(HookLock());
    if (Complete(gAac)) return false;
    gAac = ExternalDecoderFuncs{create, decode, destroy};
    VLOGI("aac decoder functions installed\n");
    return true;
}

bool AudioDecoderHooks::SetG722dSlot(Slot slot, void (*fn)()) {
    if (!fn) return false;
    osal::lock_guard<osal::mutex> guard(HookLock());
    switch (slot) {
        case kCreate:
            if (gG722.create) return false;
            gG722.create = reinterpret_cast<ExternalDecoderCreateFunc>(fn);
            return true;
        case kDecode:
            if (gG722.decode) return false;
            gG722.decode = reinterpret_cast<ExternalDecoderDecodeFunc>(fn);
            return true;
        case kDestroy:
            if (gG722.destroy) return false;
            gG722.destroy = reinterpret_cast<ExternalDecoderDestroyFunc>(fn);
            return true;
    }
    return false;
}

ExternalDecoderFuncs AudioDecoderHooks::Aacd() {
    osal::lock_guard<osal::mutex> guard(HookLock());
    return gAac;
}

ExternalDecoderFuncs AudioDecoderHooks::G722d() {
    osal::lock_guard<osal::mutex> guard(HookLock());
    return Complete(gG722) ? gG722 : ExternalDecoderFuncs{};
}

void AudioDecoderHooks::HandToEngine() {
    const ExternalDecoderFuncs aac = Aacd();
    if (Complete(aac)) NetEQWrapper::RegisterAacDecoder(aac.create, aac.decode, aac.destroy);
    const ExternalDecoderFuncs g722 = G722d();
    if (Complete(g722)) NetEQWrapper::RegisterG722Decoder(g722.create, g722.decode, g722.destroy);
}

void AudioDecoderHooks::ResetForTesting() {
    osal::lock_guard<osal::mutex> guard(HookLock());
    gAac = ExternalDecoderFuncs{};
    gG722 = ExternalDecoderFuncs{};
}

}  // namespace NetBit
