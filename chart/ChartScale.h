// Scale arithmetic of the trend chart: the number rule of the chart's labels and the grid,
// labels and value mapping that ScaleSet draws. Kept free of widgets so it can be checked
// in canvas units.
#pragma once

#include <QString>
#include <QVector>

#include <array>
#include <cstdint>

namespace ChartCanvasUnits {
constexpr int Width = 9000;
constexpr int Height = 3800;
// Bottom and right axis lines sit eight units inside the canvas edges.
constexpr int AxisBottom = 3792;
constexpr int AxisRight = 8992;
// Vertical lines run past the bottom edge and are cut off there.
constexpr int VerticalLineEnd = 4000;
constexpr int XGridStep = 900;
} // namespace ChartCanvasUnits

// The number a label's caption stands for: blanks anywhere are skipped and the leading part
// that forms a decimal number is taken; an empty or non-numeric text reads as 0.
double ChartNum(const QString &text);
// Nearest integer, ties to even, held within the type's range.
int16_t RoundToInt16(double value);
int32_t RoundToInt32(double value);
// Shortest decimal text, without exponent or leading blank (200.5, 400, -2000).
QString ShortestDecimal(double value);
// The interval that the sampling timer takes for a Charttime value (the timer takes 0 to 65535 ms).
int TimerIntervalFor(int32_t charttime);

// What ScaleSet reads from the chart's labels and options.
struct ScaleInputs
{
    QString cycle = QStringLiteral("5");     // lblChartitv, seconds
    QString yHigh = QStringLiteral("400");   // lblSH
    QString yLow = QStringLiteral("0");      // lblSL
    QString divisions = QStringLiteral("4"); // Lbl_Y
    bool xShort = false;                     // optShort selected ("X 600")
};

// Everything ScaleSet computes, in canvas units.
struct ScaleLayout
{
    int32_t charttime = 0;
    int timerInterval = 0;
    int16_t topValue = 0;
    int16_t bottomValue = 0;
    float valuePerUnit = 0.0f;
    std::array<QString, 3> yLabels;  // top, middle, bottom
    QVector<int> horizontalLines;    // y of each light grey line across the canvas
    QVector<int> verticalLines;      // x of each light grey line down the canvas
    std::array<QString, 11> xLabels; // minutes under x = 900 * i
};

ScaleLayout ComputeScaleLayout(const ScaleInputs &inputs);
