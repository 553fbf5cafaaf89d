#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>

namespace corvanta::test {

// Every file at or below `places`, by path, with a digest of its bytes: what a deletion must leave
// exactly as it was.
inline QMap<QString, QByteArray> fileDigests(const QStringList& places)
{
    QMap<QString, QByteArray> out;
    const auto digest = [&out](const QString& file) {
        QFile f(file);
        out.insert(file, f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                                      : QByteArray("unreadable"));
    };
    for (const QString& place : places) {
        if (QFileInfo(place).isFile()) {
            digest(place);
            continue;
        }
        QDirIterator it(place, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            digest(it.next());
    }
    return out;
}

} // namespace corvanta::test
