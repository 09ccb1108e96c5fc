#include "receive/RemoteDelayStatistics.h"

#include <algorithm>
#include <cstdio>

#include "engine/EngineService.h"
#include "osal/LLog.h"

namespace zeqmcdn {

void RemoteDelayStatistics::Recompute(RemoteFrameDelay& r) {
    const int64_t net = r.td > 0 ? r.nd + r.td : r.nd;
    r.gd = net + r.jd + r.ud + std::max<int64_t>(r.dd, 0) + std::max<int64_t>(r.rd, 0);
}

void RemoteDelayStatistics::AddNetDelayInfo(int64_t pts, int64_t td, int64_t nd, int64_t jd, int64_t ud, int64_t now_ms) {
    osal::lock_guard<osal::mutex> guard(mLock);
    RemoteFrameDelay r;
    r.td = td;
    r.nd = nd;
    r.jd = jd;
    r.ud = ud;
    r.pts = pts;
    r.createMs = now_ms;
    r.updateMs = now_ms;
    Recompute(r);
    auto it = mRecords.end();
    while (it != mRecords.begin() && std::prev(it)->pts > pts) --it;
    mRecords.insert(it, r);
    while (mRecords.size() > kMaxRecords) mRecords.pop_front();
    if (!mPlayerSeen) MaybeReport(r, now_ms);
}

void RemoteDelayStatistics::AddPlayerDelayInfo(int64_t pts, int64_t start_ms, int64_t end_ms, int64_t decode_time_ms,
                                               int64_t now_ms) {
    osal::lock_guard<osal::mutex> guard(mLock);
    mPlayerSeen = true;
    while (!mRecords.empty() && mRecords.front().pts < pts) mRecords.pop_front();
    if (mRecords.empty() || mRecords.front().pts != pts) return;
    RemoteFrameDelay& r = mRecords.front();
    r.rd = end_ms - start_ms;
    r.dd = start_ms - r.createMs;
    if (decode_time_ms != 0) {
        r.ddBuf = decode_time_ms - r.createMs;
        r.ddDec = start_ms - decode_time_ms;
    }
    r.updateMs = now_ms;
    Recompute(r);
    mCurrentDelay = r.gd;
    MaybeReport(r, now_ms);
}

void RemoteDelayStatistics::MaybeReport(const RemoteFrameDelay& r, int64_t now_ms) {
    if (now_ms - mLastReportMs < kReportIntervalMs) return;
    mLastReportMs = now_ms;
    const int ut = static_cast<int>(r.updateMs - r.createMs);
    char text[200];
    snprintf(text, sizeof text, "gd:%d,td:%d,nd:%d,jd:%d,ud:%d,dd:%d,dd-buf:%d,dd-dec:%d,rd:%d,ut:%d", static_cast<int>(r.gd),
             static_cast<int>(r.td), static_cast<int>(r.nd), static_cast<int>(r.jd), static_cast<int>(r.ud),
             static_cast<int>(r.dd), static_cast<int>(r.ddBuf), static_cast<int>(r.ddDec), static_cast<int>(r.rd), ut);
    if (mContext) EngineService::PostEngineMessage(mContext, 154, "RemoteDelayStatistics", mUid, text);
    VLOGD("delay pts %lld gd:%d,td:%d,jd:%d,ud:%d,dd:%d(dd-buf:%d,dd-dec:%d),rd:%d,ut:%d\n", static_cast<long long>(r.pts),
          static_cast<int>(r.gd), static_cast<int>(r.td), static_cast<int>(r.jd), static_cast<int>(r.ud), static_cast<int>(r.dd),
          static_cast<int>(r.ddBuf), static_cast<int>(r.ddDec), static_cast<int>(r.rd), ut);
}

int64_t RemoteDelayStatistics::GetCurrentDelay() {
    osal::lock_guard<osal::mutex> guard(mLock);
    return mCurrentDelay;
}

size_t RemoteDelayStatistics::RecordCount() {
    osal::lock_guard<osal::mutex> guard(mLock);
    return mRecords.size();
}

}  // namespace zeqmcdn
