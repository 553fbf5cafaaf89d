/*
 * Writes and reads the ".note" files kept beside a target. HeldNote writes its text into a new
 * held file when it is built and overwrites it in place on rewrite. On destruction it unlinks the
 * note and then closes it. AbandonedNotes gathers the notes no writer holds through
 * findAbandonedFiles and reads each into texts. It keeps their locks until it is destroyed, and
 * deletes the files only when remove is called.
 */
#include "Support/HeldNote.h"

#include "Support/HeldFiles.h"
#include "Support/LogText.h"
#include "Support/Logger.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <utility>

namespace corvanta {

HeldNote::HeldNote(const QString& target, const QByteArray& text)
{
    m_fd = createHeldFile(target, ".note", m_name);
    // A short write counts as a failure like an error. The file is removed and m_fd becomes -1, so
    // isWritten is false and the destructor does nothing.
    if (m_fd >= 0 && ::write(m_fd, text.constData(), size_t(text.size())) == ssize_t(text.size()))
        return;
    // Without it a later start knows less, and says less: nothing worse.
    CLOG_WARN(QStringLiteral("无法写入说明文件（") + QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral("）：") + logSafe(QFile::decodeName(m_name)));
    if (m_fd >= 0) {
        ::unlink(m_name.constData());
        ::close(std::exchange(m_fd, -1));
    }
}

HeldNote::~HeldNote()
{
    // The note is unlinked before it is closed, so its name is gone while the lock is still held
    // and no scan can find it unheld.
    if (m_fd < 0)
        return;
    ::unlink(m_name.constData());
    ::close(m_fd);
}

void HeldNote::rewrite(const QByteArray& text)
{
    if (m_fd < 0)
        return;
    // A reader meets the old text or the new, or a mix it cannot take for either: nothing worse.
    if (::pwrite(m_fd, text.constData(), size_t(text.size()), 0) != ssize_t(text.size()) || ::ftruncate(m_fd, text.size()) != 0)
        CLOG_WARN(QStringLiteral("无法改写说明文件（") + QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral("）：") + logSafe(QFile::decodeName(m_name)));
}

AbandonedNotes::AbandonedNotes(const QString& target, qsizetype maxBytes) : m_found(findAbandonedFiles(target, ".note", m_folder))
{
    for (const AbandonedFile& one : std::as_const(m_found)) {
        // The read is capped at maxBytes and at the size seen at fstat time. `got` trims a file
        // that has shrunk since. An empty file adds no text, so texts() can hold fewer items than
        // there are notes.
        QByteArray text(qMin<qsizetype>(maxBytes, one.held.st_size), Qt::Uninitialized);
        const ssize_t got = ::pread(one.fd, text.data(), size_t(text.size()), 0);
        if (got > 0)
            m_texts << text.left(got);
    }
}

AbandonedNotes::~AbandonedNotes()
{
    for (const AbandonedFile& one : std::as_const(m_found))
        ::close(one.fd);
    if (m_folder >= 0)
        ::close(m_folder);
}

void AbandonedNotes::remove()
{
    // Names are removed relative to the held folder descriptor. The files stay open and locked
    // until the destructor runs.
    for (const AbandonedFile& one : std::as_const(m_found))
        ::unlinkat(m_folder, one.name.constData(), 0);
}

} // namespace corvanta
