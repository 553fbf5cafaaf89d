#include "Platform/ProgramWords.h"

#include <QByteArrayView>

#include <optional>

namespace corvanta {

namespace {

enum class Kind { none, shell, python, perl, ruby, node, env };

// The name a word gives a program: its last path component, without the mark of a deleted file or
// the "-" of a login shell.
QByteArray nameOf(QByteArray word)
{
    if (word.endsWith(" (deleted)"))
        word.chop(10);
    word = word.mid(word.lastIndexOf('/') + 1);
    if (word.startsWith('-'))
        word = word.mid(1);
    return word;
}

// "python3.11", "perl5.36": the stem, then digits and dots only.
bool versionOf(const QByteArray& name, QByteArrayView stem)
{
    if (!name.startsWith(stem))
        return false;
    for (const char c : name.mid(stem.size()))
        if ((c < '0' || c > '9') && c != '.')
            return false;
    return true;
}

Kind kindOf(const QByteArray& word)
{
    const QByteArray name = nameOf(word);
    for (const char* shell : {"sh", "bash", "dash", "zsh", "ksh", "mksh", "pdksh", "ash", "yash", "posh"})
        if (name == shell)
            return Kind::shell;
    if (versionOf(name, "python") || versionOf(name, "pypy"))
        return Kind::python;
    if (versionOf(name, "perl"))
        return Kind::perl;
    if (versionOf(name, "ruby"))
        return Kind::ruby;
    if (name == "node" || name == "nodejs")
        return Kind::node;
    if (name == "env")
        return Kind::env;
    return Kind::none;
}

// How an interpreter reads its options, as far as finding its script needs.
struct Grammar {
    QByteArrayView codeLetters;  // runs code given inline or read from standard input: no script
    QByteArrayView valueLetters; // takes the rest of its word, or the next word when that is empty
    QList<QByteArray> codeLong;
    QList<QByteArray> valueLong; // takes the next word unless "=" gives the value
    bool plusOptions = false;    // "+o" as well as "-o"
    bool dashReadsInput = true;  // "-" alone: the script comes from standard input
};

const Grammar& grammarOf(Kind kind)
{
    static const Grammar shell{"cs", "oO", {}, {"--rcfile", "--init-file"}, true, false};
    static const Grammar python{"cm", "WXQ", {}, {"--check-hash-based-pycs"}};
    static const Grammar perl{"eE", "", {}, {}};
    static const Grammar ruby{"e", "ICr", {}, {}};
    static const Grammar node{"ep", "r", {"--eval", "--print"}, {"--require", "--import", "--loader"}};
    switch (kind) {
    case Kind::python:
        return python;
    case Kind::perl:
        return perl;
    case Kind::ruby:
        return ruby;
    case Kind::node:
        return node;
    default:
        return shell;
    }
}

QByteArray optionName(const QByteArray& word)
{
    const qsizetype equals = word.indexOf('=');
    return equals < 0 ? word : word.left(equals);
}

// Where the script of the interpreter at `at` is, or nothing when it runs none.
std::optional<qsizetype> scriptOf(const QList<QByteArray>& line, qsizetype at, const Grammar& grammar)
{
    for (qsizetype i = at + 1; i < line.size(); ++i) {
        const QByteArray& word = line.at(i);
        if (word == "--")
            return i + 1;
        if (word == "-")
            return grammar.dashReadsInput ? std::nullopt : std::optional<qsizetype>(i + 1);
        if (word.startsWith("--")) {
            const QByteArray name = optionName(word);
            if (grammar.codeLong.contains(name))
                return std::nullopt;
            if (!word.contains('=') && grammar.valueLong.contains(name))
                ++i;
            continue;
        }
        if (!word.startsWith('-') && !(grammar.plusOptions && word.startsWith('+')))
            return i;
        for (qsizetype k = 1; k < word.size(); ++k) {
            if (grammar.codeLetters.contains(word.at(k)))
                return std::nullopt;
            if (grammar.valueLetters.contains(word.at(k))) {
                if (k == word.size() - 1)
                    ++i;
                break;
            }
        }
    }
    return std::nullopt;
}

// env's "-S": its value split at blanks into words of their own, as env splits it (quotes aside).
void splitInto(QList<QByteArray>& line, qsizetype after, const QByteArray& value)
{
    const QList<QByteArray> words = value.simplified().split(' ');
    for (qsizetype k = 0; k < words.size(); ++k)
        if (!words.at(k).isEmpty())
            line.insert(after + 1 + k, words.at(k));
}

// Where the command env at `at` runs is, past its options and NAME=value words.
std::optional<qsizetype> commandOfEnv(QList<QByteArray>& line, qsizetype at)
{
    // A split string may hold another; a few are all any real line has.
    int splits = 0;
    bool optionsDone = false;
    for (qsizetype i = at + 1; i < line.size(); ++i) {
        const QByteArray word = line.at(i);
        if (!optionsDone && word == "--") {
            optionsDone = true;
            continue;
        }
        if (!optionsDone && word.startsWith("--")) {
            const QByteArray name = optionName(word);
            const bool takesValue = name == "--unset" || name == "--chdir" || name == "--split-string" || name == "--argv0";
            QByteArray value = word.mid(name.size() + 1);
            if (takesValue && !word.contains('='))
                value = line.value(++i);
            if (name == "--split-string" && ++splits <= 8)
                splitInto(line, i, value);
            continue;
        }
        if (!optionsDone && word.startsWith('-')) {
            for (qsizetype k = 1; k < word.size(); ++k) {
                if (!QByteArrayView("uCSa").contains(word.at(k)))
                    continue;
                QByteArray value = word.mid(k + 1);
                if (value.isEmpty())
                    value = line.value(++i);
                if (word.at(k) == 'S' && ++splits <= 8)
                    splitInto(line, i, value);
                break;
            }
            continue;
        }
        // NAME=value: env takes no option after one.
        optionsDone = true;
        if (word.contains('='))
            continue;
        return i;
    }
    return std::nullopt;
}

} // namespace

QList<QByteArray> programWords(const QList<QByteArray>& commandLine, const QByteArray& executable)
{
    QList<QByteArray> out;
    if (commandLine.isEmpty() || commandLine.first().isEmpty())
        return out;
    QList<QByteArray> line = commandLine;
    out << line.first();
    Kind kind = kindOf(line.first());
    if (kind == Kind::none && !executable.isEmpty())
        kind = kindOf(executable);
    qsizetype at = 0;
    while (kind != Kind::none) {
        const std::optional<qsizetype> next = kind == Kind::env ? commandOfEnv(line, at) : scriptOf(line, at, grammarOf(kind));
        if (!next || *next >= line.size() || line.at(*next).isEmpty())
            break;
        at = *next;
        out << line.at(at);
        kind = kindOf(line.at(at));
    }
    return out;
}

} // namespace corvanta
