/*
 * Turns a failed deletion into a message for the screen, from the system's error number and the
 * text a deletion layer reported. failureReason tries the cases in a fixed order: nothing reported
 * at all, text that already holds Han characters, an exact match in a table of short English
 * kinds, the helper's status pattern, the error number through systemErrorText, and a generic
 * fallback last. The table and the pattern are each built once, on first use, and shared by every
 * later call.
 */
#include "Views/UninstallReasonText.h"

#include "Support/SystemErrorText.h"

#include <QHash>
#include <QRegularExpression>


namespace corvanta::UninstallText {

namespace {

// A single Han character anywhere is enough, so text that mixes a path with Chinese counts as
// already translated.
bool hasHan(const QString& text)
{
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Han)
            return true;
    }
    return false;
}

// The kinds of failure the file layer and the administrator route name in their own words.
const QHash<QString, QString>& knownKinds()
{
    // The keys must equal the trimmed report exactly; "a mount point" and "a mount point lies
    // inside" are separate keys, and neither is matched as a prefix of the other.
    static const QHash<QString, QString> kinds{
        {QStringLiteral("no administrator helper"), QStringLiteral("没有可用的管理员授权方式")},
        {QStringLiteral("administrator helper unavailable"), QStringLiteral("没有可用的管理员授权方式")},
        {QStringLiteral("pkexec could not be started"), QStringLiteral("无法启动管理员授权")},
        {QStringLiteral("timed out"), QStringLiteral("管理员授权超时")},
        {QStringLiteral("not authorised"), QStringLiteral("未获得管理员授权")},
        {QStringLiteral("the helper refused the path"), QStringLiteral("管理员权限下仍拒绝删除此路径")},
        {QStringLiteral("file remains"), QStringLiteral("删除后文件仍然存在")},
        {QStringLiteral("a mount point lies inside"), QStringLiteral("其中有挂载点，已拒绝删除")},
        {QStringLiteral("a mount point"), QStringLiteral("这是挂载点，已拒绝删除")},
        {QStringLiteral("the folder is nested too deeply"), QStringLiteral("文件夹层级超过 256 层，过深的部分未删除")},
        {QStringLiteral("not an absolute path below a folder"), QStringLiteral("路径无效")},
        {QStringLiteral("relative component"), QStringLiteral("路径含相对部分，已拒绝删除")},
        {QStringLiteral("the parent folder cannot be opened"), QStringLiteral("无法打开所在文件夹")},
        {QStringLiteral("the parent folder is reached through a link"), QStringLiteral("所在文件夹经由链接到达，已拒绝删除")},
        {QStringLiteral("the parent folder cannot be read"), QStringLiteral("无法读取所在文件夹")},
        {QStringLiteral("the item cannot be examined"), QStringLiteral("无法读取该项目的信息")},
        {QStringLiteral("the item was replaced since the plan was made"), QStringLiteral("扫描之后该项目已被替换，已拒绝删除")},
        {QStringLiteral("the folder changed while it was opened"), QStringLiteral("删除时文件夹发生了变化")},
        {QStringLiteral("the item is marked immutable or append-only"),
         QStringLiteral("带有不可更改标记（immutable 或 append-only），输入密码也无法删除；请先清除该标记（chattr -i -a）")},
        {QStringLiteral("a file holds the name it is set aside under"),
         QStringLiteral("删除前须先改用的隐藏名称已被一个文件占用，请先移走该文件")},
        {QStringLiteral("a link holds the name it is set aside under"),
         QStringLiteral("删除前须先改用的隐藏名称已被一个链接占用，请先移走该链接")},
        {QStringLiteral("a folder holds the name it is set aside under"),
         QStringLiteral("删除前须先改用的隐藏名称已被另一个文件夹占用，请先移走该文件夹")},
        {QStringLiteral("unknown"), QStringLiteral("原因未知")},
    };
    return kinds;
}

} // namespace

QString errnoReason(int error)
{
    return systemErrorText(error);
}

QString failureReason(int error, const QString& reported)
{
    // Trimmed first, so a report ending in a newline, such as " timed out\n", still finds its
    // "timed out" entry.
    const QString text = reported.trimmed();
    // Only when both are missing: an empty report with a nonzero error falls through to the
    // error's own text.
    if (text.isEmpty() && error == 0)
        return QStringLiteral("删除失败");
    // Checked before the table, so the guard's Chinese refusals are never looked up or changed.
    if (hasHan(text))
        return text;
    if (const auto kind = knownKinds().constFind(text); kind != knownKinds().cend())
        return *kind;
    // Anchored at both ends: "the helper failed (status -2)" captures "-2", while any text added
    // before or after it misses.
    static const QRegularExpression helperStatus(QStringLiteral("^the helper failed \\(status (-?\\d+)\\)$"));
    if (const QRegularExpressionMatch m = helperStatus.match(text); m.hasMatch())
        return QStringLiteral("管理员授权删除失败（状态 ") + m.captured(1) + QStringLiteral("）");
    // An unrecognised English report is dropped in favour of the error number's text; with error 0
    // only the generic fallback remains.
    if (error != 0)
        return errnoReason(error);
    return QStringLiteral("删除失败（原因未知）");
}

} // namespace corvanta::UninstallText
