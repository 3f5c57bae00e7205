/*
 * Reads label captions as numbers and turns them into the chart's grid, in canvas units and
 * without touching a widget. ComputeScaleLayout reads the captions with ChartNum, rounds the cycle
 * and the Y limits with clamping, and derives the timer interval, value per unit, line positions
 * and label texts from the results. The functions share no state, and a caption that cannot be
 * read counts as 0 instead of failing.
 */
#include "ChartScale.h"

#include <QLocale>

#include <cmath>
#include <limits>

// The scan stops at the first character that cannot continue the number, so "1 2.5abc" reads as
// 12.5 and a lone sign or point as 0.
double ChartNum(const QString &text)
{
    QString s;
    s.reserve(text.size());
    for (QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n') &&
            c != QLatin1Char('\r'))
            s.append(c);
    }
    int i = 0;
    const int n = s.size();
    auto digitAt = [&](int k) { return k < n && s.at(k).isDigit() && s.at(k).unicode() < 128; };
    int end = 0;
    if (i < n && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+')))
        ++i;
    bool digits = false;
    while (digitAt(i)) {
        ++i;
        digits = true;
    }
    if (i < n && s.at(i) == QLatin1Char('.')) {
        ++i;
        while (digitAt(i)) {
            ++i;
            digits = true;
        }
    }
    if (!digits)
        return 0.0;
    end = i;
    if (i < n && (s.at(i) == QLatin1Char('E') || s.at(i) == QLatin1Char('e') || s.at(i) == QLatin1Char('D') ||
                  s.at(i) == QLatin1Char('d'))) {
        // The exponent counts if at least one digit follows its letter; otherwise end stays before
        // the letter, so "5E" reads as 5 while "1D3" becomes 1E3, or 1000.
        int j = i + 1;
        if (j < n && (s.at(j) == QLatin1Char('-') || s.at(j) == QLatin1Char('+')))
            ++j;
        if (digitAt(j)) {
            while (digitAt(j))
                ++j;
            end = j;
        }
    }
    QString number = s.left(end).toUpper();
    number.replace(QLatin1Char('D'), QLatin1Char('E'));
    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    if (ok && std::isfinite(value))
        return value;
    // Only an exponent out of range gets here: a huge magnitude, or one too small to matter.
    const bool tiny = number.contains(QLatin1String("E-"));
    if (tiny)
        return 0.0;
    const double huge = std::numeric_limits<double>::max();
    return number.startsWith(QLatin1Char('-')) ? -huge : huge;
}

template <typename T> static T roundEvenClamped(double value)
{
    if (std::isnan(value))
        return 0;
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. The limits are tested before the
    // cast because converting an out-of-range double to an integer is undefined; 40000 as int16_t
    // gives 32767.
    const double r = std::nearbyint(value);
    if (r <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (r >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(r);
}

int16_t RoundToInt16(double value)
{
    return roundEvenClamped<int16_t>(value);
}
int32_t RoundToInt32(double value)
{
    return roundEvenClamped<int32_t>(value);
}

QString ShortestDecimal(double value)
{
    if (value == 0.0)
        return QStringLiteral("0"); // no "-0"
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

int TimerIntervalFor(int32_t charttime)
{
    if (charttime < 0)
        return 0;
    return charttime > 65535 ? 65535 : charttime;
}

ScaleLayout ComputeScaleLayout(const ScaleInputs &in)
{
    using namespace ChartCanvasUnits;
    ScaleLayout out;

    out.charttime = RoundToInt32(ChartNum(in.cycle) * 1000.0);
    out.timerInterval = TimerIntervalFor(out.charttime);

    out.topValue = RoundToInt16(ChartNum(in.yHigh));
    out.bottomValue = RoundToInt16(ChartNum(in.yLow));
    // The span is taken in 32 bits: a 16-bit difference would overflow for extreme labels.
    const int32_t span = int32_t(out.topValue) - int32_t(out.bottomValue);
    // With 400 and 0 this is 400 / 3800, about 0.105 per unit; it is 0 for equal limits and
    // negative when the low label exceeds the high one.
    out.valuePerUnit = static_cast<float>(span) / static_cast<float>(Height);

    out.yLabels[0] = QString::number(out.topValue);
    out.yLabels[1] = ShortestDecimal(double(span) / 2.0 + double(out.bottomValue));
    out.yLabels[2] = QString::number(out.bottomValue);

    // Lines sit at whole multiples of the floored step, so some last gaps are a little wider.
    // A count that leaves no step of at least one unit draws no lines rather than looping.
    const double d = ChartNum(in.divisions);
    if (std::isfinite(d) && d > 0.0) {
        const double step = std::floor(double(Height) / d);
        // Three divisions give a step of 1266 and a last of 2533, so lines fall at 1266 and 2532;
        // the bound keeps the bottom edge from getting a line.
        const double last = std::floor(double(Height) / d * (d - 1.0));
        if (step >= 1.0) {
            for (double y = step; y <= last; y += step)
                out.horizontalLines.append(int(y));
        }
    }

    for (int x = XGridStep; x <= 9 * XGridStep; x += XGridStep)
        out.verticalLines.append(x);

    const double w = Width;
    // The labels follow the clamped timer interval, not charttime. At 5 seconds they step by 5
    // with xShort (0 to 50) and by 75 without it (0 to 750).
    const double seconds = out.timerInterval / 1000.0;
    for (int i = 0; i <= 10; ++i) {
        const double t = in.xShort ? i * w / 9000.0 * seconds : i * w / 600.0 * seconds;
        out.xLabels[size_t(i)] = QString::number(static_cast<qlonglong>(std::nearbyint(t)));
    }
    return out;
}
