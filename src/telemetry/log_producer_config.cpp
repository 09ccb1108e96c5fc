#include "telemetry/log_producer_config.h"

#include <cstring>

#include "telemetry/ProducerLog.h"

namespace {

std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

bool StartsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

}  // namespace

log_producer_config* create_log_producer_config() { return new log_producer_config(); }

void destroy_log_producer_config(log_producer_config* config) { delete config; }

void log_producer_config_set_endpoint(log_producer_config* config, const char* endpoint) {
    // Anything shorter cannot be a host name with a domain ("a.b.com" is 7).
    constexpr size_t kMinEndpoint = 8;
    if (!config || !endpoint || std::strlen(endpoint) < kMinEndpoint) return;
    if (StartsWith(endpoint, "http://")) {
        endpoint += 7;
    } else if (StartsWith(endpoint, "https://")) {
        endpoint += 8;
        config->using_https = 1;
    }
    config->endpoint = endpoint;
}

void log_producer_config_set_project(log_producer_config* config, const char* project) {
    if (config) config->project = Text(project);
}

void log_producer_config_set_logstore(log_producer_config* config, const char* logstore) {
    if (config) config->logstore = Text(logstore);
}

void log_producer_config_set_access_id(log_producer_config* config, const char* access_id) {
    if (!config) return;
    osal::lock_guard<osal::mutex> guard(config->credential_lock);
    config->access_id = Text(access_id);
}

void log_producer_config_set_access_key(log_producer_config* config, const char* access_key) {
    if (!config) return;
    osal::lock_guard<osal::mutex> guard(config->credential_lock);
    config->access_key = Text(access_key);
}

void log_producer_config_reset_security_token(log_producer_config* config, const char* access_id,
                                              const char* access_key, const char* security_token) {
    if (!config) return;
    osal::lock_guard<osal::mutex> guard(config->credential_lock);
    config->access_id = Text(access_id);
    config->access_key = Text(access_key);
    config->security_token = Text(security_token);
}

log_producer_credentials log_producer_config_get_credentials(log_producer_config* config) {
    log_producer_credentials c;
    if (!config) return c;
    osal::lock_guard<osal::mutex> guard(config->credential_lock);
    c.access_id = config->access_id;
    c.access_key = config->access_key;
    c.security_token = config->security_token;
    return c;
}

void log_producer_config_set_topic(log_producer_config* config, const char* topic) {
    if (config) config->topic = Text(topic);
}

void log_producer_config_set_source(log_producer_config* config, const char* source) {
    if (config) config->source = Text(source);
}

void log_producer_config_add_tag(log_producer_config* config, const char* key, const char* value) {
    if (config && key && value) config->tags.emplace_back(key, value);
}

#define VRIO_SET_AT_LEAST(field, min)                                 \
    void log_producer_config_set_##field(log_producer_config* config, int32_t v) { \
        if (config && v >= (min)) config->field = v;                  \
    }
VRIO_SET_AT_LEAST(send_thread_count, 0)
VRIO_SET_AT_LEAST(packet_timeout, 0)
VRIO_SET_AT_LEAST(packet_log_count, 0)
VRIO_SET_AT_LEAST(packet_log_bytes, 0)
VRIO_SET_AT_LEAST(max_buffer_limit, 0)
VRIO_SET_AT_LEAST(connect_timeout_sec, 1)
VRIO_SET_AT_LEAST(send_timeout_sec, 1)
VRIO_SET_AT_LEAST(destroy_flusher_wait_sec, 1)
VRIO_SET_AT_LEAST(destroy_sender_wait_sec, 1)
#undef VRIO_SET_AT_LEAST

void log_producer_config_set_net_interface(log_producer_config* config, const char* name) {
    if (config) config->net_interface = Text(name);
}

void log_producer_config_set_remote_address(log_producer_config* config, const char* address) {
    if (config) config->remote_address = Text(address);
}

void log_producer_config_set_compress_type(log_producer_config* config, int32_t type) {
    if (config && (type == 0 || type == 1)) config->compress_type = type;
}

void log_producer_config_set_using_http(log_producer_config* config, int32_t using_https) {
    if (config && using_https >= 0) config->using_https = using_https;
}

bool log_producer_config_is_valid(log_producer_config* config) {
    if (!config) {
        PLOGE("invalid producer config");
        return false;
    }
    if (config->endpoint.empty() || config->project.empty() || config->logstore.empty()) {
        PLOGE("invalid producer config destination params");
        return false;
    }
    const log_producer_credentials c = log_producer_config_get_credentials(config);
    if (c.access_key.empty() || c.access_id.empty()) {
        PLOGE("invalid producer config authority params");
        return false;
    }
    if (config->packet_timeout < 0 || config->max_buffer_limit < 0 || config->packet_log_count < 0 ||
        config->packet_log_bytes < 0) {
        PLOGE("invalid producer config log merge and buffer params");
        return false;
    }
    return true;
}
