#include "ChartCanvas.h"

#include <QPaintEvent>
#include <QPainter>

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
    painter.setTransform(unitsToPixels());
    for (const CanvasOp &op : std::as_const(m_ops))
        drawOp(painter, op);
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
