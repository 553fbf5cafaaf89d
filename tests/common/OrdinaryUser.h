#pragma once

#include "common/RerunTest.h"

#include <grp.h>
#include <unistd.h>

namespace corvanta::test {

// Root writes everywhere and reads everything, so a test of what an ordinary user meets (a folder
// it may not write, a file it may not read) runs itself again as one: uid and gid 65534, no
// supplementary groups. True in the parent, which has then checked the run: the test ends there.
// False where the test is to run its body (not root, or the run as the ordinary user).
inline bool reranAsOrdinaryUser()
{
    if (::geteuid() != 0)
        return false;
    return reranInChild("CORVANTA_TEST_UNPRIVILEGED", 120'000, [] {
        constexpr uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(97);
    });
}

} // namespace corvanta::test
