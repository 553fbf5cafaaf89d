/*
 * Finds the files an installer receipt credits to an app by running the package receipt tool as a
 * child process. The package list is filtered by keys from the app's identifier and name. Each
 * candidate's install location and file listing are then read and parsed. A package's existing
 * non-folder files are kept only when one of them is, or lies under, a path already known to
 * belong to the app. A failed or truncated run, or output that is not valid UTF-8, drops that
 * package. Control characters or '..' parts in a listing drop only the affected line.
 */
#include "Services/UninstallReceipts.h"

#include "Platform/SafeFiles.h"
#include "Services/UninstallEnvironment.h"
#include "Services/UninstallGuard.h"
#include "Services/UninstallMatching.h"
#include "Support/LogText.h"
#include "Support/Logger.h"

#include <QSet>
#include <QStringDecoder>

#include <atomic>

namespace corvanta::Uninstall {

namespace Receipts {

namespace {

// C0 control characters and DEL make a line or field unusable.
bool hasControl(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

// Matches '..' only as a whole component: 'a/../b' and '..' match, but 'a..b' and '...' do not.
bool hasParentPart(const QString& path)
{
    for (qsizetype at = path.indexOf(QLatin1String("..")); at >= 0; at = path.indexOf(QLatin1String(".."), at + 1))
        if ((at == 0 || path.at(at - 1) == u'/') && (at + 2 == path.size() || path.at(at + 2) == u'/'))
            return true;
    return false;
}

QStringList lines(const QString& text)
{
    QStringList out;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    return out;
}

} // namespace

// Any malformed byte rejects the whole output rather than letting replacement characters into
// paths.
std::optional<QString> decode(const QByteArray& output)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(output);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QStringList parsePackageList(const QString& text) { return lines(text); }

// Later 'volume:' or 'location:' lines override earlier ones, and a missing or empty volume
// rejects the result. For example, volume '/Volumes/X' and location 'Applications' join to
// '/Volumes/X/Applications'.
std::optional<QString> parseInstallLocation(const QString& text)
{
    std::optional<QString> volume;
    QString location;
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(QLatin1String("volume:")))
            volume = line.mid(7).trimmed();
        else if (line.startsWith(QLatin1String("location:")))
            location = line.mid(9).trimmed();
    }
    if (!volume || volume->isEmpty() || hasControl(*volume) || hasControl(location))
        return std::nullopt;
    if (location.split(u'/').contains(QStringLiteral("..")))
        return std::nullopt;
    const QString joined = standardizePath(*volume + u'/' + location, QString());
    // A relative volume would produce a relative path, which is refused.
    if (!joined.startsWith(u'/'))
        return std::nullopt;
    return joined;
}

QStringList parseFileListing(const QString& text, const QString& installLocation, int maxLines)
{
    QStringList out;
    int seen = 0;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        // Every non-empty raw line counts toward maxLines, skipped ones included, so the cap
        // bounds the work rather than the output.
        if (++seen > maxLines)
            break;
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || hasControl(line) || hasParentPart(trimmed))
            continue;
        // Relative entries are placed under the install location, and absolute ones are kept as
        // listed. An install location of '/' is handled separately: every path except '/' itself
        // is kept.
        const QString path = standardizePath(trimmed.startsWith(u'/') ? trimmed : installLocation + u'/' + trimmed, QString());
        if (isInside(path, installLocation) || (installLocation == QLatin1String("/") && path != installLocation))
            out << path;
    }
    return out;
}

// Builds up to three substring keys. The second identifier part becomes the vendor key only when
// it is longer than three characters and is not com, org or net. For example, 'com.example.Tool'
// yields a vendor key from 'example'.
PackageMatcher::PackageMatcher(const AppItem& app)
{
    m_bundleKey = normalizedName(app.bundleIdentifier);
    const QString name = normalizedName(app.name);
    if (name.size() >= 3)
        m_nameKey = name;
    const QStringList pieces = app.bundleIdentifier.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() >= 2) {
        const QString vendor = normalizedName(pieces.at(1));
        if (vendor != QLatin1String("com") && vendor != QLatin1String("org") && vendor != QLatin1String("net")
            && vendor.size() > 3)
            m_vendorKey = vendor;
    }
}

bool PackageMatcher::isCandidate(const QString& packageIdentifier) const
{
    // Any one non-empty key found in the lowercased identifier makes a package a candidate.
    if (packageIdentifier.isEmpty() || packageIdentifier.startsWith(QLatin1String("com.apple.")))
        return false;
    const QString lower = packageIdentifier.toLower();
    return (!m_bundleKey.isEmpty() && lower.contains(m_bundleKey)) || (!m_nameKey.isEmpty() && lower.contains(m_nameKey))
        || (!m_vendorKey.isEmpty() && lower.contains(m_vendorKey));
}

// For example, known path '/Library/Foo/' matches file '/Library/Foo/a.plist' through the prefix
// '/Library/Foo'. '/Library/FooBar/x' does not match, because only whole folder prefixes are
// tried.
bool ownsKnownPath(const QStringList& files, const QStringList& knownPaths)
{
    // Each file's own folders are looked up: a package lists tens of thousands of files. A known
    // path holds what begins with it, one separator at its end taken off, and a separator.
    QSet<QString> exact;
    QSet<QString> holding;
    for (const QString& path : knownPaths) {
        if (path.isEmpty())
            continue;
        exact.insert(path);
        holding.insert(path.endsWith(u'/') ? path.chopped(1) : path);
    }
    for (const QString& file : files) {
        if (exact.contains(file))
            return true;
        for (qsizetype slash = file.indexOf(u'/'); slash >= 0; slash = file.indexOf(u'/', slash + 1))
            if (holding.contains(file.left(slash)))
                return true;
    }
    return false;
}

} // namespace Receipts

QStringList packageReceiptFiles(const AppItem& app, const QStringList& knownPaths, const UninstallEnvironment& env,
                                const UninstallGuard& guard, PathFacts* facts)
{
    constexpr int kMaxPackages = 20;
    QStringList result;
    // Without a process runner or the tool, no receipts are read, and the note is logged once per
    // process.
    if (!env.processes || !isExecutableFile(env.tools.pkgutil)) {
        static std::atomic_bool logged{false};
        if (!logged.exchange(true))
            CLOG_INFO(QStringLiteral("Uninstall: package receipt tool not found — ") + logSafe(env.tools.pkgutil)
                      + QStringLiteral("; receipts skipped"));
        return result;
    }
    auto run = [&](const QStringList& arguments) -> std::optional<QString> {
        const ChildResult child = env.processes->run(env.tools.pkgutil, arguments, env.tools.timeoutMs, env.tools.maxOutput);
        // Truncated output is treated as a failure, so a partial listing never counts.
        if (!child.succeeded() || child.outputTruncated)
            return std::nullopt;
        return Receipts::decode(child.output);
    };
    const auto packages = run({QStringLiteral("--pkgs")});
    if (!packages)
        return result;
    const Receipts::PackageMatcher matcher(app);
    QStringList known;
    for (const QString& path : knownPaths)
        known << standardizePath(path, env.roots.home);
    int queried = 0;
    for (const QString& package : Receipts::parsePackageList(*packages)) {
        // Only candidates use up the 20 queries; once they are spent, the rest of the list is not
        // looked at.
        if (queried >= kMaxPackages)
            break;
        if (!matcher.isCandidate(package))
            continue;
        ++queried;
        const auto info = run({QStringLiteral("--pkg-info"), package});
        const auto location = info ? Receipts::parseInstallLocation(*info) : std::nullopt;
        if (!location)
            continue;
        // Mapped through the system root and standardized against home like the known paths, so
        // the two compare as plain strings.
        const QString installLocation = standardizePath(env.roots.system(*location), env.roots.home);
        const auto listing = run({QStringLiteral("--files"), package});
        if (!listing)
            continue;
        QStringList files;
        for (const QString& path : Receipts::parseFileListing(*listing, installLocation, env.tools.maxListedFiles)) {
            const auto stat = facts ? facts->linkStat(path) : SafeFiles::linkStat(path, env.deviceOverride);
            // Entries that are missing, are folders, or sit in the guard's package database are
            // dropped.
            if (stat && !stat->isDirectory() && !guard.isInPackageDatabase(path))
                files << path;
        }
        // A package is taken whole only if it shares a path with what is already known of the app;
        // a matching name alone is not enough.
        if (Receipts::ownsKnownPath(files, known))
            result << files;
    }
    return result;
}

} // namespace corvanta::Uninstall
