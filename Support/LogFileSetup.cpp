#include "Support/LogFileSetup.h"

#include "Platform/FileMove.h"
#include "Platform/OwnFiles.h"
#include "Support/FolderMigration.h"
#include "Support/LogLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace corvanta {

QString logFolderPath(const QString& logsBase)
{
    return QDir::cleanPath(logsBase + QStringLiteral("/Corvanta"));
}

QString logFilePath(const QString& logsBase)
{
    return logFolderPath(logsBase) + QStringLiteral("/Corvanta.log");
}

namespace {

bool isSomethingElseThanAFile(const QString& path)
{
    struct stat seen {};
    return ::lstat(QFile::encodeName(path).constData(), &seen) == 0 && !S_ISREG(seen.st_mode);
}

// Opens the log, setting aside what is no regular file: looked at first, so that no device is
// ever opened, and once more after an open that found one put there meanwhile.
std::unique_ptr<AppendOnlyFile> openRegularLog(const QString& path, QString* note)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (isSomethingElseThanAFile(path)) {
            const QString aside = setAsideOwnFile(path, QStringLiteral("Corvanta-rejected"), QStringLiteral(".log"), 0);
            if (aside.isEmpty()) {
                if (note)
                    *note = QStringLiteral("日志文件 ") + path + QStringLiteral(" 不是普通文件，且无法另存 — 本次运行不写日志文件");
                return nullptr;
            }
            if (note)
                *note = QStringLiteral("日志文件 ") + path + QStringLiteral(" 不是普通文件，已另存为 ") + aside;
        }
        bool notRegular = false;
        std::unique_ptr<AppendOnlyFile> file = AppendOnlyFile::open(path, &notRegular);
        if (file || !notRegular)
            return file;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<AppendOnlyFile> prepareLogFile(const QString& logsBase, qint64 nowMsecsSinceEpoch, QString* note)
{
    const QString folder = logFolderPath(logsBase);
    moveEarlierFolder(QDir::cleanPath(logsBase + QStringLiteral("/Verdanza")), folder);
    QDir().mkpath(folder);

    const QString path = logFilePath(logsBase);
    const QFileInfo info(path);
    if (!info.isSymLink() && info.isFile() && info.size() > logFileSetAsideSize) {
        // When the name is taken (a second start within the same second), the current file is kept
        // and appended to.
        const QString archive = folder + QStringLiteral("/Corvanta-")
                                + QString::fromStdString(LogLine::archiveTimestamp(nowMsecsSinceEpoch))
                                + QStringLiteral(".log");
        moveWithoutReplacing(path, archive);
    }

    std::unique_ptr<AppendOnlyFile> file = openRegularLog(path, note);
    if (file)
        file->write(LogLine::sessionBanner(nowMsecsSinceEpoch));
    return file;
}

} // namespace corvanta
