// libquimbelplayersharedcpplibrary: a native module that makes the module
// "quimbelplayersharedcpplibrary" known to the host's script runtime, with one inert method
// "nInitService". It links nothing but the C runtime; the napi_* functions resolve from the host.
//
// Thread-safety: no state; the host calls Init and the method on its script thread.
#include <node_api.h>

namespace {

// "nInitService"(...): does nothing, whatever the arguments; returns undefined.
napi_value NInitService(napi_env /*env*/, napi_callback_info /*info*/) {
    return nullptr;  // Node-API turns a null result into undefined
}

napi_value InitQuimbelPlayerShared(napi_env env, napi_value exports) {
    const napi_property_descriptor method = {
        "nInitService", nullptr, NInitService, nullptr, nullptr, nullptr, napi_default, nullptr,
    };
    napi_define_properties(env, exports, 1, &method);
    return exports;
}

napi_module gQuimbelPlayerSharedModule = {
    1,                                // nm_version
    0,                                // nm_flags
    nullptr,                          // nm_filename
    InitQuimbelPlayerShared,          // nm_register_func
    "quimbelplayersharedcpplibrary",  // nm_modname
    nullptr,                          // nm_priv
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// Load-time registration with the host.
extern "C" __attribute__((constructor)) void RegisterQuimbelPlayerSharedCpplibraryModule(void) {
    napi_module_register(&gQuimbelPlayerSharedModule);
}
