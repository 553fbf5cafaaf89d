// Planning the uninstall of an application whose installer package recorded many files, and
// showing that plan in the confirmation sheet, off screen.
//
// The machine is a fixture tree: the application in an application folder beside 40 others, a
// support folder the scan finds, and a package whose listing names the bundle's own files (half of
// it) and files in folders that only the package ties to the application, in the user's Library
// folder and in the system's (a quarter each, every one a leftover of its own), 100 to a folder.
// The administrator route is there, as where the program is installed.
//
// "select_all_ms" is a click on 全选 (every leftover chosen) and its drawing, "confirm_ms" Return
// on the sheet until the chosen plan is handed on and the sheet is gone, and "outcome_ms" what the
// end of such an uninstall costs the main thread when every chosen leftover failed: the alert's
// text made, the alert laid out and shown (and closed by a timer as soon as its loop runs), and
// the outcome and plan let go.
//
// "plan_ms" is the wall time of one plan, "plan_cpu_ms" the processor time the process spent on
// it, "floor_ms" the least any plan must do with such a listing, timed in the same run: read it
// and look every listed path up once (lstat); "ratio" is plan over floor. "sheet_ms" is the call
// that hands the plan to the sheet, "draw_ms" the events that then lay the card out and draw it,
// "toggle_ms" one click on a leftover's box and its drawing: each is the main thread held at once.
// "rss_growth_mb" is what the peak resident set grew by while this size ran.
#include "App/ModalAlert.h"
#include "Platform/ChildProcess.h"
#include "Services/UninstallManager.h"
#include "Views/DeleteRequestFlow.h"
#include "Views/UninstallConfirmationSheet.h"
#include "Views/UninstallLeftoverList.h"

#include "OffscreenBenchMain.h"
#include "tests/common/ReceiptFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace corvanta;

namespace {

constexpr int kOtherApps = 40;

// The administrator route as an installed program has it (pkexec and the helper there): the plan
// then asks, of every leftover that needs it, whether the helper would take it.
class InstalledAdminRoute : public AdminDeleter {
public:
    Availability availability() const override { return Availability::ready; }
    QList<Result> deletePaths(const QStringList& paths) override { return QList<Result>(paths.size()); }
};

class ScriptedTool : public ChildProcessRunner {
public:
    ChildResult run(const QString&, const QStringList& arguments, int, qint64) override
    {
        ChildResult result;
        result.started = true;
        const auto it = answers.find(arguments.join(u' '));
        result.exitCode = it == answers.end() ? 1 : 0;
        if (it != answers.end())
            result.output = it->second;
        return result;
    }
    std::map<QString, QByteArray> answers;
};

void writeText(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

void writeBundle(const QString& path, const QString& identifier)
{
    writeText(path + QStringLiteral("/Contents/Info.plist"),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>CFBundleIdentifier</key><string>")
                  + identifier.toUtf8() + QByteArray("</string></dict></plist>\n"));
}

struct Machine {
    QTemporaryDir dir;
    QString root;
    AppItem app;
    UninstallEnvironment env;
    std::shared_ptr<ScriptedTool> tool = std::make_shared<ScriptedTool>();
    QByteArray listing;

    explicit Machine(int files)
    {
        root = QDir(dir.path()).canonicalPath();
        const QString home = root + QStringLiteral("/Users/me");
        const QString apps = root + QStringLiteral("/Applications");
        QDir().mkpath(root + QStringLiteral("/Library"));
        app.id = QUuid::createUuid();
        app.name = QStringLiteral("Foo");
        app.bundleIdentifier = QStringLiteral("com.acme.foo");
        app.url = QUrl::fromLocalFile(apps + QStringLiteral("/Foo.app"));
        writeBundle(app.path(), app.bundleIdentifier);
        for (int i = 0; i < kOtherApps; ++i)
            writeBundle(apps + QStringLiteral("/Other%1.app").arg(i), QStringLiteral("org.example.other%1").arg(i));
        writeText(home + QStringLiteral("/Library/Application Support/Foo/db"), "x");
        listing = "Users/me/Library/Application Support/Foo/db\n";
        listing += test::makeReceiptFiles(root, QStringLiteral("Applications/Foo.app/Contents/Resources"), files / 2);
        listing += test::makeReceiptFiles(root, QStringLiteral("Users/me/Library/Application Support/Acme Engine"), files / 4);
        listing += test::makeReceiptFiles(root, QStringLiteral("Library/Application Support/Acme Engine"),
                                          files - files / 2 - files / 4);

        env.roots.home = home;
        env.roots.systemRoot = root;
        env.roots.applicationFolders = {apps};
        env.roots.ownBundle = apps + QStringLiteral("/Corvanta.app");
        env.tools.pkgutil = root + QStringLiteral("/usr/sbin/pkgutil");
        writeText(env.tools.pkgutil, "#!/bin/false\n");
        QFile::setPermissions(env.tools.pkgutil, QFile::ReadOwner | QFile::ExeOwner);
        env.bundles = std::make_shared<FileBundleReader>();
        env.processes = tool;
        env.admin = std::make_shared<InstalledAdminRoute>();
        tool->answers[QStringLiteral("--pkgs")] = "com.acme.foo.pkg\n";
        tool->answers[QStringLiteral("--pkg-info com.acme.foo.pkg")] = "volume: /\nlocation: \n";
        tool->answers[QStringLiteral("--files com.acme.foo.pkg")] = listing;
    }
};

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuNow()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double peakRssMb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// What any plan must do with the listing: read it and look every path up once.
double floorSeconds(const Machine& machine)
{
    const double start = now();
    int found = 0;
    for (const QByteArray& line : machine.listing.split('\n')) {
        if (line.isEmpty())
            continue;
        struct stat info {};
        const QString path = machine.root + u'/' + QString::fromUtf8(line);
        found += ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
    return now() - start;
}

void clickCheckBox(UninstallConfirmationSheet& sheet)
{
    auto* view = sheet.findChild<UninstallLeftoverView*>(QStringLiteral("uninstallList"));
    if (!view || !view->model() || view->model()->rowCount() < 3)
        return;
    // The first leftover: the row after the application's and its group's header.
    const QPointF at = view->layoutOf(view->model()->index(2, 0)).check.center();
    QMouseEvent press(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &release);
}

// Every leftover of `plan` failed, as for an ordinary user with no administrator route.
Uninstall::UninstallOutcome everyLeftoverFailed(const Uninstall::UninstallPlan& plan)
{
    Uninstall::UninstallOutcome outcome;
    outcome.result.appDeleted = true;
    for (const Uninstall::ResidualItem& item : plan.residuals) {
        outcome.result.failedURLs << item.url;
        outcome.result.residualOutcomes << Uninstall::ItemOutcome{item.url, Uninstall::ItemOutcome::Status::failed,
                                                                  QStringLiteral("Permission denied"), 0, EACCES};
    }
    return outcome;
}

void BM_PlanAndSheetForALargeReceipt(benchmark::State& state)
{
    const int files = int(state.range(0));
    Machine machine(files);
    const double rssBefore = peakRssMb();
    std::vector<double> plans, cpus, floors, sheets, draws, toggles, selectAlls, confirms, outcomes;
    qsizetype residuals = 0;
    for (auto _ : state) {
        UninstallManager manager(machine.env);
        const double cpuStart = cpuNow();
        const double start = now();
        const Uninstall::UninstallPlan plan = manager.buildPlan(machine.app);
        plans.push_back(now() - start);
        cpus.push_back(cpuNow() - cpuStart);
        residuals = plan.residuals.size();
        floors.push_back(floorSeconds(machine));

        UninstallConfirmationSheet sheet(machine.env.roots.home);
        sheet.resize(1440, 900);
        sheet.begin();
        sheet.show();
        const double sheetStart = now();
        sheet.setPlan(plan);
        const double drawStart = now();
        sheets.push_back(drawStart - sheetStart);
        QApplication::processEvents();
        draws.push_back(now() - drawStart);
        const double toggleStart = now();
        clickCheckBox(sheet);
        QApplication::processEvents();
        toggles.push_back(now() - toggleStart);

        auto* all = sheet.findChild<QCheckBox*>(QStringLiteral("uninstallSelectAll"));
        const double selectAllStart = now();
        if (all && !all->isChecked())
            all->click();
        QApplication::processEvents();
        selectAlls.push_back(now() - selectAllStart);

        std::optional<Uninstall::UninstallPlan> confirmed;
        sheet.onConfirm = [&sheet, &confirmed](const Uninstall::UninstallPlan& chosen, bool) {
            confirmed = chosen;
            sheet.hide();
        };
        const double confirmStart = now();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&sheet, &enter);
        QApplication::processEvents();
        confirms.push_back(now() - confirmStart);

        if (confirmed) {
            auto outcome = std::make_unique<Uninstall::UninstallOutcome>(everyLeftoverFailed(*confirmed));
            const double outcomeStart = now();
            const auto alert = uninstallResultAlert(*confirmed, true, *outcome, machine.env.roots.home);
            if (alert) {
                QTimer::singleShot(0, [] {
                    if (QWidget* shown = QApplication::activeModalWidget())
                        shown->close();
                });
                runSimpleAlertAboveTilehall(alert->message, alert->informativeText, alert->critical, nullptr);
            }
            outcome.reset();
            confirmed.reset();
            outcomes.push_back(now() - outcomeStart);
        }
    }
    state.counters["files"] = files;
    state.counters["residuals"] = double(residuals);
    state.counters["plan_ms"] = median(plans) * 1000;
    state.counters["plan_cpu_ms"] = median(cpus) * 1000;
    state.counters["floor_ms"] = median(floors) * 1000;
    state.counters["ratio"] = median(plans) / median(floors);
    state.counters["sheet_ms"] = median(sheets) * 1000;
    state.counters["draw_ms"] = median(draws) * 1000;
    state.counters["toggle_ms"] = median(toggles) * 1000;
    state.counters["select_all_ms"] = median(selectAlls) * 1000;
    state.counters["confirm_ms"] = median(confirms) * 1000;
    if (!outcomes.empty())
        state.counters["outcome_ms"] = median(outcomes) * 1000;
    state.counters["rss_growth_mb"] = peakRssMb() - rssBefore;
}

} // namespace

BENCHMARK(BM_PlanAndSheetForALargeReceipt)->Arg(2000)->Arg(20000)->Arg(60000)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The alerts it shows log their lines: into a folder of its own, never the user's log.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    qputenv("CORVANTA_SYSLOG", "0");
    return runOffscreenBenchmarks(argc, argv);
}
