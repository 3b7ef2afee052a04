#pragma once

#include <QCheckBox>

// A check box whose caption wraps onto further lines where it is wider than
// the room right of the box, as check boxes do on the platform the window was
// laid out for (QCheckBox keeps its caption on one line and clips it). A click
// anywhere on it, caption included, toggles it.
class WrappingCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    using QCheckBox::QCheckBox;

    // Where the caption is drawn: beside the box, the full height.
    QRect captionRect() const;
    // Alignment and wrapping of the caption within captionRect().
    static constexpr int CaptionFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};
