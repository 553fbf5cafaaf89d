#include "Platform/ThreadPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvanta {

void lowerCurrentThreadPriority(int niceness)
{
    // On Linux a thread's id names that thread alone here; raising one's own nice value is
    // always allowed, and a failure leaves the thread as it was. A thread already further behind
    // stays there (as root the call would otherwise bring it forward).
    const auto thread = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && now >= niceness)
        return;
    [[maybe_unused]] const int result = ::setpriority(PRIO_PROCESS, thread, niceness);
}

} // namespace corvanta
