#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace corvanta {

// The per-user key-value store of small settings and flags. Values live under plain keys such as
// "com.corvanta.settings"; a key holds either a data value or a Boolean.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The data value under `key`; none when the key is absent or holds no data value.
    virtual std::optional<QByteArray> data(const QString& key) const = 0;
    virtual void setData(const QString& key, const QByteArray& value) = 0;
    // False when the key is absent.
    virtual bool boolValue(const QString& key) const = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void remove(const QString& key) = 0;

    // False once the store has found that what is written will not be there at the next start.
    virtual bool keepsChanges() const { return true; }
    // Why the settings cannot be kept (not read, or not written), in the user's words; empty
    // while they can.
    virtual QString keepingProblem() const { return {}; }
    // Called once, on the thread that found it, when the store first finds a keeping problem; at
    // once when one was found before this is set.
    virtual void setOnKeepingProblem(std::function<void()> handler) { (void)handler; }

    // The program's own defaults, kept in the platform's native settings store.
    static UserDefaults& standard();
};

} // namespace corvanta
