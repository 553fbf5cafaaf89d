#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <memory>

namespace corvanta {

// The icons some thread is making now. A cell and the disk tier's fill may want the same icon at
// once (the pages shown while the first start's fill runs); decoding a bundle's icon costs
// milliseconds, so the second one asking either waits for the first's icon or leaves it to it.
class IconsBeingMade {
    struct Entry {
        QImage icon;
        bool finished = false;
        int waiting = 0;
    };

public:
    // One call's part in making an icon: the maker's, or the icon another maker made.
    class Turn {
    public:
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&&) = delete;
        // A maker that leaves without an icon (an error on its way) frees the key: those waiting
        // get a null icon.
        ~Turn();

        bool isMine() const { return m_owner != nullptr; }
        // Not mine: what the other maker made; null when it made nothing or was not waited for.
        const QImage& theirs() const { return m_theirs; }
        // Mine: hands `icon` to those waiting and frees the key.
        void done(const QImage& icon);

    private:
        friend class IconsBeingMade;
        Turn(IconsBeingMade* owner, QString key, QImage theirs);

        IconsBeingMade* m_owner;
        QString m_key;
        QImage m_theirs;
    };

    // The caller makes `key` unless another is making it now. Then, with `wait`, this returns once
    // that maker is done, with its icon; without, at once.
    Turn begin(const QString& key, bool wait);
    // How many callers wait for `key` now.
    int waiting(const QString& key) const;

private:
    void finish(const QString& key, const QImage& icon);

    mutable QMutex m_lock;
    QWaitCondition m_finished;
    QHash<QString, std::shared_ptr<Entry>> m_entries;
};

} // namespace corvanta
