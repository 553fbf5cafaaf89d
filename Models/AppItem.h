#pragma once

#include <QHashFunctions>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace corvanta {

// One installed application.
struct AppItem {
    QUuid id;
    QString name;
    QString bundleIdentifier; // empty when the bundle declares none
    QUrl url;                 // file URL of the .app bundle
    std::optional<QString> iconPath;
    bool isHidden = false;

    bool operator==(const AppItem&) const = default;

    // The bundle's file path, percent-decoded and without a trailing slash, however the URL was
    // written: the one form used for de-duplication, the Utilities test and the icon cache key.
    QString path() const;
    // How an application is recognised across scans and within a layout: its bundle identifier,
    // or its path when it has none.
    QString identity() const;
};

size_t qHash(const AppItem& item, size_t seed = 0) noexcept;

// Applications told apart by identity (AppItem::identity()), without making a key text for each
// of the many that have an identifier: a large layout is walked this way at every start.
class AppIdentitySet {
public:
    void reserve(qsizetype size) { m_identifiers.reserve(size); }
    // Adds the application; false when one of the same identity was there already.
    bool insert(const AppItem& app);
    bool contains(const AppItem& app) const;

private:
    QSet<QString> m_identifiers;
    QSet<QString> m_paths;
};

} // namespace corvanta
