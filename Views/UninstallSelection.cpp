/*
 * Keeps the confirmation sheet's choice over one plan's leftovers, addressed by their index in the
 * plan's list, together with running totals. reset sizes the per-index arrays, builds the groups
 * and applies startsChecked through setChecked, which is the one place that moves the checked
 * count, the checked bytes and each group's checked count; group-wide and all-at-once checking
 * both go through it. Calls that take a plan expect the plan last given to reset, because indices
 * and sizes come from it. The UninstallText helpers format byte counts, group titles and
 * home-relative paths for the sheet.
 */
#include "Views/UninstallSelection.h"

#include <QDir>
#include <QLocale>

#include <cmath>

namespace corvanta {

using Uninstall::MatchEvidence;

// Weak evidence, a match by name variant, identifier variant, vendor folder or receipt, starts
// unchecked; a value outside the listed enumerators also falls through to false.
bool UninstallSelection::startsChecked(const Item& item)
{
    switch (item.evidence) {
    case MatchEvidence::nameVariant:
    case MatchEvidence::identifierVariant:
    case MatchEvidence::vendorFolder:
    case MatchEvidence::packageReceipt:
        return false;
    case MatchEvidence::bundleIdentifier:
    case MatchEvidence::name:
    case MatchEvidence::containerMetadata:
    case MatchEvidence::launchProgram:
    case MatchEvidence::knownPath:
        return true;
    }
    return false;
}

void UninstallSelection::reset(const std::optional<Plan>& plan)
{
    if (!plan)
        return;
    // The plan names a reason only for a bundle that cannot go; such a bundle is then never
    // included.
    m_appLocked = plan->appKeptReason.has_value();
    m_includeApp = !m_appLocked;
    m_appSize = plan->appSize;
    const qsizetype count = plan->residuals.size();
    // Every flag starts false so that the setChecked pass below adds each initial check exactly
    // once to the totals.
    m_checked = QList<bool>(count, false);
    m_locked = QList<bool>(count, false);
    m_lockedCount = 0;
    m_groupOf = QList<qsizetype>(count, -1);
    m_sizes = QList<qint64>(count, 0);
    m_checkedCount = 0;
    m_checkedBytes = 0;
    QList<Group> byKind;
    // One slot per kind in allResidualKinds order; the loop below finds a slot by the kind's
    // integer value, so that value must equal the kind's position in that list.
    for (const Kind kind : Uninstall::allResidualKinds)
        byKind << Group{kind, {}, 0, 0};
    for (qsizetype i = 0; i < count; ++i) {
        const Item& item = plan->residuals.at(i);
        Group& group = byKind[static_cast<int>(item.kind)];
        group.items << i;
        group.bytes += item.size;
        m_sizes[i] = item.size;
        if (item.keptReason) {
            m_locked[i] = true;
            ++m_lockedCount;
            ++group.locked;
        }
    }
    m_groups.clear();
    // Empty kinds are dropped and m_groupOf points into the compacted list. Example: leftovers
    // only of kinds 0 and 2 give groups 0 and 1, and the kind-2 items get group 1.
    for (Group& group : byKind) {
        if (group.items.isEmpty())
            continue;
        for (const qsizetype i : std::as_const(group.items))
            m_groupOf[i] = m_groups.size();
        m_groups << std::move(group);
    }
    // Runs only after m_groupOf is filled, because setChecked updates the group that this array
    // names.
    for (qsizetype i = 0; i < count; ++i)
        setChecked(i, startsChecked(plan->residuals.at(i)));
    // A new plan opens every group again.
    m_collapsed.clear();
}

void UninstallSelection::setChecked(qsizetype index, bool checked)
{
    // A locked leftover is forced to false; the early return keeps the totals exact when the same
    // value is set twice.
    checked = checked && !m_locked.at(index);
    if (m_checked.at(index) == checked)
        return;
    m_checked[index] = checked;
    const int step = checked ? 1 : -1;
    m_checkedCount += step;
    m_checkedBytes += step * m_sizes.at(index);
    m_groups[m_groupOf.at(index)].checked += step;
}

bool UninstallSelection::isGroupChecked(qsizetype group) const
{
    const Group& g = m_groups.at(group);
    // Example: 5 items, 2 locked and 3 checked gives true; a group whose items are all locked has
    // 0 checked and stays false.
    return g.checked == g.items.size() - g.locked && g.checked > 0;
}

void UninstallSelection::setGroupChecked(qsizetype group, bool checked)
{
    for (const qsizetype i : std::as_const(m_groups.at(group).items))
        setChecked(i, checked);
}

bool UninstallSelection::isAllChecked(const std::optional<Plan>& plan) const
{
    // A locked bundle counts as satisfied, and the leftovers compare against the number that may
    // be checked at all.
    return plan && (m_includeApp || m_appLocked) && m_checkedCount == plan->residuals.size() - m_lockedCount;
}

void UninstallSelection::setAllChecked(bool checked)
{
    m_includeApp = checked && !m_appLocked;
    for (qsizetype i = 0; i < m_checked.size(); ++i)
        setChecked(i, checked);
}

void UninstallSelection::toggleCollapsed(Kind kind)
{
    const int key = static_cast<int>(kind);
    // remove reports whether the kind was present, so a kind that was folded opens and any other
    // kind folds.
    if (!m_collapsed.remove(key))
        m_collapsed.insert(key);
}

bool UninstallSelection::nothingSelected(const std::optional<Plan>& plan) const
{
    if (!plan)
        return true;
    return !m_includeApp && m_checkedCount == 0;
}

UninstallSelection::Plan UninstallSelection::filteredPlan(const Plan& plan) const
{
    Plan filtered = plan;
    filtered.residuals.clear();
    filtered.residuals.reserve(m_checkedCount);
    // Both bounds stop the loop at the shorter list if the plan given differs in length from the
    // one reset used.
    for (qsizetype i = 0; i < plan.residuals.size() && i < m_checked.size(); ++i) {
        if (m_checked.at(i))
            filtered.residuals << plan.residuals.at(i);
    }
    return filtered;
}

namespace UninstallText {

namespace {

// Example: "1.50" becomes "1.5" and "2.00" becomes "2"; text without a point, such as "100", keeps
// its zeros.
QString trimmed(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

} // namespace

QString byteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("零 KB");
    const qint64 magnitude = bytes < 0 ? -bytes : bytes;
    // Uses the magnitude, so -500 reads "-500 字节".
    if (magnitude < 1000)
        return QString::number(bytes) + QStringLiteral(" 字节");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    // Round first, so 999,999 bytes reads "1 MB" rather than "1,000 KB".
    auto decimalsFor = [](int u) { return u == 0 ? 0 : (u == 1 ? 1 : 2); };
    // Rounds at the unit's own precision before comparing. Example: 999,999 bytes is 999.999 KB,
    // which rounds to 1000 and fails the test; it becomes 0.999999 MB, which rounds at one decimal
    // to 1.0, giving "1 MB". The loop stops at EB.
    while (unit < 5) {
        const double factor = std::pow(10.0, decimalsFor(unit));
        if (std::abs(std::round(value * factor) / factor) < 1000.0)
            break;
        value /= 1000.0;
        ++unit;
    }
    return trimmed(value, decimalsFor(unit)) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString groupHeader(Uninstall::ResidualKind kind, int count)
{
    return Uninstall::displayName(kind) + QStringLiteral(" · ") + QString::number(count) + QStringLiteral(" 项");
}

QString abbreviatedPath(const QString& path, const QString& home)
{
    const QString cleanHome = QDir::cleanPath(home);
    // An empty or root home is left alone; otherwise every absolute path would start with "~".
    if (cleanHome.isEmpty() || cleanHome == QStringLiteral("/"))
        return path;
    if (path == cleanHome)
        return QStringLiteral("~");
    // Requires the separator, so home "/home/al" does not shorten "/home/alice".
    if (path.startsWith(cleanHome + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(cleanHome.size());
    return path;
}

} // namespace UninstallText

} // namespace corvanta
