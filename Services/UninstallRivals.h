#pragma once

#include "Services/UninstallEnvironment.h"
#include "Services/UninstallMatching.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace corvanta::Uninstall {

// Every other bundle on disk, whose contexts are made only once a leftover needs the comparison.
// The application folders are read here rather than taken from the catalogue, which keeps one
// bundle per identifier and only the top level of each folder: a copy of the application must
// still claim the data it shares, and so must a suite's application installed one folder down
// (~/Applications/Vendor/Other.app). Each bundle claims by its identifier, its embedded helpers'
// identifiers (a helper two applications embed keeps its data while either stays) and each of
// its names: the catalogue's, the file's and CFBundleName.
class Rivals {
public:
    Rivals(const AppItem& app, const UninstallEnvironment& env) : m_app(app), m_env(env) {}

    // Whether some other application's name or identifier matches the entry at least as well.
    // Once the environment's stop cut the reading of the others short, every entry is claimed:
    // nothing is offered on a partial look.
    bool claim(const QString& name, const QString& norm, int ownScore, bool byName, bool byID);

    // Whether another bundle has this identifier too: a copy of the application.
    bool sharesIdentifier(const QString& identifier);

    // The walk one folder down stops at these: names looked at in one folder inside an
    // application folder, such folders looked into per application folder, and the bundles
    // found inside them in all.
    static constexpr qsizetype kMaxNamesPerFolder = 1024;
    static constexpr qsizetype kMaxFoldersPerApplicationFolder = 1024;
    static constexpr qsizetype kMaxNestedBundles = 10000;

private:
    void load();
    void add(AppItem other, const std::optional<Bundle>& bundle, const QString& ownPath);
    void addBundlesIn(const QString& folder, const QString& ownPath);
    // Every test of a context begins with one of its keywords at the start of the name or right
    // after a "." in it: the contexts are filed by the first letters of their keywords, so a name
    // is compared only with those whose keywords it could begin with there. That matters as every
    // entry of an offered folder is asked about, against every other bundle on disk.
    void fileLeads(int context);
    QList<int> candidates(const QString& norm) const;

    // The environment's stop asked for; the reading ends there, cut short.
    bool stopping();

    const AppItem& m_app;
    const UninstallEnvironment& m_env;
    bool m_loaded = false;
    bool m_cutShort = false;
    QList<MatchContext> m_contexts;
    QSet<QString> m_identifiers;
    QHash<QString, QList<int>> m_byLead;
    QList<int> m_shortKeywords; // contexts with a keyword shorter than a lead: asked about every name
    QSet<QString> m_seen;
    QSet<QString> m_helpersRead;
    qsizetype m_nestedBundles = 0;
};

} // namespace corvanta::Uninstall
