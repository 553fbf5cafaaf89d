/*
 * Starts a bundle's executable as a detached process after checking, in order, that the bundle is
 * read, that its executable exists as a file and that it may be run; the first failing check
 * decides the LaunchError. open queues start on the task runner and hands its outcome to the
 * completion; the fake records requests and answers at once.
 */
#include "Platform/AppLauncher.h"

#include <QFileInfo>
#include <QProcess>

#include <cerrno>

namespace corvanta {

AppLauncher& AppLauncher::shared()
{
    // Built on first use with the default bundle reader and thread-pool runner, then kept for the
    // run.
    static ProcessAppLauncher launcher;
    return launcher;
}

ProcessAppLauncher::ProcessAppLauncher(std::shared_ptr<const BundleReader> bundles, TaskRunner runner)
    : m_bundles(std::move(bundles)), m_runner(std::move(runner))
{
}

void ProcessAppLauncher::open(const QString& bundlePath, Completion done)
{
    // The task captures this, so the launcher must outlive every queued task.
    m_runner([this, bundlePath, done = std::move(done)] { done(start(bundlePath)); });
}

std::optional<LaunchError> ProcessAppLauncher::start(const QString& bundlePath) const
{
    const QString name = QFileInfo(bundlePath).fileName();
    const auto bundle = m_bundles->bundle(bundlePath);
    if (!bundle)
        return LaunchError{LaunchError::Reason::notFound,
                           QStringLiteral("The application “%1” can’t be opened because it can’t be found.").arg(name)};
    const auto executable = bundle->executablePath();
    if (!executable || !QFileInfo(*executable).isFile())
        return LaunchError{LaunchError::Reason::executableMissing,
                           QStringLiteral("The application “%1” can’t be opened because its executable is missing.").arg(name)};
    if (!QFileInfo(*executable).isExecutable())
        return LaunchError{LaunchError::Reason::notExecutable,
                           QStringLiteral("The application “%1” can’t be opened because its executable is not executable.").arg(name)};
    QProcess process;
    process.setProgram(*executable);
    process.setWorkingDirectory(QFileInfo(bundlePath).absolutePath());
    process.setStandardInputFile(QProcess::nullDevice());
    // Cleared first so the errno read after a failure belongs to this start; it stays 0 when
    // nothing set it.
    errno = 0;
    if (!process.startDetached()) {
        const int error = errno;
        return LaunchError{LaunchError::Reason::startFailed,
                           QStringLiteral("The application “%1” can’t be opened: %2").arg(name, process.errorString()), error};
    }
    return std::nullopt;
}

void FakeAppLauncher::failWith(const QString& bundlePath, const LaunchError& error)
{
    QMutexLocker lock(&m_mutex);
    m_failures.insert(bundlePath, error);
}

void FakeAppLauncher::open(const QString& bundlePath, Completion done)
{
    std::optional<LaunchError> error;
    {
        QMutexLocker lock(&m_mutex);
        m_opened.append(bundlePath);
        if (m_failures.contains(bundlePath))
            error = m_failures.value(bundlePath);
    }
    // Called after the lock is released, so a completion calling back into the fake does not wait
    // on its own mutex.
    done(error);
}

QStringList FakeAppLauncher::opened() const
{
    QMutexLocker lock(&m_mutex);
    return m_opened;
}

} // namespace corvanta
