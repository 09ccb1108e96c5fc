// NetBit::AudioDecoderHooks: the player's AAC and G.722 decoder functions, stored once per process.
// A connection built for subscribe offers its AAC functions here (`SetAacd`); the G.722 functions
// come one by one from the by-name option setter (`SetG722dSlot`). Every audio jitter buffer hands
// what is stored to each new playout engine (`HandToEngine`).
//
// First set wins: the first complete AAC set stays for the life of the process; a set with a
// missing function is no set at all (a connection without decoders does not lock a later one out).
// A G.722 slot keeps the first function given for it; the table is handed on once all three are in.
#pragma once

#include "neteq/ExternalDecoderFuncs.h"

namespace NetBit {

// Thread safety: any thread; the tables are written and read as one snapshot under one lock.
class AudioDecoderHooks {
public:
    enum Slot { kCreate, kDecode, kDestroy };

    // True when this call installed the set; false when a set was there already or a function is
    // missing.
    static bool SetAacd(webrtc_vrio::ExternalDecoderCreateFunc create, webrtc_vrio::ExternalDecoderDecodeFunc decode,
                        webrtc_vrio::ExternalDecoderDestroyFunc destroy);
    // One G.722 function by slot; true when the slot took it (it was empty and `fn` is not null).
    static bool SetG722dSlot(Slot slot, void (*fn)());

    // The stored sets; a set is complete or all null.
    static webrtc_vrio::ExternalDecoderFuncs Aacd();
    static webrtc_vrio::ExternalDecoderFuncs G722d();

    // Registers the stored sets with the playout engine (`NetEQWrapper::RegisterAacDecoder` and
    // `RegisterG722Decoder`). A missing set leaves the engine's table as it is.
    static void HandToEngine();

    static void ResetForTesting();
};

}  // namespace NetBit
