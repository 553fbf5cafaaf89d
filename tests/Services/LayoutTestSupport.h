/*
 * Builds fixtures for LayoutManager tests: factories for apps, grid settings, pages and folders,
 * each with a fresh UUID, and a gtest fixture that wires a LayoutManager to a virtual scheduler,
 * in-memory defaults and a temporary support directory. storeWithPages writes a scene store to
 * layout.json and the config to defaults before makeStore, so both are in place when the store is
 * built. pageNames flattens a layout into per-page name lists for comparing results, and
 * storedScenes reads back what the store wrote.
 */
#pragma once

#include "Models/LayoutConfigJson.h"
#include "Models/LayoutJson.h"
#include "Platform/InMemoryUserDefaults.h"
#include "Services/LayoutManager.h"
#include "Support/VirtualScheduler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

// Lets gtest print QString values in failure messages as quoted text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace corvanta::test {

inline AppItem makeApp(const QString& name, const QString& bundleID, const QString& path)
{
    // Each call gets a new UUID, so two items with the same name still differ by id.
    return AppItem{QUuid::createUuid(), name, bundleID, QUrl::fromLocalFile(path), std::nullopt, false};
}

// An application in the user's Applications folder, identified as "com.example.<name>".
inline AppItem app(const QString& name)
{
    return makeApp(name, QStringLiteral("com.example.") + name.toLower(), QStringLiteral("/Applications/") + name + QStringLiteral(".app"));
}

// A system utility application.
inline AppItem utility(const QString& name, const QString& bundleID = {})
{
    return makeApp(name, bundleID, QStringLiteral("/System/Applications/Utilities/") + name + QStringLiteral(".app"));
}

// The default settings with a grid of `rows` × `columns`.
inline LayoutConfig grid(int rows, int columns)
{
    LayoutConfig config;
    config.rows = rows;
    config.columns = columns;
    return config;
}

inline TilehallPage page(QList<PageEntry> entries)
{
    return TilehallPage{QUuid::createUuid(), std::move(entries)};
}

inline AppGroup folder(const QString& name, QList<AppItem> apps)
{
    return AppGroup{QUuid::createUuid(), name, std::move(apps), false};
}

// The names shown on each page, a folder as "[name: member, member]".
inline QList<QStringList> pageNames(const TilehallLayout& layout)
{
    QList<QStringList> out;
    for (const TilehallPage& p : layout.pages) {
        QStringList names;
        for (const PageEntry& e : p.entries) {
            // Any entry that is not an app is read as a group, so every entry must be one or the
            // other.
            if (const AppItem* a = e.asApp()) {
                names << a->name;
            } else {
                QStringList members;
                for (const AppItem& m : e.asGroup()->apps)
                    members << m.name;
                // A folder "Tools" holding Terminal and Console yields "Tools: Terminal, Console".
                names << e.asGroup()->name + QStringLiteral(": ") + members.join(QStringLiteral(", "));
            }
        }
        out << names;
    }
    return out;
}

// A layout store on virtual time, in-memory defaults and a temporary Application Support folder.
class LayoutHarness : public ::testing::Test {
protected:
    LayoutManager::Dependencies dependencies()
    {
        LayoutManager::Dependencies deps;
        deps.scheduler = &scheduler;
        deps.defaults = &defaults;
        deps.applicationSupportBase = support.path();
        deps.systemFolderLocalizationsRoot = QStringLiteral(CORVANTA_TEST_FIXTURES "/utilities-names");
        deps.preferredLanguages = languages;
        // Captures this rather than the function, so a test may set or replace endAsked after the
        // store is built; while unset it answers false.
        deps.endAsked = [this] { return endAsked && endAsked(); };
        return deps;
    }
    // Each call builds a new store from the fixture's current state and replaces any earlier one.
    LayoutManager& makeStore()
    {
        store = std::make_unique<LayoutManager>(dependencies());
        return *store;
    }
    // A store whose current scene holds `pages`, built through the layout file.
    LayoutManager& storeWithPages(QList<TilehallPage> pages, LayoutConfig config = {})
    {
        const TilehallScene scene{QUuid::createUuid(), QStringLiteral("S"), TilehallLayout{std::move(pages), {}}};
        // The scene's own id is passed as the store's first field, alongside the only scene.
        writeLayoutFile(encodeSceneStore(SceneStore{scene.id, {scene}}));
        defaults.setData(QString::fromLatin1(LayoutManager::settingsKey), encodeLayoutConfig(config));
        return makeStore();
    }

    QString layoutPath() const { return support.path() + QStringLiteral("/Corvanta/layout.json"); }
    void writeLayoutFile(const QByteArray& bytes)
    {
        QDir().mkpath(support.path() + QStringLiteral("/Corvanta"));
        QFile file(layoutPath());
        // ASSERT_TRUE returns only from this helper; the calling test keeps running after a
        // failure here.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray readLayoutFile() const
    {
        QFile file(layoutPath());
        // A missing or unreadable file gives empty bytes, which storedScenes passes on to
        // decodeSceneStore.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::optional<SceneStore> storedScenes() const { return decodeSceneStore(readLayoutFile()); }

    QTemporaryDir support;
    // Virtual time starts at 0 and moves only when a test advances it.
    VirtualScheduler scheduler{0};
    InMemoryUserDefaults defaults;
    QStringList languages{QStringLiteral("en-US")};
    // Whether the process is ending, as the store asks it; none: never.
    std::function<bool()> endAsked;
    std::unique_ptr<LayoutManager> store;
};

} // namespace corvanta::test
