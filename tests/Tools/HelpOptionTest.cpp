// Each tool answers --help with its usage on the standard output and makes nothing, and refuses an
// option it does not know instead of taking it for a path.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// One tool under test: its binary, the text its usage must begin with, and the exit status it
// gives when it refuses an unknown option, which differs between tools (2 or 64).
struct ToolCase {
    const char* name;
    const char* path;
    const char* usageStart;
    int refusalStatus;
};

// The case's name alone, so test listings stay the same from run to run.
[[maybe_unused]] void PrintTo(const ToolCase& tool, std::ostream* out)
{
    *out << tool.name;
}

const ToolCase tools[] = {
    {"sample_apps", CORVANTA_BINARY_DIR "/tools/corvanta_sample_apps", "usage: corvanta_sample_apps", 2},
    {"app_icon", CORVANTA_BINARY_DIR "/tools/corvanta_app_icon", "usage: corvanta_app_icon", 2},
    {"admin_delete", CORVANTA_BINARY_DIR "/corvanta-admin-delete", "usage: corvanta-admin-delete", 64},
};

class ToolHelp : public testing::TestWithParam<ToolCase> {
protected:
    struct Run {
        int status = -1;
        QByteArray out;
        QByteArray err;
    };

    // Runs the tool in the fixture's temporary folder with the offscreen Qt platform and leak
    // detection off, waiting up to 60 s for it to finish.
    Run run(const QStringList& arguments)
    {
        QProcess process;
        process.setWorkingDirectory(folder.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process.setProcessEnvironment(env);
        process.start(QString::fromUtf8(GetParam().path), arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        // A crash reports −1, so it can never pass as an expected exit status.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
                process.readAllStandardError()};
    }

    // Everything the tool left in its working folder, hidden entries included; the tests expect
    // the folder to stay empty.
    QStringList madeEntries() const
    {
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir folder;
};

TEST_P(ToolHelp, HelpPrintsTheUsageAndMakesNothing)
{
    for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const Run result = run({option});
        EXPECT_EQ(result.status, 0) << qPrintable(option);
        EXPECT_TRUE(result.out.startsWith(GetParam().usageStart)) << result.out.constData();
        EXPECT_TRUE(madeEntries().isEmpty()) << qPrintable(madeEntries().join(QLatin1Char(' ')));
    }
}

TEST_P(ToolHelp, AnUnknownOptionIsRefusedWithTheUsage)
{
    // The trailing x would be taken as a path if the unknown option were ignored.
    const Run result = run({QStringLiteral("--verbose"), QStringLiteral("x")});
    EXPECT_EQ(result.status, GetParam().refusalStatus);
    EXPECT_TRUE(result.err.startsWith(GetParam().usageStart)) << result.err.constData();
    EXPECT_TRUE(madeEntries().isEmpty()) << qPrintable(madeEntries().join(QLatin1Char(' ')));
}

// Each instance is named by its name field, the same text PrintTo prints.
INSTANTIATE_TEST_SUITE_P(EveryTool, ToolHelp, testing::ValuesIn(tools),
                         [](const testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

} // namespace
