#include "App/StorageProblemAlerts.h"

#include "Support/Logger.h"

#include <QPointer>

namespace corvanta {

StorageProblemAlerts::StorageProblemAlerts(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

void StorageProblemAlerts::layoutNotSaved(const QString& folder, const QString& reason)
{
    tell(m_toldLayout, layoutTitle(),
         QStringLiteral("图标的排列无法保存到文件夹 ") + folder + QStringLiteral("：") + reason
             + QStringLiteral("。\n\n本次启动以来的更改只保留在内存中，之后每次更改都会再次尝试保存。请检查该文件夹的权限和磁盘空间。"));
}

void StorageProblemAlerts::settingsNotKept(const QString& problem)
{
    tell(m_toldSettings, settingsTitle(), problem);
}

void StorageProblemAlerts::settingsFileRefused(const QString& problem)
{
    tell(m_toldSettingsFile, settingsFileTitle(), problem);
}

void StorageProblemAlerts::layoutNotRead(const QString& file, const QString& reason, const QString& copy, bool restorable)
{
    QString text = QStringLiteral("图标的排列文件 ") + file + QStringLiteral(" 无法读取（") + reason
        + QStringLiteral("），本次启动改用默认排列。\n\n");
    if (copy.isEmpty())
        text += QStringLiteral("原文件无法另存，它留在原处，新的排列不会覆盖它。");
    else if (restorable)
        text += QStringLiteral("原文件已另存为 ") + copy
            + QStringLiteral("。如果它是完整的，可以在设置的“高级”页点“恢复布局...”选择这个文件，找回原来的排列。");
    else
        text += QStringLiteral("原文件已原样另存为 ") + copy + QStringLiteral("，无法从它恢复排列。");
    tell(m_toldUnreadLayout, unreadLayoutTitle(), text);
}

void StorageProblemAlerts::layoutWriteInterrupted(const QString& copy, bool restorable)
{
    QString text = QStringLiteral("上次退出时，图标的排列正在保存，保存没有完成，最后的更改没有写入排列文件。\n\n");
    if (copy.isEmpty())
        text += QStringLiteral("未写完的内容无法另存。");
    else if (restorable)
        text += QStringLiteral("未写完的内容已另存为 ") + copy
            + QStringLiteral("，它是完整的：可以在设置的“高级”页点“恢复布局...”选择这个文件，找回最后的更改。");
    else
        text += QStringLiteral("未写完的内容已原样另存为 ") + copy + QStringLiteral("，它不完整，无法从它恢复排列。");
    tell(m_toldInterrupted, interruptedTitle(), text);
}

void StorageProblemAlerts::layoutKeptAside(const QString& file, const QString& copy)
{
    tell(m_toldKeptAside, keptAsideTitle(),
         QStringLiteral("图标的排列文件 ") + file + QStringLiteral(" 在本次启动后被另一个同时运行的 Corvanta（例如另一个显示器上的）更新了。为了不覆盖它，这里的排列已另存为 ")
             + copy + QStringLiteral("，本次运行之后的更改也保存到那里。\n\n下次启动时使用另一个 Corvanta 保存的排列；如果想要这里的排列，可以在设置的“高级”页点“恢复布局...”选择这个文件。"));
}

void StorageProblemAlerts::tell(bool& told, const QString& title, const QString& text)
{
    if (told || isTerminating())
        return;
    told = true;
    CLOG_ERROR(QStringLiteral("告知用户：") + title);
    // Not inside the write that failed: it may run within a drag, or within the ending.
    presentNextTurn(title, text);
}

void StorageProblemAlerts::presentNextTurn(const QString& title, const QString& text)
{
    QPointer<StorageProblemAlerts> self(this);
    m_deps.scheduler->schedule(0, [self, title, text] {
        if (!self || self->isTerminating() || !self->m_deps.present)
            return;
        self->m_deps.present(title, text);
    });
}

} // namespace corvanta
