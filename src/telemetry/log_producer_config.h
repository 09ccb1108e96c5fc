// The log producer's configuration: destination, credentials, batching and buffer limits, waits.
// Created zeroed with defaults by create_log_producer_config; a producer takes ownership of the
// configuration it is created with and frees it at its end.
#pragma once

#include <cstdint>
#include <string>

#include "osal/Mutex.h"
#include "telemetry/LogGroupEncoder.h"

// Thread safety: set up by one thread before the producer is created. Afterwards only the
// credentials change (log_producer_config_reset_security_token), under `credential_lock`; the
// producer's threads read them through log_producer_config_get_credentials.
struct log_producer_config {
    std::string endpoint;
    std::string project;
    std::string logstore;
    std::string access_id;
    std::string access_key;
    std::string security_token;
    std::string topic;
    std::string source;
    osal::mutex credential_lock;
    telemetry::LogTags tags;
    int32_t send_thread_count = 0;
    int32_t packet_timeout = 3000;            // ms
    int32_t packet_log_count = 2048;
    int32_t packet_log_bytes = 3 * 1024 * 1024;
    int32_t max_buffer_limit = 64 * 1024 * 1024;  // bytes
    std::string net_interface;
    std::string remote_address;
    int32_t connect_timeout_sec = 10;
    int32_t send_timeout_sec = 15;
    int32_t destroy_flusher_wait_sec = 1;
    int32_t destroy_sender_wait_sec = 1;
    int32_t compress_type = 1;  // 1 LZ4, 0 none
    int32_t using_https = 0;
};

struct log_producer_credentials {
    std::string access_id;
    std::string access_key;
    std::string security_token;
};

log_producer_config* create_log_producer_config();
void destroy_log_producer_config(log_producer_config* config);

// Ignored when shorter than 8 characters; a leading "http://" is removed, a leading "https://" is
// removed and switches https on.
void log_producer_config_set_endpoint(log_producer_config* config, const char* endpoint);
void log_producer_config_set_project(log_producer_config* config, const char* project);
void log_producer_config_set_logstore(log_producer_config* config, const char* logstore);
void log_producer_config_set_access_id(log_producer_config* config, const char* access_id);
void log_producer_config_set_access_key(log_producer_config* config, const char* access_key);
// Replaces access id, key and token together, under the credential lock.
void log_producer_config_reset_security_token(log_producer_config* config, const char* access_id,
                                              const char* access_key, const char* security_token);
log_producer_credentials log_producer_config_get_credentials(log_producer_config* config);
void log_producer_config_set_topic(log_producer_config* config, const char* topic);
void log_producer_config_set_source(log_producer_config* config, const char* source);
void log_producer_config_add_tag(log_producer_config* config, const char* key, const char* value);
// The numeric setters ignore values outside their range (negative; zero where a positive value is
// needed).
void log_producer_config_set_send_thread_count(log_producer_config* config, int32_t count);
void log_producer_config_set_packet_timeout(log_producer_config* config, int32_t ms);
void log_producer_config_set_packet_log_count(log_producer_config* config, int32_t count);
void log_producer_config_set_packet_log_bytes(log_producer_config* config, int32_t bytes);
void log_producer_config_set_max_buffer_limit(log_producer_config* config, int32_t bytes);
void log_producer_config_set_net_interface(log_producer_config* config, const char* name);
void log_producer_config_set_remote_address(log_producer_config* config, const char* address);
void log_producer_config_set_connect_timeout_sec(log_producer_config* config, int32_t sec);
void log_producer_config_set_send_timeout_sec(log_producer_config* config, int32_t sec);
void log_producer_config_set_destroy_flusher_wait_sec(log_producer_config* config, int32_t sec);
void log_producer_config_set_destroy_sender_wait_sec(log_producer_config* config, int32_t sec);
void log_producer_config_set_compress_type(log_producer_config* config, int32_t type);
void log_producer_config_set_using_http(log_producer_config* config, int32_t using_https);

// Whether a producer can run with this configuration; logs the reason when not.
bool log_producer_config_is_valid(log_producer_config* config);
