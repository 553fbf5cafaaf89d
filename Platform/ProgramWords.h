#pragma once

#include <QByteArray>
#include <QList>

namespace corvanta {

// The words of a process's command line that name the program it runs: its first word, and where
// that is an interpreter (a shell, python, perl, ruby, node, or env with its options and NAME=value
// words), the script it was started on (a script started through its "#!" line runs as its
// interpreter with the script's path next), and so on through each interpreter in turn. Options
// are skipped as the interpreter reads them; one that runs code of its own ("sh -c", "python3 -m")
// names no script. `executable` is the process's executable where it can be read: an interpreter
// is known by its name or by the first word's.
QList<QByteArray> programWords(const QList<QByteArray>& commandLine, const QByteArray& executable = {});

} // namespace corvanta
