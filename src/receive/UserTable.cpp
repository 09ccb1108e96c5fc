#include "receive/UserTable.h"

#include "engine/EngineServiceContext.h"
#include "osal/DecimalText.h"
#include "store/DatabaseManager.h"
#include "store/db_helpers.h"

namespace zeqmcdn {

namespace {
NetBit::DatabaseManager* Db(EngineServiceContext* ctx) {
    return ctx ? static_cast<NetBit::DatabaseManager*>(ctx->GetUserData()) : nullptr;
}
constexpr bool kStateBank = true;
constexpr bool kCounterBank = false;
}  // namespace

void UserTable::Store(const char* key, const std::string& value) const {
    NetBit::DatabaseManager* db = Db(mContext);
    if (!db) return;
    NetBit::DbTableLock table(db, mUid, kStateBank);
    if (table) db_update(db, table.get(), key, value);
}

int64_t UserTable::QueryInt(const char* key, int64_t def) const {
    NetBit::DatabaseManager* db = Db(mContext);
    if (!db) return def;
    std::string text;
    {
        NetBit::DbTableLock table(db, mUid, kStateBank);
        if (!table) return def;
        text = db_query(db, table.get(), key, "");
    }
    int64_t v = 0;
    return zeqnet::ParseSigned(text.c_str(), &v) ? v : def;
}

void UserTable::Count(const char* key, int64_t delta) const {
    NetBit::DatabaseManager* db = Db(mContext);
    if (!db) return;
    NetBit::DbTableLock table(db, mUid, kCounterBank);
    if (table) db_counter_inc(db, table.get(), key, delta);
}

}  // namespace zeqmcdn
