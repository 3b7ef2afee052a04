#pragma once

#include <QString>

// Outcome of writing a property of the serial control or sending to it.
// A failure always carries a description a user can read in a warning box.
class CommResult
{
public:
    static CommResult success() { return CommResult{}; }
    static CommResult failure(const QString &description) { return CommResult{description}; }

    bool ok() const { return m_description.isNull(); }
    explicit operator bool() const { return ok(); }
    const QString &description() const { return m_description; }

private:
    CommResult() = default;
    explicit CommResult(const QString &description)
        : m_description(description.isNull() ? QStringLiteral("") : description) {}

    QString m_description;
};
