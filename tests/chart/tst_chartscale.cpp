// The arithmetic of ScaleSet: number reading, grid positions, scale labels and value mapping.
#include "chart/ChartScale.h"

#include <QtTest>

// Checks ChartNum() and ComputeScaleLayout() as plain calculations, with no window or files
// involved. Each layout test fills a ScaleInputs with the texts it is about, leaves the other
// members at their defaults and compares parts of the returned ScaleLayout. The expected numbers
// fix the rounding at each stage: whole-number grid steps, and Y limits rounded before the span is
// taken.
class TestChartScale : public QObject
{
    Q_OBJECT
private slots:
    void numberOfText_data();
    void numberOfText();
    void horizontalGrid_data();
    void horizontalGrid();
    void xLabels_data();
    void xLabels();
    void yLabelsAndMapping_data();
    void yLabelsAndMapping();
    void fixedLines();
};

// Blanks are dropped even between digits, so " 1 2.5 " reads as 12.5. Reading then stops at the
// first character that cannot continue the number: "12abc" gives 12, and "7e" gives 7 because no
// exponent digits follow. Text with no leading number gives 0 and not an error.
void TestChartScale::numberOfText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << "400" << 400.0;
    QTest::newRow("negative") << "-2000" << -2000.0;
    QTest::newRow("blanks anywhere") << " 1 2.5 " << 12.5;
    QTest::newRow("trailing text") << "12abc" << 12.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("dashes") << "----" << 0.0;
    QTest::newRow("exponent") << "1.5E2" << 150.0;
    QTest::newRow("bare exponent mark") << "7e" << 7.0;
    QTest::newRow("leading point") << ".5" << 0.5;
}

void TestChartScale::numberOfText()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(ChartNum(text), value);
}

// The step is 3800 divided by the divisions and cut to a whole number, and the lines are multiples
// of that step. For 3 divisions it is 1266, so the second line is at 2532, where scaling each line
// separately would give 2533. N divisions give N - 1 lines, because the outer edges are not
// listed.
void TestChartScale::horizontalGrid_data()
{
    QTest::addColumn<QString>("divisions");
    QTest::addColumn<QVector<int>>("lines");
    QTest::newRow("2") << "2" << QVector<int>{1900};
    QTest::newRow("3") << "3" << QVector<int>{1266, 2532};
    QTest::newRow("4") << "4" << QVector<int>{950, 1900, 2850};
    QTest::newRow("5") << "5" << QVector<int>{760, 1520, 2280, 3040};
    QTest::newRow("6") << "6" << QVector<int>{633, 1266, 1899, 2532, 3165};
    QTest::newRow("7") << "7" << QVector<int>{542, 1084, 1626, 2168, 2710, 3252};
    QTest::newRow("8") << "8" << QVector<int>{475, 950, 1425, 1900, 2375, 2850, 3325};
    QTest::newRow("9") << "9" << QVector<int>{422, 844, 1266, 1688, 2110, 2532, 2954, 3376};
    QTest::newRow("10") << "10" << QVector<int>{380, 760, 1140, 1520, 1900, 2280, 2660, 3040, 3420};
    // Counts no caller should pass draw no lines instead of dividing by zero or looping.
    QTest::newRow("0") << "0" << QVector<int>{};
    QTest::newRow("not a number") << "x" << QVector<int>{};
    QTest::newRow("negative") << "-2" << QVector<int>{};
    QTest::newRow("huge") << "1E9" << QVector<int>{};
}

void TestChartScale::horizontalGrid()
{
    QFETCH(QString, divisions);
    QFETCH(QVector<int>, lines);
    ScaleInputs in;
    in.divisions = divisions;
    QCOMPARE(ComputeScaleLayout(in).horizontalLines, lines);
}

// The interval is the cycle in seconds times 1000. The label step equals the cycle for the short X
// range and 15 times the cycle for the long one: a 5 s cycle gives 5 or 75.
void TestChartScale::xLabels_data()
{
    QTest::addColumn<QString>("cycle");
    QTest::addColumn<bool>("xShort");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("step"); // label i reads i * step
    QTest::newRow("1 s, X 600") << "1" << true << 1000 << 1;
    QTest::newRow("1 s, X 9000") << "1" << false << 1000 << 15;
    QTest::newRow("5 s, X 600") << "5" << true << 5000 << 5;
    QTest::newRow("5 s, X 9000") << "5" << false << 5000 << 75;
    QTest::newRow("60 s, X 600") << "60" << true << 60000 << 60;
    QTest::newRow("60 s, X 9000") << "60" << false << 60000 << 900;
}

void TestChartScale::xLabels()
{
    QFETCH(QString, cycle);
    QFETCH(bool, xShort);
    QFETCH(int, interval);
    QFETCH(int, step);
    ScaleInputs in;
    in.cycle = cycle;
    in.xShort = xShort;
    const ScaleLayout s = ComputeScaleLayout(in);
    QCOMPARE(s.charttime, interval);
    QCOMPARE(s.timerInterval, interval);
    // Eleven labels are checked, from 0 to ten steps. With a 60 s cycle the last one reads 600 on
    // the short range and 9000 on the long one.
    for (int i = 0; i <= 10; ++i)
        QCOMPARE(s.xLabels[size_t(i)], QString::number(i * step));
}

// The labels run from top to bottom: high, midpoint, low. The midpoint is not rounded, so 401 and
// 0 show 200.5. The mapping factor is the span divided by the 3800 units of chart height.
void TestChartScale::yLabelsAndMapping_data()
{
    QTest::addColumn<QString>("high");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<float>("valuePerUnit");
    QTest::newRow("400 to 0") << "400"
                              << "0" << QStringList{"400", "200", "0"} << 400.0f / 3800.0f;
    QTest::newRow("odd span shows a half") << "401"
                                           << "0" << QStringList{"401", "200.5", "0"} << 401.0f / 3800.0f;
    QTest::newRow("full range") << "10000"
                                << "-2000" << QStringList{"10000", "4000", "-2000"} << 12000.0f / 3800.0f;
    QTest::newRow("negative") << "-5"
                              << "-200" << QStringList{"-5", "-102.5", "-200"} << 195.0f / 3800.0f;
    // Ties go to the even integer.
    QTest::newRow("rounding") << "400.5"
                              << "1.5" << QStringList{"400", "201", "2"} << 398.0f / 3800.0f;
}

void TestChartScale::yLabelsAndMapping()
{
    QFETCH(QString, high);
    QFETCH(QString, low);
    QFETCH(QStringList, labels);
    QFETCH(float, valuePerUnit);
    ScaleInputs in;
    in.yHigh = high;
    in.yLow = low;
    const ScaleLayout s = ComputeScaleLayout(in);
    QCOMPARE(QStringList({s.yLabels[0], s.yLabels[1], s.yLabels[2]}), labels);
    // QCOMPARE allows a small relative error for float values, so this does not depend on the last
    // bit of the division.
    QCOMPARE(s.valuePerUnit, valuePerUnit);
    // The numeric limits must match the printed ones, or plotted values would not line up with the
    // labels.
    QCOMPARE(QString::number(s.topValue), labels[0]);
    QCOMPARE(QString::number(s.bottomValue), labels[2]);
}

void TestChartScale::fixedLines()
{
    const ScaleLayout s = ComputeScaleLayout(ScaleInputs());
    // Vertical lines stand 900 units apart. The extra parentheses are needed because the
    // preprocessor would otherwise split the braced list at its commas into separate macro
    // arguments.
    QCOMPARE(s.verticalLines, (QVector<int>{900, 1800, 2700, 3600, 4500, 5400, 6300, 7200, 8100}));
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestChartScale)
#include "tst_chartscale.moc"
