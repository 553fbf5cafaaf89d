#include "Platform/SettingsUserDefaults.h"

#include "Platform/OwnFiles.h"
#include "Platform/StandardPaths.h"
#include "Support/Logger.h"
#include "Support/SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

namespace {

// Why nothing can be written in `folder`: QSettings says only that its write failed. The folder,
// or the nearest folder above it that is there, tells.
int whyNotWritable(const QString& folder, const QString& file)
{
    QString existing = folder;
    struct stat seen {};
    while (::stat(QFile::encodeName(existing).constData(), &seen) != 0) {
        if (errno != ENOENT)
            return errno;
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return ENOENT;
        existing = parent;
    }
    if (!S_ISDIR(seen.st_mode))
        return ENOTDIR;
    if (::access(QFile::encodeName(existing).constData(), W_OK | X_OK) != 0)
        return errno;
    if (existing == folder && ::access(QFile::encodeName(file).constData(), W_OK) != 0 && errno != ENOENT)
        return errno;
    return EIO;
}

} // namespace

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
        if (aside.isEmpty())
            return; // still there: never handed to QSettings
    }
    m_settings = std::make_unique<QSettings>(fileName, QSettings::NativeFormat);
    if (m_settings->status() != QSettings::NoError && m_problem.isEmpty())
        noteProblem(QStringLiteral("设置文件 ") + fileName + QStringLiteral(" 无法读取，本次使用默认设置。"), false);
}

SettingsUserDefaults::~SettingsUserDefaults() = default;

QVariant SettingsUserDefaults::value(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    if (m_settings)
        return m_settings->value(key);
    return m_memory.value(key);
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
    write(key, value);
}

bool SettingsUserDefaults::boolValue(const QString& key) const
{
    return value(key).toBool();
}

void SettingsUserDefaults::setBool(const QString& key, bool value)
{
    write(key, value);
}

void SettingsUserDefaults::remove(const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        m_memory.remove(key);
        if (m_settings)
            m_settings->remove(key);
    }
    afterWrite();
}

void SettingsUserDefaults::write(const QString& key, const QVariant& value)
{
    {
        QMutexLocker lock(&m_mutex);
        m_memory.insert(key, value);
        if (m_settings)
            m_settings->setValue(key, value);
    }
    afterWrite();
}

void SettingsUserDefaults::afterWrite()
{
    bool failed = true;
    {
        QMutexLocker lock(&m_mutex);
        if (m_settings) {
            // Written through at once: the process may be killed before Qt's lazy flush.
            m_settings->sync();
            failed = m_settings->status() != QSettings::NoError;
        }
    }
    if (!failed)
        return;
    const QString folder = QFileInfo(m_fileName).absolutePath();
    const QString why = m_settings ? systemErrorText(whyNotWritable(folder, m_fileName)) : QStringLiteral("设置文件无法另存");
    noteProblem(QStringLiteral("设置无法写入文件夹 ") + folder + QStringLiteral("（") + why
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

void SettingsUserDefaults::noteProblem(const QString& problem, bool writing)
{
    std::function<void()> handler;
    {
        QMutexLocker lock(&m_mutex);
        if (writing) {
            if (m_writeFailed)
                return;
            m_writeFailed = true;
        } else if (!m_problem.isEmpty()) {
            return;
        }
        // A write failure says more than the read failure before it: what is changed is lost.
        if (m_problem.isEmpty() || writing)
            m_problem = problem;
        handler = m_onProblem;
    }
    CLOG_ERROR(problem);
    if (handler)
        handler();
}

UserDefaults& UserDefaults::standard()
{
    static SettingsUserDefaults defaults;
    return defaults;
}

} // namespace corvanta
