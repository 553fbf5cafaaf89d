#include "Services/KeptArrangements.h"

#include "Support/LogText.h"
#include "Support/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

bool markUntold(const QString& copy)
{
    const QByteArray mark = QFile::encodeName(markOf(copy));
    const int fd = ::open(mark.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        CLOG_WARN(QStringLiteral("无法标记另存的布局尚未告知（") + QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral("）：")
                  + logSafe(copy));
        return false;
    }
    ::close(fd);
    return true;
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
        if (!isRegularFile(dir.filePath(mark)))
            continue;
        if (isRegularFile(copy))
            copies << copy;
        else
            markTold(copy);
    }
    return copies;
}

} // namespace corvanta::KeptArrangements
