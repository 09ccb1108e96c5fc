#include "telemetry/QlogDeployment.h"

#include <cstdlib>

#ifndef VRIO_QLOG_STS_ENDPOINT
#define VRIO_QLOG_STS_ENDPOINT ""
#endif
#ifndef VRIO_QLOG_LOG_ENDPOINT
#define VRIO_QLOG_LOG_ENDPOINT ""
#endif
#ifndef VRIO_QLOG_PROJECT
#define VRIO_QLOG_PROJECT ""
#endif
#ifndef VRIO_QLOG_AUTH_SECRET
#define VRIO_QLOG_AUTH_SECRET ""
#endif

namespace telemetry {

bool QlogDeployment::Complete() const {
    return !sts_endpoint.empty() && !log_endpoint.empty() && !project.empty() && !auth_secret.empty();
}

QlogDeployment QlogDeployment::FromBuild() {
    QlogDeployment d;
    d.sts_endpoint = VRIO_QLOG_STS_ENDPOINT;
    d.log_endpoint = VRIO_QLOG_LOG_ENDPOINT;
    d.project = VRIO_QLOG_PROJECT;
    d.auth_secret = VRIO_QLOG_AUTH_SECRET;
#if defined(VRIO_QLOG_ENV_DEPLOYMENT) && VRIO_QLOG_ENV_DEPLOYMENT
    struct Override {
        const char* name;
        std::string* value;
    } overrides[] = {{"VRIO_TEST_QLOG_STS_ENDPOINT", &d.sts_endpoint},
                     {"VRIO_TEST_QLOG_LOG_ENDPOINT", &d.log_endpoint},
                     {"VRIO_TEST_QLOG_PROJECT", &d.project},
                     {"VRIO_TEST_QLOG_AUTH_SECRET", &d.auth_secret}};
    for (const Override& o : overrides)
        if (const char* v = std::getenv(o.name)) *o.value = v;
    if (std::getenv("VRIO_TEST_QLOG_NO_NTP")) d.ntp = false;
#endif
    return d;
}

}  // namespace telemetry
