// The administrator deletion helper. Started as root by pkexec with the paths of one uninstall on
// its standard input; it trusts nothing from its caller: input that is not exactly a list of
// NUL-ended paths within the bounds is refused before anything is touched, the user is the one
// pkexec names, that user's home comes from the system's user database, the folders are that
// user's standard ones, and each path must be something an uninstall may delete (an application
// bundle in an application folder, or an item in the Library folders the leftover scan searches)
// before it is removed without following any link.
#include "Platform/AdminDeleter.h"
#include "Platform/Bundle.h"
#include "Platform/InstallLayout.h"
#include "Services/UninstallAdminCheck.h"
#include "Support/LogText.h"
#include "common/HelpOption.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

using namespace corvanta;

const char* const usage =
    "usage: corvanta-admin-delete --paths-from-stdin\n"
    "Run by pkexec: deletes, without following links, the paths one uninstall may delete.\n"
    "The paths come on the standard input, in order, each ended by a NUL byte: at most 1000000\n"
    "paths and 64 MiB. Input that is empty, larger, holds an empty path or whose last path has\n"
    "no NUL is refused (status 64) before anything is deleted. One line \"<status> <index>\" per\n"
    "path on the standard output: 0 deleted, 65 refused, 66 failed, 67 skipped (the application\n"
    "before it did not go).\n";

int main(int argc, char** argv)
{
    if (argc == 2 && tools::asksForHelp(argv[1])) {
        tools::printUsage(usage);
        return 0;
    }
    if (argc != 2 || std::strcmp(argv[1], AdminHelperInput::option) != 0) {
        std::fputs(usage, stderr);
        return AdminHelperExit::usage;
    }
    uid_t uid = ::getuid();
    if (const char* pkexecUid = std::getenv("PKEXEC_UID")) {
        const auto parsed = Uninstall::parseUserId(pkexecUid);
        if (!parsed) {
            std::fprintf(stderr, "bad PKEXEC_UID\n");
            return AdminHelperExit::usage;
        }
        uid = uid_t(*parsed);
    }
    const passwd* user = ::getpwuid(uid);
    if (!user || !user->pw_dir || user->pw_dir[0] != '/') {
        std::fprintf(stderr, "unknown user\n");
        return AdminHelperExit::refused;
    }

    char self[4096];
    const ssize_t got = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // Only the bundle of the program this helper serves is never deleted, not the folder around it
    // (a build folder holds sample applications too).
    const QString ownBundle = got > 0
        ? UninstallRoots::ownBundleOf(InstallLayout::programFor(QFile::decodeName(QByteArray(self, got)), InstallLayout::installed()))
        : QString();
    UninstallEnvironment env;
    env.roots = Uninstall::adminHelperRoots(QFile::decodeName(user->pw_dir), ownBundle);
    env.bundles = std::make_shared<FileBundleReader>();
    const Uninstall::UninstallGuard guard(env);

    // All of it read and checked before the first path is looked at: input cut short must not
    // delete its first half.
    const auto input = AdminHelperInput::readAll(STDIN_FILENO);
    const auto paths = input ? AdminHelperInput::parse(*input) : std::nullopt;
    if (!paths) {
        std::fprintf(stderr, "malformed input: expected NUL-ended paths, at most %lld paths and %lld bytes\n",
                     static_cast<long long>(AdminHelperInput::maxPaths), static_cast<long long>(AdminHelperInput::maxBytes));
        return AdminHelperExit::usage;
    }
    QByteArray report;
    QStringList why;
    const int status = Uninstall::adminHelperRun(*paths, guard, report, why);
    std::fwrite(report.constData(), 1, size_t(report.size()), stdout);
    std::fflush(stdout);
    for (const QString& line : std::as_const(why))
        std::fprintf(stderr, "%s\n", logSafe(line).toUtf8().constData());
    return status;
}
