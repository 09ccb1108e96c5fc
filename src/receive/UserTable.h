// A participant's two tables in the session's statistics database, reached by user id: the state
// bank (latest values, read by the statistics reports and by the other jitter buffer) and the
// counter bank (sums over a report interval).
#pragma once

#include <cstdint>
#include <string>

namespace zeqmcdn {

class EngineServiceContext;

// Thread safety: every call locks the table for its duration; any thread.
class UserTable {
public:
    UserTable(EngineServiceContext* ctx, uint32_t uid) : mContext(ctx), mUid(uid) {}

    void Store(const char* key, const std::string& value) const;
    void Store(const char* key, int64_t value) const { Store(key, std::to_string(value)); }
    // The stored decimal value, or `def` when absent or not a number.
    int64_t QueryInt(const char* key, int64_t def) const;
    void Count(const char* key, int64_t delta) const;

private:
    EngineServiceContext* mContext;
    uint32_t mUid;
};

}  // namespace zeqmcdn
