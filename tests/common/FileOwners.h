#pragma once

#include <QDirIterator>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvanta::test {

// Gives `path` and everything below it (links themselves, never followed) to user and group `id`.
inline void chownTree(const QString& path, quint32 id)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), id, id), 0) << path.toStdString();
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        ASSERT_EQ(::lchown(QFile::encodeName(it.next()).constData(), id, id), 0);
    }
}

} // namespace corvanta::test
