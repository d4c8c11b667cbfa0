#pragma once

#include <QLabel>

// A one-line plain-text label that never widens its window: text wider than
// the label is drawn elided in the middle, so that its start and its end
// stay readable, and the whole text is offered as tool tip. text() is the
// whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    // Whether the text does not fit and is drawn shortened.
    bool isElided() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
