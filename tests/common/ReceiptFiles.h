#pragma once

// The files of an installer receipt that lists tens of thousands of them, made quickly: created
// relative to open folders, a hundred to a folder.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::test {

// `count` files "<folder>/part<dddd>/item<dddddd>.dat" below `root` (the folder is made when
// missing), the n-th one n % 4096 bytes long (sparse). Returns their paths relative to `root`,
// one a line, as a receipt's listing names them.
inline QByteArray makeReceiptFiles(const QString& root, const QString& folder, int count, int perFolder = 100)
{
    QByteArray listing;
    const QString base = root + u'/' + folder;
    QDir().mkpath(base);
    const int top = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0)
        return listing;
    const QByteArray prefix = QFile::encodeName(folder) + '/';
    char part[32];
    char item[32];
    for (int first = 0; first < count; first += perFolder) {
        std::snprintf(part, sizeof part, "part%04d", first / perFolder);
        ::mkdirat(top, part, 0755);
        const int sub = ::openat(top, part, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int n = first; n < std::min(count, first + perFolder); ++n) {
            std::snprintf(item, sizeof item, "item%06d.dat", n);
            const int fd = sub < 0 ? -1 : ::openat(sub, item, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) {
                [[maybe_unused]] const int sized = ::ftruncate(fd, off_t(n % 4096));
                ::close(fd);
            }
            listing += prefix + part + '/' + item + '\n';
        }
        if (sub >= 0)
            ::close(sub);
    }
    ::close(top);
    return listing;
}

} // namespace corvanta::test
