#include "api/G722Hooks.h"

#include <cstring>

#include "osal/DecimalText.h"
#include "osal/LLog.h"
#include "receive/AudioDecoderHooks.h"

namespace zeqnet {

namespace {

struct HookName {
    const char* name;
    NetBit::AudioDecoderHooks::Slot slot;
};
constexpr HookName kNames[] = {
    {"G722dCreateCallback", NetBit::AudioDecoderHooks::kCreate},
    {"G722dDecodeCallback", NetBit::AudioDecoderHooks::kDecode},
    {"G722dCloseCallback", NetBit::AudioDecoderHooks::kDestroy},
};

const HookName* Find(const char* name) {
    if (!name) return nullptr;
    for (const HookName& n : kNames)
        if (std::strcmp(name, n.name) == 0) return &n;
    return nullptr;
}

}  // namespace

bool G722Hooks::IsName(const char* name) { return Find(name) != nullptr; }

int G722Hooks::SetByName(const char* name, const char* value) {
    const HookName* hook = Find(name);
    if (!hook) {
        VLOGE("unknown g722 decoder hook name %s\n", name ? name : "(null)");
        return -19;
    }
    uintptr_t address = 0;
    if (!ParseAddress(value, &address)) {
        VLOGE("invalid g722 decoder hook %s=%s\n", name, value ? value : "(null)");
        return -22;
    }
    if (!NetBit::AudioDecoderHooks::SetG722dSlot(hook->slot, reinterpret_cast<void (*)()>(address))) {
        VLOGW("g722 decoder hook %s kept its first function\n", name);
    }
    return 0;
}

}  // namespace zeqnet
