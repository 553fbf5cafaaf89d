#pragma once

// rename, renameat2 and flock as a slow disk or another process makes them: while a hook is set,
// every such call of the process that set it runs the hook (on the calling thread), a rename's
// before the call, so that it can hold it up or do something first, a flock's after it, with what
// it gave. A child the process forks meanwhile makes its calls unhooked. Include this header in
// one source file of a test program only: it defines the program's rename, renameat2 and flock.

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace corvanta::test {

struct FileCallHookState {
    std::mutex mutex;
    pid_t owner = -1;
    std::function<void(const char* from, const char* to)> rename;
    std::function<void(int fd, int operation, int result, int error)> flock;
};

inline FileCallHookState& fileCallHookState()
{
    static FileCallHookState state;
    return state;
}

template <typename Hook> Hook currentFileCallHook(Hook FileCallHookState::*which)
{
    FileCallHookState& state = fileCallHookState();
    const std::lock_guard<std::mutex> hold(state.mutex);
    return state.owner == ::getpid() ? state.*which : Hook();
}

// While it lives, its hook runs at every call it is for (see the two below).
template <typename Hook, Hook FileCallHookState::*which> class ScopedFileCallHook {
public:
    explicit ScopedFileCallHook(Hook hook)
    {
        const std::lock_guard<std::mutex> hold(fileCallHookState().mutex);
        fileCallHookState().owner = ::getpid();
        fileCallHookState().*which = std::move(hook);
    }
    ~ScopedFileCallHook()
    {
        const std::lock_guard<std::mutex> hold(fileCallHookState().mutex);
        fileCallHookState().*which = nullptr;
    }
    ScopedFileCallHook(const ScopedFileCallHook&) = delete;
    ScopedFileCallHook& operator=(const ScopedFileCallHook&) = delete;
};

// Runs before every rename of this process (rename and renameat2 alike), with the two names.
using RenameHook = ScopedFileCallHook<std::function<void(const char* from, const char* to)>, &FileCallHookState::rename>;
// Runs after every flock of this process, with its result and error number.
using FlockHook = ScopedFileCallHook<std::function<void(int fd, int operation, int result, int error)>, &FileCallHookState::flock>;

} // namespace corvanta::test

extern "C" int rename(const char* from, const char* to) noexcept
{
    if (const auto hook = corvanta::test::currentFileCallHook(&corvanta::test::FileCallHookState::rename))
        hook(from, to);
    static const auto real = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) noexcept
{
    if (const auto hook = corvanta::test::currentFileCallHook(&corvanta::test::FileCallHookState::rename))
        hook(from, to);
    static const auto real = reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned int)>(::dlsym(RTLD_NEXT, "renameat2"));
    return real(fromFolder, from, toFolder, to, flags);
}

extern "C" int flock(int fd, int operation) noexcept
{
    static const auto real = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
    const int result = real(fd, operation);
    const int error = errno;
    if (const auto hook = corvanta::test::currentFileCallHook(&corvanta::test::FileCallHookState::flock))
        hook(fd, operation, result, error);
    errno = error;
    return result;
}
