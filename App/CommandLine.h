#pragma once

#include <optional>
#include <string>

namespace corvanta {

// What the command line asks for when it is not a start: the text to print and the status to end
// with.
struct CommandLineAnswer {
    int status = 0;
    std::string output; // the standard output's
    std::string error;  // the standard error's
};

// The statuses the program ends with before it starts.
inline constexpr int noXDisplayStatus = 1;
inline constexpr int commandLineRefusedStatus = 2;

// The program takes `--launched-at-login` (the autostart entry passes it), `--help` (or `-h`) and
// `--version`. Asked for its help or version it answers, status 0; given any other argument it
// refuses in one line, status 2. None for a start.
std::optional<CommandLineAnswer> answerCommandLine(int argc, const char* const* argv);

// Everything the program settles before its start touches anything (a file, the log, the display):
// the command line's answer, and a start with no X display to run on, which ends with one line
// saying so and status 1 (where Qt would abort). Prints what there is to print; none for a start.
std::optional<int> endBeforeTheStart(int argc, const char* const* argv);

// The X display named, connected to once the home is settled (its authorisation file is found
// from it) and before the start makes anything (the log, a file): one that cannot be reached ends
// the start with one line saying why and status 1, where Qt would print its own lines in English
// and go on with no display. None for a start.
std::optional<int> endForAnUnreachableDisplay();

} // namespace corvanta
