#pragma once

#include <QByteArray>

#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvanta::test {

// What a test puts where one of the program's own files belongs.
enum class InPlace { pipe, folder, danglingLink, socket };

// A socket bound at `path` for as long as it lives.
struct BoundSocket {
    int fd = -1;
    BoundSocket() = default;
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    ~BoundSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Makes `kind` at `path`, where nothing is (a socket is bound through `socket`). Whether it was made.
inline bool putInPlace(InPlace kind, const QByteArray& path, BoundSocket& socket)
{
    switch (kind) {
    case InPlace::pipe:
        return ::mkfifo(path.constData(), 0600) == 0;
    case InPlace::folder:
        return ::mkdir(path.constData(), 0700) == 0;
    case InPlace::danglingLink:
        return ::symlink("/nonexistent/own-file", path.constData()) == 0;
    case InPlace::socket: {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (size_t(path.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        socket.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return socket.fd >= 0 && ::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    }
    return false;
}

// Replaces what is at `path` by a new empty file of `mode`, in one step (made beside and renamed
// over it). Whether it was done.
inline bool putNewFileInPlace(const QByteArray& path, mode_t mode)
{
    const QByteArray beside = path + ".new";
    const int fd = ::open(beside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    ::close(fd);
    return ::rename(beside.constData(), path.constData()) == 0;
}

} // namespace corvanta::test
