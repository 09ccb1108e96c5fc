// Test-only Node.js add-on for the telemetry bridge test: runs the exported log service client
// from a thread of its own (the script thread must stay free to perform the HTTP requests the
// client issues through the bridge) and settles a promise when the client is deleted.
//
//   bind(libraryPath)   -> true once the loaded library's qlog_sdk_* and set_http_functions are found
//   post(records)       -> Promise<void>: installs the bridge's HTTP functions, creates a client,
//                          adds each record (an array of texts alternating key and value), deletes it
#include <dlfcn.h>
#include <node_api.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct Library {
    void* (*create)() = nullptr;
    void (*addlog)(void*, const char**) = nullptr;
    void (*remove)(void*) = nullptr;
    void (*set_http)(const void*, const void*) = nullptr;
} gLib;

struct Job {
    std::vector<std::vector<std::string>> records;
    napi_deferred deferred = nullptr;
    napi_threadsafe_function done = nullptr;
    std::thread worker;
};

std::string StringArg(napi_env env, napi_value value) {
    size_t len = 0;
    napi_get_value_string_utf8(env, value, nullptr, 0, &len);
    std::string out(len, '\0');
    napi_get_value_string_utf8(env, value, &out[0], len + 1, &len);
    return out;
}

napi_value Bind(napi_env env, napi_callback_info info) {
    size_t argc = 1;
    napi_value argv[1];
    napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
    // The script loaded the library already (process.dlopen); only look it up.
    void* handle = argc ? dlopen(StringArg(env, argv[0]).c_str(), RTLD_NOW | RTLD_NOLOAD) : nullptr;
    if (handle) {
        gLib.create = reinterpret_cast<void* (*)()>(dlsym(handle, "qlog_sdk_create"));
        gLib.addlog = reinterpret_cast<void (*)(void*, const char**)>(dlsym(handle, "qlog_sdk_addlog"));
        gLib.remove = reinterpret_cast<void (*)(void*)>(dlsym(handle, "qlog_sdk_delete"));
        gLib.set_http = reinterpret_cast<void (*)(const void*, const void*)>(dlsym(handle, "set_http_functions"));
    }
    napi_value result;
    napi_get_boolean(env, gLib.create && gLib.addlog && gLib.remove && gLib.set_http, &result);
    return result;
}

void Finish(napi_env env, napi_value, void*, void* data) {
    Job* job = static_cast<Job*>(data);
    if (job->worker.joinable()) job->worker.join();
    if (env) {
        napi_value undefined;
        napi_get_undefined(env, &undefined);
        napi_resolve_deferred(env, job->deferred, undefined);
    }
    delete job;
}

void Run(Job* job) {
    gLib.set_http(nullptr, nullptr);
    void* client = gLib.create();
    for (const auto& record : job->records) {
        std::vector<const char*> kv;
        for (const std::string& s : record) kv.push_back(s.c_str());
        kv.push_back(nullptr);
        kv.push_back(nullptr);
        gLib.addlog(client, kv.data());
    }
    gLib.remove(client);
    napi_call_threadsafe_function(job->done, job, napi_tsfn_blocking);
    napi_release_threadsafe_function(job->done, napi_tsfn_release);
}

napi_value Post(napi_env env, napi_callback_info info) {
    size_t argc = 1;
    napi_value argv[1];
    napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
    bool isArray = false;
    if (!gLib.create || argc < 1 || napi_is_array(env, argv[0], &isArray) != napi_ok || !isArray) {
        napi_throw_error(env, nullptr, "bind() first, then post(array of records)");
        return nullptr;
    }
    auto* job = new Job;
    uint32_t n = 0;
    napi_get_array_length(env, argv[0], &n);
    for (uint32_t i = 0; i < n; ++i) {
        napi_value record;
        napi_get_element(env, argv[0], i, &record);
        uint32_t m = 0;
        napi_get_array_length(env, record, &m);
        std::vector<std::string> texts;
        for (uint32_t j = 0; j < m; ++j) {
            napi_value text;
            napi_get_element(env, record, j, &text);
            texts.push_back(StringArg(env, text));
        }
        job->records.push_back(texts);
    }
    napi_value promise, name;
    napi_create_promise(env, &job->deferred, &promise);
    napi_create_string_utf8(env, "qlogPost", NAPI_AUTO_LENGTH, &name);
    napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, nullptr, nullptr, nullptr, Finish, &job->done);
    job->worker = std::thread(Run, job);
    return promise;
}

}  // namespace

NAPI_MODULE_INIT() {
    napi_property_descriptor properties[] = {
        {"bind", nullptr, Bind, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"post", nullptr, Post, nullptr, nullptr, nullptr, napi_default, nullptr},
    };
    napi_define_properties(env, exports, sizeof(properties) / sizeof(properties[0]), properties);
    return exports;
}
