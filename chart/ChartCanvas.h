// The chart's plotting area, picCanbus: 9000 x 3800 canvas units (x to the right, y downward)
// whatever its size on screen.
//
// Drawing goes into a backing image at the widget's own resolution through a transform from
// canvas units, so what was drawn stays until the canvas is cleared. Every operation since the
// last clear is also kept in canvas units: the image is rebuilt from them when the widget is
// resized, and they can be inspected without probing pixels.
#pragma once

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QTransform>
#include <QVector>
#include <QWidget>

struct CanvasOp
{
    enum class Kind { Line, Point };
    Kind kind = Kind::Line;
    QLineF line; // canvas units; a point has p1 == p2
    QColor colour;
    bool operator==(const CanvasOp &o) const
    {
        return kind == o.kind && line == o.line && colour == o.colour;
    }
};

class ChartCanvas : public QWidget
{
    Q_OBJECT
public:
    static constexpr double UnitsWide = 9000.0;
    static constexpr double UnitsHigh = 3800.0;

    explicit ChartCanvas(QWidget *parent = nullptr);

    // Clears the canvas to white and forgets what was drawn.
    void Cls();
    // A one-pixel line in an explicit colour.
    void Line(double x1, double y1, double x2, double y2, const QColor &colour);
    // One point in an explicit colour.
    void PSet(double x, double y, const QColor &colour);

    const QVector<CanvasOp> &operations() const { return m_ops; }
    const QImage &image() const { return m_image; }
    // Canvas units to the widget's logical pixels.
    QTransform unitsToPixels() const;
    // Draws everything again into a fresh image (what a resize does).
    void rebuild();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void ensureImage();
    void drawOp(QPainter &painter, const CanvasOp &op) const;
    static void drawShape(QPainter &painter, const CanvasOp &op);
    void replay(QPainter &painter) const;
    QImage m_image;
    QVector<CanvasOp> m_ops;
};
