#include "Support/Logger.h"

#include "Platform/StandardPaths.h"
#include "Platform/SystemLog.h"
#include "Support/LogFileSetup.h"
#include "Support/LogLine.h"
#include "Support/LogListeners.h"
#include "Support/LogWriteQueue.h"

#include <QDateTime>

#include <atomic>

namespace corvanta {

struct Logger::Private {
    explicit Private(Options options)
        : systemLog(std::move(options.systemLog))
        , currentTime(options.currentTime ? std::move(options.currentTime)
                                          : [] { return QDateTime::currentMSecsSinceEpoch(); })
        , queue(openFile(options))
    {
    }

    std::unique_ptr<AppendOnlyFile> openFile(const Options& options)
    {
        std::unique_ptr<AppendOnlyFile> file = prepareLogFile(options.logsBaseDirectory, currentTime(), &fileNote);
        maxFileBytes = options.maxFileBytes > 0 ? options.maxFileBytes : logFileMaxSize;
        room = maxFileBytes - (file ? file->sizeAtOpen() : 0);
        return file;
    }

    std::shared_ptr<SystemLog> systemLog;
    std::function<qint64()> currentTime;
    // What preparing the file found in its way, for the session's first line.
    QString fileNote;
    LogListeners listeners;
    qint64 maxFileBytes = 0;
    // What the file may still take in this session; below zero once a line did not fit.
    std::atomic<qint64> room{0};
    std::atomic<bool> fileFull{false};
    LogWriteQueue queue;
};

Logger::Logger(Options options) : d(std::make_unique<Private>(std::move(options)))
{
    if (!d->fileNote.isEmpty())
        warning(d->fileNote, __FILE__, __func__, __LINE__);
}

Logger::~Logger() = default;

Logger& Logger::shared()
{
    // Never destroyed: logging may happen while the process exits.
    static Logger* instance = new Logger({StandardPaths::logsBaseDirectory(), SystemLog::platformDefault(), {}, 0});
    return *instance;
}

void Logger::debug(const QString& m, const char* f, const char* fn, int l) { log(LogLevel::Debug, m, f, fn, l); }
void Logger::info(const QString& m, const char* f, const char* fn, int l) { log(LogLevel::Info, m, f, fn, l); }
void Logger::warning(const QString& m, const char* f, const char* fn, int l) { log(LogLevel::Warning, m, f, fn, l); }
void Logger::error(const QString& m, const char* f, const char* fn, int l) { log(LogLevel::Error, m, f, fn, l); }

void Logger::log(LogLevel level, const QString& message, const char* file, const char* function, int line)
{
    // A local buffer rather than a per-thread one: lines may still be logged while the process exits,
    // after per-thread objects are gone.
    std::string text;
    text.reserve(96 + static_cast<std::size_t>(message.size()) * 3);
    LogLine::append(text, level, d->currentTime(), file, function, line, message);
    if (d->systemLog)
        d->systemLog->send(level, text);
    const auto size = qint64(text.size());
    if (d->room.fetch_sub(size) >= size) {
        d->queue.enqueue(text);
    } else if (!d->fileFull.exchange(true)) {
        // Once, in the file's own form; the note itself is not counted.
        std::string note;
        LogLine::append(note, LogLevel::Warning, d->currentTime(), __FILE__, __func__, __LINE__,
                        QStringLiteral("日志文件已达 ") + QString::number(d->maxFileBytes)
                            + QStringLiteral(" 字节上限，本次运行余下的日志行不再写入文件"));
        d->queue.enqueue(note);
    }
    d->listeners.notify(level, message); // last: a listener may log in turn
}

void Logger::flush()
{
    d->queue.flush();
}

bool Logger::flushBeforeExit()
{
    return d->queue.flushWithin(exitFlushLimit);
}

int Logger::addListener(Listener listener)
{
    return d->listeners.add(std::move(listener));
}

void Logger::removeListener(int token)
{
    d->listeners.remove(token);
}

} // namespace corvanta
