#include "mainwin/statusbar.h"

#include <QLabel>

StatusBar::StatusBar(QWidget *parent)
    : QStatusBar(parent)
    , m_text(new QLabel(this))
{
    setSizeGripEnabled(false);
    m_text->setObjectName(QStringLiteral("simpleText"));
    addWidget(m_text, 1);
}

QString StatusBar::simpleText() const
{
    return m_text->text();
}

void StatusBar::setSimpleText(const QString &text)
{
    m_text->setText(text);
}
