#pragma once

// fsync as a slow or full disk makes it: while a hook is set, every fsync call of the process runs
// it first (on the calling thread, the hook's own fsync calls included), and one it answers with
// an error number fails with that number. Include this header in one source file of a test
// program only: it defines the program's fsync.

#include <cerrno>
#include <dlfcn.h>
#include <functional>
#include <mutex>

namespace corvanta::test {

struct FsyncHookState {
    std::mutex mutex;
    std::function<int(int fd)> hook;
};

inline FsyncHookState& fsyncHookState()
{
    static FsyncHookState state;
    return state;
}

// While it lives, `hook` runs at every fsync; it returns 0 to let the call go to the disk.
class FsyncHook {
public:
    explicit FsyncHook(std::function<int(int fd)> hook)
    {
        const std::lock_guard<std::mutex> hold(fsyncHookState().mutex);
        fsyncHookState().hook = std::move(hook);
    }
    ~FsyncHook()
    {
        const std::lock_guard<std::mutex> hold(fsyncHookState().mutex);
        fsyncHookState().hook = nullptr;
    }
    FsyncHook(const FsyncHook&) = delete;
    FsyncHook& operator=(const FsyncHook&) = delete;
};

} // namespace corvanta::test

extern "C" int fsync(int fd)
{
    std::function<int(int)> hook;
    {
        corvanta::test::FsyncHookState& state = corvanta::test::fsyncHookState();
        const std::lock_guard<std::mutex> hold(state.mutex);
        hook = state.hook;
    }
    if (hook) {
        if (const int error = hook(fd)) {
            errno = error;
            return -1;
        }
    }
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}
