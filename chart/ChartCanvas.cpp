#include "ChartCanvas.h"

#include <QPaintEvent>
#include <QPainter>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>

ChartCanvas::ChartCanvas(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QTransform ChartCanvas::unitsToPixels() const
{
    return QTransform::fromScale(width() / UnitsWide, height() / UnitsHigh);
}

void ChartCanvas::ensureImage()
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1));
    if (m_image.size() == pixels && qFuzzyCompare(m_image.devicePixelRatio(), ratio))
        return;
    m_image = QImage(pixels, QImage::Format_RGB32);
    m_image.setDevicePixelRatio(ratio);
    m_image.fill(Qt::white);
    QPainter painter(&m_image);
    replay(painter);
}

// A run of X 9000 puts a dozen samples of every series into one pixel column, each a
// point and a vertical stroke from the previous value, 72,000 operations for a full
// run of four series. In one column the strokes of a series join into one span, so
// the column is drawn as one vertical line per series and its points in one call, the
// series in the order they were last drawn there (PV on top, as each sample draws it
// last). Anything that is not vertical (the grid) is drawn as it comes.
void ChartCanvas::replay(QPainter &painter) const
{
    const QTransform transform = unitsToPixels();
    painter.setTransform(transform);
    const double pixelsPerUnit = transform.m11();

    struct Series
    {
        QRgb colour;
        bool stroke = false;
        double x = 0, top = 0, bottom = 0;
        QVarLengthArray<QPointF, 16> points;
        qsizetype last = 0;
    };
    QVarLengthArray<Series, 8> column;
    qint64 columnIndex = std::numeric_limits<qint64>::min();
    QRgb penColour = 0;
    bool penSet = false;
    auto usePen = [&](QRgb colour) {
        if (penSet && colour == penColour)
            return;
        QPen pen{QColor::fromRgba(colour)};
        pen.setWidth(0);
        painter.setPen(pen);
        penColour = colour;
        penSet = true;
    };
    auto flush = [&] {
        std::sort(column.begin(), column.end(),
                  [](const Series &a, const Series &b) { return a.last < b.last; });
        for (const Series &s : column) {
            usePen(s.colour);
            if (s.stroke)
                painter.drawLine(QLineF(s.x, s.top, s.x, s.bottom));
            if (!s.points.isEmpty())
                painter.drawPoints(s.points.constData(), int(s.points.size()));
        }
        column.clear();
    };

    for (qsizetype i = 0; i < m_ops.size(); ++i) {
        const CanvasOp &op = m_ops.at(i);
        const QLineF &l = op.line;
        if (l.x1() != l.x2() || !std::isfinite(l.x1())) {
            flush();
            usePen(op.colour.rgba());
            drawShape(painter, op);
            continue;
        }
        const qint64 c = qint64(std::floor(l.x1() * pixelsPerUnit));
        if (c != columnIndex) {
            flush();
            columnIndex = c;
        }
        const QRgb colour = op.colour.rgba();
        Series *series = nullptr;
        for (Series &s : column)
            if (s.colour == colour)
                series = &s;
        if (!series) {
            column.append(Series{colour, false, 0, 0, 0, {}, 0});
            series = &column.back();
        }
        series->last = i;
        if (op.kind == CanvasOp::Kind::Point) {
            series->points.append(l.p1());
            continue;
        }
        const double top = std::min(l.y1(), l.y2());
        const double bottom = std::max(l.y1(), l.y2());
        if (!series->stroke) {
            series->stroke = true;
            series->x = l.x1();
            series->top = top;
            series->bottom = bottom;
        } else {
            series->top = std::min(series->top, top);
            series->bottom = std::max(series->bottom, bottom);
        }
    }
    flush();
}

void ChartCanvas::rebuild()
{
    m_image = QImage();
    ensureImage();
    update();
}

void ChartCanvas::drawOp(QPainter &painter, const CanvasOp &op) const
{
    QPen pen(op.colour);
    pen.setWidth(0); // cosmetic: one pixel at any scale
    painter.setPen(pen);
    drawShape(painter, op);
}

void ChartCanvas::drawShape(QPainter &painter, const CanvasOp &op)
{
    if (op.kind == CanvasOp::Kind::Point)
        painter.drawPoint(op.line.p1());
    else
        painter.drawLine(op.line);
}

void ChartCanvas::Cls()
{
    m_ops.clear();
    ensureImage();
    m_image.fill(Qt::white);
    update();
}

void ChartCanvas::Line(double x1, double y1, double x2, double y2, const QColor &colour)
{
    const CanvasOp op{CanvasOp::Kind::Line, QLineF(x1, y1, x2, y2), colour};
    m_ops.append(op);
    ensureImage();
    QPainter painter(&m_image);
    painter.setTransform(unitsToPixels());
    drawOp(painter, op);
    update();
}

void ChartCanvas::PSet(double x, double y, const QColor &colour)
{
    const CanvasOp op{CanvasOp::Kind::Point, QLineF(x, y, x, y), colour};
    m_ops.append(op);
    ensureImage();
    QPainter painter(&m_image);
    painter.setTransform(unitsToPixels());
    drawOp(painter, op);
    update();
}

void ChartCanvas::paintEvent(QPaintEvent *event)
{
    ensureImage();
    QPainter painter(this);
    painter.drawImage(event->rect(), m_image,
                      QRectF(QPointF(event->rect().topLeft()) * m_image.devicePixelRatio(),
                             QSizeF(event->rect().size()) * m_image.devicePixelRatio()));
}

void ChartCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ensureImage();
}
