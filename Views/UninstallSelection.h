#pragma once

#include "Services/UninstallRecords.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace corvanta {

// The confirmation sheet's choice: whether the bundle goes, which leftovers go and which groups
// are folded. It lives as long as the sheet shows one request and is private to the sheet.
// Leftovers are known by their place in the plan's list. A plan may hold tens of thousands of
// them (an installer's receipt): every answer the sheet asks for after each click (a group's box,
// 全选, the space to be freed) is kept up to date as the choice changes, never counted anew.
class UninstallSelection {
public:
    using Plan = Uninstall::UninstallPlan;
    using Item = Uninstall::ResidualItem;
    using Kind = Uninstall::ResidualKind;

    // A new plan: the bundle and every leftover found on firm evidence checked, every group open.
    // Leftovers tied by name, vendor folder or installer receipt alone start unchecked: such a
    // match can belong to another program. A bundle or a leftover the plan says cannot go starts
    // unchecked and stays so. An absent plan keeps the current choice.
    void reset(const std::optional<Plan>& plan);
    static bool startsChecked(const Item& item);

    bool includeApp() const { return m_includeApp; }
    // Ignored while the bundle is locked.
    void setIncludeApp(bool include) { m_includeApp = include && !m_appLocked; }
    bool isAppLocked() const { return m_appLocked; }

    // The leftover at `index` in the plan's list. Checking a locked one is ignored.
    bool isChecked(qsizetype index) const { return m_checked.at(index); }
    void setChecked(qsizetype index, bool checked);
    qsizetype checkedCount() const { return m_checkedCount; }
    bool isLocked(qsizetype index) const { return m_locked.at(index); }

    // The groups of the plan: one per kind that has leftovers, in the kinds' order, each with the
    // places of its leftovers in plan order.
    struct Group {
        Kind kind;
        QList<qsizetype> items;
        qint64 bytes = 0;
        qsizetype checked = 0;
        qsizetype locked = 0;
    };
    const QList<Group>& groups() const { return m_groups; }
    // Checked only when every item of the group that may be checked is (and one may); checking
    // sets them all, unchecking clears them.
    bool isGroupChecked(qsizetype group) const;
    void setGroupChecked(qsizetype group, bool checked);

    bool isAllChecked(const std::optional<Plan>& plan) const;
    void setAllChecked(bool checked);

    bool isCollapsed(Kind kind) const { return m_collapsed.contains(static_cast<int>(kind)); }
    void toggleCollapsed(Kind kind);

    // Bytes freed by the current choice; folded groups count too.
    qint64 reclaimableBytes() const { return (m_includeApp ? m_appSize : 0) + m_checkedBytes; }
    bool nothingSelected(const std::optional<Plan>& plan) const;
    // The plan cut down to the checked leftovers, in plan order.
    Plan filteredPlan(const Plan& plan) const;

private:
    bool m_includeApp = true;
    bool m_appLocked = false;
    qint64 m_appSize = 0;
    QList<bool> m_checked;     // by place in the plan's list
    QList<bool> m_locked;      // likewise: the plan says it cannot go
    qsizetype m_lockedCount = 0;
    QList<qsizetype> m_groupOf; // the group of each leftover
    QList<qint64> m_sizes;
    QList<Group> m_groups;
    qsizetype m_checkedCount = 0;
    qint64 m_checkedBytes = 0;
    QSet<int> m_collapsed; // kinds, as ints
};

namespace UninstallText {
// Byte counts as the desktop's file-size style writes them in Chinese: decimal units, "零 KB" for
// nothing, whole "字节" and kilobytes, one decimal for megabytes, two from gigabytes on.
QString byteCount(qint64 bytes);
// "<group title> · <count> 项".
QString groupHeader(Uninstall::ResidualKind kind, int count);
// The path with the home folder written as "~".
QString abbreviatedPath(const QString& path, const QString& home);
} // namespace UninstallText

} // namespace corvanta
