// The one option every tool takes besides its operands: asked for help, a tool prints its usage to
// the standard output and ends well, instead of taking the word for a folder to make.
#pragma once

#include <cstdio>
#include <cstring>

namespace corvanta::tools {

inline bool asksForHelp(const char* argument)
{
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

// A first operand that looks like an option and is not help is refused: a folder whose name starts
// with "-" can still be given as "./-name".
inline bool looksLikeOption(const char* argument)
{
    return argument[0] == '-' && argument[1] != '\0';
}

inline void printUsage(const char* usage)
{
    std::fputs(usage, stdout);
}

}  // namespace corvanta::tools
