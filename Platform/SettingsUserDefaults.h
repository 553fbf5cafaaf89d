#pragma once

#include "Platform/SettingsFileWrite.h"
#include "Platform/UserDefaults.h"

#include <QHash>
#include <QMutex>
#include <QVariant>

namespace corvanta {

// User defaults kept in a QSettings file of the platform's native format. The file is looked at
// before QSettings reads it: one that is not a regular file (a link to a device, a pipe) or is
// larger than any we write is set aside, never read. Writes go through writeSettingsFile, never
// through QSettings' own, so no write waits on the file or its lock beyond `lockWaitMilliseconds`.
// When the file cannot be read or written, the values live on in memory for the run, the failure
// is logged once and `keepingProblem()` says why; every later write tries the file again with
// every change not yet written.
class SettingsUserDefaults final : public UserDefaults {
public:
    // The program's store: programFile().
    SettingsUserDefaults();
    // "Corvanta/Corvanta.conf" in the user's configuration folder.
    static QString programFile();
    // A store in a file of the native format, for tools and tests that need their own.
    explicit SettingsUserDefaults(const QString& fileName);
    ~SettingsUserDefaults() override;

    // The largest settings file read; ours are a few kilobytes.
    static constexpr qsizetype maxFileBytes = 1024 * 1024;
    // How long a write waits for another writer's lock on the file. Writers hold it for a few
    // milliseconds; one that holds it longer has stopped, and the write fails like any other.
    static constexpr int lockWaitMilliseconds = 500;

    std::optional<QByteArray> data(const QString& key) const override;
    void setData(const QString& key, const QByteArray& value) override;
    bool boolValue(const QString& key) const override;
    void setBool(const QString& key, bool value) override;
    void remove(const QString& key) override;
    bool keepsChanges() const override;
    QString keepingProblem() const override;
    void setOnKeepingProblem(std::function<void()> handler) override;

private:
    QVariant value(const QString& key) const;
    void change(const QString& key, std::optional<QVariant> value);
    // Whether it was new, and so logged and told.
    bool noteProblem(const QString& problem, bool writing);

    QString m_fileName;
    // What reads see: the file as last read or written, with the changes not yet in it.
    QHash<QString, QVariant> m_values;
    SettingsChanges m_unwritten;
    mutable QMutex m_mutex;
    QString m_problem;
    bool m_writeFailed = false;
    std::function<void()> m_onProblem;
};

} // namespace corvanta
