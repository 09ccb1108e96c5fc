// Where telemetry goes: the token service, the log service, the log project and the secret shared
// with the token service. These are deployment values, set when the library is built
// (VRIO_QLOG_* CMake settings); none is kept in the source tree. Without them telemetry stays off.
#pragma once

#include <string>

namespace telemetry {

struct QlogDeployment {
    std::string sts_endpoint;  // token service, "http(s)://host[:port]"
    std::string log_endpoint;  // log service endpoint, "http(s)://host[:port]"
    std::string project;       // log project name
    std::string auth_secret;   // shared with the token service
    bool ntp = true;           // measure the NTP offset (test deployments switch it off)

    // All four values present.
    bool Complete() const;

    // The build's values. Test builds (VRIO_QLOG_ENV_DEPLOYMENT) let the environment replace them:
    // VRIO_TEST_QLOG_STS_ENDPOINT, VRIO_TEST_QLOG_LOG_ENDPOINT, VRIO_TEST_QLOG_PROJECT,
    // VRIO_TEST_QLOG_AUTH_SECRET, and VRIO_TEST_QLOG_NO_NTP (any value: no NTP request).
    static QlogDeployment FromBuild();
};

}  // namespace telemetry
