// The sunken field that shows the text of one value on the main window. A text wider than
// the field is shortened with "..." and shown whole as the field's tool tip, so a long
// choice text is never cut off without the operator seeing it.
#pragma once

#include <QLabel>

class ValueField : public QLabel
{
public:
    explicit ValueField(QWidget *parent = nullptr);

    // True while the text does not fit and is shown shortened.
    bool isElided() const;
    // The text as it is drawn now.
    QString shownText() const;

    // The field may become narrower than its text; the layout decides its width.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRect textRect() const;
};
