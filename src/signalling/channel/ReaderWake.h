// A wake-up for a thread that blocks in poll(): one more descriptor in its poll set that becomes
// readable when another thread signals.
#pragma once

namespace zeqmcdn {

// Thread safety: Signal from any thread; Drain and Fd belong to the waiting thread. Signals before
// a Drain collapse into one wake-up.
class ReaderWake {
public:
    ReaderWake();
    ~ReaderWake();
    ReaderWake(const ReaderWake&) = delete;
    ReaderWake& operator=(const ReaderWake&) = delete;

    // -1 when no descriptor could be made: the waiter then has to bound its waits itself.
    int Fd() const { return mFd; }
    void Signal();
    void Drain();

private:
    int mFd;
};

}  // namespace zeqmcdn
