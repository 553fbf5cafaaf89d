// The program's command line and a start with no X display, run as a person would type them: the
// answers come at once, with their statuses, and nothing is made on the way (no log, no settings,
// no layout, no connection to a display).
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// gtest before Xlib: Xlib's macros (None, Bool...) would rewrite gtest's own names.
#include <gtest/gtest.h>

#include "X11/ProgramDriver.h"

namespace {

struct Ended {
    bool crashed = true;
    int status = -1;
    QString out;
    QString err;
};

// Runs the program to its end with `arguments`, no display named unless the environment given
// names one.
Ended runToItsEnd(const Program& program, const QStringList& arguments, const QMap<QString, QString>& environment = {})
{
    QProcessEnvironment env = program.environment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(CORVANTA_BINARY_DIR "/corvanta"), arguments);
    Ended run;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.status = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QStringList madeIn(const Program& program)
{
    return QDir(program.home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A TCP display whose machine never answers: a port of this machine whose queue of connections is
// full, where the system drops the next ones without a word, as a host behind a firewall does.
struct SilentTcpDisplay {
    int listener = -1;
    std::vector<int> waiting;
    QString name;

    bool open()
    {
        for (int display = 70; display < 100 && name.isEmpty(); ++display) {
            listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(quint16(6000 + display));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listener, 0) == 0) {
                name = QStringLiteral("127.0.0.1:") + QString::number(display);
                for (int i = 0; i < 4; ++i) {
                    waiting.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
                    (void)::connect(waiting.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
                }
            } else {
                ::close(listener);
                listener = -1;
            }
        }
        return !name.isEmpty();
    }
    ~SilentTcpDisplay()
    {
        for (const int fd : waiting)
            ::close(fd);
        if (listener >= 0)
            ::close(listener);
    }
};

} // namespace

// Help and the version are printed and the program ends well, with no display to be had: it
// never reached for one.
TEST(CommandLineEndToEnd, HelpAndVersionAnswerAndTouchNothing)
{
    const std::pair<const char*, const char*> cases[] = {
        {"--help", "用法：corvanta"}, {"-h", "用法：corvanta"}, {"--version", "Corvanta 1.0.0 (build "}};
    for (const auto& [option, starts] : cases) {
        SCOPED_TRACE(option);
        Program program;
        const Ended run = runToItsEnd(program, {QString::fromLatin1(option)});
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(QString::fromUtf8(starts))) << run.out.toStdString();
        EXPECT_EQ(run.err, QString());
        EXPECT_EQ(madeIn(program), QStringList());
    }
}

TEST(CommandLineEndToEnd, AnUnknownOptionIsRefusedWithStatus2)
{
    Program program;
    const Ended run = runToItsEnd(program, {QStringLiteral("--frobnicate")});
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, QString());
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("--frobnicate"))) << run.err.toStdString();
    EXPECT_EQ(madeIn(program), QStringList());
}

// Its answer printed into a pipe whose reader has gone (`corvanta --help | head -0`): the write fails
// and the program ends as it would have, never by SIGPIPE.
TEST(CommandLineEndToEnd, AnAnswerNobodyReadsAnyMoreStillEndsWell)
{
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        Program program;
        int pipe[2] = {-1, -1};
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        ::close(pipe[0]);
        QProcessEnvironment env = program.environment();
        env.remove(QStringLiteral("DISPLAY"));
        QProcess process;
        process.setProcessEnvironment(env);
        const int gone = pipe[1];
        process.setChildProcessModifier([gone] { ::dup2(gone, STDOUT_FILENO); });
        process.start(QStringLiteral(CORVANTA_BINARY_DIR "/corvanta"), {QString::fromLatin1(option)});
        const bool ended = process.waitForFinished(20000);
        ::close(pipe[1]);
        ASSERT_TRUE(ended);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by signal " << process.exitCode();
        EXPECT_EQ(process.exitCode(), 0);
    }
}

// With no X display named (a Wayland one or not), the program says so in one line and ends with
// status 1, where Qt would abort it.
TEST(CommandLineEndToEnd, NoXDisplayIsSaidInOneLineAndEndsWithStatus1)
{
    const QMap<QString, QString> cases[] = {
        {},
        {{QStringLiteral("DISPLAY"), QString()}},
        {{QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0")}},
        {{QStringLiteral("DISPLAY"), QString()}, {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0")}},
    };
    for (const QMap<QString, QString>& environment : cases) {
        SCOPED_TRACE(QStringList(environment.keys()).join(u' ').toStdString());
        Program program;
        const Ended run = runToItsEnd(program, {}, environment);
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("没有 X 显示"))) << run.err.toStdString();
        EXPECT_EQ(madeIn(program), QStringList());
    }
}

// A display named that cannot be had, as a session started wrongly or a remote one gone would name
// it: one line in the program's words says why, status 1, and nothing is made (no log). Qt's own
// lines, in English, never come.
TEST(CommandLineEndToEnd, AnXDisplayThatCannotBeReachedIsSaidInOneLineAndEndsWithStatus1)
{
    e2e::OwnDisplay there;
    ASSERT_TRUE(there.start());
    // A server that lets in only who holds its cookie.
    // The server reads its file again at each reset (its last client gone): kept to the end.
    const QTemporaryDir cookiesFolder;
    const QString cookies = cookiesFolder.filePath(QStringLiteral("cookies"));
    QProcess xauth;
    xauth.start(QStringLiteral("xauth"), {QStringLiteral("-f"), cookies, QStringLiteral("add"), QStringLiteral(":0"), QStringLiteral("."),
                                          QStringLiteral("0123456789abcdef0123456789abcdef")});
    ASSERT_TRUE(xauth.waitForFinished(10000));
    e2e::OwnDisplay guarded;
    guarded.options = {QStringLiteral("-auth"), cookies};
    ASSERT_TRUE(guarded.start());
    // Last: a server started after it could take its number.
    e2e::OwnDisplay gone;
    ASSERT_TRUE(gone.start());
    gone.server.kill();
    ASSERT_TRUE(gone.server.waitForFinished(5000));

    SilentTcpDisplay silent;
    ASSERT_TRUE(silent.open());

    // Each says its own reason, and no other's.
    const QString noServer = QStringLiteral("没有可以连接的 X 服务器");
    const QString noName = QStringLiteral("不是显示名");
    const QString refused = QStringLiteral("拒绝了连接");
    const QString noScreen = QStringLiteral("没有这个屏幕");
    const struct {
        const char* name;
        QString display;
        QString reason;
    } cases[] = {
        {"no server", gone.name, noServer},
        {"not a display's name", QStringLiteral("garbage"), noName},
        {"a TCP display that refuses the connection", QStringLiteral("127.0.0.1") + there.name, noServer},
        {"a TCP display whose machine never answers", silent.name, noServer},
        {"no such screen", there.name + QStringLiteral(".7"), noScreen},
        {"no authorisation", guarded.name, refused},
    };
    for (const auto& [name, display, reason] : cases) {
        SCOPED_TRACE(name);
        Program program;
        const Ended run = runToItsEnd(program, {},
                                      {{QStringLiteral("DISPLAY"), display},
                                       {QStringLiteral("XAUTHORITY"), QDir::tempPath() + QStringLiteral("/corvanta-e2e-no-cookies")}});
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("corvanta: "))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("X 显示"))) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("Qt")) || run.err.contains(QStringLiteral("xcb"))) << run.err.toStdString();
        for (const QString& said : {noServer, noName, refused, noScreen}) {
            EXPECT_EQ(run.err.contains(said), said == reason) << run.err.toStdString();
        }
        EXPECT_EQ(madeIn(program), QStringList());
    }
}

// The version the program prints is the one its log names at the start (the settings window's
// 高级 tab shows the same).
TEST(CommandLineEndToEnd, TheVersionPrintedIsTheOneLogged)
{
    Program program;
    const Ended asked = runToItsEnd(program, {QStringLiteral("--version")});
    const QRegularExpressionMatch printed = QRegularExpression(QStringLiteral("^Corvanta (\\S+) \\(build (\\S+)\\)\n$")).match(asked.out);
    ASSERT_TRUE(printed.hasMatch()) << asked.out.toStdString();
    EXPECT_EQ(printed.captured(1), QStringLiteral("1.0.0"));

    program.markPinchQuestionAsked();
    program.extraEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.start();
    ASSERT_TRUE(program.process.waitForStarted(10000));
    const bool logged = program.waitForLog(QStringLiteral("App version: "));
    ::kill(pid_t(program.process.processId()), SIGTERM);
    EXPECT_TRUE(program.process.waitForFinished(10000));
    ASSERT_TRUE(logged) << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("App version: 1.0.0 (build ") + printed.captured(2) + u')'))
        << program.log().toStdString();
}
