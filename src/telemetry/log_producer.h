// The log producer: batches key/value records into log groups, serialises and compresses each
// group on its own flush thread, and uploads it with a signed POST through OS_HttpPost on its
// sender threads, retrying failures with back-off. C-style interface over an opaque producer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "telemetry/log_producer_config.h"
#include "telemetry/log_producer_result.h"

struct log_producer;
struct log_producer_client;

// Called after every upload attempt and for every buffer dropped at shutdown, on the thread that
// sent (or dropped) it. `compressed_data` is valid only during the call.
typedef void (*on_log_producer_send_done_function)(const char* logstore, log_producer_result result, size_t raw_bytes,
                                                   size_t compressed_bytes, const char* request_id,
                                                   const char* error_message, const unsigned char* compressed_data,
                                                   void* user_data);

// Takes ownership of `config` (also when it fails: then the configuration is freed). Null for an
// invalid configuration or when a thread cannot be started.
log_producer* create_log_producer(log_producer_config* config, on_log_producer_send_done_function callback,
                                  void* reserved, void* user_data);
// Flushes what it can within the configured destroy waits, then stops and joins its threads;
// buffers still unsent are reported with LOG_PRODUCER_SEND_EXIT_BUFFERED. Returns after at most
// the two waits plus an upload already in progress.
void destroy_log_producer(log_producer* producer);
log_producer_client* get_log_producer_client(log_producer* producer, const char* ignored);

// Thread safety: any thread may add logs and call network_recover while the producer lives.
log_producer_result log_producer_client_add_log_with_len(log_producer_client* client, int32_t count,
                                                         char** keys, size_t* key_lens, char** values,
                                                         size_t* value_lens, int flush);
// `count` texts alternating key and value (count / 2 pairs).
log_producer_result log_producer_client_add_log(log_producer_client* client, int32_t count, ...);
// Sends a buffer record already serialised (and compressed when the configuration says so) at once.
log_producer_result log_producer_client_add_raw_log_buffer(log_producer_client* client, size_t raw_length,
                                                           size_t length, const unsigned char* bytes);
// Cuts short the back-off wait of the buffer being sent.
void log_producer_client_network_recover(log_producer_client* client);
