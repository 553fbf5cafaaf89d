#include "Platform/SettingsUserDefaults.h"

#include "Platform/OwnFiles.h"
#include "Platform/StandardPaths.h"
#include "Support/AtomicFile.h"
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

// Where a write of the settings file `file` goes: the file itself, or where the link in its place
// leads, as QSettings' save file follows it (at most 40 links, as the system does).
QString writtenPath(const QString& file)
{
    QString path = file;
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(path);
        if (!info.isSymLink())
            return path;
        path = info.symLinkTarget();
    }
    return path;
}

// Why nothing could be written: QSettings makes the settings file's folder, and its save file then
// makes a temporary in the folder of where the file (or the link in its place) leads and renames
// it over a file there that it may replace. Each step is looked at in turn, as the write took it;
// `folder` is set to the folder of the step that failed.
int whyNotWritable(const QString& file, QString& folder)
{
    // The settings file's own folder, or the nearest one above it that is there.
    folder = QFileInfo(file).absolutePath();
    QString existing;
    if (const int error = nearestFolder(folder, existing))
        return error;
    if (::access(QFile::encodeName(existing).constData(), W_OK | X_OK) != 0)
        return errno;
    // The folder the save file writes into, and the file it replaces.
    const QString target = writtenPath(file);
    folder = QFileInfo(target).absolutePath();
    struct stat seen {};
    if (::stat(QFile::encodeName(folder).constData(), &seen) != 0)
        return errno;
    if (!S_ISDIR(seen.st_mode))
        return ENOTDIR;
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return errno;
    if (::access(QFile::encodeName(target).constData(), W_OK) != 0 && errno != ENOENT)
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

void SettingsUserDefaults::setAsideWhatIsNoFile()
{
    // QSettings' save file writes through a link, and gives the new file the permissions of what
    // it replaces, device or not; reading back before the write, it would wait on a pipe for ever.
    // Whatever stands in the file's place and is no regular file once followed (a pipe, a folder,
    // a link to a device or a pipe) goes aside as it is first. A link to a file, or to nothing
    // yet, is the user's way of keeping the settings elsewhere: it is written through.
    const QByteArray name = QFile::encodeName(m_fileName);
    struct stat seen {};
    if (::lstat(name.constData(), &seen) != 0 || S_ISREG(seen.st_mode))
        return;
    struct stat target {};
    if (S_ISLNK(seen.st_mode) && (::stat(name.constData(), &target) != 0 || S_ISREG(target.st_mode)))
        return;
    int error = 0;
    const QString aside = setAsideOwnFile(m_fileName, QFileInfo(m_fileName).completeBaseName() + QStringLiteral("-rejected"),
                                          QStringLiteral(".conf"), 0, &error);
    if (aside.isEmpty())
        CLOG_ERROR(QStringLiteral("设置文件 ") + m_fileName + QStringLiteral(" 不是普通文件，且无法另存：") + systemErrorText(error));
    else
        CLOG_WARN(QStringLiteral("设置文件 ") + m_fileName + QStringLiteral(" 不是普通文件，写入前已另存为 ") + aside);
}

void SettingsUserDefaults::afterWrite()
{
    bool failed = true;
    {
        QMutexLocker lock(&m_mutex);
        if (m_settings) {
            setAsideWhatIsNoFile();
            // Written through at once: the process may be killed before Qt's lazy flush.
            m_settings->sync();
            failed = m_settings->status() != QSettings::NoError;
        }
    }
    if (!failed)
        return;
    if (!m_settings) {
        noteProblem(QStringLiteral("设置无法写入文件夹 ") + QFileInfo(m_fileName).absolutePath()
                        + QStringLiteral("（设置文件无法另存），本次运行中的设置更改在下次启动时不会保留。"),
                    true);
        return;
    }
    QString folder;
    const int error = whyNotWritable(m_fileName, folder);
    const QString target = writtenPath(m_fileName);
    const QString link = target == m_fileName ? QString()
                                              : QStringLiteral("设置文件 ") + m_fileName + QStringLiteral(" 是指向 ") + target
            + QStringLiteral(" 的链接；");
    noteProblem(link + QStringLiteral("设置无法写入文件夹 ") + folder + QStringLiteral("（") + folderErrorText(error)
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
