/*
 * Draws a text that is too wide in a shortened form and offers the whole text as a tool tip.
 * Painting, shownText() and the tool tip share one test, isElided(), which measures anew at each
 * call, so a resize or a new text needs no update step.
 */
#include "ValueField.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

ValueField::ValueField(QWidget *parent) : QLabel(parent) {}

QRect ValueField::textRect() const
{
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

bool ValueField::isElided() const
{
    return !text().isEmpty() && fontMetrics().horizontalAdvance(text()) > textRect().width();
}

QString ValueField::shownText() const
{
    return isElided() ? fontMetrics().elidedText(text(), Qt::ElideRight, textRect().width()) : text();
}

QSize ValueField::minimumSizeHint() const
{
    const QSize full = QLabel::minimumSizeHint();
    const int m = margin();
    // Room for "MMM..." plus frame and margins; a text needing less keeps its own smaller width.
    const int least = frameWidth() * 2 + m * 2 + fontMetrics().horizontalAdvance(QStringLiteral("MMM..."));
    return {qMin(full.width(), least), full.height()};
}

void ValueField::paintEvent(QPaintEvent *event)
{
    if (!isElided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, textRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shownText(), foregroundRole());
}

bool ValueField::event(QEvent *event)
{
    // A tool tip set on the field itself goes to QLabel instead.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}
