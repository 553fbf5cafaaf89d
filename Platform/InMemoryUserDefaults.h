#pragma once

#include "Platform/UserDefaults.h"

#include <QHash>
#include <QVariant>

namespace corvanta {

// User defaults held in memory only: for tests and benchmarks.
class InMemoryUserDefaults final : public UserDefaults {
public:
    std::optional<QByteArray> data(const QString& key) const override
    {
        const auto it = m_values.constFind(key);
        if (it == m_values.cend() || it->typeId() != QMetaType::QByteArray)
            return std::nullopt;
        return it->toByteArray();
    }
    void setData(const QString& key, const QByteArray& value) override
    {
        m_values.insert(key, value);
        wrote();
    }
    bool boolValue(const QString& key) const override { return m_values.value(key).toBool(); }
    void setBool(const QString& key, bool value) override
    {
        m_values.insert(key, value);
        wrote();
    }
    bool keepsChanges() const override { return m_problem.isEmpty(); }
    QString keepingProblem() const override { return m_problem; }
    void setOnKeepingProblem(std::function<void()> handler) override
    {
        m_onProblem = std::move(handler);
        if (!m_problem.isEmpty() && m_onProblem)
            m_onProblem();
    }
    // From the next write on, writes are held in memory only and report `problem`, as a store
    // whose folder cannot be written does.
    void failWritesWith(const QString& problem) { m_failing = problem; }
    void remove(const QString& key) override { m_values.remove(key); }

    bool contains(const QString& key) const { return m_values.contains(key); }
    // Number of setData and setBool calls so far.
    int writeCount() const { return m_writes; }

private:
    void wrote()
    {
        ++m_writes;
        if (m_failing.isEmpty() || !m_problem.isEmpty())
            return;
        m_problem = m_failing;
        if (m_onProblem)
            m_onProblem();
    }

    QHash<QString, QVariant> m_values;
    QString m_failing;
    QString m_problem;
    std::function<void()> m_onProblem;
    int m_writes = 0;
};

} // namespace corvanta
