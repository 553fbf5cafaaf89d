#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/stat.h>

namespace corvanta {

// The small files a writer makes beside the file it writes, named ".<name>.<base-36 number><suffix>"
// (a write's temporary, a note for whoever comes after): each is locked by its writer from the
// moment it is made until it has its final name or is removed, so that a start that finds one
// nobody holds knows its writer is gone.

// Makes a new one beside `target` (mode 0666 less the umask, as any new file) and locks it; its
// descriptor, or -1 with errno set. `name` receives its path.
int createHeldFile(const QString& target, const char* suffix, QByteArray& name);

// One whose writer is gone: opened, locked (so that a copy starting now leaves it alone) and
// looked at.
struct AbandonedFile {
    QByteArray name; // within the folder
    int fd = -1;
    struct stat held {};
};

// Those beside `target` with `suffix`: only names of that pattern, only regular files of this
// user, only those no writer holds. An empty one younger than two seconds may still be waiting
// for its writer's lock and is left. `folderFd` receives the folder's descriptor (or -1), which
// the caller closes along with each file's.
QList<AbandonedFile> findAbandonedFiles(const QString& target, const char* suffix, int& folderFd);

} // namespace corvanta
