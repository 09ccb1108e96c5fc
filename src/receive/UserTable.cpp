#include "receive/UserTable.h"

#include "engine/EngineServiceContext.h"
#include "osal/DecimalText.h"
#include "store/db_helpers.h"

namespace zeqmcdn {

namespace {
NetBit::DatabaseManager* Db(EngineServiceContext* ctx) {
    return ctx ? static_cast<NetBit::DatabaseManager*>(ctx->GetUserData()) : nullptr;
}
}  // namespace

void StoreUserValue(EngineServiceContext* ctx, uint32_t table, const char* key, const std::string& value) {
    NetBit::DatabaseManager* db = Db(ctx);
    if (db == nullptr) return;
    NetBit::DbTableLock t(db, table, true);
    if (t) db_update(db, t.get(), key, value);
}

void CountUserValue(EngineServiceContext* ctx, uint32_t table, const char* key, int64_t delta) {
    NetBit::DatabaseManager* db = Db(ctx);
    if (db == nullptr) return;
    NetBit::DbTableLock t(db, table, false);
    if (t) db_counter_inc(db, t.get(), key, delta);
}

int64_t QueryUserInt(EngineServiceContext* ctx, uint32_t table, const char* key, int64_t def) {
    NetBit::DatabaseManager* db = Db(ctx);
    if (db == nullptr) return def;
    std::string text;
    {
        NetBit::DbTableLock t(db, table, true);
        if (!t) return def;
        text = db_query(db, t.get(), key, "");
    }
    int64_t v = 0;
    return zeqnet::ParseSigned(text.c_str(), &v) ? v : def;
}

}  // namespace zeqmcdn
