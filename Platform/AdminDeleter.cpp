/*
 * Turns a list of paths into one pkexec call of the deletion helper and maps its report back to
 * one Result per path. deletePaths packs the paths that fit as NUL-ended bytes for the helper's
 * standard input, runs the runner once and reads the per-path report lines through
 * AdminHelperReport::statuses. parse and readAll read that input back within the same bounds, and
 * line writes one report in the form statuses reads.
 */
#include "Platform/AdminDeleter.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace corvanta {

namespace AdminHelperReport {

// Formats one report as statuses expects it: status 65 for index 2 gives "65 2\n".
QByteArray line(int status, qsizetype index)
{
    return QByteArray::number(status) + ' ' + QByteArray::number(index) + '\n';
}

// Starts every path at fallback and overwrites it from each line of exactly two space-separated
// integers whose index lies in 0..count-1; other lines are skipped, and a later line for the same
// index wins. Example: output "0 0\n65 1\n", count 3, fallback 66 gives [0, 65, 66].
QList<int> statuses(const QByteArray& output, qsizetype count, int fallback)
{
    QList<int> out(count, fallback);
    for (const QByteArray& text : output.split('\n')) {
        const QList<QByteArray> fields = text.split(' ');
        if (fields.size() != 2)
            continue;
        bool statusOk = false, indexOk = false;
        const int status = fields.at(0).toInt(&statusOk);
        const qsizetype index = fields.at(1).toLongLong(&indexOk);
        if (statusOk && indexOk && index >= 0 && index < count)
            out[index] = status;
    }
    return out;
}

} // namespace AdminHelperReport

PkexecAdminDeleter::PkexecAdminDeleter(QString pkexecPath, QString helperPath,
                                       std::shared_ptr<ChildProcessRunner> runner, int timeoutMs)
    : m_pkexec(std::move(pkexecPath)), m_helper(std::move(helperPath)), m_runner(std::move(runner)),
      m_timeoutMs(timeoutMs)
{
}

AdminDeleter::Availability PkexecAdminDeleter::availability() const
{
    if (!isExecutableFile(m_pkexec))
        return Availability::noPkexec;
    if (m_helper.isEmpty() || !isExecutableFile(m_helper))
        return Availability::noHelper;
    return Availability::ready;
}

QStringList PkexecAdminDeleter::arguments() const
{
    return QStringList{m_helper, QString::fromLatin1(AdminHelperInput::option)};
}

QList<AdminDeleter::Result> PkexecAdminDeleter::deletePaths(const QStringList& paths)
{
    if (paths.isEmpty())
        return {};
    if (availability() != Availability::ready)
        return QList<Result>(paths.size(), Result{false, false, QStringLiteral("administrator helper unavailable")});
    // Given in order, the bundle first, as long as they fit the helper's bounds: one call, one
    // password prompt, whatever their number. What cannot be given fails without a prompt.
    QList<Result> results(paths.size(), Result{false, false, {}});
    QList<qsizetype> given;
    QByteArray input;
    bool full = false;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QByteArray bytes = QFile::encodeName(paths.at(i));
        if (!AdminHelperInput::fits(bytes)) {
            results[i].message = QStringLiteral("not a path the helper can be given");
            continue;
        }
        // Once set, full stays set, so a shorter path is never given after one that did not fit,
        // and the given paths stay the earliest ones in order. The +1 counts the NUL ending each
        // path.
        full = full || input.size() + bytes.size() + 1 > AdminHelperInput::maxBytes
            || given.size() == AdminHelperInput::maxPaths;
        if (full) {
            results[i].message = QStringLiteral("too many paths for one administrator call");
            continue;
        }
        input += bytes;
        input += '\0';
        given << i;
    }
    // Nothing was given: no prompt is shown and every result keeps its own message.
    if (given.isEmpty())
        return results;
    // Sets one message on every given path and returns all results; paths never given keep their
    // own reasons.
    auto fail = [&](const QString& message) {
        for (const qsizetype i : std::as_const(given))
            results[i].message = message;
        return results;
    };
    // Room for each report line plus a margin: with 3 given paths, 4096 + 72 = 4168 bytes.
    const qint64 maxOutput = 4096 + 24 * qint64(given.size());
    const ChildResult run = m_runner->runWithInput(m_pkexec, arguments(), input, m_timeoutMs, maxOutput);
    if (!run.started)
        return fail(QStringLiteral("pkexec could not be started"));
    if (run.timedOut)
        return fail(QStringLiteral("timed out"));
    // pkexec itself exits 126 when the prompt was dismissed and 127 when not authorised.
    if (run.exitCode == 126 || run.exitCode == 127)
        return fail(QStringLiteral("not authorised"));
    // A path the helper did not report shares the call's status; the caller believes a deletion
    // only when the path is gone afterwards.
    const QList<int> statuses = AdminHelperReport::statuses(run.output, given.size(), run.exitCode);
    for (qsizetype k = 0; k < given.size(); ++k) {
        const int status = statuses.at(k);
        Result& result = results[given.at(k)];
        // Every given path counts as run once the call got past authorisation; only status deleted
        // counts as success.
        result = Result{true, status == AdminHelperExit::deleted, {}};
        switch (status) {
        case AdminHelperExit::deleted:
            break;
        case AdminHelperExit::refused:
            result.message = QStringLiteral("the helper refused the path");
            break;
        case AdminHelperReport::skipped:
            result.message = QStringLiteral("the helper skipped the path");
            break;
        default:
            result.message = QStringLiteral("the helper failed (status %1)").arg(status);
        }
    }
    return results;
}

namespace AdminHelperInput {

// An empty path or one holding a NUL would break the NUL-ended framing parse relies on.
bool fits(const QByteArray& path)
{
    return !path.isEmpty() && !path.contains('\0');
}

std::optional<QByteArrayList> parse(const QByteArray& input, qsizetype byteLimit, qsizetype pathLimit)
{
    // Requiring the final NUL means each indexOf in the loop finds one, so end is never -1.
    // Example: "a\0b\0" gives [a, b]; "a\0\0" fails on the empty path; "a\0b" fails as cut short.
    if (input.isEmpty() || input.size() > byteLimit || !input.endsWith('\0'))
        return std::nullopt;
    QByteArrayList paths;
    for (qsizetype start = 0; start < input.size();) {
        const qsizetype end = input.indexOf('\0', start);
        // Checked before each append, so exactly pathLimit paths pass and one more fails the whole
        // input.
        if (end == start || paths.size() == pathLimit)
            return std::nullopt;
        paths << input.mid(start, end - start);
        start = end + 1;
    }
    return paths;
}

std::optional<QByteArray> readAll(int fd, qsizetype byteLimit)
{
    QByteArray out;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return out;
        // Exactly byteLimit bytes are accepted; one byte more fails the whole read instead of
        // returning part of it.
        if (out.size() + got > byteLimit)
            return std::nullopt;
        out.append(buffer, qsizetype(got));
    }
}

} // namespace AdminHelperInput

} // namespace corvanta
