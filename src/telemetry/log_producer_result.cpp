#include "telemetry/log_producer_result.h"

const log_producer_result LOG_PRODUCER_OK = 0;
const log_producer_result LOG_PRODUCER_INVALID = 1;
const log_producer_result LOG_PRODUCER_WRITE_ERROR = 2;
const log_producer_result LOG_PRODUCER_DROP_ERROR = 3;
const log_producer_result LOG_PRODUCER_SEND_NETWORK_ERROR = 4;
const log_producer_result LOG_PRODUCER_SEND_QUOTA_ERROR = 5;
const log_producer_result LOG_PRODUCER_SEND_UNAUTHORIZED = 6;
const log_producer_result LOG_PRODUCER_SEND_SERVER_ERROR = 7;
const log_producer_result LOG_PRODUCER_SEND_DISCARD_ERROR = 8;
const log_producer_result LOG_PRODUCER_SEND_TIME_ERROR = 9;
const log_producer_result LOG_PRODUCER_SEND_EXIT_BUFFERED = 10;

const char* const LOGE_SERVER_BUSY = "ServerBusy";
const char* const LOGE_INTERNAL_SERVER_ERROR = "InternalServerError";
const char* const LOGE_UNAUTHORIZED = "Unauthorized";
const char* const LOGE_WRITE_QUOTA_EXCEED = "WriteQuotaExceed";
const char* const LOGE_SHARD_WRITE_QUOTA_EXCEED = "ShardWriteQuotaExceed";
const char* const LOGE_TIME_EXPIRED = "RequestTimeExpired";
