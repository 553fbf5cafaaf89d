#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace corvanta {

// A few bytes beside a file (".<name>.<base-36 number>.note") saying what its writer is about to
// do, for whoever finds them after the writer was cut short: written before the slow part of a
// write, held (locked) while the object lives and removed with it. Not flushed to the disk: it is
// for a process killed, or one that hangs past its end, not for a power cut.
class HeldNote {
public:
    HeldNote(const QString& target, const QByteArray& text);
    ~HeldNote();
    HeldNote(const HeldNote&) = delete;
    HeldNote& operator=(const HeldNote&) = delete;

    bool isWritten() const { return m_fd >= 0; }

private:
    QByteArray m_name;
    int m_fd = -1;
};

// The texts of the notes beside `target` that no writer holds any more (each up to `maxBytes`);
// they are removed. Notes of writers still running stay.
QList<QByteArray> takeAbandonedNotes(const QString& target, qsizetype maxBytes);

} // namespace corvanta
