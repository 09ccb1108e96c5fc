// The participant's row in the session's statistics database, as the receive path writes it: one
// key at a time, each call locking and releasing the table.
#pragma once

#include <cstdint>
#include <string>

namespace zeqmcdn {

class EngineServiceContext;

// All quietly do nothing (or return `def`) without a context, a database or the table. Thread
// safety: the database locks each table itself; any thread.
void StoreUserValue(EngineServiceContext* ctx, uint32_t table, const char* key, const std::string& value);
void CountUserValue(EngineServiceContext* ctx, uint32_t table, const char* key, int64_t delta);
// The stored value read as an integer; `def` when absent or not a number.
int64_t QueryUserInt(EngineServiceContext* ctx, uint32_t table, const char* key, int64_t def);

}  // namespace zeqmcdn
