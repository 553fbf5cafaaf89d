/*
 * Tests how StandardPaths and the classes that read the same variables work out the user's folders
 * from the process environment. Each test sets variables through ScopedEnv, which puts them back
 * when it goes out of scope, then compares the folders the code returns. An absolute XDG value is
 * followed with its trailing slash removed. A relative or empty one gives the default under home,
 * or no folder for the runtime directory. Further cases check that relative variables are dropped
 * from the environment, how the application directories list is split, and that an unset or empty
 * HOME is taken from the user database.
 */
#include "Platform/StandardPaths.h"

#include "Platform/LaunchAtLogin.h"
#include "Platform/MessageBus.h"
#include "Platform/RunningInstances.h"
#include "Platform/SettingsUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Sets an environment variable for the life of a test and puts the previous value back.
class ScopedEnv {
public:
    // The earlier state is read before anything changes, so the destructor can restore it; a null
    // value unsets the variable instead of setting it empty.
    ScopedEnv(const char* name, const char* value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        // A variable that was set to an empty value comes back set and empty, not removed.
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    // qgetenv gives an empty array both for an unset variable and for an empty one, so whether it
    // was set is kept on its own.
    bool m_had;
    QByteArray m_previous;
};

} // namespace

TEST(StandardPaths, XdgFoldersFollowTheEnvironmentOrFallBackUnderHome)
{
    // Read before any XDG variable changes; every fallback expected below is built on it.
    const QString home = StandardPaths::homeDirectory();
    struct Case {
        const char* value;
        QString expectedData;
        QString expectedState;
    };
    // "/srv/x/" is expected back as "/srv/x", so a trailing slash is trimmed; unset, empty and
    // relative values all give the default under home.
    const Case cases[] = {
        {"/srv/x/", QStringLiteral("/srv/x"), QStringLiteral("/srv/x")},
        {nullptr, home + QStringLiteral("/.local/share"), home + QStringLiteral("/.local/state")},
        {"", home + QStringLiteral("/.local/share"), home + QStringLiteral("/.local/state")},
        {"relative/dir", home + QStringLiteral("/.local/share"), home + QStringLiteral("/.local/state")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // Both are scoped to one pass of the loop, so each case's values are restored before the
        // next case sets its own.
        ScopedEnv data("XDG_DATA_HOME", c.value);
        ScopedEnv state("XDG_STATE_HOME", c.value);
        EXPECT_EQ(StandardPaths::applicationSupportDirectory(), c.expectedData);
        EXPECT_EQ(StandardPaths::logsBaseDirectory(), c.expectedState);
    }
}

// Every base-directory variable follows one rule, in every place that reads it: an absolute value
// is the folder, a relative one is ignored as if unset (its default under home; for the runtime
// folder, none), never taken against the folder the program was started from.
TEST(StandardPaths, ARelativeXdgValueIsIgnoredEverywhere)
{
    const QString home = StandardPaths::homeDirectory();
    struct Case {
        const char* variable;
        const char* what;
        std::function<QString()> folder;
        QString ignored; // with a relative value
        QString followed; // with the value "/srv/x"
    };
    // A runtime folder of an empty QString stands for no runtime folder at all, which is what a
    // relative value must give.
    const auto runtimeOfSession = [] { return RunningInstances::Session::current().runtimeDirectory; };
    const Case cases[] = {
        {"XDG_CONFIG_HOME", "settings", &SettingsUserDefaults::programFile, home + QStringLiteral("/.config/Corvanta/Corvanta.conf"),
         QStringLiteral("/srv/x/Corvanta/Corvanta.conf")},
        {"XDG_CONFIG_HOME", "autostart folder", &LaunchAtLogin::autostartDirectory, home + QStringLiteral("/.config/autostart"),
         QStringLiteral("/srv/x/autostart")},
        {"XDG_DATA_HOME", "data", &StandardPaths::applicationSupportDirectory, home + QStringLiteral("/.local/share"), QStringLiteral("/srv/x")},
        {"XDG_STATE_HOME", "log", &StandardPaths::logsBaseDirectory, home + QStringLiteral("/.local/state"), QStringLiteral("/srv/x")},
        {"XDG_CACHE_HOME", "cache", &StandardPaths::cacheHome, home + QStringLiteral("/.cache"), QStringLiteral("/srv/x")},
        {"XDG_RUNTIME_DIR", "message bus", [] { return MessageBus::systemFolderRoots().runtime; }, QString(), QStringLiteral("/srv/x")},
        {"XDG_RUNTIME_DIR", "session", runtimeOfSession, QString(), QStringLiteral("/srv/x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + " for the " + c.what);
        // "./here" and ".." count as relative too: they are ignored, not resolved against the
        // current folder.
        for (const char* relative : {"rel/config", "./here", ".."}) {
            ScopedEnv value(c.variable, relative);
            EXPECT_EQ(c.folder(), c.ignored) << relative;
        }
        // Declared after the inner loop's scopes have ended, so the relative value is already
        // restored before the absolute one is set.
        ScopedEnv value(c.variable, "/srv/x/");
        EXPECT_EQ(c.folder(), c.followed);
    }

    // Another copy's session, read from its environment, follows the same rule.
    QTemporaryDir folder;
    QFile environ(folder.filePath(QStringLiteral("environ")));
    ASSERT_TRUE(environ.open(QIODevice::WriteOnly));
    // The environ file holds NAME=value entries, each ending in a NUL. The length is given
    // explicitly because a plain C string would stop at the first NUL: 23 bytes for the first
    // entry, 1 NUL, 10 bytes for DISPLAY=:1 and 1 NUL make 35.
    environ.write(QByteArray("XDG_RUNTIME_DIR=rel/run\0DISPLAY=:1\0", 35));
    environ.close();
    const auto session = RunningInstances::sessionOf(environ.fileName());
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->runtimeDirectory, QString());
    EXPECT_EQ(session->display, QStringLiteral(":1"));
}

// At start the relative values leave the environment, so that Qt, the libraries and the
// applications the program starts ignore them as well; absolute ones stay.
TEST(StandardPaths, RelativeXdgVariablesAreDroppedFromTheEnvironment)
{
    ScopedEnv config("XDG_CONFIG_HOME", "rel/config");
    ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    ScopedEnv state("XDG_STATE_HOME", nullptr);
    ScopedEnv cache("XDG_CACHE_HOME", "cache");
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1");
    // Only relative values are dropped, and they are listed in the order checked, config before
    // cache; the unset state variable and the absolute values do not appear.
    EXPECT_EQ(StandardPaths::dropRelativeXdgVariables(), (QStringList{QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_CACHE_HOME")}));
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_CACHE_HOME"));
    EXPECT_EQ(qEnvironmentVariable("XDG_DATA_HOME"), QStringLiteral("/srv/data"));
    EXPECT_EQ(qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/1"));
}

TEST(StandardPaths, ApplicationDirectoriesOverride)
{
    {
        // Empty entries from "::" and the trailing ":" are skipped, and "/b/Utilities/" loses its
        // trailing slash.
        ScopedEnv dirs(StandardPaths::applicationDirectoriesVariable, "/a/apps::/b/Utilities/:");
        EXPECT_EQ(StandardPaths::applicationDirectoriesOverride(),
                  (QStringList{QStringLiteral("/a/apps"), QStringLiteral("/b/Utilities")}));
    }
    // An unset variable, an empty one and one holding only separators all give no override
    // (nullopt), not an empty list.
    for (const char* value : {static_cast<const char*>(nullptr), "", ":"}) {
        SCOPED_TRACE(value ? value : "(unset)");
        ScopedEnv dirs(StandardPaths::applicationDirectoriesVariable, value);
        EXPECT_FALSE(StandardPaths::applicationDirectoriesOverride().has_value());
    }
}

// Without HOME the user's folders are those of the user database, never the root folder's.
TEST(StandardPaths, UnsetOrEmptyHomeIsTakenFromTheUserDatabase)
{
    // The test depends on the running user having a home in the user database.
    const std::optional<QString> expected = StandardPaths::userDatabaseHome(::getuid());
    ASSERT_TRUE(expected.has_value());
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(value ? "empty" : "unset");
        ScopedEnv home("HOME", value);
        // Unset so that the data folder comes from the adopted home and not from XDG_DATA_HOME.
        ScopedEnv data("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(StandardPaths::adoptHomeFromUserDatabase(), expected);
        EXPECT_EQ(qEnvironmentVariable("HOME"), *expected);
        EXPECT_EQ(StandardPaths::homeDirectory(), QDir::cleanPath(*expected));
        EXPECT_EQ(StandardPaths::applicationSupportDirectory(), QDir::cleanPath(*expected + QStringLiteral("/.local/share")));
    }
    // While HOME is set, adopting leaves it alone and returns nullopt.
    ScopedEnv home("HOME", "/srv/someone");
    EXPECT_EQ(StandardPaths::adoptHomeFromUserDatabase(), std::nullopt);
    EXPECT_EQ(qEnvironmentVariable("HOME"), QStringLiteral("/srv/someone"));
    // The test expects no user database home for uid_t(-2).
    EXPECT_EQ(StandardPaths::userDatabaseHome(uid_t(-2)), std::nullopt);
}
