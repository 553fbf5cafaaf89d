#include "App/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvanta;

namespace {

std::optional<CommandLineAnswer> answer(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "corvanta");
    return answerCommandLine(int(arguments.size()), arguments.data());
}

} // namespace

// A start, with or without the autostart entry's option, is no answer: the program runs.
TEST(CommandLine, AStartIsNoAnswer)
{
    EXPECT_FALSE(answer({}));
    EXPECT_FALSE(answer({"--launched-at-login"}));
}

TEST(CommandLine, HelpAndVersionAreAnsweredOnTheStandardOutput)
{
    struct Case {
        std::vector<const char*> arguments;
        const char* starts;
    };
    const Case cases[] = {
        {{"--help"}, "用法：corvanta"},
        {{"-h"}, "用法：corvanta"},
        {{"--launched-at-login", "--help"}, "用法：corvanta"},
        {{"--version", "--help"}, "用法：corvanta"},
        {{"--version"}, "Corvanta 1.0.0 (build "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const std::optional<CommandLineAnswer> got = answer(c.arguments);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 0);
        EXPECT_EQ(got->output.rfind(c.starts, 0), 0u) << got->output;
        EXPECT_TRUE(got->error.empty());
    }
    const std::string help = answer({"--help"})->output;
    for (const char* option : {"--launched-at-login", "--version", "--help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

// Anything else is refused in one line naming it, its control characters escaped, with status 2;
// it wins over help asked for beside it.
TEST(CommandLine, AnythingElseIsRefusedInOneLine)
{
    struct Case {
        std::vector<const char*> arguments;
        const char* line;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "corvanta: 不认识的选项 “--frobnicate”（可用的选项见 corvanta --help）\n"},
        {{"--help", "-x"}, "corvanta: 不认识的选项 “-x”（可用的选项见 corvanta --help）\n"},
        {{"--launched-at-login=yes"}, "corvanta: 不认识的选项 “--launched-at-login=yes”（可用的选项见 corvanta --help）\n"},
        {{"layout.json"}, "corvanta: 不接受参数 “layout.json”（可用的选项见 corvanta --help）\n"},
        {{"a\nb"}, "corvanta: 不接受参数 “a\\u000ab”（可用的选项见 corvanta --help）\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<CommandLineAnswer> got = answer(c.arguments);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 2);
        EXPECT_EQ(got->error, c.line);
        EXPECT_TRUE(got->output.empty());
    }
}

// On a plain Linux machine the grid starts empty: the help says which applications it shows, that
// installed desktop entries are not among them, and how to point it at folders of bundles.
TEST(CommandLine, TheHelpSaysWhichApplicationsTheGridShowsAndWhereItLooks)
{
    const std::string help = answer({"--help"})->output;
    for (const char* words : {".app", "Contents/Info.plist", ".desktop", "~/Applications", "CORVANTA_APPLICATION_DIRS"})
        EXPECT_NE(help.find(words), std::string::npos) << words;
}
