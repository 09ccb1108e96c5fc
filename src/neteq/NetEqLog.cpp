#include "neteq/NetEqLog.h"

#include <atomic>
#include <memory>

namespace webrtc_vrio {
namespace {
std::atomic<bool> gEnabled{false};
NetEqLog::Sink& SinkSlot() {
    static NetEqLog::Sink* sink = new NetEqLog::Sink();  // never destroyed: usable during exit
    return *sink;
}
}  // namespace

NetEqLog::Sink NetEqLog::SetSinkForTesting(Sink sink) {
    Sink old = SinkSlot();
    SinkSlot() = std::move(sink);
    gEnabled.store(static_cast<bool>(SinkSlot()), std::memory_order_release);
    return old;
}

bool NetEqLog::Enabled() { return gEnabled.load(std::memory_order_acquire); }

void NetEqLog::Emit(NetEqLogSeverity severity, const std::string& text) {
    if (Enabled() && SinkSlot()) SinkSlot()(severity, text);
}

}  // namespace webrtc_vrio
