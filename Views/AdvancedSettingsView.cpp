/*
 * Builds the advanced settings page: a backup section with two buttons, and an information section
 * of counts taken from the layout manager. The counts are filled once at construction and again
 * whenever the manager reports that the scanned apps or the layout changed. Backup and restore
 * each ask an injected chooser for a path, then call the manager. On failure they log the message
 * and pass it to the injected error display; after a successful restore, the injected check of the
 * restored apps runs.
 */
#include "Views/AdvancedSettingsView.h"

#include "Support/Logger.h"
#include "Views/SettingsForm.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Adds a labelled row to the section and returns its value label, so its text can be set later;
// the object name lets the row be found by name.
QLabel* infoRow(QVBoxLayout* section, const QString& label, const QString& name)
{
    auto* value = new QLabel;
    value->setObjectName(name);
    SettingsForm::addRow(section, label, value);
    return value;
}

} // namespace

AdvancedSettingsView::AdvancedSettingsView(SettingsServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services))
{
    using namespace SettingsForm;
    // The services must carry a layout manager; it is dereferenced without a check here and in
    // syncInfo.
    LayoutManager& store = *m_services.layoutManager;
    QVBoxLayout* form = makeForm(this);

    QVBoxLayout* backup = addSection(form, QStringLiteral("布局备份"));
    auto* backupButton = new QPushButton(QStringLiteral("备份布局..."));
    backupButton->setObjectName(QStringLiteral("backupLayout"));
    backup->addWidget(backupButton, 0, Qt::AlignLeft);
    auto* restoreButton = new QPushButton(QStringLiteral("恢复布局..."));
    restoreButton->setObjectName(QStringLiteral("restoreLayout"));
    backup->addWidget(restoreButton, 0, Qt::AlignLeft);
    connect(backupButton, &QPushButton::clicked, this, &AdvancedSettingsView::backupLayout);
    connect(restoreButton, &QPushButton::clicked, this, &AdvancedSettingsView::restoreLayout);

    QVBoxLayout* info = addSection(form, QStringLiteral("信息"));
    auto* version = infoRow(info, QStringLiteral("版本"), QStringLiteral("version"));
    version->setText(QStringLiteral(CORVANTA_VERSION));
    m_appCount = infoRow(info, QStringLiteral("已安装应用"), QStringLiteral("installedApps"));
    m_pageCount = infoRow(info, QStringLiteral("页面数"), QStringLiteral("pageCount"));
    m_hiddenCount = infoRow(info, QStringLiteral("隐藏应用"), QStringLiteral("hiddenApps"));
    form->addStretch(1);

    connect(&store, &LayoutManager::allScannedAppsChanged, this, &AdvancedSettingsView::syncInfo);
    connect(&store, &LayoutManager::layoutChanged, this, &AdvancedSettingsView::syncInfo);
    // Fills the counts at once, because the signals only fire on later changes.
    syncInfo();
}

void AdvancedSettingsView::syncInfo()
{
    const LayoutManager& store = *m_services.layoutManager;
    m_appCount->setText(QString::number(store.allScannedApps().size()));
    m_pageCount->setText(QString::number(store.layout().pages.size()));
    m_hiddenCount->setText(QString::number(store.layout().hiddenAppIDs.size()));
}

void AdvancedSettingsView::backupLayout()
{
    // A missing chooser counts like a cancelled dialog: the path is empty and nothing happens.
    const QString path = m_services.chooseBackupFile ? m_services.chooseBackupFile() : QString();
    if (path.isEmpty())
        return;
    // A returned error means the backup failed; success is not announced.
    if (const auto error = m_services.layoutManager->backupLayout(path)) {
        CLOG_WARN(QStringLiteral("设置页备份布局失败：") + error->message);
        if (m_services.showError)
            m_services.showError(QStringLiteral("备份布局失败"), error->message);
    }
}

void AdvancedSettingsView::restoreLayout()
{
    const QString path = m_services.chooseRestoreFile ? m_services.chooseRestoreFile() : QString();
    if (path.isEmpty())
        return;
    if (const auto error = m_services.layoutManager->restoreLayout(path)) {
        CLOG_WARN(QStringLiteral("设置页恢复布局失败：") + error->message);
        if (m_services.showError)
            m_services.showError(QStringLiteral("恢复布局失败"), error->message);
        // A failed restore skips the check of the restored apps.
        return;
    }
    if (m_services.checkRestoredApps)
        m_services.checkRestoredApps();
}

} // namespace corvanta
