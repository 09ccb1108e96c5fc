// Test helper: collects the playout engine's diagnostic lines while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "neteq/NetEqLog.h"

namespace neteq_test {

class NetEqLogCapture {
public:
    NetEqLogCapture() {
        mOld = webrtc_vrio::NetEqLog::SetSinkForTesting([this](webrtc_vrio::NetEqLogSeverity, const std::string& text) {
            std::lock_guard<std::mutex> guard(mLock);
            mLines.push_back(text);
        });
    }
    ~NetEqLogCapture() { webrtc_vrio::NetEqLog::SetSinkForTesting(mOld); }
    NetEqLogCapture(const NetEqLogCapture&) = delete;
    NetEqLogCapture& operator=(const NetEqLogCapture&) = delete;

    bool Has(const std::string& part) {
        std::lock_guard<std::mutex> guard(mLock);
        for (const std::string& line : mLines)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(mLock);
        return mLines;
    }

private:
    std::mutex mLock;
    std::vector<std::string> mLines;
    webrtc_vrio::NetEqLog::Sink mOld;
};

}  // namespace neteq_test
