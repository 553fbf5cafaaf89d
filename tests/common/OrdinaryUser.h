#pragma once

#include "common/RerunTest.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvanta::test {

inline constexpr char kOrdinaryUserRerun[] = "CORVANTA_TEST_UNPRIVILEGED";

// Root writes everywhere and reads everything, so a test of what an ordinary user meets (a folder
// it may not write, a file it may not read) runs itself again as one: uid and gid 65534, no
// supplementary groups. True in the parent, which has then checked the run: the test ends there.
// False where the test is to run its body (not root, or the run as the ordinary user).
inline bool reranAsOrdinaryUser()
{
    if (::geteuid() != 0)
        return false;
    return reranInChild(kOrdinaryUserRerun, 120'000);
}

// Called first thing in a test program: a rerun of reranAsOrdinaryUser starts as root and becomes
// the ordinary user here, once it runs and before it makes any folder. The ordinary user could not
// have started a test program lying in a folder it may not enter (a checkout under /root, say).
inline void becomeTheOrdinaryUserWhenRerunAsOne()
{
    if (!qEnvironmentVariableIsSet(kOrdinaryUserRerun) || ::geteuid() != 0)
        return;
    constexpr uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0) {
        std::fputs("cannot become the ordinary user\n", stderr);
        std::_Exit(97);
    }
}

// Gives the calling thread alone uid and gid 65534 with no supplementary groups as its effective
// and file-system ids; its real and saved ids stay root's. The raw system calls change the one
// thread only (the C library's wrappers would change every thread).
inline bool takeTheOrdinaryUsersIdsOnThisThread()
{
    constexpr long nobody = 65534;
    return ::syscall(SYS_setgroups, 0, nullptr) == 0 && ::syscall(SYS_setresgid, -1, nobody, -1) == 0
        && ::syscall(SYS_setresuid, -1, nobody, -1) == 0;
}

// Runs `body` on a thread of its own that the kernel takes for uid and gid 65534 with no
// supplementary groups (every access check, ACLs and faccessat with AT_EACCESS included, is that
// user's), while the rest of the process stays root. Its real and saved ids stay root's, so a
// stand-in for the administrator may take root's rights back for a moment (asAdministrator).
// False, the body not run, where the process is not root.
inline bool runAsOrdinaryUser(const std::function<void()>& body)
{
    if (::geteuid() != 0)
        return false;
    std::thread worker([&body] {
        if (!takeTheOrdinaryUsersIdsOnThisThread()) {
            ADD_FAILURE() << "cannot take the ordinary user's ids";
            return;
        }
        body();
    });
    worker.join();
    return true;
}

// Whether the ordinary user may enter the folder `path` and make entries in it, as the system
// answers that user. Called by root.
inline bool ordinaryUserMayWriteIn(const QByteArray& path)
{
    bool may = false;
    std::thread worker([&] {
        may = takeTheOrdinaryUsersIdsOnThisThread() && ::faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) == 0;
    });
    worker.join();
    return may;
}

// Called first thing in a test program run as root. Its tests hand the ordinary user folders they
// make in the temporary folder, and a test run again as that user makes its home there: that user
// must reach and write it. Where it may not (TMPDIR a folder of mode 0700, say), the program makes
// a folder of its own, world-writable and sticky as /tmp is, in the first of /tmp, /var/tmp and
// /dev/shm that user may write in, and keeps its temporary files there; the folder goes with the
// program. Elsewhere nothing changes.
inline void keepTemporaryFilesWhereTheOrdinaryUserReachesThem()
{
    if (::geteuid() != 0 || ordinaryUserMayWriteIn(QFile::encodeName(QDir::tempPath())))
        return;
    struct OwnFolder {
        QByteArray path;
        ~OwnFolder()
        {
            if (!path.isEmpty())
                QDir(QFile::decodeName(path)).removeRecursively();
        }
    };
    static OwnFolder own;
    for (const char* base : {"/tmp", "/var/tmp", "/dev/shm"}) {
        if (!ordinaryUserMayWriteIn(base))
            continue;
        QByteArray name = QByteArray(base) + "/corvanta-tests-XXXXXX";
        if (!::mkdtemp(name.data()))
            continue;
        if (::chmod(name.constData(), 01777) != 0 || !ordinaryUserMayWriteIn(name)) {
            ::rmdir(name.constData());
            continue;
        }
        own.path = name;
        ::setenv("TMPDIR", name.constData(), 1);
        return;
    }
}

// Runs `work` with root's rights on a thread of runAsOrdinaryUser (as the administrator helper
// would), then gives them up again; elsewhere it just runs it.
inline void asAdministrator(const std::function<void()>& work)
{
    uid_t realUid, effectiveUid, savedUid;
    gid_t realGid, effectiveGid, savedGid;
    ::getresuid(&realUid, &effectiveUid, &savedUid);
    ::getresgid(&realGid, &effectiveGid, &savedGid);
    const bool raise = effectiveUid != 0 && savedUid == 0;
    if (raise && (::syscall(SYS_setresuid, -1, 0, -1) != 0 || ::syscall(SYS_setresgid, -1, 0, -1) != 0))
        ADD_FAILURE() << "cannot take root's rights back";
    work();
    if (raise && (::syscall(SYS_setresgid, -1, long(effectiveGid), -1) != 0
                  || ::syscall(SYS_setresuid, -1, long(effectiveUid), -1) != 0))
        ADD_FAILURE() << "cannot give root's rights up again";
}

} // namespace corvanta::test
