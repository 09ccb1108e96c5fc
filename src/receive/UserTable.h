// The participant's row in the session's statistics database, as the receive path writes it: one
// key at a time, each call locking and releasing the table. The state bank holds the latest values
// (read by the statistics reports and by the other jitter buffer); the counter bank sums over a
// report interval.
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

// The same for one user, bound once. Thread safety: as the functions above.
class UserTable {
public:
    UserTable(EngineServiceContext* ctx, uint32_t uid) : mContext(ctx), mUid(uid) {}

    void Store(const char* key, const std::string& value) const { StoreUserValue(mContext, mUid, key, value); }
    void Store(const char* key, int64_t value) const { Store(key, std::to_string(value)); }
    int64_t QueryInt(const char* key, int64_t def) const { return QueryUserInt(mContext, mUid, key, def); }
    void Count(const char* key, int64_t delta) const { CountUserValue(mContext, mUid, key, delta); }

private:
    EngineServiceContext* mContext;
    uint32_t mUid;
};

}  // namespace zeqmcdn
