// Drives the real program on the virtual display: its environment, its log, the keyboard and the pointer.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPoint>
#include <QPointF>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

// gtest before Xlib: Xlib's macros (None, Bool...) would rewrite gtest's own names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace e2e {

// Polls `done` (turning nothing but time) until it holds, or the deadline passes.
template <typename Pred> bool waitUntil(Pred done, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(25);
    }
    return true;
}

struct Program {
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/corvanta-e2e-XXXXXX")};
    QProcess process;
    QMap<QString, QString> extraEnvironment;
    // Runs the program through this command (setpriv, to run it as another user); empty: directly.
    QStringList launcher;
    // The program's own arguments.
    QStringList arguments;
    // Where its standard error goes (read it from the process when separate).
    QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel;

    QString path(const char* relative) const { return home.path() + QLatin1Char('/') + QLatin1String(relative); }
    QString logFile() const { return path("state/Corvanta/Corvanta.log"); }
    QString layoutFile() const { return path("data/Corvanta/layout.json"); }
    QString launchLog() const { return path("launches.log"); }
    QString extraApplications() const { return path("extra-apps"); }

    // The one-time pinch question counts as answered, so a start by hand goes straight to the grid.
    void markPinchQuestionAsked() const
    {
        const QString file = path("config/Corvanta/Corvanta.conf");
        {
            QSettings settings(file, QSettings::NativeFormat);
            settings.setValue(QStringLiteral("com.corvanta.didAskFourFingerPinchTakeover"), true);
            settings.sync();
        }
        // A home handed to another user keeps its settings theirs: the test writes them as root.
        struct stat folder {};
        if (::stat(QFile::encodeName(path("config/Corvanta")).constData(), &folder) == 0 && folder.st_uid != ::geteuid())
            (void)::lchown(QFile::encodeName(file).constData(), folder.st_uid, folder.st_gid);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), path("state"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        env.insert(QStringLiteral("CORVANTA_APPLICATION_DIRS"), QStringLiteral(CORVANTA_SAMPLE_APPS ":") + extraApplications());
        env.insert(QStringLiteral("CORVANTA_SYSLOG"), QStringLiteral("0"));
        env.insert(QStringLiteral("CORVANTA_LAUNCH_LOG"), launchLog());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("CORVANTA_TEST_REAL_DISPLAY"));
        env.remove(QStringLiteral("QUORLA_SUCCESSION"));
        for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it)
            env.insert(it.key(), it.value());
        return env;
    }

    // Starts a copy of the program on this home; the first call's copy is `process`.
    void start() { start(process); }
    void start(QProcess& copy)
    {
        QDir().mkpath(path("runtime"));
        QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(extraApplications());
        copy.setProcessEnvironment(environment());
        copy.setProcessChannelMode(channels);
        const QString built = QStringLiteral(CORVANTA_BINARY_DIR "/corvanta");
        if (launcher.isEmpty()) {
            copy.start(built, arguments);
            return;
        }
        // Another user may not enter the build folder (a checkout under /root): it starts a copy
        // of the program kept in the home handed to it.
        const QString binary = path("corvanta");
        if (!QFileInfo::exists(binary))
            QFile::copy(built, binary);
        copy.start(launcher.first(), launcher.mid(1) + QStringList{binary} + arguments);
    }

    int logCount(const QString& text) const { return int(log().count(text)); }
    bool waitForLogCount(const QString& text, int count, int milliseconds = 20000) const
    {
        return waitUntil([&] { return logCount(text) >= count; }, milliseconds);
    }
    bool launched(const QString& name) const
    {
        QFile launches(launchLog());
        return launches.open(QIODevice::ReadOnly) && QString::fromUtf8(launches.readAll()).contains(name);
    }

    QString log() const
    {
        // Only a regular file: a pipe put in the log's place would hold the test in its open.
        if (!QFileInfo(logFile()).isFile())
            return {};
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Waits (turning nothing but time) until the log holds `text`, or the deadline passes.
    bool waitForLog(const QString& text, int milliseconds = 20000) const { return waitForLogCount(text, 1, milliseconds); }

    // The processes each start on this home found running in another session of the user, as it
    // logged them. Copies the test never started may be among them: another copy of the program
    // may run anywhere on the machine.
    QList<QList<qint64>> copiesSeenElsewhere() const
    {
        static const QRegularExpression line(QStringLiteral("其它会话中已有实例在运行：\\[([0-9, ]*)\\]"));
        QList<QList<qint64>> seen;
        for (auto match = line.globalMatch(log()); match.hasNext();) {
            QList<qint64> pids;
            for (const QString& pid : match.next().captured(1).split(QStringLiteral(", "), Qt::SkipEmptyParts))
                pids << pid.toLongLong();
            seen << pids;
        }
        return seen;
    }
    bool seenElsewhere(qint64 pid) const
    {
        const QList<QList<qint64>> seen = copiesSeenElsewhere();
        return std::any_of(seen.cbegin(), seen.cend(), [pid](const QList<qint64>& pids) { return pids.contains(pid); });
    }
    bool waitUntilSeenElsewhere(qint64 pid, int milliseconds = 20000) const
    {
        return waitUntil([&] { return seenElsewhere(pid); }, milliseconds);
    }
};

// The program's windows come and go while a test walks the tree: one gone between the walk's
// query and its look at the window fails that look, which the walk then skips. Xlib's own handler
// would end the test's process for it. Any other error is the test's failure.
inline int onXError(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        return 0;
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    ADD_FAILURE() << "X error " << text << " for request " << int(error->request_code);
    return 0;
}

struct Keyboard {
    Display* display = openDisplay(nullptr);
    Keyboard() = default;
    // On a display of the test's own.
    explicit Keyboard(const QString& name) : display(openDisplay(name.toLocal8Bit().constData())) {}
    static Display* openDisplay(const char* name)
    {
        XSetErrorHandler(&onXError);
        return XOpenDisplay(name);
    }
    ~Keyboard()
    {
        if (display)
            XCloseDisplay(display);
    }
    void tap(KeySym sym, KeySym modifier = NoSymbol)
    {
        const KeyCode code = XKeysymToKeycode(display, sym);
        const KeyCode mod = modifier == NoSymbol ? 0 : XKeysymToKeycode(display, modifier);
        if (mod)
            XTestFakeKeyEvent(display, mod, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (mod)
            XTestFakeKeyEvent(display, mod, False, CurrentTime);
        XFlush(display);
    }
    // A left click at a screen point.
    void click(double x, double y)
    {
        XTestFakeMotionEvent(display, -1, int(std::lround(x)), int(std::lround(y)), CurrentTime);
        XFlush(display);
        QThread::msleep(60);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XFlush(display);
        QThread::msleep(40);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
    }
    // How many viewable top-level windows `pred` (their attributes) accepts.
    template <typename Pred> int viewableWindows(Pred pred)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        int found = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable && pred(attributes))
                    ++found;
            }
            XFree(children);
        }
        return found;
    }
    // A viewable top-level window covering the whole screen and the overlay's margin.
    bool overlayMapped()
    {
        const int screenWidth = DisplayWidth(display, DefaultScreen(display));
        const int screenHeight = DisplayHeight(display, DefaultScreen(display));
        return viewableWindows([&](const XWindowAttributes& window) {
                   return window.width >= screenWidth && window.height >= screenHeight;
               }) > 0;
    }
    // Viewable top-level windows narrower than the screen: menus, alerts, panels (not the overlay).
    int smallWindowsShown()
    {
        const int screenWidth = DisplayWidth(display, DefaultScreen(display));
        return viewableWindows([&](const XWindowAttributes& window) { return window.width < screenWidth; });
    }
    // Whether a window narrower than the screen (an alert, a question, a dialog; not the overlay)
    // has the keyboard, so that keys typed next reach it.
    bool keyboardInASmallWindow()
    {
        const int screenWidth = DisplayWidth(display, DefaultScreen(display));
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        XWindowAttributes attributes;
        return focus > PointerRoot && XGetWindowAttributes(display, focus, &attributes) && attributes.map_state == IsViewable
            && attributes.width < screenWidth;
    }
    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
    }
    void button(unsigned int number, bool down)
    {
        XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
        XFlush(display);
    }
    // The pointer to a point, and the left button.
    void moveTo(QPointF point)
    {
        XTestFakeMotionEvent(display, DefaultScreen(display), int(point.x()), int(point.y()), CurrentTime);
        XFlush(display);
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XFlush(display);
    }
    template <typename Pred> bool waitFor(Pred done, int milliseconds = 10000) { return waitUntil(done, milliseconds); }
};

// The layout of the saved file's current scene; empty when the file is missing or unreadable.
inline QJsonObject currentSceneLayout(const QString& file)
{
    QFile layout(file);
    if (!layout.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject store = QJsonDocument::fromJson(layout.readAll()).object();
    for (const QJsonValue& scene : store.value(QStringLiteral("scenes")).toArray()) {
        if (scene.toObject().value(QStringLiteral("id")) == store.value(QStringLiteral("currentSceneID")))
            return scene.toObject().value(QStringLiteral("layout")).toObject();
    }
    return {};
}

// The applications of the saved layout's current scene (their paths), or nothing when the file is
// missing or unreadable.
inline QSet<QString> layoutApplications(const QString& file)
{
    QSet<QString> urls;
    std::function<void(const QJsonValue&)> walk = [&](const QJsonValue& node) {
        if (node.isObject()) {
            const QJsonObject object = node.toObject();
            if (object.contains(QStringLiteral("bundleIdentifier")) && object.contains(QStringLiteral("url")))
                urls.insert(object.value(QStringLiteral("url")).toString());
            for (const QJsonValue& value : object)
                walk(value);
        } else if (node.isArray()) {
            for (const QJsonValue& value : node.toArray())
                walk(value);
        }
    };
    walk(currentSceneLayout(file));
    return urls;
}

// A virtual display of the test's own, which the test can take away.
struct OwnDisplay {
    QProcess server;
    QString name;
    QString screen = QStringLiteral("1280x800x24");
    QStringList options; // more of the server's own

    bool start()
    {
        // -displayfd picks a free number and writes it on the given descriptor (standard output).
        server.start(QStringLiteral("Xvfb"), QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                         QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")}
                                                 + options);
        if (!server.waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(10000);
        while (!server.canReadLine() && !deadline.hasExpired())
            server.waitForReadyRead(100);
        const QByteArray number = server.readLine().trimmed();
        if (number.isEmpty())
            return false;
        name = QLatin1Char(':') + QString::fromLatin1(number);
        return true;
    }
    ~OwnDisplay()
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }
};

} // namespace e2e

using e2e::Keyboard;
using e2e::Program;

// Starts the program by hand (the pinch question already answered): it scans, and once its splash
// has run out it shows the overlay by itself.
inline void startAndShow(Program& program, Keyboard& keyboard)
{
    program.markPinchQuestionAsked();
    program.start();
    ASSERT_TRUE(program.process.waitForStarted(10000));
    ASSERT_TRUE(program.waitForLog(QStringLiteral("应用扫描完成"))) << program.log().toStdString();
    ASSERT_NE(keyboard.display, nullptr);
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Tilehall shown — isVisible=true"))) << program.log().toStdString();
    ASSERT_TRUE(keyboard.waitFor([&] { return keyboard.overlayMapped(); }));
}

