#include "Views/DeleteRequestFlow.h"

#include "Services/UninstallGuard.h"
#include "Support/InteractionManager.h"
#include "Support/LogText.h"
#include "Support/Logger.h"
#include "Support/TerminationRequest.h"
#include "Views/TilehallContentView.h"
#include "Views/UninstallConfirmationSheet.h"
#include "Views/UninstallReasonText.h"
#include "Views/UninstallSelection.h"

#include <algorithm>
#include <cerrno>

namespace corvanta {

namespace {

// The first items `takes` accepts, a line each, in order (the first is what stood in the way
// first), then "……等 N 项" with the number of all of them when there are more: as many as the sheet
// names of many. Tens of thousands of lines (a receipt's files) would hold the program while the
// alert is laid out, and nobody reads them.
template <typename Items, typename Takes, typename Line>
QString namedLines(const Items& items, Takes takes, Line line)
{
    QStringList lines;
    qsizetype count = 0;
    for (const auto& item : items) {
        if (!takes(item))
            continue;
        if (++count <= Uninstall::kNamedInNote)
            lines << line(item);
    }
    if (count > Uninstall::kNamedInNote)
        lines << QStringLiteral("……等 ") + QString::number(count) + QStringLiteral(" 项");
    return lines.join(QLatin1Char('\n'));
}

// A path as a line of an alert shows it: the home as "~", a name or path too long for a line cut.
QString shownPath(const QString& path, const QString& home)
{
    return Uninstall::shortenedPath(UninstallText::abbreviatedPath(path, home));
}

// A leftover that left its place whole and could not be emptied: where the rest lies, and whether a
// later sweep takes it or only an administrator can (then by its exact path, to be typed).
QString setAsideLeftoverText(const Uninstall::ItemOutcome& outcome, const QString& home)
{
    if (outcome.setAsidePath.isEmpty())
        return {};
    if (outcome.setAsideNeedsAdministrator)
        return QStringLiteral("\n  该残留已整体移出原处，未能删除的部分在 ") + outcome.setAsidePath
            + QStringLiteral("，当前用户无权删除，需要管理员删除。");
    return QStringLiteral("\n  该残留已整体移出原处，未能删除的部分暂存于 ") + shownPath(outcome.setAsidePath, home)
        + QStringLiteral("，下次卸载或启动 Corvanta 时会再次尝试删除。");
}

QString failureLine(const Uninstall::ItemOutcome& outcome, const QString& home)
{
    const QString path = outcome.url.toLocalFile();
    QString line = QStringLiteral("• ") + shownPath(path, home);
    if (!outcome.message.isEmpty() || outcome.error != 0) {
        // The guard's refusals end with the path: the line names it once, at its start.
        QString reason = UninstallText::failureReason(outcome.error, outcome.message);
        if (const QString named = QStringLiteral("：") + path; reason.endsWith(named) && reason.size() > named.size())
            reason.chop(named.size());
        line += QStringLiteral("：") + reason;
    }
    // Inside a folder, the entry that stood in the way is named too (a rest set aside is named below).
    if (const QString at = outcome.blockedAt; !at.isEmpty() && at != path && at != outcome.setAsidePath)
        line += QStringLiteral("（受阻于 ") + shownPath(at, home) + QStringLiteral("）");
    // What went before the failure is gone for good: the user must not expect it still there.
    if (outcome.removedEntries > 0)
        line += QStringLiteral("（其中 ") + QString::number(outcome.removedEntries) + QStringLiteral(" 项已删除）");
    return line + setAsideLeftoverText(outcome, home);
}

// Only a denial may be put down to missing rights; a refusal (a mount, a link, a swapped item)
// is not one, nor a mark, which keeps out every user.
bool deniedByRights(int error) { return error == EACCES || error == EPERM; }
bool deniedByRights(const Uninstall::ItemOutcome& item) { return !item.fixedMark && deniedByRights(item.error); }

// The error's own text, with the reason from the file layer put in the interface's language, and
// the entry inside the bundle that stood in the way.
QString errorText(const Uninstall::UninstallError& error, const QString& home)
{
    if (error.code != Uninstall::UninstallError::Code::appDeleteFailed)
        return error.description();
    QString text = Uninstall::UninstallError::appDeleteFailed(UninstallText::failureReason(error.error, error.reason)).description();
    if (!error.blockedAt.isEmpty())
        text += QStringLiteral("\n受阻于：") + shownPath(error.blockedAt, home);
    return text;
}

// Where what is left of a bundle set aside lies, by its exact path: under a hidden name in the
// application folder it was in, no longer an application.
QString setAsideWhere(const Uninstall::UninstallResult& result)
{
    return QStringLiteral("应用已从网格中移除；未能删除的部分已改为隐藏名称，仍在原应用程序文件夹中：\n")
        + Uninstall::shortenedPath(result.appSetAsidePath);
}

// Who may remove what was set aside, and when.
QString setAsideWhoRemoves(const Uninstall::UninstallResult& result)
{
    if (result.appSetAsideKeptBy.isEmpty())
        return QStringLiteral("下次卸载或启动 Corvanta 时会再次尝试删除它，也可手动删除。");
    if (result.appSetAsideNeedsAdministrator)
        return result.appSetAsideKeptBy + QStringLiteral("，只有管理员才能删除它。");
    return result.appSetAsideKeptBy + QStringLiteral("。");
}

// A folder a program made at the bundle's path while the bundle went: still listed, and taken by
// another uninstall.
QString remadeLine(const Uninstall::UninstallResult& result, const QString& home)
{
    return QStringLiteral("删除期间有程序在原位置重新建立了文件夹 ") + shownPath(result.appRemadeAt, home)
        + QStringLiteral("，它仍显示在网格中，可再次卸载以删除它。");
}

// What became of the chosen leftovers of an uninstall whose bundle stayed: untouched when it
// stopped before them, else each failure with its reason. `cause` says why the bundle stayed.
QString leftoversBesideAnError(const Uninstall::UninstallPlan& plan, const Uninstall::UninstallResult& result,
                               const QString& cause, const QString& home)
{
    if (plan.residuals.isEmpty())
        return {};
    const bool untouched = std::all_of(result.residualOutcomes.cbegin(), result.residualOutcomes.cend(),
                                       [](const Uninstall::ItemOutcome& item) {
                                           return item.status == Uninstall::ItemOutcome::Status::skipped;
                                       });
    if (untouched) {
        const QString kept = namedLines(
            plan.residuals, [](const Uninstall::ResidualItem&) { return true; },
            [&home](const Uninstall::ResidualItem& item) { return QStringLiteral("• ") + shownPath(item.path(), home); });
        return u'\n' + cause + QStringLiteral("，以下勾选的 ") + QString::number(plan.residuals.size())
            + QStringLiteral(" 项残留已保留：\n") + kept;
    }
    QString text = u'\n' + QStringLiteral("已清理 ") + QString::number(result.deletedCount) + QStringLiteral(" 项残留");
    if (result.failedURLs.isEmpty())
        return text + QStringLiteral("。");
    text += QStringLiteral("，有 ") + QString::number(result.failedURLs.size()) + QStringLiteral(" 项残留清理失败：\n");
    return text
        + namedLines(
               result.residualOutcomes,
               [](const Uninstall::ItemOutcome& item) {
                   return !item.succeeded() && item.status != Uninstall::ItemOutcome::Status::skipped;
               },
               [&home](const Uninstall::ItemOutcome& item) { return failureLine(item, home); });
}

// Who was using what is left of a bundle set aside, where the system showed it: each by name and
// process id. Else a folder that kept filling says only that something may be writing into it.
QString setAsideUsersText(const Uninstall::UninstallResult& result, bool full)
{
    const QList<ProcessUsingFiles>& users = result.appSetAsideUsers;
    if (users.isEmpty())
        return full ? QStringLiteral("\n可能仍有程序在向其中写入文件。") : QString();
    QStringList named;
    for (const ProcessUsingFiles& user : users.mid(0, Uninstall::kNamedInNote))
        named << (user.name.isEmpty() ? QStringLiteral("进程 ") + QString::number(user.pid)
                                      : user.name + QStringLiteral("（进程 ") + QString::number(user.pid) + QStringLiteral("）"));
    const QString more = users.size() > Uninstall::kNamedInNote
        ? QStringLiteral(" 等 ") + QString::number(users.size()) + QStringLiteral(" 个")
        : QString();
    return QStringLiteral("\n仍在使用其中文件的程序：") + named.join(QStringLiteral("、")) + more + QStringLiteral("。");
}

} // namespace

std::optional<UninstallAlert> uninstallResultAlert(const Uninstall::UninstallPlan& plan, bool includeApp,
                                                   const Uninstall::UninstallOutcome& outcome, const QString& home)
{
    const QString& name = plan.app.name;
    const Uninstall::UninstallResult& result = outcome.result;
    // Cut short by the program's end: nobody is there to read an alert, the log names the rest.
    if (result.stopped)
        return std::nullopt;
    if (outcome.error && !result.appSetAsidePath.isEmpty()) {
        // Out of its place whole, not emptied: where the rest lies, what kept it there, and who
        // may remove it.
        const bool full = outcome.error->error == ENOTEMPTY;
        return UninstallAlert{QStringLiteral("「") + name + QStringLiteral("」未能完全删除"),
                              setAsideWhere(result) + u'\n'
                                  + errorText(*outcome.error, home)
                                  + setAsideUsersText(result, full)
                                  + u'\n' + setAsideWhoRemoves(result)
                                  + (result.appRemadeAt.isEmpty() ? QString() : u'\n' + remadeLine(result, home))
                                  + leftoversBesideAnError(plan, result, QStringLiteral("应用本体未能完全删除"), home),
                              true};
    }
    if (outcome.error && result.appPartlyRemoved) {
        // Half a bundle: the alert says whether it still starts and where the rest lies, not just
        // "failed".
        const QString remains = UninstallText::abbreviatedPath(result.appRemainingPath, home);
        const bool rights = outcome.error->code == Uninstall::UninstallError::Code::appDeleteFailed
            && deniedByRights(outcome.error->error);
        const QString maybeRights = rights ? QStringLiteral("（可能权限不足）") : QString();
        const QString what = result.appStillStarts
            ? QStringLiteral("应用只删除了一部分：Info.plist 和可执行文件仍在，应用仍可启动，因此仍保留在网格中；其余部分仍在 ")
                + remains + maybeRights + QStringLiteral("，可再次卸载以删除。\n")
            : QStringLiteral("应用已被部分删除，无法再启动；剩余部分仍在 ") + remains + maybeRights
                + QStringLiteral("，可稍后手动删除。\n");
        return UninstallAlert{QStringLiteral("「") + name + QStringLiteral("」未能完全删除"),
                              what + errorText(*outcome.error, home)
                                  + leftoversBesideAnError(plan, result, QStringLiteral("应用本体未能完全删除"), home),
                              true};
    }
    if (outcome.error) {
        // The bundle was kept whether or not it was chosen: only a chosen one "was not deleted".
        if (includeApp)
            return UninstallAlert{QStringLiteral("删除「") + name + QStringLiteral("」失败"),
                                  errorText(*outcome.error, home)
                                      + leftoversBesideAnError(plan, result, QStringLiteral("应用本体未删除"), home),
                                  true};
        return UninstallAlert{QStringLiteral("未能清理「") + name + QStringLiteral("」的残留"),
                              errorText(*outcome.error, home)
                                  + leftoversBesideAnError(plan, result, QStringLiteral("应用与扫描时不符"), home),
                              true};
    }
    const bool remade = includeApp && result.appDeleted && !result.appRemadeAt.isEmpty();
    if (result.failedURLs.isEmpty() && !remade)
        return std::nullopt;

    QStringList lines;
    if (remade)
        lines << QStringLiteral("但") + remadeLine(result, home);
    if (result.failedURLs.isEmpty())
        return UninstallAlert{QStringLiteral("「") + name + QStringLiteral("」已删除"), lines.join(QLatin1Char('\n')), false};
    const QString count = QString::number(result.failedURLs.size());
    bool rights = false;
    for (const Uninstall::ItemOutcome& item : result.residualOutcomes)
        rights = rights || (!item.succeeded() && deniedByRights(item));
    const QString maybeRights = rights ? QStringLiteral("（可能权限不足）") : QString();
    UninstallAlert alert;
    if (includeApp && result.appDeleted) {
        alert.message = QStringLiteral("「") + name + QStringLiteral("」已删除");
        lines << (remade ? QStringLiteral("另有 ") : QStringLiteral("但有 ")) + count + QStringLiteral(" 项残留清理失败") + maybeRights
                + QStringLiteral("，可稍后手动清理。");
    } else {
        // The bundle was left in place on purpose: the alert must not claim it went.
        alert.message = QStringLiteral("「") + name + QStringLiteral("」已保留");
        lines << QStringLiteral("已清理 ") + QString::number(result.deletedCount) + QStringLiteral(" 项残留，但有 ") + count
                + QStringLiteral(" 项残留清理失败") + maybeRights + QStringLiteral("，可稍后手动清理。");
    }
    lines << namedLines(
        result.residualOutcomes, [](const Uninstall::ItemOutcome& item) { return !item.succeeded(); },
        [&home](const Uninstall::ItemOutcome& item) { return failureLine(item, home); });
    alert.informativeText = lines.join(QLatin1Char('\n'));
    return alert;
}

DeleteRequestFlow::DeleteRequestFlow(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    UninstallConfirmationSheet* sheet = m_deps.sheet;
    QPointer<DeleteRequestFlow> self(this);
    sheet->onCancel = [self] {
        if (self)
            self->cancel();
    };
    sheet->onConfirm = [self](const Plan& plan, bool includeApp) {
        if (self)
            self->confirmUninstall(plan, includeApp);
    };
    sheet->onGrantPermission = [self](const Plan& plan) {
        if (self)
            self->grantUninstallPermission(plan);
    };
    // The root view's own Esc closes the sheet too; follow it.
    connect(m_deps.root, &TilehallContentView::stateChanged, this, &DeleteRequestFlow::rootStateChanged);
}

void DeleteRequestFlow::requestDelete(const AppItem& app)
{
    if (m_deps.isProtected(app)) {
        CLOG_INFO(QStringLiteral("Delete rejected (protected app): ") + logSafe(app.name));
        return;
    }
    CLOG_INFO(QStringLiteral("Delete requested: ") + logSafe(app.name) + QStringLiteral(" (")
        + logSafe(app.bundleIdentifier) + QStringLiteral(") — building plan"));
    // A request replaces any scan still running for an earlier one.
    if (m_ticket)
        m_deps.cancelPlan(m_ticket);
    m_ticket = 0;

    m_deps.sheet->begin();
    m_deps.sheet->setScanningApp(app);
    // Scanning first: the sheet must never look closed between the two steps.
    m_deps.root->setUninstallScanningApp(app);
    m_deps.root->setHasUninstallPlan(false);
    m_deps.engine->suppressScrollPaging = true;
    m_deps.engine->setModalScrimOpacity(0.35);
    m_sheetShown = true;
    m_deps.showSheet(m_deps.sheet, true);

    QPointer<DeleteRequestFlow> self(this);
    const Ticket ticket = m_deps.makePlan(app, [self](Ticket delivered, Plan plan) {
        if (self)
            self->deliver(delivered, std::move(plan));
    });
    // A plan may already have been delivered synchronously (then the sheet already shows it).
    if (m_deps.root->uninstallScanningApp())
        m_ticket = ticket;
}

void DeleteRequestFlow::deliver(Ticket ticket, Plan plan)
{
    const bool current = m_sheetShown && m_deps.root->uninstallScanningApp()
        && (m_ticket == ticket || m_ticket == 0) && m_deps.root->uninstallScanningApp()->id == plan.app.id;
    if (!current) {
        CLOG_INFO(QStringLiteral("Uninstall plan dropped — request replaced or cancelled: ") + logSafe(plan.app.name));
        return;
    }
    m_ticket = 0;
    CLOG_INFO(QStringLiteral("Uninstall plan ready: ") + logSafe(plan.app.name) + QStringLiteral(" — ")
        + QString::number(plan.residuals.size()) + QStringLiteral(" leftovers, ")
        + QString::number(plan.permissionIssues.size()) + QStringLiteral(" permission issues"));
    // What the sheet tells the user, as it tells it: a later question about an uninstall starts here.
    for (const auto& issue : plan.permissionIssues)
        CLOG_INFO(QStringLiteral("Uninstall plan note: ") + logSafe(issue.title) + QStringLiteral("：") + logSafe(issue.detail));
    // What is offered locked, and why: the first of them, and how many there are.
    qsizetype kept = 0;
    const Uninstall::ResidualItem* firstKept = nullptr;
    for (const Uninstall::ResidualItem& item : plan.residuals)
        if (item.keptReason && ++kept == 1)
            firstKept = &item;
    if (firstKept)
        CLOG_INFO(QStringLiteral("Uninstall plan: ") + QString::number(kept) + QStringLiteral(" leftovers locked, first ")
                  + logSafe(firstKept->path()) + QStringLiteral(" — ") + logSafe(*firstKept->keptReason));
    m_deps.root->setHasUninstallPlan(true);
    m_deps.root->setUninstallScanningApp(std::nullopt);
    m_deps.sheet->setScanningApp(std::nullopt);
    m_deps.sheet->setPlan(std::move(plan));
}

void DeleteRequestFlow::closeSheet()
{
    if (m_ticket) {
        m_deps.cancelPlan(m_ticket);
        m_ticket = 0;
    }
    const bool wasShown = m_sheetShown;
    m_sheetShown = false;
    if (m_deps.root->showsUninstallSheet())
        m_deps.root->dismissUninstallSheet();
    if (wasShown)
        m_deps.showSheet(m_deps.sheet, false);
}

void DeleteRequestFlow::cancel()
{
    closeSheet();
}

void DeleteRequestFlow::rootStateChanged()
{
    if (m_sheetShown && !m_deps.root->showsUninstallSheet())
        closeSheet();
}

void DeleteRequestFlow::confirmUninstall(const Plan& plan, bool includeApp)
{
    closeSheet();
    // Once the end is asked for, a confirmation counts as 取消: nothing is started that the end
    // would cut short.
    if (ending()) {
        CLOG_INFO(QStringLiteral("Uninstall not started — 程序正在退出：") + logSafe(plan.app.name));
        return;
    }
    QPointer<DeleteRequestFlow> self(this);
    QMetaObject::invokeMethod(this, [self, plan, includeApp] {
        if (self)
            self->executeDelete(plan, includeApp);
    }, Qt::QueuedConnection);
}

bool DeleteRequestFlow::ending() const
{
    return m_deps.isEnding ? m_deps.isEnding() : TerminationRequest::isAsked();
}

void DeleteRequestFlow::grantUninstallPermission(const Plan& plan)
{
    closeSheet();
    for (const auto& issue : plan.permissionIssues) {
        if (!issue.isBlocking)
            continue;
        if (issue.settingsURL) {
            CLOG_INFO(QStringLiteral("Delete deferred — 收起瓦厅并打开系统设置授权面板"));
            m_deps.root->closeTilehall(false);
            m_deps.openSystemSettings(*issue.settingsURL);
        }
        return;
    }
}

void DeleteRequestFlow::executeDelete(const Plan& plan, bool includeApp)
{
    if (ending()) {
        CLOG_INFO(QStringLiteral("Uninstall not started — 程序正在退出：") + logSafe(plan.app.name));
        return;
    }
    QPointer<DeleteRequestFlow> self(this);
    m_deps.uninstall(plan, includeApp, [self, plan, includeApp](Outcome outcome) {
        if (!self)
            return;
        const QString name = logSafe(plan.app.name);
        // Cut short by the program's end: the application stays in the grid, whole, so that
        // uninstalling it again finds what is left.
        if (outcome.result.stopped && !outcome.result.appDeleted) {
            if (includeApp && !outcome.result.appSetAsidePath.isEmpty()) {
                // It had left its place already: the tile goes with it, the rest is tried again at
                // the next start.
                if (outcome.result.appRemadeAt.isEmpty())
                    self->m_deps.root->removeUninstalledApp(plan.app.id);
                CLOG_INFO(QStringLiteral("Delete cut short: ") + name
                          + QStringLiteral(" — 程序正在退出，应用已改为隐藏名称 ") + logSafe(outcome.result.appSetAsidePath)
                          + QStringLiteral("，剩余部分将在下次启动时再次尝试删除"));
                return;
            }
            CLOG_INFO(QStringLiteral("Delete cut short: ") + name + QStringLiteral(" — 程序正在退出，应用保留在网格中，可再次卸载"));
            return;
        }
        if (outcome.error)
            CLOG_ERROR(QStringLiteral("Delete failed: ") + name + QStringLiteral(" — ") + outcome.error->description());
        // The grid changes before any alert, so the alert never shows over a stale grid. A bundle
        // removed part-way that can no longer start, and one set aside, no longer where it was,
        // lose their tiles as well. One that still starts keeps it, and so does a folder a program
        // made at the path meanwhile: the grid lists it, and it can be uninstalled from there.
        const Uninstall::UninstallResult& result = outcome.result;
        const bool gone = result.appDeleted || (result.appPartlyRemoved && !result.appStillStarts) || !result.appSetAsidePath.isEmpty();
        if (includeApp && gone && result.appRemadeAt.isEmpty())
            self->m_deps.root->removeUninstalledApp(plan.app.id);
        if (auto alert = uninstallResultAlert(plan, includeApp, outcome, self->m_deps.home))
            self->m_deps.runAlert(*alert);
        if (!outcome.error)
            CLOG_INFO(QStringLiteral("Delete completed: ") + name + QStringLiteral(" — residuals ")
                + QString::number(outcome.result.deletedCount) + QStringLiteral(" deleted / ")
                + QString::number(outcome.result.failedURLs.size()) + QStringLiteral(" failed"));
    });
}

} // namespace corvanta
