#include "vrio/qlog_sdk.h"

#include <map>
#include <string>

#include "telemetry/QlogClient.h"

extern "C" {

void* qlog_sdk_create(void) {
    QlogClient* client = new QlogClient();
    client->Init();
    return client;
}

void* qlog_sdk_create_with_logstore(const char* logstore) {
    QlogClient* client = new QlogClient(logstore);
    client->Init();
    return client;
}

void qlog_sdk_delete(void* client) {
    if (!client) return;
    QlogClient* c = static_cast<QlogClient*>(client);
    c->DeInit();
    delete c;
}

void qlog_sdk_addlog(void* client, const char** kv) {
    if (!client || !kv) return;
    std::map<std::string, std::string> record;
    for (size_t i = 0; kv[i] && kv[i + 1]; i += 2) record[kv[i]] = kv[i + 1];
    if (!record.empty()) static_cast<QlogClient*>(client)->AddLog(std::move(record));
}

}  // extern "C"
