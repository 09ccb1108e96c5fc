// loopdriver: a Node-API add-on that lets script code drive the hosting node's default event loop
// one pass at a time, e.g. to wait synchronously at top level for a timer or a file callback:
//
//     const { exec_uv_run } = require('./loopdriver.node');
//     while (!done) exec_uv_run();
//
// The add-on links nothing but the C++ runtime. The napi_* functions resolve from the hosting
// executable when node loads the module; uv_default_loop and uv_run are looked up in the process
// (node exports them) on the first call, so the module also loads where libuv is absent and only
// the call fails.
//
// Thread-safety: "exec_uv_run" drives the main thread's loop and refuses every other thread, so
// the module's state is touched only on the main thread.
#include <dlfcn.h>
#include <napi.h>

namespace {

// libuv's run mode for one pass: poll for I/O once (blocking while work is pending), run what is
// due, return. Value of UV_RUN_ONCE in libuv's stable ABI.
constexpr int kUvRunOnce = 1;

using UvDefaultLoopFn = uv_loop_s* (*)();
using UvRunFn = int (*)(uv_loop_s*, int);

struct UvFunctions {
    UvDefaultLoopFn defaultLoop = nullptr;
    UvRunFn run = nullptr;
};

// Binds on first use (thread-safe static initialisation); null when the process has no libuv.
const UvFunctions* BoundUv() {
    static const UvFunctions uv = [] {
        UvFunctions f;
        f.defaultLoop = reinterpret_cast<UvDefaultLoopFn>(dlsym(RTLD_DEFAULT, "uv_default_loop"));
        f.run = reinterpret_cast<UvRunFn>(dlsym(RTLD_DEFAULT, "uv_run"));
        return f;
    }();
    return (uv.defaultLoop && uv.run) ? &uv : nullptr;
}

// True while a pass runs. libuv's uv_run must not be entered again from one of its own callbacks:
// a nested pass would run the same handles' callbacks inside each other.
bool gPassRunning = false;

class PassGuard {
public:
    PassGuard() { gPassRunning = true; }
    ~PassGuard() { gPassRunning = false; }
    PassGuard(const PassGuard&) = delete;
    PassGuard& operator=(const PassGuard&) = delete;
};

// "exec_uv_run"(...): one pass of the default loop; arguments are ignored; returns undefined.
Napi::Value ExecUvRun(const Napi::CallbackInfo& info) {
    Napi::Env env = info.Env();
    Napi::HandleScope scope(env);
    const UvFunctions* uv = BoundUv();
    if (!uv) {
        throw Napi::Error::New(env, "exec_uv_run: uv_default_loop/uv_run not found in the hosting process");
    }
    uv_loop_s* envLoop = nullptr;
    if (napi_get_uv_event_loop(env, &envLoop) != napi_ok) {
        throw Napi::Error::New(env);  // the message of the failing call
    }
    uv_loop_s* loop = uv->defaultLoop();
    // A worker thread has a loop of its own; running the main thread's loop from there would race
    // with the main thread.
    if (envLoop != loop) {
        throw Napi::Error::New(env, "exec_uv_run: only the main thread may run the default event loop");
    }
    if (gPassRunning) {
        throw Napi::Error::New(env, "exec_uv_run: called from a callback of the event loop it is running");
    }
    PassGuard guard;
    uv->run(loop, kUvRunOnce);
    return env.Undefined();
}

Napi::Object InitLoopDriver(Napi::Env env, Napi::Object exports) {
    exports.Set("exec_uv_run", Napi::Function::New(env, ExecUvRun, "exec_uv_run"));
    return exports;
}

napi_value RegisterLoopDriver(napi_env env, napi_value exports) {
    return Napi::RegisterModule(env, exports, InitLoopDriver);
}

napi_module gLoopDriverModule = {
    1,                   // nm_version
    0,                   // nm_flags
    "loopdriver.cpp",    // nm_filename
    RegisterLoopDriver,  // nm_register_func
    "loopdriver",        // nm_modname
    nullptr,             // nm_priv
    {nullptr, nullptr, nullptr, nullptr},
};

// Registers the module with the host when the shared object is loaded.
struct LoopDriverRegistration {
    LoopDriverRegistration() { napi_module_register(&gLoopDriverModule); }
};
const LoopDriverRegistration gRegistration;

}  // namespace
