#include "signalling/channel/ReaderWake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "osal/LLog.h"

namespace zeqmcdn {

ReaderWake::ReaderWake() : mFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (mFd < 0) VLOGW("ReaderWake: no event descriptor, waits fall back to short timeouts\n");
}

ReaderWake::~ReaderWake() {
    if (mFd >= 0) close(mFd);
}

void ReaderWake::Signal() {
    if (mFd < 0) return;
    const uint64_t one = 1;
    // A full counter (never in practice) already means "wake up"; nothing to do on failure.
    ssize_t n = write(mFd, &one, sizeof(one));
    (void)n;
}

void ReaderWake::Drain() {
    if (mFd < 0) return;
    uint64_t count = 0;
    ssize_t n = read(mFd, &count, sizeof(count));
    (void)n;
}

}  // namespace zeqmcdn
