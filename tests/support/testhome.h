#pragma once

#include <QString>
#include <QTemporaryDir>

// A temporary configuration folder for the settings store, and a working
// directory, for one test. The real QSettings file is written there and can
// be read back as the program would.
class TestHome
{
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

    QString path() const { return m_dir.path(); }
    QString configFile() const;

    // Reads and writes the store file directly, outside the program's code.
    void setValue(const QString &section, const QString &key, const QString &value) const;
    QString value(const QString &section, const QString &key) const;
    bool contains(const QString &section, const QString &key) const;

    // Makes Com<n> name this device.
    void mapPort(int n, const QString &device) const;

    // Enters the folder as the process's working directory (left again when
    // the TestHome ends).
    void enter();

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
};

// Program-wide values back to their state at program start.
