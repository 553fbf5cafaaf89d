#include "Platform/SettingsUserDefaults.h"

#include "Platform/OwnFiles.h"
#include "Platform/StandardPaths.h"
#include "Support/Logger.h"
#include "Support/SystemErrorText.h"

#include <QFileInfo>
#include <QSettings>

namespace corvanta {

QString SettingsUserDefaults::programFile()
{
    return StandardPaths::configHome() + QStringLiteral("/Corvanta/Corvanta.conf");
}

SettingsUserDefaults::SettingsUserDefaults() : SettingsUserDefaults(programFile()) {}

SettingsUserDefaults::SettingsUserDefaults(const QString& fileName) : m_fileName(fileName)
{
    // QSettings reads the whole file with a blocking open: it is given only a regular file of a
    // sane size.
    const OwnFileRead seen = readOwnFile(fileName, maxFileBytes);
    QString aside;
    if (seen.refused()) {
        int error = 0;
        aside = setAsideOwnFile(fileName, QFileInfo(fileName).completeBaseName() + QStringLiteral("-rejected"),
                                QStringLiteral(".conf"), 0, &error);
        CLOG_ERROR(QStringLiteral("设置文件 ") + fileName + u' ' + seen.describe() + QStringLiteral("，未读取")
                   + (aside.isEmpty() ? QStringLiteral("，且无法另存") : QStringLiteral("，已另存为 ") + aside));
        const QString why = seen.outcome == OwnFileRead::Outcome::unreadable ? systemErrorText(seen.error)
                            : seen.outcome == OwnFileRead::Outcome::tooLarge ? QStringLiteral("文件过大")
                                                                              : QStringLiteral("不是普通文件");
        noteProblem(QStringLiteral("设置文件 ") + fileName + QStringLiteral(" 无法读取（") + why + QStringLiteral("），本次使用默认设置")
                        + (aside.isEmpty() ? QString() : QStringLiteral("；原文件已另存为 ") + aside) + QStringLiteral("。"),
                    false);
    }
    if (!seen.isRead())
        return; // nothing there, or still something QSettings must never be given
    // Read only: QSettings takes no lock and writes nothing for that.
    const QSettings stored(fileName, QSettings::NativeFormat);
    for (const QString& key : stored.allKeys())
        m_values.insert(key, stored.value(key));
    if (stored.status() != QSettings::NoError && m_problem.isEmpty())
        noteProblem(QStringLiteral("设置文件 ") + fileName + QStringLiteral(" 无法读取，本次使用默认设置。"), false);
}

SettingsUserDefaults::~SettingsUserDefaults() = default;

QVariant SettingsUserDefaults::value(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

std::optional<QByteArray> SettingsUserDefaults::data(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return stored.toByteArray();
}

void SettingsUserDefaults::setData(const QString& key, const QByteArray& value)
{
    change(key, value);
}

bool SettingsUserDefaults::boolValue(const QString& key) const
{
    return value(key).toBool();
}

void SettingsUserDefaults::setBool(const QString& key, bool value)
{
    change(key, value);
}

void SettingsUserDefaults::remove(const QString& key)
{
    change(key, std::nullopt);
}

// Written through at once: the process may be killed at any moment after.
void SettingsUserDefaults::change(const QString& key, std::optional<QVariant> value)
{
    SettingsFileWrite write;
    {
        QMutexLocker lock(&m_mutex);
        // What the file holds already is not written again (the arrangement's every save hands
        // over the settings, mostly unchanged): no wait, no disk flush.
        const auto held = m_values.constFind(key);
        if (m_unwritten.isEmpty() && (value ? held != m_values.cend() && *held == *value : held == m_values.cend()))
            return;
        if (value)
            m_values.insert(key, *value);
        else
            m_values.remove(key);
        m_unwritten.insert(key, std::move(value));
        write = writeSettingsFile(m_fileName, m_unwritten, lockWaitMilliseconds, maxFileBytes);
        if (write.written) {
            m_values = write.values;
            m_unwritten.clear();
        }
    }
    // Set aside to let the write go on: told as a file found unreadable at the start is.
    const auto toldAside = [this](const QString& what, const QString& refusal, const QString& aside) {
        const QString text = what + u' ' + refusal + QStringLiteral("，已另存为 ") + aside + QStringLiteral("。");
        if (!noteProblem(text, false))
            CLOG_ERROR(text); // told before: the log still has it
    };
    if (!write.lockSetAside.isEmpty())
        toldAside(QStringLiteral("设置文件的锁 ") + m_fileName + QStringLiteral(".lock"), QStringLiteral("不是普通文件"), write.lockSetAside);
    if (!write.fileSetAside.isEmpty())
        toldAside(QStringLiteral("设置文件 ") + m_fileName, write.fileRefusal, write.fileSetAside);
    if (write.written)
        return;
    const QString folder = QFileInfo(m_fileName).absolutePath();
    noteProblem(QStringLiteral("设置无法写入文件夹 ") + folder + QStringLiteral("（") + write.why
                    + QStringLiteral("），本次运行中的设置更改在下次启动时不会保留。"),
                true);
}

bool SettingsUserDefaults::keepsChanges() const
{
    QMutexLocker lock(&m_mutex);
    return !m_writeFailed;
}

QString SettingsUserDefaults::keepingProblem() const
{
    QMutexLocker lock(&m_mutex);
    return m_problem;
}

void SettingsUserDefaults::setOnKeepingProblem(std::function<void()> handler)
{
    bool known = false;
    {
        QMutexLocker lock(&m_mutex);
        m_onProblem = std::move(handler);
        known = !m_problem.isEmpty();
    }
    if (known && m_onProblem)
        m_onProblem();
}

bool SettingsUserDefaults::noteProblem(const QString& problem, bool writing)
{
    std::function<void()> handler;
    {
        QMutexLocker lock(&m_mutex);
        if (writing) {
            if (m_writeFailed)
                return false;
            m_writeFailed = true;
        } else if (!m_problem.isEmpty()) {
            return false;
        }
        // A write failure says more than the read failure before it: what is changed is lost.
        if (m_problem.isEmpty() || writing)
            m_problem = problem;
        handler = m_onProblem;
    }
    CLOG_ERROR(problem);
    if (handler)
        handler();
    return true;
}

UserDefaults& UserDefaults::standard()
{
    static SettingsUserDefaults defaults;
    return defaults;
}

} // namespace corvanta
