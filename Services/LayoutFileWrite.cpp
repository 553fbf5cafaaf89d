#include "Services/LayoutFileWrite.h"

#include "Models/LayoutJson.h"
#include "Models/StoredLimits.h"
#include "Support/AtomicFile.h"
#include "Support/SystemErrorText.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace corvanta {

namespace {

LayoutWriteResult failure(const QString& printed, const QString& reason, qsizetype bytes)
{
    LayoutWriteResult result;
    result.outcome = LayoutWriteResult::Outcome::failed;
    result.printed = printed;
    result.reason = reason;
    result.bytes = bytes;
    return result;
}

// The write itself, with the disk-full retry; `check` guards the replacement.
bool writeWithRoom(const LayoutWriteRequest& request, const QString& target, const QByteArray& bytes, ReplaceCheck& check,
                   QString& error, int& code)
{
    bool written = writeFileAtomically(target, bytes, check, &error, FileSync::toDisk, &code);
    // The arrangement comes before any cache: room is made and the write tried once more.
    if (!written && (code == ENOSPC || code == EDQUOT) && request.makeRoom) {
        request.makeRoom();
        written = writeFileAtomically(target, bytes, check, &error, FileSync::toDisk, &code);
    }
    return written;
}

} // namespace

QString freshFileBeside(const QString& folder, const QString& stem)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    const QString base = QDir(folder).filePath(stem + u'-' + stamp);
    QString name = base + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(name) && n < 1000; ++n)
        name = base + u'-' + QString::number(n) + QStringLiteral(".json");
    return name;
}

LayoutWriteResult writeLayoutFile(const LayoutWriteRequest& request)
{
    const QByteArray bytes = encodeSceneStore(request.store);
    const QString folder = QFileInfo(request.path).absolutePath();
    // Rewriting what is there would only replace a newer file another copy wrote meanwhile; a file
    // gone meanwhile is written again.
    const std::optional<FileIdentity> there = FileIdentity::at(request.keptAsidePath.isEmpty() ? request.path : request.keptAsidePath);
    if (request.known.holds(bytes) && there) {
        LayoutWriteResult result;
        result.known = request.known;
        result.bytes = bytes.size();
        return result;
    }
    if (bytes.size() > StoredLimits::maxLayoutFileBytes) {
        // The next start would refuse it and begin from an empty scene: the last file it reads
        // stays instead.
        return failure(QStringLiteral("the layout would take ") + QString::number(bytes.size()) + QStringLiteral(" bytes, more than the ")
                           + QString::number(StoredLimits::maxLayoutFileBytes) + QStringLiteral(" a start reads; layout.json was left as it was"),
                       QStringLiteral("布局超过 ") + QString::number(StoredLimits::maxLayoutFileBytes / (1024 * 1024)) + QStringLiteral(" MB 的上限"),
                       bytes.size());
    }
    if (const int folderError = makeFolders(folder)) {
        // The folder was to be made when its path was found; what stopped it is the reason.
        return failure(QStringLiteral("the folder ") + folder + QStringLiteral(" cannot be made: ") + QString::fromLocal8Bit(std::strerror(folderError)),
                       QStringLiteral("无法新建这个文件夹（") + systemErrorText(folderError) + QStringLiteral("）"), bytes.size());
    }
    const bool aside = !request.keptAsidePath.isEmpty();
    ReplaceCheck check;
    // This copy's own file beside the layout needs no look: no other copy writes it. Another copy
    // only ever puts a regular file in place; anything else there fails the write as it stands.
    if (!aside) {
        check.mayReplace = [&] {
            // Nothing there now is nothing lost.
            const std::optional<FileIdentity> now = FileIdentity::at(request.path);
            return (!now && errno == ENOENT) || (now && !now->regularFile)
                || request.known.isStillAt(request.path, StoredLimits::maxLayoutFileBytes);
        };
    }
    QString error;
    int code = 0;
    QString target = aside ? request.keptAsidePath : request.path;
    bool written = writeWithRoom(request, target, bytes, check, error, code);
    if (written && check.refused) {
        target = freshFileBeside(folder, QStringLiteral("layout-kept"));
        check.mayReplace = {};
        written = writeWithRoom(request, target, bytes, check, error, code);
    }
    if (!written)
        return failure(error, folderErrorText(code, folder), bytes.size());
    LayoutWriteResult result;
    const bool setAsideNow = !aside && target != request.path;
    result.outcome = setAsideNow ? LayoutWriteResult::Outcome::keptAside : LayoutWriteResult::Outcome::written;
    result.known = FileVersion::ofContent(bytes, check.written);
    result.keptAsidePath = setAsideNow ? target : QString();
    result.bytes = bytes.size();
    return result;
}

} // namespace corvanta
