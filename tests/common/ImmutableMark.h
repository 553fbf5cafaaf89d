#pragma once

#include "common/FileMarks.h"
#include "common/RerunTest.h"

#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace corvanta::test {

// A folder marked immutable for as long as the object lives.
struct ImmutableFolder {
    explicit ImmutableFolder(const QString& folder) : path(folder), marked(setImmutable(folder, true)) {}
    ~ImmutableFolder()
    {
        if (marked)
            setImmutable(path, false);
    }
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;
    QString path;
    bool marked;
};

// Whether folders here (the temporary folder) take the mark: root's right, and a file system that
// keeps it.
inline bool foldersTakeTheImmutableMark()
{
    const QTemporaryDir probe;
    const bool taken = setImmutable(probe.path(), true);
    setImmutable(probe.path(), false);
    return taken;
}

namespace detail {
inline constexpr char childFolderVariable[] = "CORVANTA_TEST_CHILD_FOLDER";
} // namespace detail

// reranInChild for a test that marks folders immutable: the child works in a folder the parent
// made (`childWorkFolder()`), and the parent takes the marks off every folder in it before it
// removes it, even when the child was killed at its deadline.
inline bool reranInChildWithFolder(const char* marker, int deadlineMilliseconds)
{
    if (qEnvironmentVariableIsSet(marker))
        return false;
    QTemporaryDir folder;
    qputenv(detail::childFolderVariable, QFile::encodeName(folder.path()));
    reranInChild(marker, deadlineMilliseconds);
    qunsetenv(detail::childFolderVariable);
    setImmutable(folder.path(), false);
    QDirIterator below(folder.path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (below.hasNext())
        setImmutable(below.next(), false);
    return true;
}

inline QString childWorkFolder()
{
    return qEnvironmentVariable(detail::childFolderVariable);
}

} // namespace corvanta::test
