/*
 * Assembles the SettingsServices bundle that the settings use on this desktop, binding each entry
 * to a platform singleton, the given LayoutManager or ShortcutManager, or a local dialog. Lambdas
 * capture both managers by reference, so both must outlive the returned services. Every dialog
 * here goes through runAboveOverlay, which raises it to the overlay level before running it
 * modally. Opening the login-items settings or a URL only logs that this desktop has no handler.
 */
#include "App/SystemSettingsServices.h"

#include "App/LayoutFileDialog.h"
#include "App/QtTranslation.h"
#include "Platform/AccessibilityTrust.h"
#include "Platform/StandardPaths.h"
#include "Platform/UserDefaults.h"
#include "Platform/WindowLevels.h"
#include "Platform/WindowStack.h"
#include "Services/AppScanner.h"
#include "Services/LayoutManager.h"
#include "Services/PinchAvailability.h"
#include "Services/PinchRecognizer.h"
#include "Services/ShortcutManager.h"
#include "Services/SystemTrackpadPinch.h"
#include "Support/Constants.h"
#include "Support/Logger.h"
#include "Views/AccessibilityGuideWindow.h"
#include "Views/ModalAboveOverlay.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

namespace corvanta {

namespace {

// Dialogs run over the grid when the settings are a sheet of it, so they take the panels' level.
// Dismissed by the process's ending, a dialog answers nothing.
ModalOutcome runAboveOverlay(QDialog& dialog)
{
    // winId creates the native window, so windowHandle is non-null when the level is set on the
    // next line.
    dialog.winId();
    WindowStack::shared().setLevel(dialog.windowHandle(), WindowLevel::aboveOverlay);
    return runModal(dialog);
}

QString chooseJsonFile(bool forSaving, const QString& folder)
{
    const std::unique_ptr<QFileDialog> dialog = makeLayoutFileDialog(forSaving, folder, interfaceLocale(), QApplication::activeWindow());
    // An empty string means no choice: the dialog was rejected or dismissed, or nothing was
    // selected.
    if (!runAboveOverlay(*dialog).accepted() || dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().constFirst();
}

} // namespace

SettingsServices systemSettingsServices(LayoutManager& layoutManager, ShortcutManager& shortcuts)
{
    SettingsServices services;
    services.layoutManager = &layoutManager;
    services.defaults = &UserDefaults::standard();
    services.loginItemStatus = [] { return LaunchAtLogin::shared().status(); };
    services.setLaunchAtLogin = [](bool enabled) { return LaunchAtLogin::shared().setEnabled(enabled); };
    services.loginItemLocationWarning = [] { return LaunchAtLogin::shared().locationWarning(); };
    services.openLoginItemsSettings = [] { CLOG_INFO(QStringLiteral("登录项设置面板在此桌面上不存在 — 跳过")); };
    services.scanDirectories = AppConstants::scanDirectories();
    services.homeDirectory = StandardPaths::homeDirectory();
    // The shared_ptr captured by the finished handler keeps the scanner alive until done receives
    // the result; the watcher is parented to the application and deletes itself after calling
    // done.
    services.scanApps = [directories = services.scanDirectories](std::function<void(QList<AppItem>)> done) {
        // The scanner lives with its scan; the result comes back on the main thread.
        auto scanner = std::make_shared<AppScanner>(directories);
        auto* watcher = new QFutureWatcher<QList<AppItem>>(qApp);
        QObject::connect(watcher, &QFutureWatcher<QList<AppItem>>::finished, watcher, [watcher, scanner, done] {
            done(watcher->result());
            watcher->deleteLater();
        });
        watcher->setFuture(scanner->scanAllAsync());
    };

    // Function-local static: a single watcher for the process, shared by every bundle built here,
    // and reachable from isProcessTrusted without a capture.
    static AccessibilityTrustedWatcher trustWatcher;
    services.trustWatcher = &trustWatcher;
    services.isProcessTrusted = [] { return trustWatcher.isTrusted(); };
    services.startHotCornerMonitor = [&shortcuts](HotCorner corner) { shortcuts.startHotCornerMonitor(corner); };
    services.setupPinchGesture = [&shortcuts](TrackpadGesture mode, bool claimExclusive) { shortcuts.setupPinchGesture(mode, claimExclusive); };
    services.pinchUnavailableText = [&shortcuts] {
        const PinchRecognizer* pinch = shortcuts.pinchRecognizer();
        // Empty when there is no recognizer or it reports nothing unavailable.
        return pinch && pinch->unavailable() ? pinchUnavailableText(*pinch->unavailable()) : QString();
    };
    services.gestureRecognitionSource = [](TrackpadGesture mode) { return SystemTrackpadPinch::shared().gestureRecognitionSource(mode); };
    services.presentAccessibilityGuide = [] { AccessibilityGuideWindowController::shared().present(false); };
    services.openUrl = [](const QString& url) { CLOG_INFO(QStringLiteral("系统设置链接在此桌面上没有处理程序 — 跳过：") + url); };

    services.chooseBackupFile = [] { return chooseJsonFile(true, StandardPaths::homeDirectory()); };
    services.chooseRestoreFile = [&layoutManager] {
        // The restore dialog's starting folder is derived from the layout file's folder, with the
        // home directory passed as well.
        return chooseJsonFile(false, restoreDialogFolder(QFileInfo(layoutManager.layoutFilePath()).absolutePath(), StandardPaths::homeDirectory()));
    };
    services.confirmResetLayout = [] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("重置布局"), QStringLiteral("确定要重置当前场景的布局吗？"),
                        QMessageBox::NoButton, QApplication::activeWindow());
        box.setInformativeText(QStringLiteral("所有文件夹和排列都会被清除，按名称重新排列，此操作无法撤销。"));
        QPushButton* reset = box.addButton(QStringLiteral("重置"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        // Confirms only when the reset button was clicked and the box was not closed by the
        // process ending.
        return !runAboveOverlay(box).dismissedByTermination && box.clickedButton() == reset;
    };
    services.showError = [](const QString& title, const QString& text) {
        // The title serves both as the window title and as the main text, with the details as
        // informative text.
        QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, QApplication::activeWindow());
        box.setInformativeText(text);
        box.addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
        // Backup and restore name the file: as wide as its path.
        const QWidget* over = box.parentWidget();
        // Falls back to the primary screen when there is no parent window or it has no screen.
        widenForPaths(box, over && over->screen() ? over->screen() : QGuiApplication::primaryScreen());
        runAboveOverlay(box);
    };
    return services;
}

} // namespace corvanta
