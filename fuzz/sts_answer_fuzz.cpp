// Arbitrary token service answers through the answer reader: accepted answers carry the four
// credential texts and an expiry read from the Expiration text; refusals leave the output alone.
#include <cstddef>
#include <cstdint>

#include "platform/UtcTimeText.h"
#include "telemetry/StsAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* body = reinterpret_cast<const char*>(data);
    telemetry::StsInfo info;
    info.AccessKeyId = "unchanged";
    const telemetry::StsAnswerError error = telemetry::ParseStsAnswer(body, size, info);
    if (error != telemetry::StsAnswerError::kNone) {
        if (info.AccessKeyId != "unchanged") __builtin_trap();
    } else if (info.expiration_s != ZeqUtils::QlogConvertUTCTimeStringToTime(info.Expiration.c_str())) {
        __builtin_trap();
    }
    const std::string decoded = telemetry::Base64DecodePrefix(body, size);
    if (decoded.size() > size * 3 / 4 + 1) __builtin_trap();
    return 0;
}
