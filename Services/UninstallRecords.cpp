/*
 * Maps each leftover kind to its stored and shown text through one table, rates match evidence,
 * hashes the record types, and derives groups, a total and a reduced copy from a plan. The
 * functions keep no state: a plan's leftovers are only read, and keepingResiduals works on a copy.
 */
#include "Services/UninstallRecords.h"

#include <QSet>

namespace corvanta::Uninstall {

namespace {

struct KindRow {
    ResidualKind kind;
    const char* raw;
    const char* display;
};

// Rows must stay in the enum's declaration order, since rowOf indexes this table by the
// enumerator's value; a row out of place would give another kind's texts.
constexpr KindRow kKinds[] = {
    {ResidualKind::support, "support", "应用支持文件"},
    {ResidualKind::cache, "cache", "缓存"},
    {ResidualKind::preference, "preference", "偏好设置"},
    {ResidualKind::state, "state", "窗口状态"},
    {ResidualKind::container, "container", "沙盒容器"},
    {ResidualKind::log, "log", "日志"},
    {ResidualKind::crashReport, "crashReport", "崩溃报告"},
    {ResidualKind::launchItem, "launchItem", "后台项目"},
    {ResidualKind::helper, "helper", "特权辅助工具"},
    {ResidualKind::plugin, "plugin", "插件与扩展"},
    {ResidualKind::special, "special", "已知关联件"},
    {ResidualKind::other, "other", "其它"},
};

const KindRow& rowOf(ResidualKind kind) { return kKinds[int(kind)]; }

} // namespace

QString rawValue(ResidualKind kind) { return QString::fromLatin1(rowOf(kind).raw); }

std::optional<ResidualKind> residualKindFromRaw(const QString& raw)
{
    // A linear scan with an exact, case-sensitive comparison, so "Cache" or " cache" give nothing.
    for (const KindRow& row : kKinds)
        if (raw == QLatin1String(row.raw))
            return row.kind;
    return std::nullopt;
}

QString displayName(ResidualKind kind) { return QString::fromUtf8(rowOf(kind).display); }

EvidenceStrength strengthOf(MatchEvidence evidence)
{
    switch (evidence) {
    case MatchEvidence::nameVariant:
    case MatchEvidence::identifierVariant:
    case MatchEvidence::vendorFolder:
    case MatchEvidence::packageReceipt:
        return EvidenceStrength::weak;
    // Covers bundleIdentifier, name, containerMetadata, launchProgram and knownPath: any
    // enumerator not listed above counts as strong.
    default:
        return EvidenceStrength::strong;
    }
}

size_t qHash(const ResidualItem& item, size_t seed) noexcept
{
    // Mixes in only fields that operator== compares, so equal items hash equally.
    QtPrivate::QHashCombine combine;
    seed = combine(seed, item.url);
    seed = combine(seed, item.size);
    seed = combine(seed, rawValue(item.kind));
    seed = combine(seed, item.requiresAdmin);
    seed = combine(seed, int(item.evidence));
    seed = combine(seed, item.identity.device);
    seed = combine(seed, item.identity.inode);
    return seed;
}

size_t qHash(const PermissionIssue& issue, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, issue.title);
    seed = combine(seed, issue.detail);
    // The presence flag goes in first, so an absent URL and an empty one hash apart.
    seed = combine(seed, issue.settingsURL ? 1 : 0);
    if (issue.settingsURL)
        seed = combine(seed, *issue.settingsURL);
    seed = combine(seed, issue.isBlocking);
    return seed;
}

QList<ResidualGroup> UninstallPlan::residualGroups() const
{
    QList<ResidualGroup> groups;
    // One pass over all leftovers per kind keeps plan order inside a group; kinds cache, log,
    // cache give a cache group of two, then a log group of one.
    for (ResidualKind kind : allResidualKinds) {
        ResidualGroup group{kind, {}};
        for (const ResidualItem& item : residuals)
            if (item.kind == kind)
                group.items.append(item);
        if (!group.items.isEmpty())
            groups.append(std::move(group));
    }
    return groups;
}

qint64 UninstallPlan::residualsSize() const
{
    qint64 total = 0;
    for (const ResidualItem& item : residuals)
        total += item.size;
    return total;
}

UninstallPlan UninstallPlan::keepingResiduals(const QList<QUrl>& keep) const
{
    // URLs in keep that the plan lacks are ignored and duplicates count once; every field but the
    // leftovers is copied unchanged.
    const QSet<QUrl> wanted(keep.cbegin(), keep.cend());
    UninstallPlan out = *this;
    out.residuals.clear();
    for (const ResidualItem& item : residuals)
        if (wanted.contains(item.url))
            out.residuals.append(item);
    return out;
}

QString firstNamesAndCount(const QStringList& names, qsizetype total)
{
    QString text = names.mid(0, kNamedInNote).join(QStringLiteral("、"));
    // With names a, b, c, d and total 5 the text is "a、b、c 等 5 项"; with a total of 3 or less only
    // the names show.
    if (total > kNamedInNote)
        text += QStringLiteral(" 等 ") + QString::number(total) + QStringLiteral(" 项");
    return text;
}

QString UninstallError::description() const
{
    if (code == Code::protectedApp)
        return QStringLiteral("系统应用与 Corvanta 自身不允许卸载");
    return QStringLiteral("应用删除失败：") + reason;
}

} // namespace corvanta::Uninstall
