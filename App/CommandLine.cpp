/*
 * Settles the runs that end before the shell starts: help, version, an argument it refuses, and a
 * missing or unreachable X display. answerCommandLine reads every argument before answering.
 * endBeforeTheStart adds the check that DISPLAY is set, and endForAnUnreachableDisplay tries to
 * reach the named display within kReachedWithinMs. Both print through answered, which writes the
 * output and error texts and returns the status to end with; a start gets no value back.
 */
#include "App/CommandLine.h"

#include "Platform/LaunchAtLogin.h"
#include "Platform/XDisplayPresence.h"
#include "Support/BuildInfo.h"
#include "Support/LogText.h"

#include <QString>

#include <cstdio>
#include <cstring>

namespace corvanta {

namespace {

constexpr char kUsage[] =
    "用法：corvanta [选项]\n"
    "Corvanta：常驻的全屏应用网格。已在运行时，再次运行会让它显示网格。\n"
    "\n"
    "网格只显示应用包：名为“名称.app”、内有 Contents/Info.plist 的文件夹。系统中\n"
    "安装的 Linux 应用（.desktop 桌面项）不会出现。应用包默认从 ~/Applications、\n"
    "/Applications 等 macOS 的应用文件夹读取；Linux 上通常没有这些文件夹，网格便是\n"
    "空的，这时用环境变量 CORVANTA_APPLICATION_DIRS 指明应用包所在的文件夹。\n"
    "\n"
    "选项：\n"
    "  --launched-at-login  作为登录项启动：准备好网格后保持隐藏（自启动项使用）\n"
    "  --version            显示版本后退出\n"
    "  -h, --help           显示本帮助后退出\n"
    "\n"
    "环境变量：\n"
    "  CORVANTA_APPLICATION_DIRS\n"
    "                       读取应用包的文件夹，以冒号分隔，代替默认的应用文件夹\n"
    "\n"
    "退出状态：0 正常结束；1 没有 X 显示；2 命令行有误。\n";

// An argument shown back in one line: control characters escaped, and cut short.
std::string shownBack(const char* argument)
{
    // Example: a 250-character argument is shown as its first 200 characters followed by "…".
    constexpr qsizetype longest = 200;
    QString text = QString::fromLocal8Bit(argument);
    if (text.size() > longest)
        text = text.left(longest) + QStringLiteral("…");
    return logSafe(text).toStdString();
}

// One line for a start with no X display to run on, `why` first.
CommandLineAnswer noXDisplay(const std::string& why)
{
    return CommandLineAnswer{noXDisplayStatus, {}, "corvanta: " + why + "：Corvanta 只能在 X11 桌面中运行\n"};
}

// Prints the answer there is; its status.
std::optional<int> answered(const std::optional<CommandLineAnswer>& answer)
{
    if (!answer)
        return std::nullopt;
    // Only stdout is flushed here; in standard C, stderr is unbuffered already.
    std::fputs(answer->output.c_str(), stdout);
    std::fputs(answer->error.c_str(), stderr);
    std::fflush(stdout);
    return answer->status;
}

// A server on the same machine answers in milliseconds; one slower to tell is left to the start's
// own bounds, which the log follows.
constexpr int kReachedWithinMs = 1000;

} // namespace

std::optional<CommandLineAnswer> answerCommandLine(int argc, const char* const* argv)
{
    bool help = false;
    bool version = false;
    // The first argument it does not know ends the scan with status 2, even after a help flag. For
    // example, "--help foo" is refused, not answered.
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            help = true;
        } else if (std::strcmp(argument, "--version") == 0) {
            version = true;
        } else if (std::strcmp(argument, LaunchAtLogin::loginArgument) != 0) {
            // A leading dash picks the wording for an unknown option; anything else gets the
            // wording for an unaccepted argument.
            const bool option = argument[0] == '-';
            return CommandLineAnswer{commandLineRefusedStatus, {},
                                     std::string("corvanta: ") + (option ? "不认识的选项 “" : "不接受参数 “") + shownBack(argument)
                                         + "”（可用的选项见 corvanta --help）\n"};
        }
    }
    // Help wins over version when both are given.
    if (help)
        return CommandLineAnswer{0, kUsage, {}};
    if (version)
        return CommandLineAnswer{0, std::string("Corvanta ") + CORVANTA_VERSION + " (build " + buildIdentifier() + ")\n", {}};
    return std::nullopt;
}

std::optional<int> endBeforeTheStart(int argc, const char* const* argv)
{
    std::optional<CommandLineAnswer> answer = answerCommandLine(argc, argv);
    // The DISPLAY check runs only when the command line has not already answered, so --help and
    // --version work without a display.
    if (!answer && lacksAnXDisplay())
        answer = noXDisplay("没有 X 显示（DISPLAY 未设置）");
    return answered(answer);
}

std::optional<int> endForAnUnreachableDisplay()
{
    const std::optional<UnreachableXDisplay> why = whyTheXDisplayCannotBeReached(kReachedWithinMs);
    if (!why)
        return std::nullopt;
    // The DISPLAY value is escaped and quoted the same way as a refused argument.
    const std::string display = "“" + shownBack(qgetenv("DISPLAY").constData()) + "”";
    switch (*why) {
    case UnreachableXDisplay::badName:
        return answered(noXDisplay("没有 X 显示（DISPLAY 的值 " + display + " 不是显示名）"));
    case UnreachableXDisplay::noServer:
        return answered(noXDisplay("无法连接 X 显示 " + display + "（那里没有可以连接的 X 服务器）"));
    case UnreachableXDisplay::refused:
        return answered(noXDisplay("X 显示 " + display + " 拒绝了连接（多半是没有授权）"));
    case UnreachableXDisplay::noSuchScreen:
        return answered(noXDisplay("X 显示 " + display + " 没有这个屏幕"));
    }
    // Reached only for a value outside the four listed reasons; the start then goes on.
    return std::nullopt;
}

} // namespace corvanta
