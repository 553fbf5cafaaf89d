/*
 * Creates and finds the small lock-held files that sit beside a target file. createHeldFile picks
 * a random base-36 name in the target's folder, creates it exclusively and takes a non-blocking
 * exclusive flock on it. findAbandonedFiles opens the target's folder, lists it through a second
 * descriptor and filters the names with isHeldName. For each match, lockAbandoned checks the file
 * and tries to take its lock. A file comes back only while this process holds that lock, so the
 * caller owns the folder descriptor and every file descriptor returned.
 */
#include "Support/HeldFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvanta {

namespace {

// A just-created file is empty for the moment before its writer locks it.
constexpr time_t kNewFileSeconds = 2;

QByteArray prefixOf(const QString& target)
{
    // For a target "/a/layout.json" this gives ".layout.json.", the part every held name of that
    // target starts with.
    return '.' + QFile::encodeName(QFileInfo(target).fileName()) + '.';
}

// ".<name>.<base-36 number><suffix>", as createHeldFile names them.
bool isHeldName(QByteArrayView entry, QByteArrayView prefix, QByteArrayView suffix)
{
    // The size test stops a prefix and a suffix that overlap from passing: with prefix ".x." (3)
    // and suffix ".note" (5), the entry ".x.note" (7) matches both ends but 7 < 8 rejects it
    // before the slice.
    if (!entry.startsWith(prefix) || !entry.endsWith(suffix) || entry.size() < prefix.size() + suffix.size())
        return false;
    const QByteArrayView number = entry.sliced(prefix.size(), entry.size() - prefix.size() - suffix.size());
    // A 64-bit number written in base 36 has at most 13 digits (36^12 < 2^64 < 36^13), so a longer
    // middle part cannot be one of these names.
    if (number.isEmpty() || number.size() > 13)
        return false;
    // Only lowercase letters are accepted, since QString::number writes base 36 digits in
    // lowercase.
    for (const char c : number)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// Opens and locks one no writer holds: its descriptor, or -1.
int lockAbandoned(int folder, const char* name)
{
    struct stat seen {};
    // The entry is looked at without following links, and only a regular file owned by this
    // effective user goes on to be opened.
    if (::fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid())
        return -1;
    // O_NOFOLLOW makes a link put in place since the fstatat fail, and O_NONBLOCK keeps the open
    // from waiting on a pipe. Read access is enough for flock and pread.
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat held {};
    // The lock succeeds only when no writer holds it. Matching dev and ino rejects a file swapped
    // in between the stat and the open. An empty file counts only once it is at least
    // kNewFileSeconds old: one modified 1 s ago gives 1 < 2 and is left alone.
    bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && held.st_dev == seen.st_dev
        && held.st_ino == seen.st_ino && (held.st_size > 0 || ::time(nullptr) - held.st_mtime >= kNewFileSeconds);
    // Still the same file under that name: a writer that finished has renamed it.
    struct stat now {};
    abandoned = abandoned && ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == held.st_ino
        && now.st_dev == held.st_dev;
    if (!abandoned) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int createHeldFile(const QString& target, const char* suffix, QByteArray& name)
{
    const QFileInfo info(target);
    // Only EEXIST leads to another random name. Any other open failure returns -1 at once with
    // open's errno.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.'
            + QString::number(QRandomGenerator::global()->generate64(), 36) + QLatin1String(suffix);
        name = QFile::encodeName(candidate);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            ::flock(fd, LOCK_EX | LOCK_NB);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    // After 100 names that were all taken, the call reports EEXIST.
    errno = EEXIST;
    return -1;
}

QList<AbandonedFile> findAbandonedFiles(const QString& target, const char* suffix, int& folderFd)
{
    QList<AbandonedFile> found;
    // This descriptor stays open for the caller, so unlinkat on the found names later works in the
    // same folder. On failure it is -1 and the list is empty.
    folderFd = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return found;
    // closedir closes the descriptor that fdopendir took, so the listing runs on a duplicate and
    // folderFd survives for the caller.
    const int listing = ::dup(folderFd);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return found;
    }
    const QByteArray prefix = prefixOf(target);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isHeldName(QByteArrayView(entry->d_name), prefix, QByteArrayView(suffix)))
            continue;
        AbandonedFile one{QByteArray(entry->d_name), lockAbandoned(folderFd, entry->d_name), {}};
        // A file that was locked but cannot be fstat'ed is closed here and not returned, so every
        // returned entry has a filled `held`.
        if (one.fd >= 0 && ::fstat(one.fd, &one.held) == 0)
            found.append(one);
        else if (one.fd >= 0)
            ::close(one.fd);
    }
    ::closedir(dir);
    return found;
}

} // namespace corvanta
