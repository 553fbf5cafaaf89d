#pragma once

// Look-ups that fail as a failing disk makes them fail: statx of an entry named `name` on the
// thread that armed it answers EIO, every other call goes to the C library. Include this header in
// one source file of a test program only: it defines the program's statx.

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace corvanta::test {

struct FailingLookupState {
    std::atomic_bool armed{false};
    std::thread::id thread;
    QByteArray name;
};

inline FailingLookupState& failingLookupState()
{
    static FailingLookupState state;
    return state;
}

// While it lives, statx of any path whose last name is `name` fails with EIO on this thread.
class FailingLookup {
public:
    explicit FailingLookup(const QByteArray& name)
    {
        FailingLookupState& state = failingLookupState();
        state.name = name;
        state.thread = std::this_thread::get_id();
        state.armed = true;
    }
    ~FailingLookup() { failingLookupState().armed = false; }
    FailingLookup(const FailingLookup&) = delete;
    FailingLookup& operator=(const FailingLookup&) = delete;
};

} // namespace corvanta::test

extern "C" int statx(int dirFd, const char* path, int flags, unsigned int mask, struct statx* out) noexcept
{
    const corvanta::test::FailingLookupState& state = corvanta::test::failingLookupState();
    if (state.armed && std::this_thread::get_id() == state.thread) {
        const char* slash = std::strrchr(path, '/');
        if (state.name == QByteArray(slash ? slash + 1 : path)) {
            errno = EIO;
            return -1;
        }
    }
    using Statx = int (*)(int, const char*, int, unsigned int, struct statx*);
    static const auto real = reinterpret_cast<Statx>(::dlsym(RTLD_NEXT, "statx"));
    return real(dirFd, path, flags, mask, out);
}
