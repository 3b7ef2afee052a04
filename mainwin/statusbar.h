#pragma once

#include <QStatusBar>

class QLabel;

// A status bar that shows one text across its whole width. Unlike
// QStatusBar::showMessage the text stays when menus or tooltips pass by.
class StatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit StatusBar(QWidget *parent = nullptr);

    QString simpleText() const;
    void setSimpleText(const QString &text);

private:
    QLabel *m_text;
};
