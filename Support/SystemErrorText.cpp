/*
 * Turns errno codes into short texts for messages; folderErrorText handles a failure inside a
 * folder, telling a missing folder from one where no file can be made, and passes every other code
 * to systemErrorText.
 */
#include "Support/SystemErrorText.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace corvanta {

QString systemErrorText(int error)
{
    // ENFILE and EMFILE share one text; a code not listed here gets the generic text with its
    // number, so an unlisted 95 shows 95.
    switch (error) {
    case EPERM: return QStringLiteral("操作不被允许（权限不足）");
    case EACCES: return QStringLiteral("权限不足");
    case ENOENT: return QStringLiteral("文件不存在");
    case EIO: return QStringLiteral("读写出错");
    case EBUSY: return QStringLiteral("正在被使用");
    case EEXIST: return QStringLiteral("文件已存在");
    case EXDEV: return QStringLiteral("位于另一个文件系统上");
    case ENOTDIR: return QStringLiteral("路径中有一项不是文件夹");
    case EISDIR: return QStringLiteral("这是一个文件夹");
    case EINVAL: return QStringLiteral("路径无效");
    case ENFILE:
    case EMFILE: return QStringLiteral("打开的文件过多");
    case ETXTBSY: return QStringLiteral("文件正在被执行");
    case ENOSPC: return QStringLiteral("磁盘空间不足");
    case EROFS: return QStringLiteral("位于只读文件系统上");
    case ENAMETOOLONG: return QStringLiteral("路径过长");
    case ENOTEMPTY: return QStringLiteral("文件夹不为空");
    case ELOOP: return QStringLiteral("链接层级过多");
    case ESTALE: return QStringLiteral("文件已失效");
    case ENOMEM: return QStringLiteral("内存不足");
    case EINTR: return QStringLiteral("操作被中断");
    case EAGAIN: return QStringLiteral("暂时无法访问");
    default: return QStringLiteral("系统错误（错误码 ") + QString::number(error) + QStringLiteral("）");
    }
}

QString folderErrorText(int error, const QString& folder)
{
    // Only ENOENT is looked into further, by checking the folder itself.
    if (error != ENOENT)
        return systemErrorText(error);
    struct stat status {};
    // stat follows links, so a link to a folder counts as a folder; a failed stat or a non-folder
    // reads as missing.
    if (::stat(QFile::encodeName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode))
        return QStringLiteral("这个文件夹里不能新建文件");
    return QStringLiteral("文件夹不存在");
}

} // namespace corvanta
