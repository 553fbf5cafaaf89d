#include "Services/KeptArrangements.h"

#include "Support/LogText.h"
#include "Support/Logger.h"
#include "Support/SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace corvanta::KeptArrangements {

namespace {

const QString kMarkSuffix = QStringLiteral(".untold");

QString markOf(const QString& copy)
{
    const QFileInfo file(copy);
    return file.absolutePath() + QStringLiteral("/.") + file.fileName() + kMarkSuffix;
}

bool isRegularFile(const QString& path)
{
    struct stat seen {};
    return ::lstat(QFile::encodeName(path).constData(), &seen) == 0 && S_ISREG(seen.st_mode);
}

// Whether `fd` is still the file named `name`: one removed meanwhile holds nothing.
bool stillNamed(int fd, const QByteArray& name)
{
    struct stat held {};
    struct stat there {};
    return ::fstat(fd, &held) == 0 && ::lstat(name.constData(), &there) == 0 && held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

} // namespace

UntoldMark::UntoldMark(const QString& copy)
    : m_mark(QFile::encodeName(markOf(copy)))
{
    const int fd = ::open(m_mark.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            m_made = Made::taken;
            return;
        }
        CLOG_WARN(QStringLiteral("无法标记另存的布局尚未告知（") + systemErrorText(errno) + QStringLiteral("）：") + logSafe(copy));
        return;
    }
    // Held from the moment it is there. A start that looked at it in between finds no arrangement
    // beside it and removes it: this name is then given up for the next.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillNamed(fd, m_mark)) {
        ::close(fd);
        m_made = Made::taken;
        return;
    }
    m_fd = fd;
    m_made = Made::made;
}

UntoldMark::~UntoldMark()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void UntoldMark::withdraw()
{
    if (m_fd < 0)
        return;
    ::unlink(m_mark.constData());
    ::close(std::exchange(m_fd, -1));
}

void markTold(const QString& copy)
{
    ::unlink(QFile::encodeName(markOf(copy)).constData());
}

QStringList untold(const QString& folder)
{
    QStringList copies;
    const QDir dir(folder);
    const QStringList marks = dir.entryList({QStringLiteral(".layout-kept-*.json") + kMarkSuffix}, QDir::Files | QDir::Hidden | QDir::System,
                                            QDir::Name);
    for (const QString& mark : marks) {
        const QString copy = dir.filePath(mark.mid(1, mark.size() - 1 - kMarkSuffix.size()));
        const QByteArray name = QFile::encodeName(dir.filePath(mark));
        // Only a regular file is opened: nothing else is a mark.
        if (!isRegularFile(dir.filePath(mark)))
            continue;
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat seen {};
        // Held: a running copy is putting its arrangement in place, and tells it itself.
        if (::fstat(fd, &seen) != 0 || !S_ISREG(seen.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillNamed(fd, name)) {
            ::close(fd);
            continue;
        }
        if (isRegularFile(copy))
            copies << copy;
        else
            ::unlink(name.constData());
        ::close(fd);
    }
    return copies;
}

} // namespace corvanta::KeptArrangements
