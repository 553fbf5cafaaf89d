#include "Support/FreshName.h"

#include <QDateTime>
#include <QDir>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

QString freshStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
}

QString numberedName(const QString& base, int n, const QString& suffix)
{
    return n <= 1 ? base + suffix : base + u'-' + QString::number(n) + suffix;
}

QString freshName(const QString& folder, const QString& stem, const QString& stamp, int n, const QString& suffix)
{
    return numberedName(QDir(folder).filePath(stem + u'-' + stamp), n, suffix);
}

int renameWithoutReplacing(int folder, const char* from, const char* to)
{
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return 0;
    // Only a file system without the flag goes on: EEXIST, ENOENT and the rest are the answer.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    struct stat seen {};
    if (::fstatat(folder, from, &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    const bool isFolder = S_ISDIR(seen.st_mode);
    if (!isFolder) {
        if (::linkat(folder, from, folder, to, 0) == 0) {
            if (::unlinkat(folder, from, 0) == 0)
                return 0;
            const int error = errno;
            ::unlinkat(folder, to, 0);
            return error;
        }
        if (errno == EEXIST || (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS))
            return errno;
    }
    // Neither: the name is taken first, and the rename then replaces only what this made (a folder
    // may replace an empty folder, a file a file).
    if (isFolder) {
        if (::mkdirat(folder, to, 0700) != 0)
            return errno;
    } else {
        const int held = ::openat(folder, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (held < 0)
            return errno;
        ::close(held);
    }
    if (::renameat(folder, from, folder, to) == 0)
        return 0;
    const int error = errno;
    ::unlinkat(folder, to, isFolder ? AT_REMOVEDIR : 0);
    return error;
}

} // namespace corvanta
