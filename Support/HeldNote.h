#pragma once

#include "Support/HeldFiles.h"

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
    // Says something else from now on (what its writer learnt since).
    void rewrite(const QByteArray& text);

private:
    QByteArray m_name;
    int m_fd = -1;
};

// The notes beside `target` that no writer holds any more, each read up to `maxBytes`. They are
// held while the object lives, so that no other start takes them meanwhile, and stay unless
// removed: a start removes them once what they speak of is dealt with.
class AbandonedNotes {
public:
    AbandonedNotes(const QString& target, qsizetype maxBytes);
    ~AbandonedNotes();
    AbandonedNotes(const AbandonedNotes&) = delete;
    AbandonedNotes& operator=(const AbandonedNotes&) = delete;

    const QList<QByteArray>& texts() const { return m_texts; }
    void remove();

private:
    int m_folder = -1;
    QList<AbandonedFile> m_found;
    QList<QByteArray> m_texts;
};

} // namespace corvanta
