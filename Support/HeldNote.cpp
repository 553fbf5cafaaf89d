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
    if (m_fd < 0)
        return;
    ::unlink(m_name.constData());
    ::close(m_fd);
}

QList<QByteArray> takeAbandonedNotes(const QString& target, qsizetype maxBytes)
{
    int folder = -1;
    QList<QByteArray> texts;
    for (const AbandonedFile& one : findAbandonedFiles(target, ".note", folder)) {
        QByteArray text(qMin<qsizetype>(maxBytes, one.held.st_size), Qt::Uninitialized);
        const ssize_t got = ::pread(one.fd, text.data(), size_t(text.size()), 0);
        if (got > 0)
            texts << text.left(got);
        ::unlinkat(folder, one.name.constData(), 0);
        ::close(one.fd);
    }
    if (folder >= 0)
        ::close(folder);
    return texts;
}

} // namespace corvanta
