/*
 * Applies the server's "key=value&..." option text to a session context's settings. It starts from
 * the session's current settings, checks each pair against its accepted range, and writes the
 * result back to the session. Conditions on "_os", "_osv", "_sdkv" and "_dev" are answered from
 * table 0 of the session's database. Refused values are logged and leave the field as it was; a
 * refused fast-NACK value also marks fast NACK as not configured.
 */
#include "api/ServerConfig.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "api/McdnContext1.h"
#include "osal/LLog.h"
#include "platform/ProcessOptions.h"
#include "store/DatabaseManager.h"
#include "store/db_helpers.h"

namespace zeqnet {

namespace {

// Accepted ranges of the server's values.
constexpr int kJbTimeMinMs = 100;
constexpr int kJbTimeMaxMs = 2000;
constexpr int kFastNackLowLimitMin = 20;
constexpr int kNackWindowMin = 50;
constexpr int kNackWindowMax = 10000;

// Keys that take a flag accept only 0 or 1. Since atoi gives 0 for text that is not a number, such
// text reads as 0.
bool IsFlag(int v) { return v == 0 || v == 1; }

// Reads `key` from table 0 under the table lock. If the lock could not be taken, an empty string
// is returned.
std::string Table0(McdnContext1* ctx, const char* key) {
    NetBit::DatabaseManager* db = ctx->Database();
    NetBit::DbTableLock table(db, 0, true);
    return table ? db_query(db, table.get(), key, "") : std::string();
}

// One pair; false when its value was refused.
bool ApplyPair(zeqmcdn::CdnSettings* s, const char* key, const char* text, bool* fastNackKey) {
    // Parsed once for every key, although fastNackRate re-parses the text as a double.
    const int v = std::atoi(text);
    const std::string k = key;
    *fastNackKey = false;
    if (k == "jbTime") {
        if (v < kJbTimeMinMs || v > kJbTimeMaxMs) return false;
        s->subscribe.bufferingDurationMs = v;
    } else if (k == "dynamicJitterBuffer") {
        if (!IsFlag(v)) return false;
        s->subscribe.dynamicJitterBuffer = v == 1;
    } else if (k == "forceSampleRate") {
        // Only these two rates can be forced, so for example 32000 is refused.
        if (v != 44100 && v != 48000) return false;
        s->subscribe.forcedSampleRate = v;
    } else if (k == "disableQlog") {
        if (!IsFlag(v)) return false;
        s->telemetryEnabled = v == 0;
    } else if (k == "audioRedNum") {
        // No range check: 0 sets redDisabled, and any other value, including text that parses to
        // 0, is handled by the same comparison.
        s->publish.redDisabled = v == 0;
    } else if (k == "gccM75Loss") {
        if (!IsFlag(v)) return false;
        s->publish.gccLossOption = v;
    } else if (k == "tsnEnable") {
        if (!IsFlag(v)) return false;
        s->publish.transportSequenceEnable = v;
    } else if (k == "recoveryLossEnable") {
        if (!IsFlag(v)) return false;
        s->publish.recoveryLossEnable = v;
    } else if (k == "paddingEnable") {
        if (!IsFlag(v)) return false;
        s->publish.paddingEnable = v;
    } else {
        *fastNackKey = true;
        if (k == "enableFastNack") {
            if (!IsFlag(v)) return false;
            s->subscribe.fastNackEnabled = v == 1;
            s->subscribe.fastNackConfigured = true;
        } else if (k == "fastNackAfterNackCount") {
            if (v <= 0) return false;
            s->subscribe.fastNackAfterNackCount = v;
        } else if (k == "fastNackRate") {
            const double rate = std::atof(text);
            // Written as !(rate > 0) so that zero, negative and NaN rates are all refused.
            if (!(rate > 0)) return false;
            s->subscribe.fastNackRate = static_cast<float>(rate);
        } else if (k == "fastNackLowLimit") {
            // This branch logs its own message and clears fastNackConfigured itself, then returns
            // true. The caller therefore does not log "invalid value." a second time. The previous
            // low limit stays.
            if (v < kFastNackLowLimitMin) {
                VLOGE("  invalid value: too fast\n");
                s->subscribe.fastNackConfigured = false;
                return true;  // already told
            }
            s->subscribe.fastNackLowLimit = v;
        } else if (k == "nack_window") {
            if (v < kNackWindowMin || v > kNackWindowMax) {
                VLOGE("  invalid nack window value.\n");
                s->subscribe.fastNackConfigured = false;
                return true;  // already told
            }
            s->subscribe.nackWindow = v;
        } else {
            *fastNackKey = false;
            VLOGE("  not supported key %s\n", key);
        }
    }
    return true;
}

}  // namespace

zeqmcdn::CdnSettings ProcessConfigFromServer(void* context, const char* text) {
    // The context arrives as a void pointer to the engine-context base. Anything that is not a
    // session context gets default settings back, and nothing is changed.
    auto* ctx = dynamic_cast<McdnContext1*>(static_cast<zeqmcdn::EngineServiceContext*>(context));
    if (!ctx) return zeqmcdn::CdnSettings();
    VLOGD("Processing config from server: /%s/...\n", text ? text : "");
    // Starting from the session's settings keeps every field the text does not mention.
    zeqmcdn::CdnSettings settings = ctx->GetSetting();
    auto apply = [&settings](const char* key, const char* value) {
        if (!key || !value) {
            VLOGE("  exception: empty key or value!\n");
            return;
        }
        VLOGD("  /%s/=/%s/\n", key, value);
        bool fastNackKey = false;
        if (!ApplyPair(&settings, key, value, &fastNackKey)) {
            VLOGE("  invalid value.\n");
            // A refused fast-NACK value makes fast NACK count as not configured, even when an
            // earlier pair in the same text had configured it.
            if (fastNackKey) settings.subscribe.fastNackConfigured = false;
        }
    };
    // Turns a condition name into the table-0 value it is compared with. Names not listed here
    // resolve to an empty string.
    auto resolve = [ctx](const char* name) -> std::string {
        if (std::strcmp(name, "_os") == 0) return Table0(ctx, "os");
        if (std::strcmp(name, "_osv") == 0) return Table0(ctx, "os_version");
        if (std::strcmp(name, "_sdkv") == 0) return Table0(ctx, "sdk_version");
        if (std::strcmp(name, "_dev") == 0) return Table0(ctx, "device_type");
        return std::string();
    };
    NetBit::process_options(text, apply, resolve);
    // The session gets the result as well as the caller.
    ctx->SetSetting(settings);
    return settings;
}

}  // namespace zeqnet
