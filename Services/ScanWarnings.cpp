/*
 * Logs why the application scan drops or degrades a bundle. Scan folders are listed through
 * opendir and readdir, so names that are not valid UTF-8 are caught rather than mangled.
 * DuplicateReport keeps a program-wide set behind a mutex, so each duplicate is logged once per
 * run. finish() reports how many repeats were only counted.
 */
#include "Services/ScanWarnings.h"

#include "Support/LogText.h"
#include "Support/Logger.h"

#include <QFile>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

namespace corvanta::ScanWarnings {

namespace {

QString systemError(int error)
{
    // The C library's text for an errno value, read in the local 8-bit encoding.
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QStringList listFolder(const QString& folder)
{
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        // errno is saved at once, before logging can change it.
        const int error = errno;
        if (error != ENOENT) // a missing folder is simply not there
            CLOG_WARN(QStringLiteral("AppScanner: cannot list the folder ") + folder + QStringLiteral(" — ") + systemError(error));
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView raw(entry->d_name);
        if (raw.startsWith('.')) // hidden, and the folder itself and its parent
            continue;
        // Most names are plain ASCII, which reads the same in every encoding and cannot be wrong.
        if (std::all_of(raw.begin(), raw.end(), [](char c) { return uchar(c) < 0x80; })) {
            // ASCII is a subset of Latin-1, so this conversion is exact and skips the UTF-8
            // decoder.
            names.append(QString::fromLatin1(raw));
            continue;
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString name = decoder(raw);
        // An invalid name is always skipped; only one ending in ".app" gets a warning, and other
        // names go without a line.
        if (decoder.hasError()) {
            if (raw.endsWith(".app"))
                CLOG_WARN(QStringLiteral("AppScanner: skipped a bundle whose name is not valid UTF-8: ") + folder
                          + QLatin1Char('/') + name);
            continue;
        }
        names.append(name);
    }
    ::closedir(dir);
    // Sorted so the result does not depend on the order readdir returns.
    names.sort();
    return names;
}

void droppedBundle(const QString& bundlePath)
{
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(bundlePath).constData(), resolved)) {
        const int error = errno;
        if (error == ELOOP)
            CLOG_WARN(QStringLiteral("AppScanner: skipped a bundle behind a loop of symbolic links: ") + bundlePath);
        else
            CLOG_WARN(QStringLiteral("AppScanner: skipped an unreadable bundle: ") + bundlePath + QStringLiteral(" — ")
                      + systemError(error));
        return;
    }
    // The path resolves, so there is no system error to name; the warning gives only the bundle.
    CLOG_WARN(QStringLiteral("AppScanner: skipped an unreadable bundle: ") + bundlePath);
}

void unreadableInfo(const QString& bundlePath)
{
    CLOG_WARN(QStringLiteral("AppScanner: Info.plist of ") + bundlePath
              + QStringLiteral(" could not be read; listed under its folder name without an identifier"));
}

void DuplicateReport::add(const QString& bundlePath, const QString& identifier, const QString& listedPath)
{
    // Scans run one at a time, but on the threads of a pool.
    static QMutex mutex;
    static QSet<QString> named;
    // One key per bundle, identifier and listed path, joined by newlines; the static set holds
    // them for the whole run.
    const QString key = bundlePath + u'\n' + identifier + u'\n' + listedPath;
    {
        QMutexLocker lock(&mutex);
        const qsizetype before = named.size();
        named.insert(key);
        // An unchanged size means the key was already there, so it is counted for finish() instead
        // of logged again.
        if (named.size() == before) {
            ++m_namedBefore;
            return;
        }
    }
    // Logged outside the lock; the identifier passes through logSafe, the paths go in as they are.
    CLOG_WARN(QStringLiteral("AppScanner: skipped a bundle whose identifier ") + logSafe(identifier)
              + QStringLiteral(" is already listed from ") + listedPath + QStringLiteral(": ") + bundlePath);
}

void DuplicateReport::finish() const
{
    if (m_namedBefore > 0)
        CLOG_WARN(QStringLiteral("AppScanner: bundles skipped again for identifiers already listed, each named earlier in this run: ")
                  + QString::number(m_namedBefore));
}

} // namespace corvanta::ScanWarnings
