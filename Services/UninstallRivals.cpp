/*
 * Builds, on first need, match contexts for every other bundle found in the application folders,
 * one folder below them and in the environment's installed list, then answers whether one of them
 * claims a leftover's name or shares an identifier. load runs once and fills m_contexts; fileLeads
 * files each context by the first three letters of its keywords, and candidates uses that index so
 * claim scores a name only against contexts it could match. A stop request sets m_cutShort for
 * good, after which every claim succeeds.
 */
#include "Services/UninstallRivals.h"

#include "Platform/FileRead.h"
#include "Platform/SafeFiles.h"
#include "Services/UninstallGuard.h"
#include "Support/LogText.h"
#include "Support/Logger.h"

#include <algorithm>

namespace corvanta::Uninstall {

namespace {

constexpr qsizetype kLead = 3;
// Longer than any file name: not a name anything on disk is matched by.
constexpr qsizetype kMaxNameLength = 255;

// Something must come before ".app": a bare ".app" is not taken for a bundle.
bool isBundleName(const QString& name) { return name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive) && name.size() > 4; }

} // namespace

bool Rivals::claim(const QString& name, const QString& norm, int ownScore, bool byName, bool byID)
{
    load();
    if (m_cutShort)
        return true;
    for (const int index : candidates(norm)) {
        const MatchContext& other = m_contexts.at(index);
        const int score = std::max(byName ? other.nameScore(name, norm) : 0, byID ? other.bundleScore(norm) : 0);
        // A tie goes to the other application, so an entry matched equally well by another bundle
        // is claimed.
        if (score >= ownScore)
            return true;
    }
    return false;
}

bool Rivals::sharesIdentifier(const QString& identifier)
{
    load();
    return m_cutShort || m_identifiers.contains(normalizedName(identifier));
}

QList<int> Rivals::candidates(const QString& norm) const
{
    QList<int> out = m_shortKeywords;
    qsizetype at = 0;
    // For norm "com.foo.bar" the leads "com" at 0, "foo" at 4 and "bar" at 8 are looked up; a tail
    // shorter than three letters ends the loop.
    while (at + kLead <= norm.size()) {
        const auto filed = m_byLead.constFind(norm.mid(at, kLead));
        if (filed != m_byLead.cend())
            out << *filed;
        const qsizetype dot = norm.indexOf(u'.', at);
        if (dot < 0)
            break;
        at = dot + 1;
    }
    // A context filed under several leads can come back more than once; sorting and dropping
    // neighbours keep each index once.
    if (out.size() > 1) {
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    return out;
}

void Rivals::fileLeads(int context)
{
    const MatchContext& ctx = m_contexts.at(context);
    bool short_ = false;
    QSet<QString> leads;
    for (const QStringList* keywords : {&ctx.rawNames, &ctx.bundleIDKeywords})
        for (const QString& keyword : *keywords) {
            if (keyword.size() < kLead)
                short_ = true;
            else
                leads.insert(keyword.left(kLead));
        }
    // A keyword under three letters has no lead to be found by, so the whole context joins the
    // list asked about every name instead of being filed.
    if (short_) {
        m_shortKeywords << context;
        return;
    }
    for (const QString& lead : std::as_const(leads))
        m_byLead[lead] << context;
}

void Rivals::add(AppItem other, const std::optional<Bundle>& bundle, const QString& ownPath)
{
    // Compared in canonical form with ownPath, which load makes canonical as well.
    const QString path = canonicalPath(other.path());
    // A bundle inside the one being removed goes with it.
    if (isSameOrInside(path, ownPath))
        return;
    // The identifier goes in before names are filtered, so a bundle whose every name is skipped
    // still counts for sharesIdentifier.
    if (!other.bundleIdentifier.isEmpty())
        m_identifiers.insert(normalizedName(other.bundleIdentifier));
    QStringList names{other.name};
    const QString fileName = path.section(u'/', -1);
    if (isBundleName(fileName))
        names << fileName.chopped(4);
    if (bundle && bundle->info.name)
        names << *bundle->info.name;
    for (const QString& name : std::as_const(names)) {
        if (name.size() > kMaxNameLength)
            continue;
        // One context per distinct path, normalised name and identifier: the same bundle reached
        // again through the installed list, or a second name normalising alike, adds nothing.
        const QString key = path + u'\n' + normalizedName(name) + u'\n' + other.bundleIdentifier;
        if (m_seen.contains(key))
            continue;
        m_seen.insert(key);
        other.name = name;
        // The helpers are the bundle's, whatever it is called: read once.
        const bool withHelpers = !m_helpersRead.contains(path);
        m_helpersRead.insert(path);
        m_contexts << MatchContext::make(other, *m_env.bundles, withHelpers);
        fileLeads(int(m_contexts.size() - 1));
    }
}

bool Rivals::stopping()
{
    // Sticky: once set it stays true without asking again; an empty stopRequested never stops.
    m_cutShort = m_cutShort || (m_env.stopRequested && m_env.stopRequested());
    return m_cutShort;
}

// The bundles directly in `folder`, named as the file is.
void Rivals::addBundlesIn(const QString& folder, const QString& ownPath)
{
    // Checked before listing too, so a spent budget skips reading the folder at all.
    if (m_nestedBundles >= kMaxNestedBundles)
        return;
    bool complete = true;
    const auto names = listOwnFolderNames(folder, kMaxNamesPerFolder, &complete);
    if (!complete)
        CLOG_INFO(QStringLiteral("Uninstall: only the first ") + QString::number(kMaxNamesPerFolder)
                  + QStringLiteral(" entries looked at for other applications in ") + logSafe(folder));
    for (const QString& name : names.value_or(QStringList())) {
        if (!isBundleName(name))
            continue;
        if (stopping())
            return;
        if (m_nestedBundles >= kMaxNestedBundles) {
            CLOG_INFO(QStringLiteral("Uninstall: no more than ") + QString::number(kMaxNestedBundles)
                      + QStringLiteral(" applications read from the application folders' sub-folders; stopped at ")
                      + logSafe(folder));
            return;
        }
        const QString path = folder + u'/' + name;
        const auto bundle = m_env.bundles->bundle(path);
        if (!bundle)
            continue;
        // Only names that read as bundles count towards the limit.
        ++m_nestedBundles;
        AppItem other;
        other.name = name.chopped(4);
        other.bundleIdentifier = bundle->identifier;
        other.url = QUrl::fromLocalFile(path);
        add(other, bundle, ownPath);
    }
}

void Rivals::load()
{
    if (m_loaded)
        return;
    // Set first, so a load cut short by a stop is not retried and m_cutShort stands.
    m_loaded = true;
    // Without a bundle reader nothing is loaded and, m_cutShort staying false, claim and
    // sharesIdentifier answer false.
    if (!m_env.bundles)
        return;
    const QString ownPath = canonicalPath(m_app.path());
    for (const QString& folder : m_env.roots.applicationFolders) {
        QStringList subfolders;
        for (const QString& name : listFolderNames(folder).value_or(QStringList())) {
            if (stopping())
                return;
            const QString path = folder + u'/' + name;
            if (!isBundleName(name)) {
                // Looked into only when it is a folder itself: a link may lead anywhere, an
                // application folder or this one among them.
                if (const auto info = SafeFiles::linkStat(path, m_env.deviceOverride); info && info->isDirectory())
                    subfolders << path;
                continue;
            }
            const auto bundle = m_env.bundles->bundle(path);
            if (!bundle)
                continue;
            AppItem other;
            other.name = name.chopped(4);
            other.bundleIdentifier = bundle->identifier;
            other.url = QUrl::fromLocalFile(path);
            add(other, bundle, ownPath);
        }
        // Sub-folders are gathered over the whole listing and only then cut to the first 1024
        // found.
        if (subfolders.size() > kMaxFoldersPerApplicationFolder) {
            CLOG_INFO(QStringLiteral("Uninstall: only ") + QString::number(kMaxFoldersPerApplicationFolder)
                      + QStringLiteral(" sub-folders looked into for other applications in ") + logSafe(folder));
            subfolders.resize(kMaxFoldersPerApplicationFolder);
        }
        for (const QString& subfolder : std::as_const(subfolders))
            addBundlesIn(subfolder, ownPath);
        // addBundlesIn returns on a stop without reporting it, so the flag is checked here before
        // the next application folder.
        if (m_cutShort)
            return;
    }
    if (m_env.installedApps)
        for (const AppItem& other : m_env.installedApps()) {
            if (stopping())
                return;
            // A catalogue entry already read from the folders adds no second context, as add's key
            // sees it; one whose bundle cannot be read still gets a context from the catalogue's
            // name and identifier.
            add(other, m_env.bundles->bundle(other.path()), ownPath);
        }
}

} // namespace corvanta::Uninstall
