#pragma once

#include "browser/wildcard.h"

#include <QListWidget>
#include <QString>
#include <QStringList>

// The file list of the file browser: the files of one directory whose names
// match a wildcard pattern such as "*.hex;*.s19". Writing Path or Pattern
// lists the directory afresh at once; a file selected before stays selected
// if it is still listed.
class FileList : public QListWidget
{
    Q_OBJECT

public:
    explicit FileList(QWidget *parent = nullptr);

    QString Path() const;
    // Lists the directory `text` (absolute, or relative to Path()). On failure
    // the list stays as it is and *error (if given) says why.
    bool setPath(const QString &text, QString *error = nullptr);

    QString Pattern() const;
    void setPattern(const QString &pattern);

    int ListCount() const;
    QString List(int index) const; // a file name, without the directory
    QString selectedFileName() const; // the selected file's name, or "" if none

private:
    bool relist(const QString &dir, QString *error);

    QString m_path;
    WildcardPattern m_pattern{QStringLiteral("*.*")};
    QStringList m_shown; // the names listed, in order
};
