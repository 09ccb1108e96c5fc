/* The log service client for embedders: records (key/value texts) uploaded to the deployment's
 * log service with temporary credentials from its token service. Each client runs one service
 * thread; without the deployment values of the build, or without installed HTTP functions,
 * records are dropped. */
#ifndef VRIO_QLOG_SDK_H
#define VRIO_QLOG_SDK_H

#ifdef __cplusplus
extern "C" {
#endif

void* qlog_sdk_create(void);
void* qlog_sdk_create_with_logstore(const char* logstore);
void qlog_sdk_delete(void* client);
/* `kv`: texts alternating key and value, ending at the first null key or null value. A repeated
   key keeps its last value; an empty record is not added. */
void qlog_sdk_addlog(void* client, const char** kv);

#ifdef __cplusplus
}
#endif

#endif
