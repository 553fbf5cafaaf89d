#pragma once

#include "Services/LayoutManager.h"
#include "Support/Clock.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace corvanta {

// Tells the user, once per start each, that the arrangement could not be read or cannot be kept,
// that the settings file was found unusable, or that the settings cannot be kept, and why. Found in
// the middle of a write (a save timer, a settings change), an alert waits for the event loop's next
// turn, then goes to the program's alerts, which wait while the screen is held (AlertGate); once
// the process is ending, nothing is told.
class StorageProblemAlerts : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        // Shows one alert, its title and its text, when the screen is free; `shown` (when set) runs
        // as it shows.
        std::function<void(const QString& title, const QString& text, std::function<void()> shown)> present;
        // An alert naming an arrangement kept beside the layout file was shown (KeptArrangements).
        std::function<void(const QString& copy)> keptArrangementTold;
        std::function<bool()> isTerminating;
        Scheduler* scheduler = nullptr;
    };
    explicit StorageProblemAlerts(Dependencies dependencies, QObject* parent = nullptr);

    // A write of the layout into `folder` failed for `reason`.
    void layoutNotSaved(const QString& folder, const QString& reason);
    // The settings cannot be kept; `problem` says why in full.
    void settingsNotKept(const QString& problem);
    // The settings file or its lock was unreadable or no regular file: the settings are still
    // kept (it was set aside, or a write replaces it); `problem` says what was found in full.
    void settingsFileRefused(const QString& problem);
    // The layout file at `file` could not be used for `reason`; it was set aside as `copy` (empty:
    // it could not be, and stays where it is). `restorable`: a restore could read it, were it whole.
    void layoutNotRead(const QString& file, const QString& reason, const QString& copy, bool restorable);
    // Writes of the layout cut short when their copies ended, kept at this start (see
    // LayoutManager::InterruptedWrite): each is told once, in one alert with those found with it.
    // `tookOverFrom`: the copy this start took over from while it hung in its end (0: none), whose
    // end is then named as such rather than as the last one.
    void layoutWriteInterrupted(const QList<LayoutManager::InterruptedWrite>& writes, qint64 tookOverFrom = 0);
    // Another copy of the program replaced the layout file at `file` (or held the lock of its
    // writes past the wait: `lockHeld`); this copy's arrangement went to `copy` instead of over it.
    void layoutKeptAside(const QString& file, const QString& copy, bool lockHeld);
    // Arrangements kept beside the layout file at `file` by a copy that ended before it could tell
    // (told at this start, by whichever copy starts first).
    void earlierArrangementsKeptAside(const QString& file, const QStringList& copies);
    // No lock of the writes of the layout file at `file` can be had, for `problem`: two copies
    // saving at once may meet unguarded.
    void layoutWritesUnguarded(const QString& file, const QString& problem);

    static QString layoutTitle() { return QStringLiteral("布局无法保存"); }
    static QString unreadLayoutTitle() { return QStringLiteral("布局无法读取"); }
    static QString settingsTitle() { return QStringLiteral("设置无法保存"); }
    static QString settingsFileTitle() { return QStringLiteral("设置文件异常"); }
    static QString interruptedTitle() { return QStringLiteral("上次的布局未保存完"); }
    static QString keptAsideTitle() { return QStringLiteral("布局已另存"); }
    static QString unguardedTitle() { return QStringLiteral("布局文件无法加锁"); }

private:
    // `told`: once per start; `shown` runs when the alert shows.
    void tell(bool& told, const QString& title, const QString& text, std::function<void()> shown = {}, const QString& logged = {});
    void presentNextTurn(const QString& title, const QString& text, std::function<void()> shown);
    // Runs when an alert naming `copies` shows: their marks go.
    std::function<void()> toldOf(const QStringList& copies) const;
    bool isTerminating() const { return m_deps.isTerminating && m_deps.isTerminating(); }

    Dependencies m_deps;
    bool m_toldLayout = false;
    bool m_toldSettings = false;
    bool m_toldSettingsFile = false;
    bool m_toldUnreadLayout = false;
    QSet<QString> m_toldInterrupted;
    bool m_toldKeptAside = false;
    bool m_toldEarlierKeptAside = false;
    bool m_toldUnguarded = false;
};

} // namespace corvanta
