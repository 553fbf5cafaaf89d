// An alert naming a path is wide enough to show each path whole on a line, within what the screen
// allows, and is placed on the screen at the size it shows at.
#include "Views/ModalAboveOverlay.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// The lines a label shows its text in, as its own layout broke them.
QStringList laidOutLines(const QLabel& label)
{
    QStringList lines;
    const auto* document = label.findChild<QTextDocument*>();
    if (!document)
        return lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i)
            lines << block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength());
    }
    return lines;
}

} // namespace

TEST(AlertPaths, ThePathsOfATextAreFoundWhereverTheSentenceAroundThemEnds)
{
    struct Case {
        QString text;
        QStringList paths;
    };
    const Case cases[] = {
        {QStringLiteral("图标的排列文件 /home/u/My Files/layout.json 无法读取（内容不完整）"), {QStringLiteral("/home/u/My Files/layout.json")}},
        {QStringLiteral("原文件已另存为 /home/u/a.json。如果它是完整的"), {QStringLiteral("/home/u/a.json")}},
        {QStringLiteral("设置无法写入文件夹 /home/用户/设置（权限不足）"), {QStringLiteral("/home/用户/设置")}},
        {QStringLiteral("无法写入备份文件“/tmp/b.json”：文件夹不存在"), {QStringLiteral("/tmp/b.json")}},
        {QStringLiteral("图标的排列无法保存到文件夹 /d：权限不足。\n\n下次 /e 也"), {QStringLiteral("/d"), QStringLiteral("/e")}},
        {QStringLiteral("读写 10/20 项，and/or"), {}},
        {QStringLiteral("找不到这个应用，它可能已被移动或删除。\n/home/u/Applications/Atlas 10.app"),
         {QStringLiteral("/home/u/Applications/Atlas 10.app")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pathsInText(c.text), c.paths) << c.text.toStdString();
}

TEST(AlertPaths, AnAlertNamingPathsTakesTheWidthTheyNeedWithinTheScreen)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QString file = QStringLiteral("/home/someone/.local/share/Corvanta/layout.json");
    const QString copy = QStringLiteral("/home/someone/.local/share/Corvanta/layout-rejected-2026-12-12-101500.json");
    const QString tooLong = QStringLiteral("/home/someone") + QStringLiteral("/a folder of its own").repeated(20);
    const QString bundle = QStringLiteral("/home/someone/.local/share/Applications/Atlas 10.app");
    struct Case {
        const char* name;
        QString text;
        QStringList whole; // paths each label line can hold whole
    };
    const Case cases[] = {
        {"two paths", QStringLiteral("图标的排列文件 ") + file + QStringLiteral(" 无法读取（内容不完整或不是布局文件），本次启动改用默认排列。\n\n原文件已另存为 ")
                         + copy + QStringLiteral("。如果它是完整的，可以在设置的“高级”页点“恢复布局...”选择这个文件，找回原来的排列。"),
         {file, copy}},
        // As a launch failure tells it: why, then the bundle's path on a line of its own.
        {"a path on a line of its own", QStringLiteral("找不到这个应用，它可能已被移动或删除。\n") + bundle, {bundle}},
        {"a path wider than the screen", QStringLiteral("设置无法写入文件夹 ") + tooLong + QStringLiteral("（权限不足）。"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMessageBox box(QMessageBox::Critical, QStringLiteral("布局无法读取"), QStringLiteral("布局无法读取"), QMessageBox::NoButton);
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(c.text);
        box.addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
        QRect placed;
        QRect shown;
        int labelWidth = 0;
        // Looked at once it runs, then answered.
        QTimer::singleShot(0, &box, [&] {
            shown = box.geometry();
            labelWidth = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))->width();
            box.accept();
        });
        runModalAboveOverlay(box, nullptr, [&placed](const QDialog& dialog) { placed = dialog.geometry(); });
        EXPECT_EQ(shown.size(), placed.size());
        EXPECT_TRUE(screen->geometry().contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        const QFontMetrics metrics(box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))->font());
        for (const QString& path : c.whole)
            EXPECT_GE(labelWidth, metrics.horizontalAdvance(path)) << path.toStdString();
    }
}

TEST(AlertPaths, APathThatFitsTheWidestBoxIsShownOnOneLineWhateverTheTitleAboveIt)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The most a message box takes: all of a narrow screen, else the screen less 480, at most 1000.
    const int screenWidth = screen->availableGeometry().width();
    const int boxLimit = screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
    // A launch failure names the application in its title and its bundle's path on a line of its
    // own; a long name makes the title wider than the text's first line.
    const QString title = QStringLiteral("无法打开“Atlas Professional Edition 10 for Teams and Studios”");
    QString path = QStringLiteral("/home/someone/Applications");
    int fitting = 0;
    for (int step = 0; step < 200; ++step) {
        path += QStringLiteral("/d") + QString::number(step % 10);
        QMessageBox box(QMessageBox::Critical, title, title, QMessageBox::NoButton);
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(QStringLiteral("这个应用的可执行文件没有执行权限，无法启动。\n") + path);
        box.addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
        auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        QRect shown;
        QRect framed;
        int labelWidth = 0;
        QStringList lines;
        QTimer::singleShot(0, &box, [&] {
            shown = box.geometry();
            framed = box.frameGeometry();
            labelWidth = label->width();
            lines = laidOutLines(*label);
            box.accept();
        });
        runModalAboveOverlay(box, nullptr);
        ASSERT_FALSE(lines.isEmpty()) << "the label shows no laid-out text";
        EXPECT_TRUE(screen->geometry().contains(framed)) << framed.x() << "," << framed.y() << " " << framed.width() << "x" << framed.height();
        // What the label could have in the widest box, with the icon and margins the box shows
        // beside it and the frame around it.
        const int widest = std::min(boxLimit, screenWidth - (framed.width() - shown.width()));
        const int room = widest - (shown.width() - labelWidth);
        const int needed = int(std::ceil(QFontMetricsF(label->font()).horizontalAdvance(path)));
        if (needed > room)
            break;
        ++fitting;
        EXPECT_TRUE(lines.contains(path)) << "a path " << needed << " wide, " << room << " at most, in a box " << shown.width()
                                          << " wide, laid out as: " << lines.join(QStringLiteral(" | ")).toStdString();
    }
    EXPECT_GT(fitting, 0);
}
