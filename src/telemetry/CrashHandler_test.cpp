#include "telemetry/CrashHandlerProxyImpl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "telemetry/CrashFiles.h"
#include "telemetry/CrashHandlerBase.h"

namespace CrashHandler {
namespace {

std::vector<std::string> gLines;
void Sink(CrashHandlerLogLevel, const char* tag, const char*, int, char* message) {
    gLines.push_back(std::string(tag) + " " + message);
}

bool Logged(const std::string& part) {
    for (const std::string& l : gLines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

class TempDir {
public:
    TempDir() {
        char t[] = "/tmp/vrio_crash_XXXXXX";
        mPath = mkdtemp(t) ? t : "";
    }
    ~TempDir() { std::system(("rm -rf " + mPath).c_str()); }
    const std::string& Path() const { return mPath; }
    void Make(const std::string& rel, const std::string& text = "x") const {
        const size_t slash = rel.rfind('/');
        if (slash != std::string::npos) mkdir((mPath + "/" + rel.substr(0, slash)).c_str(), 0755);
        std::ofstream(mPath + "/" + rel) << text;
    }
    std::string Read(const std::string& rel) const {
        std::ifstream f(mPath + "/" + rel);
        std::string s;
        std::getline(f, s);
        return s;
    }

private:
    std::string mPath;
};

TEST(CrashHandler, TypeTexts) {
    struct Case {
        int type;
        const char* text;
    } cases[] = {{0, "Signal"}, {1, "Exception"}, {2, "MemoryError"}, {3, "Terminate"}, {4, "Unknown"}, {-1, "Unknown"}};
    for (const Case& c : cases) EXPECT_STREQ(GetCrashTypeString(c.type), c.text);
}

TEST(CrashHandler, ProxySettingsAndMessages) {
    gLines.clear();
    std::unique_ptr<CrashHandlerProxy> proxy(CrashHandlerProxy::CreateCrashHandler());
    auto* impl = static_cast<CrashHandlerProxyImpl*>(proxy.get());
    proxy->SetDebugLogSinkCallback(&Sink);
    EXPECT_EQ(proxy->InstallCrashHandler(), 0);
    EXPECT_TRUE(Logged("Crash_Handler CrashHandlerProxyImpl::InstallCrashHandler: install failed due to crash instance not create"));

    const char* modules[] = {"VrioSDK", "libfoo"};
    CrashHandlerConfig config;
    config.output_log_to_console = false;
    config.flag2 = config.flag3 = true;
    config.filter_module_names = modules;
    config.filter_module_count = 2;
    proxy->UpdateCrashHandlerConfig(config);
    proxy->UpdateCrashHandlerConfig(config);  // appended again
    EXPECT_EQ(impl->GetFilterModuleName(), (std::vector<std::string>{"VrioSDK", "libfoo", "VrioSDK", "libfoo"}));
    EXPECT_TRUE(proxy->GetCrashHandlerConfig().flag2);
    EXPECT_TRUE(Logged("add filter module: libfoo"));

    EXPECT_EQ(impl->GetAppId(), "Unknown-App");
    EXPECT_EQ(impl->GetSDKVersion(), "1.0.dev");
    EXPECT_EQ(impl->GetSessionId().size(), 8u);
    CrashTraceInfo info;
    info.sdk_version = "2.6.2-beta";
    info.app_id = "player";
    proxy->SetTraceInfo(info);
    EXPECT_EQ(impl->GetSDKVersion(), "2.6.2");
    EXPECT_EQ(impl->GetAppId(), "player");
    EXPECT_STREQ(proxy->GetTraceInfo().sdk_version, "2.6.2");

    static CrashType gotType;
    static std::string gotText;
    proxy->SetCrashHandlerCallback([](CrashType t, const char* text) {
        gotType = t;
        gotText = text;
    });
    std::string text = "boom";
    impl->TrigerCrashHanlerCallback(Terminate, text);
    EXPECT_EQ(gotType, Terminate);
    EXPECT_EQ(gotText, "boom");

    // The dump directory: created when missing, dropped when it cannot be.
    TempDir tmp;
    const std::string dir = tmp.Path() + "/dumps";
    proxy->SetCrashDumpDirPath(dir.c_str());
    EXPECT_EQ(proxy->GetCrashDumpDirPath(), dir);
    EXPECT_EQ(access(dir.c_str(), W_OK), 0);
    EXPECT_EQ(impl->GetCrashDumpInfo().dump_dir, dir);
    proxy->SetCrashDumpDirPath((tmp.Path() + "/no/such/parent").c_str());
    EXPECT_EQ(proxy->GetCrashDumpDirPath(), "");
    EXPECT_TRUE(Logged("Create backup dir failed, use default"));
    EXPECT_EQ(CrashHandlerProxy::GetDefaultCrashDumpDir(), "");
    proxy.reset();
    EXPECT_TRUE(Logged("UnInstallCrashHandler: failed due to crash instance not create"));
    SetLogSink(nullptr);
}

TEST(CrashHandler, Registry) {
    CrashHandlerBase base;
    CrashHandlerProxyImpl a, b;
    base.AddCrashHandlerProxy(&a);
    base.AddCrashHandlerProxy(&b);
    EXPECT_EQ(base.GetCrashHandlerProxyCount(), 2u);
    base.RemoveCrashHandlerProxy(&a);
    EXPECT_EQ(base.GetCrashHandlerProxyCount(), 1u);
}

TEST(CrashFiles, NameHelpers) {
    EXPECT_EQ(parseTimeFromLogFileName("dir/Crash_20240101_1.log"), "20240101");
    EXPECT_EQ(parseTimeFromLogFileName("Crash_20240101_1.log"), "");
    EXPECT_EQ(parseTimeFromLogFileName("dir/Crash_1.log"), "");
    EXPECT_EQ(parseTimeFromLogFileName("a/b/Crash_x_y_z.log"), "x_y");
    std::string a, b, c, d;
    EXPECT_TRUE(parseCrashInfoFromLogFile("Crash_app_sess_2.6.2_20240101.log", &a, &b, &c, &d));
    EXPECT_EQ(a + "|" + b + "|" + c + "|" + d, "app|sess|2.6.2|20240101");  // only the last '.' cuts
    EXPECT_TRUE(parseCrashInfoFromLogFile("Crash_app_sess_v1_20240101.log", &a, &b, &c, &d));
    EXPECT_EQ(a + "|" + b + "|" + c + "|" + d, "app|sess|v1|20240101");
    EXPECT_FALSE(parseCrashInfoFromLogFile("Crash_a_b_c.log", &a, &b, &c, &d));
    EXPECT_FALSE(parseCrashInfoFromLogFile("Crash_a_b_c_d_e.log", &a, &b, &c, &d));
    EXPECT_TRUE(checkSuffixFile("x.log", "log"));
    EXPECT_TRUE(checkSuffixFile("x.log", ""));
    EXPECT_FALSE(checkSuffixFile("og", "log"));
    EXPECT_EQ(UniformFileSeparator("a\\b\\c/d"), "a/b/c/d");
    EXPECT_STREQ(GetDumpFileSuffix(), "log");
}

TEST(CrashFiles, ListingAndRenameNeverReplaces) {
    TempDir tmp;
    tmp.Make("VrioSDK/Crash_1.log", "new record");
    tmp.Make("VrioSDK/Crash_2.txt");
    tmp.Make("VrioSDK/abc.log");
    tmp.Make("VrioSDK/VrioSDK_1.log", "earlier record");
    tmp.Make("Other/x.log");
    tmp.Make("top.log");
    EXPECT_EQ(getDirInPath(tmp.Path()), (std::vector<std::string>{"Other", "VrioSDK"}));
    EXPECT_EQ(getDirFileByPrefixAndSuffix(tmp.Path() + "/VrioSDK", "Crash", "log"), (std::vector<std::string>{"Crash_1.log"}));
    EXPECT_EQ(getDirFileByPrefixAndSuffix(tmp.Path() + "/VrioSDK", "Crash", "").size(), 2u);
    EXPECT_TRUE(getDirInPath(tmp.Path() + "/missing").empty());

    const std::string dir = tmp.Path() + "/VrioSDK/";
    std::string used;
    ASSERT_EQ(RenameNoReplace(dir + "Crash_1.log", dir + "VrioSDK_1.log", &used), 0);
    EXPECT_EQ(used, dir + "VrioSDK_1-2.log");
    EXPECT_EQ(tmp.Read("VrioSDK/VrioSDK_1.log"), "earlier record");
    EXPECT_EQ(tmp.Read("VrioSDK/VrioSDK_1-2.log"), "new record");
    tmp.Make("VrioSDK/Crash_1.log", "third record");
    ASSERT_EQ(RenameNoReplace(dir + "Crash_1.log", dir + "VrioSDK_1.log", &used), 0);
    EXPECT_EQ(used, dir + "VrioSDK_1-3.log");
    EXPECT_NE(RenameNoReplace(dir + "missing.log", dir + "VrioSDK_9.log", &used), 0);
}

}  // namespace
}  // namespace CrashHandler
