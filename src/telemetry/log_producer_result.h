// Result codes of the log producer and the service's error texts.
#pragma once

#include <cstdint>

typedef int32_t log_producer_result;

extern const log_producer_result LOG_PRODUCER_OK;
extern const log_producer_result LOG_PRODUCER_INVALID;
extern const log_producer_result LOG_PRODUCER_WRITE_ERROR;
extern const log_producer_result LOG_PRODUCER_DROP_ERROR;
extern const log_producer_result LOG_PRODUCER_SEND_NETWORK_ERROR;
extern const log_producer_result LOG_PRODUCER_SEND_QUOTA_ERROR;
extern const log_producer_result LOG_PRODUCER_SEND_UNAUTHORIZED;
extern const log_producer_result LOG_PRODUCER_SEND_SERVER_ERROR;
extern const log_producer_result LOG_PRODUCER_SEND_DISCARD_ERROR;
extern const log_producer_result LOG_PRODUCER_SEND_TIME_ERROR;
extern const log_producer_result LOG_PRODUCER_SEND_EXIT_BUFFERED;

extern const char* const LOGE_SERVER_BUSY;
extern const char* const LOGE_INTERNAL_SERVER_ERROR;
extern const char* const LOGE_UNAUTHORIZED;
extern const char* const LOGE_WRITE_QUOTA_EXCEED;
extern const char* const LOGE_SHARD_WRITE_QUOTA_EXCEED;
extern const char* const LOGE_TIME_EXPIRED;
