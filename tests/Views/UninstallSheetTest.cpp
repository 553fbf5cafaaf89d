// The uninstall confirmation sheet: its choice, its texts and its keyboard and backdrop rules.
#include "Views/UninstallConfirmationSheet.h"
#include "Views/UninstallLeftoverList.h"
#include "Views/UninstallSelection.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QKeyEvent>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using Uninstall::MatchEvidence;
using Uninstall::ResidualItem;
using Uninstall::ResidualKind;
using Uninstall::UninstallPlan;

void key(QWidget* widget, int code)
{
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

ResidualItem item(const QString& path, ResidualKind kind, qint64 size, MatchEvidence evidence = MatchEvidence::bundleIdentifier,
                  bool admin = false)
{
    ResidualItem r;
    r.url = QUrl::fromLocalFile(path);
    r.kind = kind;
    r.size = size;
    r.evidence = evidence;
    r.requiresAdmin = admin;
    return r;
}

// Three caches, one support folder found by a variant of the name, one system-wide launch item.
UninstallPlan samplePlan()
{
    UninstallPlan plan;
    plan.app.id = QUuid::createUuid();
    plan.app.name = QStringLiteral("Inkpad");
    plan.app.bundleIdentifier = QStringLiteral("org.example.inkpad");
    plan.app.url = QUrl::fromLocalFile(QStringLiteral("/fx/Applications/Inkpad.app"));
    plan.appSize = 5'000'000;
    plan.residuals = {
        item(QStringLiteral("/fx/home/Library/Application Support/Inkpad"), ResidualKind::support, 2'000, MatchEvidence::nameVariant),
        item(QStringLiteral("/fx/home/Library/Caches/org.example.inkpad"), ResidualKind::cache, 300'000),
        item(QStringLiteral("/fx/home/Library/Caches/org.example.inkpad.helper"), ResidualKind::cache, 40'000),
        item(QStringLiteral("/fx/home/Library/HTTPStorages/org.example.inkpad"), ResidualKind::cache, 5'000),
        item(QStringLiteral("/fx/sys/Library/LaunchDaemons/org.example.inkpad.plist"), ResidualKind::launchItem, 700,
             MatchEvidence::launchProgram, true),
    };
    return plan;
}

TEST(UninstallSelection, StartsWithTheBundleAndFirmMatchesCheckedOnly)
{
    struct Case {
        MatchEvidence evidence;
        bool checked;
    } cases[] = {
        {MatchEvidence::bundleIdentifier, true},   {MatchEvidence::name, true},
        {MatchEvidence::containerMetadata, true},  {MatchEvidence::launchProgram, true},
        {MatchEvidence::knownPath, true},          {MatchEvidence::identifierVariant, false},
        {MatchEvidence::nameVariant, false},       {MatchEvidence::vendorFolder, false},
        {MatchEvidence::packageReceipt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UninstallSelection::startsChecked(item(QStringLiteral("/x"), ResidualKind::other, 1, c.evidence)), c.checked)
            << static_cast<int>(c.evidence);

    const UninstallPlan plan = samplePlan();
    UninstallSelection selection;
    selection.reset(plan);
    EXPECT_TRUE(selection.includeApp());
    EXPECT_FALSE(selection.isChecked(0)); // a variant of the name
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(selection.isChecked(i));

    // An absent plan keeps the choice; a new plan starts over and unfolds every group.
    selection.setIncludeApp(false);
    selection.toggleCollapsed(ResidualKind::cache);
    selection.reset(std::nullopt);
    EXPECT_FALSE(selection.includeApp());
    EXPECT_TRUE(selection.isCollapsed(ResidualKind::cache));
    selection.reset(plan);
    EXPECT_TRUE(selection.includeApp());
    EXPECT_FALSE(selection.isCollapsed(ResidualKind::cache));
}

TEST(UninstallSelection, GroupAndSelectAllBoxes)
{
    const UninstallPlan plan = samplePlan();
    UninstallSelection selection;
    selection.reset(plan);
    // Groups by kind, in the kinds' order, with their leftovers' places and sizes.
    ASSERT_EQ(selection.groups().size(), 3);
    EXPECT_EQ(selection.groups()[0].kind, ResidualKind::support);
    EXPECT_EQ(selection.groups()[2].kind, ResidualKind::launchItem);
    const UninstallSelection::Group& caches = selection.groups()[1];
    EXPECT_EQ(caches.kind, ResidualKind::cache);
    EXPECT_EQ(caches.items, (QList<qsizetype>{1, 2, 3}));
    EXPECT_EQ(caches.bytes, 345'000);
    EXPECT_TRUE(selection.isGroupChecked(1));
    EXPECT_FALSE(selection.isGroupChecked(0));

    // A partly checked group reads unchecked; checking it checks all of it and nothing else.
    selection.setChecked(2, false);
    EXPECT_FALSE(selection.isGroupChecked(1));
    selection.setGroupChecked(1, true);
    EXPECT_TRUE(selection.isGroupChecked(1));
    EXPECT_FALSE(selection.isChecked(0));
    selection.setGroupChecked(1, false);
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(selection.isChecked(i));
    EXPECT_TRUE(selection.isChecked(4));
    EXPECT_TRUE(selection.includeApp());

    // Select all: everything, the bundle included; its unchecking clears everything.
    EXPECT_FALSE(selection.isAllChecked(plan));
    selection.setAllChecked(true);
    EXPECT_TRUE(selection.isAllChecked(plan));
    EXPECT_EQ(selection.checkedCount(), 5);
    selection.setAllChecked(false);
    EXPECT_FALSE(selection.includeApp());
    EXPECT_EQ(selection.checkedCount(), 0);
    EXPECT_TRUE(selection.nothingSelected(plan));
    EXPECT_FALSE(selection.isAllChecked(std::nullopt));
    EXPECT_TRUE(selection.nothingSelected(std::nullopt));
    selection.setChecked(4, true);
    EXPECT_FALSE(selection.nothingSelected(plan));
}

TEST(UninstallSelection, ReclaimableSizeAndFilteredPlanFollowTheChoiceNotTheFolding)
{
    const UninstallPlan plan = samplePlan();
    UninstallSelection selection;
    selection.reset(plan);
    EXPECT_EQ(selection.reclaimableBytes(), 5'000'000 + 300'000 + 40'000 + 5'000 + 700);

    selection.toggleCollapsed(ResidualKind::cache); // folded items still count and still go
    selection.setIncludeApp(false);
    selection.setChecked(2, false);
    EXPECT_EQ(selection.reclaimableBytes(), 300'000 + 5'000 + 700);
    const UninstallPlan filtered = selection.filteredPlan(plan);
    ASSERT_EQ(filtered.residuals.size(), 3);
    EXPECT_EQ(filtered.residuals[0], plan.residuals[1]);
    EXPECT_EQ(filtered.residuals[1], plan.residuals[3]);
    EXPECT_EQ(filtered.residuals[2], plan.residuals[4]);
    EXPECT_EQ(filtered.app, plan.app);
    EXPECT_EQ(filtered.appSize, plan.appSize);
}

TEST(UninstallText, ByteCountsGroupHeadersAndHomePaths)
{
    const std::pair<qint64, const char*> sizes[] = {
        {0, "零 KB"},          {1, "1 字节"},         {999, "999 字节"},      {1'000, "1 KB"},
        {1'499, "1 KB"},       {1'500, "2 KB"},       {999'499, "999 KB"},     {999'999, "1 MB"},
        {1'250'000, "1.3 MB"}, {12'000'000, "12 MB"}, {2'345'678'901, "2.35 GB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(UninstallText::byteCount(bytes), QString::fromUtf8(text)) << bytes;

    EXPECT_EQ(UninstallText::groupHeader(ResidualKind::cache, 3), QStringLiteral("缓存 · 3 项"));
    EXPECT_EQ(UninstallText::groupHeader(ResidualKind::support, 1), QStringLiteral("应用支持文件 · 1 项"));
    EXPECT_EQ(UninstallText::groupHeader(ResidualKind::other, 12), QStringLiteral("其它 · 12 项"));

    const QString home = QStringLiteral("/home/me");
    EXPECT_EQ(UninstallText::abbreviatedPath(QStringLiteral("/home/me/Library/Caches/x"), home), QStringLiteral("~/Library/Caches/x"));
    EXPECT_EQ(UninstallText::abbreviatedPath(QStringLiteral("/home/me"), home), QStringLiteral("~"));
    EXPECT_EQ(UninstallText::abbreviatedPath(QStringLiteral("/home/meat/x"), home), QStringLiteral("/home/meat/x"));
    EXPECT_EQ(UninstallText::abbreviatedPath(QStringLiteral("/Library/x"), home), QStringLiteral("/Library/x"));
}

// A style under which the current row of an item view moves with the selection only.
class NoMoveWithoutSelectionStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returned) const override
    {
        if (hint == QStyle::SH_ItemView_MovementWithoutUpdatingSelection)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

class UninstallSheet : public ::testing::Test {
protected:
    UninstallConfirmationSheet sheet{QStringLiteral("/fx/home")};
    int cancels = 0;
    QList<std::pair<UninstallPlan, bool>> confirms;
    QList<UninstallPlan> grants;

    void SetUp() override
    {
        sheet.onCancel = [this] { ++cancels; };
        sheet.onConfirm = [this](const UninstallPlan& plan, bool includeApp) { confirms.append({plan, includeApp}); };
        sheet.onGrantPermission = [this](const UninstallPlan& plan) { grants << plan; };
        sheet.resize(1440, 900);
        sheet.begin();
        sheet.show();
    }
    template <typename T> T* find(const QString& name) { return sheet.findChild<T*>(name); }
    UninstallLeftoverView* list() { return find<UninstallLeftoverView>(QStringLiteral("uninstallList")); }
    QAbstractItemModel* rows() { return list()->model(); }
    QVariant at(int row, int role) { return rows()->index(row, 0).data(role); }
    bool isChecked(int row) { return at(row, Qt::CheckStateRole).toInt() == Qt::Checked; }
    // The row showing the text (a group's header) or the leftover at the path; -1 when none does.
    int rowOf(const QString& textOrPath)
    {
        for (int row = 0; row < rows()->rowCount(); ++row)
            if (at(row, Qt::DisplayRole).toString() == textOrPath || at(row, Qt::ToolTipRole).toString() == textOrPath)
                return row;
        return -1;
    }
    // Where the row's parts are drawn, as the list draws it.
    UninstallLeftoverDelegate::Layout partsOf(int row)
    {
        QApplication::processEvents(); // the card takes its size
        const QModelIndex index = rows()->index(row, 0);
        list()->scrollTo(index);
        return list()->layoutOf(index);
    }
    void clickBox(int row) { click(list()->viewport(), partsOf(row).check.center()); }
    void click(QWidget* widget, QPoint at = {})
    {
        ASSERT_NE(widget, nullptr);
        const QPointF point = at.isNull() ? QPointF(widget->rect().center()) : QPointF(at);
        const QPointF global = widget->mapToGlobal(point);
        QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
    }
};

TEST_F(UninstallSheet, ScanningCardThenResultCardWithGroupsPathsAndAdminMarks)
{
    sheet.setScanningApp(samplePlan().app);
    auto* scanning = find<QLabel>(QStringLiteral("uninstallScanningText"));
    ASSERT_NE(scanning, nullptr);
    EXPECT_EQ(scanning->text(), QStringLiteral("正在扫描「Inkpad」的卸载选项…"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("uninstallConfirm")), nullptr);
    // Return during the scan confirms nothing.
    key(&sheet, Qt::Key_Return);
    EXPECT_TRUE(confirms.isEmpty());

    const UninstallPlan plan = samplePlan();
    sheet.setScanningApp(std::nullopt);
    sheet.setPlan(plan);
    EXPECT_EQ(find<QLabel>(QStringLiteral("uninstallScanningText")), nullptr);
    ASSERT_NE(list(), nullptr);
    // The application's row, then each group's header and its leftovers.
    QStringList shown;
    for (int row = 0; row < rows()->rowCount(); ++row)
        shown << at(row, Qt::DisplayRole).toString() + u' ' + at(row, UninstallLeftoverModel::SizeRole).toString();
    EXPECT_EQ(shown, QStringList({QStringLiteral("应用本体 ") + UninstallText::byteCount(5'000'000),
                                  QStringLiteral("应用支持文件 · 1 项 2 KB"), QStringLiteral("Inkpad 2 KB"),
                                  QStringLiteral("缓存 · 3 项 345 KB"), QStringLiteral("org.example.inkpad 300 KB"),
                                  QStringLiteral("org.example.inkpad.helper 40 KB"), QStringLiteral("org.example.inkpad 5 KB"),
                                  QStringLiteral("后台项目 · 1 项 700 字节"), QStringLiteral("org.example.inkpad.plist 700 字节")}));
    EXPECT_EQ(find<QLabel>(QStringLiteral("uninstallReclaimable"))->text(),
              QStringLiteral("预计可释放空间：") + UninstallText::byteCount(5'000'000 + 345'700));

    QStringList paths;
    for (int row = 0; row < rows()->rowCount(); ++row)
        paths << at(row, UninstallLeftoverModel::PathRole).toString();
    EXPECT_TRUE(paths.contains(QStringLiteral("~/Library/Caches/org.example.inkpad")));
    EXPECT_TRUE(paths.contains(QStringLiteral("/fx/sys/Library/LaunchDaemons/org.example.inkpad.plist · 需要管理员权限")));
    EXPECT_TRUE(paths.contains(QStringLiteral("~/Library/Application Support/Inkpad")));
    EXPECT_FALSE(isChecked(rowOf(plan.residuals[0].path())));
    EXPECT_TRUE(isChecked(rowOf(plan.residuals[1].path())));
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("uninstallSelectAll"))->isChecked());

    // A click on a group header outside its box folds it; its items keep their choice.
    const int header = rowOf(QStringLiteral("缓存 · 3 项"));
    EXPECT_EQ(at(header, UninstallLeftoverModel::SymbolRole), QStringLiteral("symbolChevronUp"));
    click(list()->viewport(), partsOf(header).title.center());
    EXPECT_EQ(rowOf(plan.residuals[1].path()), -1);
    EXPECT_EQ(at(header, UninstallLeftoverModel::SymbolRole), QStringLiteral("symbolChevronDown"));
    EXPECT_TRUE(sheet.selection().isChecked(1));
    click(list()->viewport(), partsOf(header).size.center());
    EXPECT_EQ(rowOf(plan.residuals[1].path()), header + 1);
}

// A preference file shows a page, a cache folder the folder; a link to a folder is removed as the
// link, so it shows a page too.
TEST_F(UninstallSheet, LeftoverRowsShowAFileOrAFolderSymbolAsOnDisk)
{
    QTemporaryDir home;
    const QString prefs = home.path() + QStringLiteral("/Library/Preferences/com.example.kiln.plist");
    const QString caches = home.path() + QStringLiteral("/Library/Caches/com.example.kiln");
    const QString linked = home.path() + QStringLiteral("/Library/Caches/com.example.kiln.link");
    ASSERT_TRUE(QDir().mkpath(caches));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(prefs).path()));
    QFile file(prefs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(caches, linked));
    UninstallPlan plan = samplePlan();
    plan.residuals = {item(prefs, ResidualKind::preference, 1'000), item(caches, ResidualKind::cache, 2'000),
                      item(linked, ResidualKind::cache, 60)};
    sheet.setPlan(plan);

    const auto symbolOf = [this](const QString& path) {
        const int row = rowOf(path);
        return row < 0 ? QStringLiteral("no row") : at(row, UninstallLeftoverModel::SymbolRole).toString();
    };
    EXPECT_EQ(symbolOf(prefs), QStringLiteral("symbolFile"));
    EXPECT_EQ(symbolOf(caches), QStringLiteral("symbolFolder"));
    EXPECT_EQ(symbolOf(linked), QStringLiteral("symbolFile"));
}

TEST_F(UninstallSheet, ConfirmHandsBackTheCheckedLeftoversAndTheBundleFlag)
{
    const UninstallPlan plan = samplePlan();
    sheet.setPlan(plan);
    clickBox(0);
    clickBox(rowOf(QStringLiteral("缓存 · 3 项")));
    clickBox(rowOf(plan.residuals[0].path()));
    EXPECT_EQ(find<QLabel>(QStringLiteral("uninstallReclaimable"))->text(),
              QStringLiteral("预计可释放空间：") + UninstallText::byteCount(2'000 + 700));
    // The group's own box follows its leftovers.
    EXPECT_FALSE(isChecked(rowOf(QStringLiteral("缓存 · 3 项"))));
    EXPECT_TRUE(isChecked(rowOf(QStringLiteral("应用支持文件 · 1 项"))));
    click(find<QPushButton>(QStringLiteral("uninstallConfirm")));
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_FALSE(confirms[0].second);
    ASSERT_EQ(confirms[0].first.residuals.size(), 2);
    EXPECT_EQ(confirms[0].first.residuals[0].url, plan.residuals[0].url);
    EXPECT_EQ(confirms[0].first.residuals[1].url, plan.residuals[4].url);

    // Nothing chosen: the button is off and Return does nothing.
    click(find<QCheckBox>(QStringLiteral("uninstallSelectAll")));
    click(find<QCheckBox>(QStringLiteral("uninstallSelectAll")));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("uninstallConfirm"))->isEnabled());
    key(&sheet, Qt::Key_Return);
    EXPECT_EQ(confirms.size(), 1);

    // Select all, then Return confirms everything.
    click(find<QCheckBox>(QStringLiteral("uninstallSelectAll")));
    key(&sheet, Qt::Key_Return);
    ASSERT_EQ(confirms.size(), 2);
    EXPECT_TRUE(confirms[1].second);
    EXPECT_EQ(confirms[1].first.residuals, plan.residuals);
}

// The list takes the keyboard as a check list does: the arrows and End move, the space bar checks;
// Return and Esc still answer the sheet. Over the grid the sheet holds the keyboard, so the keys
// reach the sheet first, whatever has the focus inside it.
TEST_F(UninstallSheet, KeysMoveThroughTheListSpaceChecksReturnAndEscAnswerTheSheet)
{
    const UninstallPlan plan = samplePlan();
    sheet.setPlan(plan);
    QApplication::processEvents();
    list()->setFocus();
    ASSERT_EQ(sheet.focusWidget(), list());
    list()->setCurrentIndex(rows()->index(0, 0));
    // Moving needs no selection, whatever the style says of moving without one.
    auto* style = new NoMoveWithoutSelectionStyle;
    style->setParent(list());
    list()->setStyle(style);
    key(&sheet, Qt::Key_Down);
    key(&sheet, Qt::Key_Down);
    EXPECT_EQ(list()->currentIndex().row(), rowOf(plan.residuals[0].path()));
    key(&sheet, Qt::Key_Space);
    EXPECT_TRUE(sheet.selection().isChecked(0));
    key(&sheet, Qt::Key_End);
    EXPECT_EQ(list()->currentIndex().row(), rowOf(plan.residuals[4].path()));
    key(&sheet, Qt::Key_Space);
    EXPECT_FALSE(sheet.selection().isChecked(4));
    EXPECT_EQ(find<QLabel>(QStringLiteral("uninstallReclaimable"))->text(),
              QStringLiteral("预计可释放空间：") + UninstallText::byteCount(5'000'000 + 347'000));
    key(&sheet, Qt::Key_A); // taken by nobody, and not passed round in circles

    key(&sheet, Qt::Key_Return);
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_EQ(confirms[0].first.residuals, plan.residuals.mid(0, 4));
    key(list(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
}

// A bundle the plan says cannot go starts unchecked and cannot be checked, by its own box, by
// 全选 or by Return: confirming hands back the chosen leftovers alone.
TEST_F(UninstallSheet, ABundleThatCannotGoIsUncheckedAndLocked)
{
    UninstallPlan plan = samplePlan();
    plan.appKeptReason = QStringLiteral("当前用户无权修改文件夹 /fx/Applications/Inkpad.app/Contents/Frameworks");
    sheet.setPlan(plan);
    ASSERT_NE(list(), nullptr);
    EXPECT_FALSE(isChecked(0));
    EXPECT_FALSE(rows()->index(0, 0).flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(at(0, Qt::ToolTipRole).toString().contains(QStringLiteral("/fx/Applications/Inkpad.app/Contents/Frameworks")));
    // Only the leftovers count in the space to be freed.
    EXPECT_EQ(find<QLabel>(QStringLiteral("uninstallReclaimable"))->text(),
              QStringLiteral("预计可释放空间：") + UninstallText::byteCount(300'000 + 40'000 + 5'000 + 700));
    clickBox(0);
    EXPECT_FALSE(sheet.selection().includeApp());
    list()->setFocus();
    list()->setCurrentIndex(rows()->index(0, 0));
    key(list(), Qt::Key_Space);
    EXPECT_FALSE(sheet.selection().includeApp());

    click(find<QCheckBox>(QStringLiteral("uninstallSelectAll")));
    EXPECT_FALSE(isChecked(0));
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("uninstallSelectAll"))->isChecked());
    key(&sheet, Qt::Key_Return);
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_FALSE(confirms[0].second);
    EXPECT_EQ(confirms[0].first.residuals, plan.residuals);

    // A plan of a bundle that can go again offers it checked.
    sheet.setPlan(samplePlan());
    EXPECT_TRUE(isChecked(0));
    EXPECT_TRUE(rows()->index(0, 0).flags() & Qt::ItemIsUserCheckable);
}

// A leftover the plan says cannot go (a firm match, which would start checked) is offered as the
// locked bundle is: unchecked, its box off, its row saying why; neither its box, its group's, 全选
// nor Return hands it back.
TEST_F(UninstallSheet, ALeftoverThatCannotGoIsUncheckedAndLocked)
{
    UninstallPlan plan = samplePlan();
    const QString why = QStringLiteral("org.example.inkpad 所在的文件夹 /fx/home/Library/Caches 带有不可更改标记（immutable 或 append-only）");
    plan.residuals[1].keptReason = why;
    sheet.setPlan(plan);
    ASSERT_NE(list(), nullptr);
    int row = -1;
    for (int r = 0; r < rows()->rowCount(); ++r)
        if (at(r, UninstallLeftoverModel::RowRole).toInt() == int(UninstallLeftoverModel::Row::item)
            && at(r, UninstallLeftoverModel::PlanIndexRole).toInt() == 1)
            row = r;
    ASSERT_GE(row, 0);
    EXPECT_FALSE(isChecked(row));
    EXPECT_FALSE(rows()->index(row, 0).flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(at(row, Qt::ToolTipRole).toString().contains(why));
    EXPECT_TRUE(partsOf(row).pathText.endsWith(QStringLiteral(" · 无法删除")));
    clickBox(row);
    EXPECT_FALSE(sheet.selection().isChecked(1));
    // The group's box stands for what can be chosen in it.
    const int caches = rowOf(QStringLiteral("缓存 · 3 项"));
    EXPECT_TRUE(isChecked(caches));
    clickBox(caches);
    clickBox(caches);
    EXPECT_FALSE(sheet.selection().isChecked(1));
    EXPECT_TRUE(sheet.selection().isChecked(2));

    click(find<QCheckBox>(QStringLiteral("uninstallSelectAll")));
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("uninstallSelectAll"))->isChecked());
    EXPECT_FALSE(sheet.selection().isChecked(1));
    key(&sheet, Qt::Key_Return);
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_TRUE(confirms[0].second);
    QList<ResidualItem> expected = plan.residuals;
    expected.removeAt(1);
    EXPECT_EQ(confirms[0].first.residuals, expected);

    // A group of nothing but such leftovers has no box to click either.
    plan.residuals[2].keptReason = why;
    plan.residuals[3].keptReason = why;
    sheet.setPlan(plan);
    EXPECT_FALSE(isChecked(caches));
    EXPECT_FALSE(rows()->index(caches, 0).flags() & Qt::ItemIsUserCheckable);
}

TEST_F(UninstallSheet, EscCancelsTheBackdropTakesClicksAndBlockingIssuesOfferTheGrant)
{
    UninstallPlan plan = samplePlan();
    plan.permissionIssues = {{QStringLiteral("需要完全磁盘访问权限"), QStringLiteral("无法读取 Cookies"),
                              QStringLiteral("x-apple.systempreferences:privacy"), true}};
    sheet.setPlan(plan);
    // The backdrop around the card: taken, nothing called.
    click(&sheet, QPoint(10, 10));
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(confirms.isEmpty());
    EXPECT_EQ(find<QPushButton>(QStringLiteral("uninstallConfirm")), nullptr);
    key(&sheet, Qt::Key_Return);
    ASSERT_EQ(grants.size(), 1);
    EXPECT_EQ(grants[0], plan); // unfiltered
    key(&sheet, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    click(find<QPushButton>(QStringLiteral("uninstallCancel")));
    EXPECT_EQ(cancels, 2);
    // Esc also cancels the scanning card.
    sheet.setScanningApp(plan.app);
    key(&sheet, Qt::Key_Escape);
    EXPECT_EQ(cancels, 3);
}

// Every text on the card, in the order the widgets were made.
QStringList cardTexts(const QWidget* card)
{
    QStringList texts;
    for (const QLabel* l : card->findChildren<QLabel*>())
        texts << l->text();
    for (const QAbstractButton* b : card->findChildren<QAbstractButton*>())
        texts << b->text();
    return texts;
}

// The characters of `text` that no installed font can draw in `font` (fallbacks included).
QString missingGlyphs(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    QString missing;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (quint32 glyph : run.glyphIndexes()) {
            if (glyph == 0)
                missing += QStringLiteral("?");
        }
    }
    return missing;
}

// The card speaks Chinese: sizes in Chinese units, and the only Latin letters left are the
// application's and the files' own names and the size units. Every character has a glyph.
TEST_F(UninstallSheet, CardTextsAreChineseWithNoMissingGlyphs)
{
    UninstallPlan plan = samplePlan();
    sheet.setScanningApp(plan.app);
    ASSERT_NE(sheet.card(), nullptr);
    for (const QLabel* l : sheet.card()->findChildren<QLabel*>())
        EXPECT_EQ(missingGlyphs(l->text(), l->font()), QString()) << l->text().toStdString();
    sheet.setScanningApp(std::nullopt);

    plan.residuals.append(item(QStringLiteral("/fx/home/Library/Preferences/org.example.inkpad.plist"), ResidualKind::preference, 1));
    plan.residuals.append(item(QStringLiteral("/fx/home/Library/Logs/Inkpad"), ResidualKind::log, 0));
    sheet.setPlan(plan);
    ASSERT_NE(sheet.card(), nullptr);

    QStringList names{plan.app.name};
    for (const ResidualItem& r : plan.residuals) {
        names << UninstallText::abbreviatedPath(r.path(), QStringLiteral("/fx/home")) << r.path()
              << QFileInfo(r.path()).fileName();
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    // The labels and the list's rows: their texts whole, and as they are drawn (elided) in their fonts.
    QStringList texts = cardTexts(sheet.card());
    QList<std::pair<QString, QFont>> drawn;
    for (const QLabel* l : sheet.card()->findChildren<QLabel*>())
        drawn.append({l->text(), l->font()});
    for (int row = 0; row < rows()->rowCount(); ++row) {
        for (const int role : {int(Qt::DisplayRole), int(UninstallLeftoverModel::PathRole), int(UninstallLeftoverModel::SizeRole)})
            if (const QString text = at(row, role).toString(); !text.isEmpty())
                texts << text;
        const UninstallLeftoverDelegate::Layout parts = partsOf(row);
        drawn.append({parts.titleText, parts.titleFont});
        drawn.append({parts.sizeText, parts.sizeFont});
        drawn.append({parts.pathText, parts.pathFont});
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("1 字节")));
    EXPECT_TRUE(texts.contains(QStringLiteral("零 KB")));
    static const QRegularExpression units(QStringLiteral("\\b[KMGT]B\\b"));
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    for (const QString& text : std::as_const(texts)) {
        QString rest = text;
        for (const QString& name : names)
            rest.remove(name);
        rest.remove(units);
        EXPECT_FALSE(rest.contains(latin)) << text.toStdString();
    }
    for (const auto& [text, font] : drawn)
        EXPECT_EQ(missingGlyphs(text, font), QString()) << text.toStdString();
    for (const QAbstractButton* b : sheet.card()->findChildren<QAbstractButton*>())
        EXPECT_EQ(missingGlyphs(b->text(), b->font()), QString()) << b->text().toStdString();
}

// A leftover name too long for its row keeps its start and its end and gives up its middle.
TEST_F(UninstallSheet, LongLeftoverNamesLoseTheirMiddleNotTheirEnd)
{
    UninstallPlan plan = samplePlan();
    const QString longName = QStringLiteral("org.example.inkpad.") + QString(80, QLatin1Char('x')) + QStringLiteral(".savedState");
    plan.residuals = {item(QStringLiteral("/fx/home/Library/Saved Application State/") + longName, ResidualKind::state, 10)};
    sheet.setPlan(plan);
    ASSERT_NE(list(), nullptr);
    const UninstallLeftoverDelegate::Layout parts = partsOf(rowOf(plan.residuals[0].path()));
    const QString name = parts.titleText;
    EXPECT_TRUE(name.startsWith(QStringLiteral("org.example"))) << name.toStdString();
    EXPECT_TRUE(name.endsWith(QStringLiteral(".savedState"))) << name.toStdString();
    EXPECT_TRUE(name.contains(QChar(0x2026))) << name.toStdString();
    EXPECT_LE(QFontMetrics(parts.titleFont).horizontalAdvance(name), parts.title.width());
    // Inside the row, clear of the size on its right.
    EXPECT_TRUE(list()->viewport()->rect().contains(parts.title));
    EXPECT_LT(parts.title.right(), parts.size.left());
    EXPECT_LE(sheet.card()->width(), 400);
    // The list is as tall as its three rows, with no empty space under them.
    constexpr int kRow = UninstallLeftoverDelegate::kRowHeight;
    EXPECT_GE(list()->viewport()->height(), 3 * kRow);
    EXPECT_LE(find<QWidget>(QStringLiteral("uninstallListPanel"))->height(), 3 * kRow + 16);
}

// The header shows the application's own icon, the one the grid cells draw.
TEST_F(UninstallSheet, HeaderShowsTheApplicationsIcon)
{
    QImage red(128, 128, QImage::Format_ARGB32_Premultiplied);
    red.fill(QColor(220, 30, 30));
    QList<AppItem> asked;
    sheet.iconFor = [&](const AppItem& app) {
        asked << app;
        return red;
    };
    const UninstallPlan plan = samplePlan();
    sheet.setPlan(plan);
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.first(), plan.app);
    auto* icon = find<QLabel>(QStringLiteral("uninstallAppIcon"));
    ASSERT_NE(icon, nullptr);
    const QImage shown = icon->pixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    EXPECT_EQ(centre, QColor(220, 30, 30));
    // Clipped to the icons' rounded square: the corner is clear.
    EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0);
}

// Where nothing blends the window with the grid, the sheet paints the still of what lies beneath
// and dims it; it is never black.
TEST_F(UninstallSheet, BackdropDimsTheStillOfTheScreen)
{
    QImage still(1440, 900, QImage::Format_RGB32);
    still.fill(QColor(200, 100, 40));
    sheet.setBackdrop(still);
    sheet.setPlan(samplePlan());
    const QImage shown = sheet.grab().toImage();
    const QColor corner = shown.pixelColor(10, 10);
    EXPECT_NEAR(corner.red(), 200 * 0.65, 2);
    EXPECT_NEAR(corner.green(), 100 * 0.65, 2);
    EXPECT_NEAR(corner.blue(), 40 * 0.65, 2);
    EXPECT_EQ(corner.alpha(), 255);
}

// Notes that wrap over several lines take the room they need: the card grows to hold them, so
// the leftover list, the notes and the buttons never overlap and none runs past the card. On a
// short screen the list gives up height rather than the card leaving the screen, and takes it back
// on a tall one.
TEST_F(UninstallSheet, WrappedNotesNeverOverlapTheListOrTheButtons)
{
    UninstallPlan plan = samplePlan();
    for (int i = 0; i < 8; ++i)
        plan.residuals << item(QStringLiteral("/fx/home/Library/Containers/org.example.inkpad.part") + QString::number(i),
                               ResidualKind::container, 10);
    plan.permissionIssues = {
        {QStringLiteral("无法取得管理员授权"),
         QStringLiteral("org.example.inkpad.plist 需要管理员权限才能删除，但本次运行未启用管理员授权，这些残留将无法清理（不影响应用本体卸载）。"),
         std::nullopt, false},
        {QStringLiteral("部分目录无法扫描"),
         QStringLiteral("/srv/users/someone/Library/HTTPStorages、/srv/users/someone/Library/Group Containers、"
                        "/srv/users/someone/Library/Logs、/srv/users/someone/Library/Input Methods、"
                        "/srv/users/someone/Library/Saved Application State 无法读取或是指向别处的链接，其中的残留未能列出。"),
         std::nullopt, false},
        {QStringLiteral("应用内有挂载点"),
         QStringLiteral("「Inkpad」中的 /fx/Applications/Inkpad.app/Contents/Resources/mnt 是挂载点，为保护其中的数据，应用本体不会被删除；请先取消该挂载。"),
         std::nullopt, false},
    };
    sheet.setPlan(plan);
    for (const int sheetHeight : {900, 480, 900}) {
        sheet.resize(1440, sheetHeight);
        QApplication::processEvents();
        QWidget* card = sheet.card();
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(sheet.rect().contains(card->geometry())) << sheetHeight;
        const auto inCard = [card](QWidget* widget) { return QRect(widget->mapTo(card, QPoint(0, 0)), widget->size()); };
        QWidget* list = find<QWidget>(QStringLiteral("uninstallListPanel"));
        EXPECT_EQ(list->height() == 250, sheetHeight == 900) << sheetHeight << ": " << list->height();
        QList<QRect> boxes{inCard(list)};
        const QList<QLabel*> notes = sheet.findChildren<QLabel*>(QStringLiteral("uninstallIssue"));
        ASSERT_EQ(notes.size(), 3);
        for (QLabel* note : notes) {
            // Tall enough for all of its lines at its width.
            EXPECT_GE(note->height(), note->heightForWidth(note->width())) << note->text().toStdString();
            boxes << inCard(note);
        }
        boxes << inCard(find<QPushButton>(QStringLiteral("uninstallConfirm")));
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            EXPECT_TRUE(card->rect().contains(boxes.at(i))) << sheetHeight << ": " << i;
            for (qsizetype j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(boxes.at(i).intersects(boxes.at(j))) << sheetHeight << ": " << i << " and " << j;
        }
    }
}

// A plan of 60,000 leftovers (an installer's receipt) is listed at once: no widget per row, a
// row made only when it is drawn; a click on a box changes the totals without going over them
// all, and the confirmation hands back what is checked.
TEST_F(UninstallSheet, SixtyThousandLeftoversAreListedWithoutAWidgetEach)
{
    constexpr int kCount = 60000;
    UninstallPlan plan = samplePlan();
    plan.residuals.clear();
    plan.residuals.reserve(kCount);
    for (int i = 0; i < kCount; ++i)
        plan.residuals << item(QStringLiteral("/fx/sys/Library/Application Support/Acme Engine/part%1/item%2.dat")
                                   .arg(i / 100, 4, 10, QLatin1Char('0'))
                                   .arg(i, 6, 10, QLatin1Char('0')),
                               ResidualKind::other, 1'000, MatchEvidence::packageReceipt, true);
    sheet.setPlan(plan);
    QApplication::processEvents();
    const qsizetype widgets = sheet.findChildren<QWidget*>().size();
    EXPECT_LT(widgets, 100);
    ASSERT_NE(list(), nullptr);
    ASSERT_EQ(rows()->rowCount(), 1 + 1 + kCount);
    EXPECT_EQ(at(1, Qt::DisplayRole), QStringLiteral("其它 · 60000 项"));
    EXPECT_EQ(at(1, UninstallLeftoverModel::SizeRole), QStringLiteral("60 MB"));
    // Receipt files start unchecked: only the bundle counts until they are chosen.
    EXPECT_EQ(find<QLabel>(QStringLiteral("uninstallReclaimable"))->text(), QStringLiteral("预计可释放空间：5 MB"));

    click(find<QCheckBox>(QStringLiteral("uninstallSelectAll")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("uninstallReclaimable"))->text(), QStringLiteral("预计可释放空间：65 MB"));
    EXPECT_TRUE(isChecked(1));

    // The last leftover is reached by scrolling, and still no row has a widget.
    const int last = rows()->rowCount() - 1;
    EXPECT_EQ(at(last, Qt::DisplayRole), QStringLiteral("item059999.dat"));
    clickBox(last);
    EXPECT_TRUE(list()->viewport()->rect().contains(list()->visualRect(rows()->index(last, 0))));
    EXPECT_FALSE(isChecked(last));
    EXPECT_FALSE(isChecked(1));
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("uninstallSelectAll"))->isChecked());
    EXPECT_EQ(sheet.findChildren<QWidget*>().size(), widgets);

    key(&sheet, Qt::Key_Return);
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_TRUE(confirms[0].second);
    ASSERT_EQ(confirms[0].first.residuals.size(), kCount - 1);
    EXPECT_EQ(confirms[0].first.residuals.last(), plan.residuals[kCount - 2]);
}

} // namespace
} // namespace corvanta
