#pragma once

#include "Platform/UserDefaults.h"

#include <QHash>
#include <QMutex>
#include <QSettings>
#include <QVariant>

#include <memory>

namespace corvanta {

// User defaults kept by QSettings in the platform's native format. The file is looked at before
// QSettings reads it: one that is not a regular file (a link to a device, a pipe) or is larger
// than any we write is set aside, never read. When the file cannot be read or written, the
// values live on in memory for the run, the failure is logged once and `keepingProblem()` says
// why; every later write tries the file again.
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
    void write(const QString& key, const QVariant& value);
    void afterWrite();
    void setAsideWhatIsNoFile();
    void noteProblem(const QString& problem, bool writing);

    QString m_fileName;
    // None when the file could be neither read safely nor set aside: the values then stay in
    // memory only.
    std::unique_ptr<QSettings> m_settings;
    QHash<QString, QVariant> m_memory;
    mutable QMutex m_mutex;
    QString m_problem;
    bool m_writeFailed = false;
    std::function<void()> m_onProblem;
};

} // namespace corvanta
