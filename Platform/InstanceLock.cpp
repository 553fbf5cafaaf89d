#include "Platform/InstanceLock.h"

#include "Platform/OwnFiles.h"
#include "Platform/RunningInstances.h"
#include "Support/Logger.h"
#include "Support/SystemErrorText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

namespace {

constexpr char kStem[] = "instance-";
constexpr char kSuffix[] = ".lock";
// Display names are short; a longer one (a path of a launcher's socket) is named by its digest.
constexpr qsizetype kLongestDisplayInName = 64;

struct flock wholeFile(short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

} // namespace

QString InstanceLock::fileName(const QString& display)
{
    QString name = RunningInstances::canonicalDisplay(display);
    for (QChar& c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u':'
            || c == u'-' || c == u'_';
        if (!plain)
            c = u'_';
    }
    if (name.size() > kLongestDisplayInName)
        name = QString::fromLatin1(QCryptographicHash::hash(display.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    return QLatin1String(kStem) + name + QLatin1String(kSuffix);
}

InstanceLock::InstanceLock(const QString& folder, const QString& display)
    : m_path(folder.isEmpty() ? QString() : folder + QLatin1Char('/') + fileName(display))
{
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int InstanceLock::open(QString& problem)
{
    const QByteArray name = QFile::encodeName(m_path);
    // What is set aside in one round is replaced by a new file in the next; a third round is for
    // something put in place between the look and the opening.
    for (int round = 0; round < 3; ++round) {
        struct stat seen = {};
        if (::lstat(name.constData(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
            int error = 0;
            const QString aside =
                setAsideOwnFile(m_path, QFileInfo(m_path).completeBaseName() + QStringLiteral("-rejected"), QLatin1String(kSuffix), 0, &error);
            if (aside.isEmpty()) {
                problem = QStringLiteral("锁文件不是普通文件，且无法另存：") + systemErrorText(error);
                return -1;
            }
            CLOG_WARN(QStringLiteral("单实例锁文件不是普通文件 — 已另存为 ") + aside);
            continue;
        }
        // Without blocking: a pipe put here in the meantime must not hold the start.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int error = errno;
            // A link or a folder made between the look and the opening: looked at again.
            if (error == ELOOP || error == EISDIR || error == ENXIO)
                continue;
            problem = QStringLiteral("锁文件无法打开：") + systemErrorText(error);
            return -1;
        }
        struct stat opened = {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode))
            return fd;
        ::close(fd);
    }
    problem = QStringLiteral("锁文件一再被换成别的东西");
    return -1;
}

InstanceLock::Claim InstanceLock::claim()
{
    Claim claim;
    if (m_fd >= 0) {
        claim.outcome = Claim::Outcome::taken;
        return claim;
    }
    if (m_path.isEmpty()) {
        claim.problem = QStringLiteral("没有可用的私有目录");
        return claim;
    }
    const int fd = open(claim.problem);
    if (fd < 0)
        return claim;
    // The holder may let go between the attempt and the question who holds it: tried once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct flock take = wholeFile(F_WRLCK);
        if (::fcntl(fd, F_SETLK, &take) == 0) {
            m_fd = fd;
            claim.outcome = Claim::Outcome::taken;
            return claim;
        }
        const int error = errno;
        if (error != EAGAIN && error != EACCES) {
            ::close(fd);
            claim.problem = QStringLiteral("系统不支持文件锁：") + systemErrorText(error);
            return claim;
        }
        struct flock holder = wholeFile(F_WRLCK);
        if (::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type == F_UNLCK)
            continue;
        ::close(fd);
        claim.outcome = Claim::Outcome::held;
        claim.holder = holder.l_pid > 0 ? qint64(holder.l_pid) : 0;
        return claim;
    }
    ::close(fd);
    claim.outcome = Claim::Outcome::held;
    return claim;
}

} // namespace corvanta
