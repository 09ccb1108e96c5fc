// The server's option text applied to the session settings.
#include "api/ServerConfig.h"

#include <gtest/gtest.h>

#include "api/McdnContext1.h"
#include "store/DatabaseManager.h"
#include "store/db_helpers.h"

namespace zeqnet {
namespace {

// Each call starts from the settings the previous call left in the session, so the three texts
// build on one another.
TEST(ServerConfig, ValuesInRangeApplyAndOthersAreLoggedAndLeftAlone) {
    McdnContext1 ctx("server-config");
    {
        NetBit::DatabaseManager* db = ctx.Database();
        NetBit::DbTableLock table0(db, 0, true);
        // With "os" set to Harmony, the "_os=^And" group is skipped and the "_os=^Har" group
        // applies.
        db_update(db, table0.get(), "os", "Harmony");
    }
    void* context = static_cast<zeqmcdn::EngineServiceContext*>(&ctx);
    zeqmcdn::CdnSettings s = ProcessConfigFromServer(
        context, "jbTime=500&forceSampleRate=44100&disableQlog=1&enableFastNack=0&audioRedNum=0&_os=^And&jbTime=900");
    // The later jbTime=900 sits inside the Android-only group, so 500 stands.
    EXPECT_EQ(s.subscribe.bufferingDurationMs, 500) << "the Android-only group does not apply";
    EXPECT_EQ(s.subscribe.forcedSampleRate, 44100);
    EXPECT_FALSE(s.telemetryEnabled);
    EXPECT_FALSE(s.subscribe.fastNackEnabled);
    EXPECT_TRUE(s.subscribe.fastNackConfigured);
    EXPECT_TRUE(s.publish.redDisabled);
    EXPECT_EQ(ctx.GetSetting().subscribe.bufferingDurationMs, 500) << "the session's settings changed";

    // Out-of-range values keep the earlier values: nack_window 20 is below 50, jbTime 5000 is
    // above 2000, and 2 is not a flag. The refused window also clears fastNackConfigured. The
    // unknown key is only logged.
    s = ProcessConfigFromServer(context, "nack_window=20&jbTime=5000&dynamicJitterBuffer=2&unknownKey=1&_os=^Har&paddingEnable=0");
    EXPECT_EQ(s.subscribe.nackWindow, 5000) << "20 is out of range";
    EXPECT_FALSE(s.subscribe.fastNackConfigured);
    EXPECT_EQ(s.subscribe.bufferingDurationMs, 500);
    EXPECT_TRUE(s.subscribe.dynamicJitterBuffer);
    EXPECT_EQ(s.publish.paddingEnable, 0) << "the Harmony group applies";

    // enableFastNack=1 first marks fast NACK configured. Then the low limit of 10, which is below
    // 20, is refused and clears the mark again, while the limit stays at its previous value of 50.
    s = ProcessConfigFromServer(context, "enableFastNack=1&fastNackLowLimit=10&fastNackRate=2.5&nack_window=800");
    EXPECT_EQ(s.subscribe.fastNackLowLimit, 50);
    EXPECT_FALSE(s.subscribe.fastNackConfigured) << "a rejected fast-NACK value";
    EXPECT_FLOAT_EQ(s.subscribe.fastNackRate, 2.5f);
    EXPECT_EQ(s.subscribe.nackWindow, 800);
}

}  // namespace
}  // namespace zeqnet
