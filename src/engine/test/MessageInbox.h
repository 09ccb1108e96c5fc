// Test support: the engine messages a context hands its message handler, recorded in order, with
// bounded waits for them. One inbox for every test that looks at engine messages.
//
// Thread safety: the handler runs on the context's message thread; every other member may be
// called from any thread (the records are guarded by `m`; lock it to read the fields directly).
#pragma once

#include <sys/prctl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/EngineServiceContext.h"
#include "vrio/osal.h"

namespace zeqmcdn {
namespace testing_support {

class MessageInbox {
public:
    // Generous for a loaded machine: a message is normally there within a millisecond.
    static constexpr int kWaitMs = 20000;

    // The handler form of EngineServiceContext::SetMsgHandler; `user` is the inbox.
    static int Handler(void* user, int code, void* text, long long length) {
        auto* self = static_cast<MessageInbox*>(user);
        while (self->hold.load()) {  // a test may keep the message thread inside the handler
            self->holding = true;
            osal_sleep_ms(1);
        }
        char name[16] = {};
        prctl(PR_GET_NAME, name, 0, 0, 0);
        std::lock_guard<std::mutex> guard(self->m);
        self->codes.push_back(code);
        self->texts.emplace_back(static_cast<const char*>(text));
        self->lengths.push_back(length);
        self->threads.emplace_back(name);
        return 0;
    }
    void Attach(EngineServiceContext* context) { context->SetMsgHandler(&Handler, this); }

    size_t Count() {
        std::lock_guard<std::mutex> guard(m);
        return codes.size();
    }
    // Waits until at least `n` messages arrived.
    bool WaitFor(size_t n, int timeoutMs = kWaitMs) {
        for (int i = 0; i < timeoutMs && Count() < n; ++i) osal_sleep_ms(1);
        return Count() >= n;
    }
    // Waits until a message with `code` arrived; its text, or "" when none came.
    std::string WaitForCode(int code, int timeoutMs = kWaitMs) {
        for (int i = 0; i <= timeoutMs; ++i) {
            {
                std::lock_guard<std::mutex> guard(m);
                for (size_t k = 0; k < codes.size(); ++k)
                    if (codes[k] == code) return texts[k];
            }
            osal_sleep_ms(1);
        }
        return "";
    }
    std::vector<int> Codes() {
        std::lock_guard<std::mutex> guard(m);
        return codes;
    }
    std::vector<std::string> TextsOf(int code) {
        std::lock_guard<std::mutex> guard(m);
        std::vector<std::string> out;
        for (size_t k = 0; k < codes.size(); ++k)
            if (codes[k] == code) out.push_back(texts[k]);
        return out;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(m);
        codes.clear();
        texts.clear();
        lengths.clear();
        threads.clear();
    }

    std::mutex m;
    std::vector<int> codes;            // guarded by m
    std::vector<std::string> texts;    // guarded by m
    std::vector<long long> lengths;    // guarded by m
    std::vector<std::string> threads;  // guarded by m: the kernel's name of the delivering thread
    std::atomic<bool> hold{false};
    std::atomic<bool> holding{false};
};

}  // namespace testing_support
}  // namespace zeqmcdn
