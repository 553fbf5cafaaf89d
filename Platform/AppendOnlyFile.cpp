/*
 * Opens a regular file for appends through POSIX calls, refusing links and special files, and
 * writes whole buffers to it until done or failed.
 */
#include "Platform/AppendOnlyFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

std::unique_ptr<AppendOnlyFile> AppendOnlyFile::open(const QString& path, bool* notRegular)
{
    if (notRegular)
        *notRegular = false;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
        // A link, which O_NOFOLLOW refuses; a pipe without a reader refuses a non-blocking open.
        if (notRegular && (errno == ELOOP || errno == ENXIO || errno == EISDIR))
            *notRegular = true;
        return nullptr;
    }
    struct stat info {};
    // Checks what was actually opened, so a device or pipe that did open is still refused and
    // closed.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (notRegular)
            *notRegular = true;
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, O_APPEND);
    return std::unique_ptr<AppendOnlyFile>(new AppendOnlyFile(fd, qint64(info.st_size)));
}

std::unique_ptr<AppendOnlyFile> AppendOnlyFile::adopt(int fd)
{
    struct stat info {};
    // A non-regular or unreadable descriptor reports size 0.
    const qint64 size = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? qint64(info.st_size) : 0;
    return std::unique_ptr<AppendOnlyFile>(new AppendOnlyFile(fd, size));
}

AppendOnlyFile::~AppendOnlyFile()
{
    ::close(m_fd);
}

bool AppendOnlyFile::write(std::string_view bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    // A short write resumes where it stopped; zero or an error other than EINTR ends with false.
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace corvanta
