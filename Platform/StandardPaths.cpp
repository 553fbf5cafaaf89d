/*
 * Derives the per-user folders from the XDG base-directory variables, falling back to folders
 * under the home folder, and reads home and login name from the user database. xdgVariable passes
 * each variable through absoluteXdgValue, so an empty or relative value counts as unset, and
 * xdgDirectory then supplies the default under home. adoptHomeFromUserDatabase and
 * dropRelativeXdgVariables change the process environment, so they shape every later lookup here
 * and in Qt.
 */
#include "Platform/StandardPaths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace corvanta::StandardPaths {

namespace {

constexpr const char* kXdgVariables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};

// The XDG base-directory rule: an unset, empty or relative value means the default under home.
QString xdgDirectory(const char* variable, const QString& fallbackUnderHome)
{
    // With HOME=/home/ann and XDG_CONFIG_HOME unset, "/home/ann/.config" comes back; the fallback
    // is built even when the variable is set, since value_or takes an evaluated argument.
    return xdgVariable(variable).value_or(QDir::cleanPath(homeDirectory() + QLatin1Char('/') + fallbackUnderHome));
}

} // namespace

std::optional<QString> absoluteXdgValue(const QString& value)
{
    if (value.isEmpty() || !QDir::isAbsolutePath(value))
        return std::nullopt;
    return QDir::cleanPath(value);
}

std::optional<QString> xdgVariable(const char* name)
{
    return absoluteXdgValue(qEnvironmentVariable(name));
}

QString homeDirectory()
{
    return QDir::homePath();
}

namespace {

// One field of `uid`'s entry in the user database, or nothing when it has none or the field is empty.
std::optional<QString> userDatabaseField(uid_t uid, char* passwd::*field)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit; 16384 bytes is then the first size tried.
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry {};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit: the buffer doubles (16384, 32768, …) until it fits or
    // reaches 1 MiB; any other failure leaves found null.
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !(found->*field) || !*(found->*field))
        return std::nullopt;
    return QFile::decodeName(found->*field);
}

} // namespace

std::optional<QString> userDatabaseHome(uid_t uid) { return userDatabaseField(uid, &passwd::pw_dir); }

std::optional<QString> userDatabaseName(uid_t uid) { return userDatabaseField(uid, &passwd::pw_name); }

std::optional<QString> adoptHomeFromUserDatabase()
{
    // An empty HOME is treated like an unset one.
    if (!qEnvironmentVariableIsEmpty("HOME"))
        return std::nullopt;
    const std::optional<QString> home = userDatabaseHome(::getuid());
    if (home)
        qputenv("HOME", QFile::encodeName(*home));
    return home;
}

QString applicationSupportDirectory()
{
    return xdgDirectory("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString logsBaseDirectory()
{
    return xdgDirectory("XDG_STATE_HOME", QStringLiteral(".local/state"));
}

QString configHome()
{
    return xdgDirectory("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString cacheHome()
{
    return xdgDirectory("XDG_CACHE_HOME", QStringLiteral(".cache"));
}

QString runtimeDirectory()
{
    return xdgVariable("XDG_RUNTIME_DIR").value_or(QString());
}

QStringList dropRelativeXdgVariables()
{
    QStringList dropped;
    for (const char* name : kXdgVariables) {
        // Only a non-empty relative value, such as XDG_CACHE_HOME=cache, is removed; an empty one
        // is left.
        if (!qEnvironmentVariableIsEmpty(name) && !xdgVariable(name)) {
            qunsetenv(name);
            dropped << QString::fromLatin1(name);
        }
    }
    return dropped;
}

QStringList parseDirectoryList(const QString& value)
{
    QStringList folders;
    // "/a/::b" gives "/a" and "b": empty entries are skipped and each one is cleaned, but relative
    // ones are kept.
    for (const QString& entry : value.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders.append(QDir::cleanPath(entry));
    return folders;
}

std::optional<QStringList> applicationDirectoriesOverride()
{
    const QStringList folders = parseDirectoryList(qEnvironmentVariable(applicationDirectoriesVariable));
    if (folders.isEmpty())
        return std::nullopt;
    return folders;
}

} // namespace corvanta::StandardPaths
