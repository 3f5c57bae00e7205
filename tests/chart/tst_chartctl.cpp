// The chart control built offscreen: creation, start-up push, canvas and scales, value texts
// with the PV markers, the MV2 rule, and the series selection panel with its colours.
#include "ChartFixtures.h"
#include "chart/ChartCanvas.h"
#include "chart/ChartColours.h"
#include "chart/ChartHost.h"
#include "chart/ChartStartup.h"
#include "chart/Tavrel_ChartCtl.h"
#include "core/DataModel.h"
#include "core/MessageService.h"

#include <QApplication>
#include <QColorDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Counts how often the chart hands the focus back to its host. The tests compare the running
// total, in which a series toggle and a colour button press add one each, even when the colour
// choice is cancelled.
struct FocusCounter : ChartHost
{
    void FocusSSTab1() override { ++focusMoves; }
    int focusMoves = 0;
};

// Takes the place of the colour dialog, so a click on a colour button returns at once instead of
// blocking in a modal window. It notes the colour each request starts from, for the tests to
// compare.
struct ScriptedColours : ColorChooser
{
    std::optional<int32_t> chooseColour(int32_t current, QWidget *) override
    {
        ++asked;
        presets.append(current);
        // Answers are used up in order. A queued nullopt and an empty list both mean that the user
        // cancelled, so a test that queues nothing cannot change a colour by accident.
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
    QList<std::optional<int32_t>> answers;
    QList<int32_t> presets;
    int asked = 0;
};

// Indexed by series: 0 PV, 1 SV, 2 MV1, 3 MV2, 4 to 6 SV2 to SV4. Settings files and ChColor()
// count from 1, so series i belongs to file i + 1. The differing capitals must stay, since
// findChild compares names case-sensitively.
const char *const kValueLabels[7] = {"lblPv", "lblSv", "lblMv1", "lblMv2", "LblSv2", "LblSv3", "LblSv4"};
// Same index as kValueLabels. The first button carries no number, so the digit in the other names
// equals the series index.
const char *const kSeriesButtons[7] = {"cmdDev",  "cmdDev1", "cmdDev2", "cmdDev3",
                                       "cmdDev4", "cmdDev5", "cmdDev6"};

} // namespace

// Qt Test calls init() and cleanup() around each test function, and around each row of a
// data-driven one, so every row gets its own chart and an empty folder. The message service, host
// and colour chooser live as long as the test object and are reset by assignment, which keeps
// pointers to them valid.
class TestChartCtl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void colourConversion_data();
    void colourConversion();
    void creationDefaults();
    void startupPushOnFreshFolder();
    void startupPushFromStoredFiles();
    void scaleSetDrawsOverAndYWritesClear();
    void valueTexts_data();
    void valueTexts();
    void mv2Rule_data();
    void mv2Rule();
    void hiddenSeriesTexts();
    void panelRows_data();
    void panelRows();
    void pollColoursValueLabels();
    void togglesColoursAndClose();
    void colourDialogOpensOnSeriesColour();
    void redrawKeepsThePicture_data();
    void redrawKeepsThePicture();

private:
    // Ends the program with the missing name instead of returning null, so the helpers below can
    // be dereferenced without a check. QVERIFY is no use here because it returns without a value.
    template <typename T> T *child(const QString &name) const
    {
        T *w = m_chart->findChild<T *>(name);
        if (!w)
            qFatal("no child %s", qPrintable(name));
        return w;
    }
    QLabel *label(const QString &name) const { return child<QLabel>(name); }
    QPushButton *button(const QString &name) const { return child<QPushButton>(name); }
    // Asks for the widget's own hidden state. !isVisible() would also be true for a widget whose
    // parent is hidden, such as anything inside a closed panel.
    static bool hidden(QWidget *w) { return w->isHidden(); }
    // True when the widget itself was disabled, not when it is disabled through its parent.
    static bool disabled(QWidget *w) { return w->testAttribute(Qt::WA_ForceDisabled); }
    QVector<CanvasOp> expectedScaleOps(const QVector<int> &horizontal) const;
    QString folder() const { return m_dir->path(); }

    // The chart works in this folder and calls m_host and m_colours through plain pointers. Those
    // two are declared after it and so would be destroyed first; cleanup() removes the chart
    // before that can matter.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Tavrel_ChartCtl> m_chart;
    ScriptedMessageService m_messages;
    FocusCounter m_host;
    ScriptedColours m_colours;
};

void TestChartCtl::initTestCase()
{
    // The captions compared below are English, so the language is set before the first chart is
    // built.
    qputenv("VQMONITOR_LANG", "en");
    // Installed once for the whole run. init() assigns a fresh value into the same object, so this
    // pointer stays good and the beep count starts again for each test.
    SetMessageService(&m_messages);
}

void TestChartCtl::init()
{
    // Tests write shared options such as ModelOp.HeatCool, which outlive a chart, so the model is
    // reset before the next one is built.
    ResetDataModel();
    m_messages = ScriptedMessageService();
    m_host = FocusCounter();
    m_colours = ScriptedColours();
    // Replacing the pointer deletes the previous folder. No chart uses it any more, since
    // cleanup() has already removed the last one.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_chart = std::make_unique<Tavrel_ChartCtl>(folder());
    m_chart->setHost(&m_host);
    m_chart->setColorChooser(&m_colours);
    m_chart->resize(m_chart->sizeHint());
    m_chart->show();
}

// Drops the chart while its folder, host and colour chooser still exist.
void TestChartCtl::cleanup()
{
    m_chart.reset();
}

// Lists the scale drawing in canvas units and in drawing order, because the tests compare whole
// operation lists. The caller gives the horizontal lines: 3800 / 4 = 950 gives 950, 1900, 2850.
// With three divisions the step is cut to 1266 before it is multiplied, so the second line is at
// 2532, not 2533.
QVector<CanvasOp> TestChartCtl::expectedScaleOps(const QVector<int> &horizontal) const
{
    const QColor grey(0xC0, 0xC0, 0xC0);
    QVector<CanvasOp> ops;
    for (int y : horizontal)
        ops.append({CanvasOp::Kind::Line, QLineF(0, y, 9000, y), grey});
    // Nine vertical lines, 900 to 8100, whatever the Y division is.
    for (int x = 900; x <= 8100; x += 900)
        ops.append({CanvasOp::Kind::Line, QLineF(x, 0, x, 4000), grey});
    // The two black axes come last and so lie over the grey grid. They sit 8 units inside 3800 and
    // 9000.
    ops.append({CanvasOp::Kind::Line, QLineF(0, 3792, 9000, 3792), QColor(Qt::black)});
    ops.append({CanvasOp::Kind::Line, QLineF(8992, 0, 8992, 4000), QColor(Qt::black)});
    return ops;
}

// The chart keeps colours as integers with red in the low byte and blue in the third. In 0x404080
// the low byte 0x80 is therefore red.
void TestChartCtl::colourConversion_data()
{
    QTest::addColumn<int>("bgr");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("red in the low byte") << 0x0000FF << QColor(255, 0, 0);
    QTest::newRow("blue in the high byte") << 0xFF0000 << QColor(0, 0, 255);
    QTest::newRow("SV3 brown") << 0x404080 << QColor(0x80, 0x40, 0x40);
}

// Checks both directions, so a mistake made alike in the two functions would still show against
// the fixed values.
void TestChartCtl::colourConversion()
{
    QFETCH(int, bgr);
    QFETCH(QColor, colour);
    QCOMPARE(ColourFromBgr(bgr), colour);
    QCOMPARE(BgrFromColour(colour), bgr);
}

// The state of a chart that has been built but not yet configured: captions are set, but there are
// no scale numbers, no drawing and no running timer.
void TestChartCtl::creationDefaults()
{
    QCOMPARE(child<QRadioButton>("optShort")->text(), QStringLiteral("X 600"));
    QCOMPARE(child<QGroupBox>("frmXScale")->title(), QStringLiteral("Trace time setting"));
    QCOMPARE(button("cmdChartsel")->text(), QStringLiteral("Tracing and logging item selection"));
    QCOMPARE(button("cmdColor(3)")->text(), QStringLiteral("MV2 color"));
    QCOMPARE(label("Label1(3)")->text(), QStringLiteral("MV2 trace selection"));
    QCOMPARE(label("Label1(80)")->text(), QStringLiteral("File name for saving logging data  "));
    // Number 11 holds the unit; the scale numbers are labels 0 to 10, checked below.
    QCOMPARE(label("lblXscal(11)")->text(), QStringLiteral("Min"));
    QCOMPARE(label("lblMsg")->text(), QStringLiteral("Trace standby"));
    QVERIFY(!disabled(button("cmdRUN")));
    QVERIFY(disabled(button("cmdStop")));
    QVERIFY(hidden(child<QGroupBox>("frmChartsel")));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(label(QStringLiteral("lblYscal(%1)").arg(i))->text(), QStringLiteral("****"));
    for (int i = 0; i <= 10; ++i)
        QCOMPARE(label(QStringLiteral("lblXscal(%1)").arg(i))->text(), QStringLiteral("***"));
    for (const char *name :
         {"Label3(4)", "LblSv2", "Label1(4)", "cmdDev4", "cmdColor(4)", "Label3(6)", "LblSv4"})
        QVERIFY2(hidden(m_chart->findChild<QWidget *>(name)), name);

    // Every property at its default; the stored value texts are not shown.
    QCOMPARE(m_chart->YScaleHigh(), QStringLiteral("400"));
    QCOMPARE(m_chart->YScaleLow(), QStringLiteral("0"));
    QCOMPARE(m_chart->YScaleDivision(), QStringLiteral("4"));
    QCOMPARE(m_chart->XScaleTime(), QStringLiteral("5"));
    QVERIFY(m_chart->XScaleLong());
    QVERIFY(!m_chart->XScaleShort());
    QCOMPARE(m_chart->Pv0Caption(), QStringLiteral("0"));
    QCOMPARE(m_chart->Sv4Caption(), QStringLiteral("0"));
    QCOMPARE(label("lblPv")->text(), QString());
    // No value has been written yet, so the plot field is an invalid QVariant, although the
    // caption property already reads "0".
    QVERIFY(!m_chart->PlotValue(0).isValid());
    QCOMPARE(m_chart->Charttime(), 0);
    QCOMPARE(m_chart->Runflg(), int16_t(0));
    QVERIFY(!m_chart->timChart()->isActive());
    // The timer has an interval before the chart time is set; Charttime() is still 0 at this
    // point.
    QCOMPARE(m_chart->timChart()->interval(), 1000);
    QVERIFY(m_chart->canvas()->operations().isEmpty());

    // The store round trip keeps names and values.
    QVariantMap store = m_chart->WriteProperties();
    QCOMPARE(store.size(), 16);
    store["YScaleHigh"] = "900";
    // The two X modes exclude each other, so the stored set changes both.
    store["XScaleShort"] = true;
    store["XScaleLong"] = false;
    store["Sv0Caption"] = "12";
    m_chart->ReadProperties(store);
    QCOMPARE(m_chart->YScaleHigh(), QStringLiteral("900"));
    QVERIFY(m_chart->XScaleShort());
    QVERIFY(!m_chart->XScaleLong());
    QCOMPARE(m_chart->Sv0Caption(), QStringLiteral("12"));
    // Loading stored properties draws nothing, unlike the Y scale setters, which clear the canvas
    // and redraw.
    QVERIFY(m_chart->canvas()->operations().isEmpty());
}

// Starts from an empty folder. The start-up push must create all seven files, each 11 records of 4
// bytes, and leave the chart fully scaled and coloured from the defaults.
void TestChartCtl::startupPushOnFreshFolder()
{
    QVERIFY(ConfigureChartAtStartup(*m_chart));
    for (int k = 1; k <= 7; ++k)
        QCOMPARE(fixture::read(folder(), k).size(), 44);

    QCOMPARE(m_chart->canvas()->operations(), expectedScaleOps({950, 1900, 2850}));
    // The cycle is 5 seconds; the chart time and the timer interval hold it in milliseconds.
    QCOMPARE(m_chart->Charttime(), 5000);
    QCOMPARE(m_chart->timChart()->interval(), 5000);
    QCOMPARE(m_chart->TopValue(), int16_t(400));
    QCOMPARE(m_chart->BottomValue(), int16_t(0));
    // The range 400 - 0 is spread over the 3800 canvas units above the X axis, about 0.105 per
    // unit.
    QCOMPARE(m_chart->ValuePerUnit(), 400.0f / 3800.0f);
    QCOMPARE(label("lblYscal(0)")->text(), QStringLiteral("400"));
    QCOMPARE(label("lblYscal(1)")->text(), QStringLiteral("200"));
    QCOMPARE(label("lblYscal(2)")->text(), QStringLiteral("0"));
    // In the long mode 9000 samples span ten divisions. At 5 seconds a sample, one division is 900
    // * 5 = 4500 seconds, or 75 minutes, and the right end reads 750.
    for (int i = 0; i <= 10; ++i)
        QCOMPARE(label(QStringLiteral("lblXscal(%1)").arg(i))->text(), QString::number(75 * i));
    QVERIFY(m_chart->XScaleLong());
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(m_chart->SelectionFlag(i), int16_t(1));
        // A selected series shows its colour on its button; an unselected one shows the plain
        // button face.
        QCOMPARE(button(kSeriesButtons[i])->palette().color(QPalette::Button), ColourFromBgr(ChColor(i + 1)));
        QCOMPARE(label(kValueLabels[i])->palette().color(QPalette::WindowText),
                 ColourFromBgr(ChColor(i + 1)));
    }
    QVERIFY(!m_chart->canvas()->image().isNull());
}

void TestChartCtl::startupPushFromStoredFiles()
{
    // Each file holds different numbers, so the checks below reveal which file a value was taken
    // from. The shared settings come from file 7: cycle 10 + 7 = 17, high 500 + 7 = 507, low -100
    // - 7 = -107. The spare bytes carry a pattern, so the comparison at the end would notice a
    // rewrite that clears them.
    fixture::writeCustomSet(folder());
    QVERIFY(ConfigureChartAtStartup(*m_chart));
    QVERIFY(m_chart->XScaleShort());
    QCOMPARE(m_chart->YScaleDivision(), QStringLiteral("3"));
    QCOMPARE(m_chart->XScaleTime(), QStringLiteral("17"));
    QCOMPARE(m_chart->YScaleHigh(), QStringLiteral("507"));
    QCOMPARE(m_chart->YScaleLow(), QStringLiteral("-107"));
    QCOMPARE(m_chart->canvas()->operations(), expectedScaleOps({1266, 2532}));
    // The short mode spans 600 samples: 600 * 17 seconds is 10200 seconds, or 170 minutes.
    QCOMPARE(label("lblXscal(10)")->text(), QStringLiteral("170"));
    // The middle of the scale: (507 - 107) / 2 = 200.
    QCOMPARE(label("lblYscal(1)")->text(), QStringLiteral("200"));
    for (int i = 0; i < 7; ++i) {
        // Selection is stored per series. Odd file numbers are selected, which means the even
        // indexes here.
        const int16_t flag = int16_t(fixture::custom(i + 1)[ChartFile::Selection]);
        QCOMPARE(m_chart->SelectionFlag(i), flag);
        const QColor expected = flag ? ColourFromBgr(ChColor(i + 1)) : Tavrel_ChartCtl::ButtonFaceColour();
        QCOMPARE(button(kSeriesButtons[i])->palette().color(QPalette::Button), expected);
    }
    // Reading the files changed none of them.
    for (int k = 1; k <= 7; ++k)
        QCOMPARE(fixture::read(folder(), k), fixture::bytes(fixture::custom(k), fixture::kPad));
}

void TestChartCtl::scaleSetDrawsOverAndYWritesClear()
{
    QVERIFY(ConfigureChartAtStartup(*m_chart));
    // 14 operations: three horizontal lines, nine vertical lines and two axes.
    const QVector<CanvasOp> one = expectedScaleOps({950, 1900, 2850});
    m_chart->canvas()->Line(0, 100, 15, 120, Qt::red); // a trace drawn before

    // Switching to "X 600" redraws over what is there: same grid, X labels a fifteenth.
    m_chart->setXScaleShort(true);
    QVERIFY(!m_chart->XScaleLong());
    // The first scales, the red trace and the second scales: 14 + 1 + 14 = 29. The trace must
    // survive, because this redraw does not clear.
    QCOMPARE(m_chart->canvas()->operations().size(), 2 * one.size() + 1);
    // Skips the first scales and the one trace operation, which leaves what the mode switch has
    // drawn.
    QCOMPARE(m_chart->canvas()->operations().mid(one.size() + 1), one);
    for (int i = 0; i <= 10; ++i)
        QCOMPARE(label(QStringLiteral("lblXscal(%1)").arg(i))->text(), QString::number(5 * i));

    // A new cycle shows in the label only, until the next ScaleSet.
    m_chart->setXScaleTime(QStringLiteral("10"));
    QCOMPARE(label("lblXscal(10)")->text(), QStringLiteral("50"));
    QCOMPARE(m_chart->Charttime(), 5000);

    // A Y property clears the canvas and draws the scales once.
    QSignalSpy changed(m_chart.get(), &Tavrel_ChartCtl::PropertyChanged);
    m_chart->setYScaleHigh(QStringLiteral("500"));
    QCOMPARE(m_chart->YScaleHigh(), QStringLiteral("500"));
    // Exactly one set of scales: the red trace is gone and the earlier scales are not kept
    // underneath.
    QCOMPARE(m_chart->canvas()->operations(), one);
    // The cycle of 10 written earlier takes effect here: 600 * 10 seconds is 100 minutes, and the
    // timer follows with 10000 ms.
    QCOMPARE(label("lblXscal(10)")->text(), QStringLiteral("100"));
    QCOMPARE(m_chart->timChart()->interval(), 10000);
    QCOMPARE(label("lblYscal(1)")->text(), QStringLiteral("250"));
    QVERIFY(changed.contains(QVariantList{QStringLiteral("YScaleHigh")}));
    // Writing a Y limit also announces the chart time, because the same scale set applies the
    // pending cycle.
    QVERIFY(changed.contains(QVariantList{QStringLiteral("Charttime")}));

    m_chart->setYScaleDivision(QStringLiteral("2"));
    // Two divisions leave a single inner line at 3800 / 2 = 1900, again on a cleared canvas.
    QCOMPARE(m_chart->canvas()->operations(), expectedScaleOps({1900}));
}

// Each row writes one text to one series and gives the text then shown and the value then plotted.
// The rows lie close together on purpose, since one character decides between range marker,
// missing value and plain text.
void TestChartCtl::valueTexts_data()
{
    QTest::addColumn<int>("series");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");    // label and property read-back
    QTest::addColumn<QVariant>("plotted"); // plot field afterwards
    const QVariant previous = QStringLiteral("123.4");
    // The plot field holds an int16_t after a range marker but the text itself after an ordinary
    // value, so the expected variants are built with those types. The limits are those that
    // valueTexts() sets.
    const QVariant top = QVariant::fromValue<int16_t>(400);
    const QVariant bottom = QVariant::fromValue<int16_t>(-50);
    QTest::newRow("PV over range") << 0 << "----U"
                                   << "----" << top;
    // Text after the marker does not matter: "----U " with a trailing space counts as over range
    // as well.
    QTest::newRow("PV over range, longer") << 0 << "----U "
                                           << "----" << top;
    QTest::newRow("PV under range") << 0 << "----D"
                                    << "----" << bottom;
    // Four dashes and a space mean no value. The dashes are shown, and the plot stays at the 123.4
    // written before.
    QTest::newRow("PV no value") << 0 << "---- "
                                 << "----" << previous;
    // Without the trailing space the dashes are ordinary text and replace the plotted value.
    QTest::newRow("PV four dashes") << 0 << "----"
                                    << "----" << QVariant(QStringLiteral("----"));
    // The marker letter is case-sensitive, so this text passes through unchanged.
    QTest::newRow("PV lower-case marker") << 0 << "----u"
                                          << "----u" << QVariant(QStringLiteral("----u"));
    QTest::newRow("PV number") << 0 << "250.0"
                               << "250.0" << QVariant(QStringLiteral("250.0"));
    QTest::newRow("PV empty") << 0 << ""
                              << "" << QVariant(QString());
    // The range markers apply to PV; SV and MV2 take the same texts literally.
    QTest::newRow("SV marker is plain text") << 1 << "----U"
                                             << "----U" << QVariant(QStringLiteral("----U"));
    QTest::newRow("MV1") << 2 << "55.5"
                         << "55.5" << QVariant(QStringLiteral("55.5"));
    QTest::newRow("MV2") << 3 << "----D"
                         << "----D" << QVariant(QStringLiteral("----D"));
    // No value for SV, MV1, MV2: an empty text, and the previous plot value stays.
    QTest::newRow("SV no value") << 1 << ""
                                 << "" << QVariant(QStringLiteral("123.4"));
    QTest::newRow("MV1 no value") << 2 << ""
                                  << "" << QVariant(QStringLiteral("123.4"));
    QTest::newRow("MV2 no value") << 3 << ""
                                  << "" << QVariant(QStringLiteral("123.4"));
}

// Gives four series a known previous value and then writes the row's text to one of them. This
// shows both what is stored and, for the rows without a value, that the old plot value is kept.
void TestChartCtl::valueTexts()
{
    QFETCH(int, series);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QVariant, plotted);
    // No start-up push is made here. Writing the low limit runs the scale set, so PV's under-range
    // value becomes -50 while the top stays at the default 400.
    m_chart->setYScaleLow(QStringLiteral("-50"));
    m_chart->setPv0Caption(QStringLiteral("123.4"));
    m_chart->setSv0Caption(QStringLiteral("123.4"));
    m_chart->setMv1Caption(QStringLiteral("123.4"));
    m_chart->setMv2Caption(QStringLiteral("123.4"));

    // Created after the four preparing writes so that just the tested one is counted.
    QSignalSpy changed(m_chart.get(), &Tavrel_ChartCtl::PropertyChanged);
    switch (series) {
    case 0:
        m_chart->setPv0Caption(text);
        break;
    case 1:
        m_chart->setSv0Caption(text);
        break;
    case 2:
        m_chart->setMv1Caption(text);
        break;
    case 3:
        m_chart->setMv2Caption(text);
        break;
    }
    const QString readBack = series == 0   ? m_chart->Pv0Caption()
                             : series == 1 ? m_chart->Sv0Caption()
                             : series == 2 ? m_chart->Mv1Caption()
                                           : m_chart->Mv2Caption();
    QCOMPARE(label(kValueLabels[series])->text(), shown);
    QCOMPARE(readBack, shown);
    QCOMPARE(m_chart->PlotValue(series), plotted);
    // What the log then carries empty.
    QCOMPARE(m_chart->HasNoValue(series), series == 0 ? text.startsWith("---- ") : text.isEmpty());
    // One notification per write, even when the plotted value does not change.
    QCOMPARE(changed.count(), 1);
}

// Eight rows: a write to any of the first four series must apply the rule, not just a write to MV2
// itself.
void TestChartCtl::mv2Rule_data()
{
    QTest::addColumn<int>("heatCool");
    QTest::addColumn<int>("series");
    for (int heatCool : {0, 1}) {
        for (int series : {0, 1, 2, 3})
            QTest::addRow("HeatCool %d, series %d", heatCool, series) << heatCool << series;
    }
}

void TestChartCtl::mv2Rule()
{
    QFETCH(int, heatCool);
    QFETCH(int, series);
    ModelOp.HeatCool = int16_t(heatCool);
    // Noted before the write, so the later check proves that the write leaves this button alone in
    // either state.
    const bool colourButtonHidden = hidden(button("cmdColor(3)"));
    switch (series) {
    case 0:
        m_chart->setPv0Caption(QStringLiteral("1"));
        break;
    case 1:
        m_chart->setSv0Caption(QStringLiteral("1"));
        break;
    case 2:
        m_chart->setMv1Caption(QStringLiteral("1"));
        break;
    case 3:
        m_chart->setMv2Caption(QStringLiteral("1"));
        break;
    }
    // The casts give the list one element type, as labels and buttons are different classes.
    for (QWidget *w : {static_cast<QWidget *>(label("Label3(3)")), static_cast<QWidget *>(label("lblMv2")),
                       static_cast<QWidget *>(label("Label1(3)")), static_cast<QWidget *>(button("cmdDev3"))})
        QCOMPARE(hidden(w), heatCool != 1);
    // The colour button follows the option only when the panel opens.
    QCOMPARE(hidden(button("cmdColor(3)")), colourButtonHidden);

    // The poll's ChartMaxCh leaves the MV2 value label as the option has it, so the
    // side panel keeps one layout from poll to poll.
    m_chart->setChartMaxCh(0);
    QCOMPARE(hidden(label("lblMv2")), heatCool != 1);
    // The same call colours all seven value labels, the hidden ones included.
    for (int i = 0; i < 7; ++i)
        QCOMPARE(label(kValueLabels[i])->palette().color(QPalette::WindowText),
                 ColourFromBgr(ChColor(i + 1)));
}

void TestChartCtl::hiddenSeriesTexts()
{
    // Shown nowhere, whatever the options, but kept.
    ModelOp.SVsel = 1;
    m_chart->setSv2Caption(QStringLiteral("100"));
    m_chart->setSv3Caption(QStringLiteral("200"));
    m_chart->setSv4Caption(QStringLiteral("----U"));
    // The label, value, caption and button of SV2, SV3 and SV4, one row for each series.
    const QString names[3][4] = {{"Label3(4)", "LblSv2", "Label1(4)", "cmdDev4"},
                                 {"Label3(5)", "LblSv3", "Label1(5)", "cmdDev5"},
                                 {"Label3(6)", "LblSv4", "Label1(6)", "cmdDev6"}};
    for (const auto &row : names) {
        for (const QString &name : row)
            QVERIFY2(hidden(m_chart->findChild<QWidget *>(name)), qPrintable(name));
    }
    QCOMPARE(m_chart->Sv2Caption(), QStringLiteral("100"));
    QCOMPARE(m_chart->Sv4Caption(), QStringLiteral("----U"));
    // The range marker is not translated for SV4; the plot field keeps the text as written.
    QCOMPARE(m_chart->PlotValue(6), QVariant(QStringLiteral("----U")));
    // A poll must not bring the hidden series back either.
    m_chart->setChartMaxCh(0);
    QVERIFY(hidden(label("LblSv2")));
}

// Every poll gives the value labels their series colours: a changed colour, and a label
// whose colour something else has reset, take it at the next poll.
void TestChartCtl::pollColoursValueLabels()
{
    const char *const names[] = {"lblPv", "lblSv", "lblMv1", "lblMv2", "LblSv2", "LblSv3", "LblSv4"};
    auto colourOf = [this](const char *name) { return label(name)->palette().color(QPalette::WindowText); };
    for (int k = 1; k <= 7; ++k)
        ChColor(k) = 0x010101 * k;
    m_chart->setChartMaxCh(0);
    for (int i = 0; i < 7; ++i)
        QCOMPARE(colourOf(names[i]), ColourFromBgr(ChColor(i + 1)));

    // ChColor() gives access to the shared colour itself, so this changes the series without
    // telling the chart.
    ChColor(2) = 0x0000FF;
    label("lblMv1")->setPalette(QPalette());
    // Makes sure the reset really removed the colour; otherwise the check after the next poll
    // would prove nothing.
    QVERIFY(colourOf("lblMv1") != ColourFromBgr(ChColor(3)));
    m_chart->setChartMaxCh(0);
    QCOMPARE(colourOf("lblSv"), ColourFromBgr(0x0000FF));
    QCOMPARE(colourOf("lblMv1"), ColourFromBgr(ChColor(3)));
    // The colour is set for the disabled state too, so a disabled label does not fall back to
    // grey.
    QCOMPARE(label("lblMv1")->palette().color(QPalette::Disabled, QPalette::WindowText), ColourFromBgr(ChColor(3)));
}

void TestChartCtl::panelRows_data()
{
    QTest::addColumn<int>("heatCool");
    QTest::addColumn<int>("mv2Selected");
    QTest::newRow("no heating/cooling") << 0 << 1;
    QTest::newRow("heating/cooling, MV2 selected") << 1 << 1;
    QTest::newRow("heating/cooling, MV2 not selected") << 1 << 0;
}

// Opens the selection panel under each option and checks which rows appear, which colour buttons
// can be used and what the series buttons show.
void TestChartCtl::panelRows()
{
    QFETCH(int, heatCool);
    QFETCH(int, mv2Selected);
    QVERIFY(ConfigureChartAtStartup(*m_chart));
    // The start-up push selects all series, so one click turns MV2 off. The handler is called
    // directly, as the button may be hidden at this point.
    if (!mv2Selected)
        m_chart->cmdDev3_Click();
    // PV unselected still opens with its colour button enabled.
    m_chart->cmdDev_Click();
    // Set after the clicks and before the panel opens, because opening is what applies the option
    // to the colour button.
    ModelOp.HeatCool = int16_t(heatCool);

    button("cmdChartsel")->click();
    QCOMPARE(m_messages.beeps, 1);
    QVERIFY(!hidden(child<QGroupBox>("frmChartsel")));
    // The opening button stays disabled while the panel is shown; closing enables it again.
    QVERIFY(disabled(button("cmdChartsel")));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!hidden(button(kSeriesButtons[i])));
        QVERIFY(!hidden(button(QStringLiteral("cmdColor(%1)").arg(i))));
        QVERIFY(!disabled(button(QStringLiteral("cmdColor(%1)").arg(i))));
        QCOMPARE(button(kSeriesButtons[i])->text(), QStringList({"PV", "SV", "MV1"}).at(i));
    }
    // PV was unselected above, so its button shows the plain face although its colour button is
    // enabled.
    QCOMPARE(button("cmdDev")->palette().color(QPalette::Button), Tavrel_ChartCtl::ButtonFaceColour());
    QCOMPARE(hidden(button("cmdDev3")), heatCool != 1);
    QCOMPARE(hidden(button("cmdColor(3)")), heatCool != 1);
    QCOMPARE(hidden(label("Label1(3)")), heatCool != 1);
    if (heatCool == 1) {
        // Unlike PV, MV2 has its colour button follow the selection as soon as the panel opens.
        QCOMPARE(disabled(button("cmdColor(3)")), mv2Selected == 0);
        QCOMPARE(button("cmdDev3")->palette().color(QPalette::Button),
                 mv2Selected ? ColourFromBgr(ChColor(4)) : Tavrel_ChartCtl::ButtonFaceColour());
    }
    for (int i = 4; i < 7; ++i) {
        QVERIFY(hidden(button(kSeriesButtons[i])));
        QVERIFY(hidden(button(QStringLiteral("cmdColor(%1)").arg(i))));
        QVERIFY(hidden(label(QStringLiteral("Label1(%1)").arg(i))));
    }
    // After one toggle on and off, PV's colour button follows the selection.
    m_chart->cmdDev_Click();
    m_chart->cmdDev_Click();
    // PV was off before the two clicks and is off again now. The first click selected it, the
    // second disabled the colour button along with the series.
    QVERIFY(disabled(button("cmdColor(0)")));
}

// Follows one panel session from opening to closing, checking at each step what reaches the
// screen, the shared colours and the files. The counts run on through the whole test, so a new
// click in the middle shifts the later expectations.
void TestChartCtl::togglesColoursAndClose()
{
    QVERIFY(ConfigureChartAtStartup(*m_chart));
    // Eight entries so that file numbers 1 to 7 can index it directly; entry 0 stays unused.
    std::array<QByteArray, 8> before;
    for (int k = 1; k <= 7; ++k)
        before[size_t(k)] = fixture::read(folder(), k);
    // Returns a bool instead of checking inside, so a failure is reported at the step that caused
    // it.
    auto filesUnchanged = [&] {
        for (int k = 1; k <= 7; ++k) {
            if (fixture::read(folder(), k) != before[size_t(k)])
                return false;
        }
        return true;
    };
    button("cmdChartsel")->click();
    // Beeps are compared against this count, which keeps the beep of the opening out of the later
    // checks.
    const int beepsAfterOpening = m_messages.beeps;

    // Toggling twice restores flag and button; no file changes, no beep; focus goes back each time.
    button("cmdDev1")->click();
    QCOMPARE(m_chart->SelectionFlag(1), int16_t(0));
    QCOMPARE(button("cmdDev1")->palette().color(QPalette::Button), Tavrel_ChartCtl::ButtonFaceColour());
    QVERIFY(disabled(button("cmdColor(1)")));
    button("cmdDev1")->click();
    QCOMPARE(m_chart->SelectionFlag(1), int16_t(1));
    QCOMPARE(button("cmdDev1")->palette().color(QPalette::Button), ColourFromBgr(ChColor(2)));
    QVERIFY(!disabled(button("cmdColor(1)")));
    QCOMPARE(m_host.focusMoves, 2);
    QCOMPARE(m_messages.beeps, beepsAfterOpening);
    QVERIFY(filesUnchanged());

    // Unselect PV; its value label keeps the colour it has until the next poll.
    button("cmdDev")->click();
    QCOMPARE(m_chart->SelectionFlag(0), int16_t(0));

    // Cancelling the colour dialog changes nothing.
    m_colours.answers = {std::nullopt};
    button("cmdColor(2)")->click();
    QCOMPARE(ChColor(3), 0x0000FF);
    QVERIFY(filesUnchanged());
    // Two SV toggles, the PV toggle and the cancelled dialog: a cancelled choice also gives the
    // focus back.
    QCOMPARE(m_host.focusMoves, 4);

    // A chosen colour reaches its button and record 1 of its own file at once.
    m_colours.answers = {int32_t(0x00345678)};
    button("cmdColor(1)")->click();
    // The cancelled request counts as well.
    QCOMPARE(m_colours.asked, 2);
    // The dialog opens on each series' own colour.
    QCOMPARE(m_colours.presets, (QList<int32_t>{0x000000FF, 0x0000C000}));
    QCOMPARE(ChColor(2), 0x00345678);
    // 0x00345678 holds red 0x78 in the low byte, then green 0x56 and blue 0x34.
    QCOMPARE(button("cmdDev1")->palette().color(QPalette::Button), QColor(0x78, 0x56, 0x34));
    QCOMPARE(m_host.focusMoves, 5);
    fixture::Records sv = fixture::defaults(2);
    sv[ChartFile::Colour] = 0x00345678;
    // File 2 differs from its defaults in the colour record alone.
    QCOMPARE(fixture::read(folder(), 2), fixture::bytes(sv));
    // File 1 is among these: PV is unselected by now, but selections are not stored before the
    // panel closes.
    for (int k : {1, 3, 4, 5, 6, 7})
        QCOMPARE(fixture::read(folder(), k), before[size_t(k)]);
    // The value label still has the old colour; closing the panel or a poll brings it up to date.
    QVERIFY(label("lblSv")->palette().color(QPalette::WindowText) != QColor(0x78, 0x56, 0x34));

    // Closing beeps, writes records 1 and 6 of every file and colours the selected value labels.
    Chart_Cycle = 33; // a shared value the close must not write
    button("cmdSelend")->click();
    QCOMPARE(m_messages.beeps, beepsAfterOpening + 1);
    QVERIFY(hidden(child<QGroupBox>("frmChartsel")));
    QVERIFY(!disabled(button("cmdChartsel")));
    for (int k = 1; k <= 7; ++k) {
        // Built from the defaults, so the comparison also fails if the changed Chart_Cycle gets
        // into a file.
        fixture::Records r = fixture::defaults(k);
        r[ChartFile::Colour] = ChColor(k);
        r[ChartFile::Selection] = m_chart->SelectionFlag(k - 1);
        // Compared as hex text so that a failure shows the differing bytes in readable form.
        QCOMPARE(fixture::read(folder(), k).toHex(' '), fixture::bytes(r).toHex(' '));
    }
    // Record 6 starts at byte 4 * (6 - 1) = 20 and uses two bytes. PV was unselected, so they are
    // zero.
    QCOMPARE(fixture::read(folder(), 1).mid(20, 2), QByteArray::fromHex("0000"));
    // SV is still selected, so closing gives its label the colour chosen above.
    QCOMPARE(label("lblSv")->palette().color(QPalette::WindowText), QColor(0x78, 0x56, 0x34));
}

void TestChartCtl::colourDialogOpensOnSeriesColour()
{
    // The system's colour dialog, accepted without a choice: the series keeps its colour.
    QVERIFY(ConfigureChartAtStartup(*m_chart));
    // Without a chooser the chart opens the system's dialog, which is the path tested here.
    m_chart->setColorChooser(nullptr);
    const QByteArray before = fixture::read(folder(), 3);
    button("cmdChartsel")->click();
    QColor shown;
    // Queued before the click because the dialog is modal: the click does not return until it
    // closes. The timer fires inside the dialog's own event loop, reads its starting colour and
    // accepts it.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        shown = dialog->currentColor();
        dialog->accept();
    });
    button("cmdColor(2)")->click();
    // The stored value has red in its low byte, so the dialog must open on red. An exchange of the
    // channels would show blue.
    QCOMPARE(shown, ColourFromBgr(0x000000FF));
    QCOMPARE(ChColor(3), 0x000000FF);
    QCOMPARE(fixture::read(folder(), 3), before);
}

// 900 units keep the three curves apart, and 0 lays them over one another. The two cases allow a
// different amount of change.
void TestChartCtl::redrawKeepsThePicture_data()
{
    QTest::addColumn<double>("spacing"); // canvas units between the series
    QTest::newRow("series apart") << 900.0;
    QTest::newRow("series crossing") << 0.0;
}

// A full X 9000 run drawn tick by tick as tracing draws it, then redrawn whole (as a
// resize does): the same pixels are drawn; where series cross in one pixel column the
// one drawn there last may lie on top instead of the one drawn last at each pixel.
void TestChartCtl::redrawKeepsThePicture()
{
    QFETCH(double, spacing);
    ChartCanvas canvas;
    canvas.resize(604, 383);
    // Starts from an empty operation list, so the redraw has nothing but this test's drawing to
    // repeat.
    canvas.Cls();
    for (int g = 1; g < 10; ++g) {
        canvas.Line(0, g * 380, 9000, g * 380, Qt::gray);
        canvas.Line(g * 900, 0, g * 900, 3800, Qt::gray);
    }
    const QColor colours[3] = {Qt::red, Qt::darkGreen, Qt::blue};
    // The last Y of each curve, needed to join one tick to the next.
    double previous[3] = {};
    for (int x = 0; x < 9000; ++x) {
        for (int s = 0; s < 3; ++s) {
            // The two waves add up to at most 430 units either side of the middle. With a spacing
            // of 900 the curves stay within 1070 to 1930, 1970 to 2830 and 2870 to 3730, so at
            // least 40 units remain between them.
            const double y =
                1500 + s * spacing + 400 * std::sin(x / (200.0 + 60 * s)) + 30 * std::sin(x * 1.3);
            canvas.PSet(x, y, colours[s]);
            // Joins the previous value to the new one with a vertical stroke at the same X. The
            // first tick has no previous value and joins the point to itself. With 9000 ticks on
            // 604 pixels, about 15 ticks share a pixel column.
            canvas.Line(x, x == 0 ? y : previous[s], x, y, colours[s]);
            previous[s] = y;
        }
    }
    // A deep copy, so that painting in rebuild() cannot reach the saved picture.
    const QImage tickByTick = canvas.image().copy();
    canvas.rebuild();
    const QImage redrawn = canvas.image();
    QCOMPARE(redrawn.size(), tickByTick.size());

    int differentColour = 0;
    for (int y = 0; y < redrawn.height(); ++y) {
        for (int x = 0; x < redrawn.width(); ++x) {
            const QRgb a = tickByTick.pixel(x, y), b = redrawn.pixel(x, y);
            // A pixel must be white in both pictures or in neither. This holds for crossing curves
            // too, where only the colour on top may differ.
            QCOMPARE(qRgb(255, 255, 255) == b, qRgb(255, 255, 255) == a);
            differentColour += a != b;
        }
    }
    // Curves that stay apart must match exactly. Crossing ones may differ in fewer than one pixel
    // in 500: for 604 by 383 pixels, 231332 / 500 gives 462.
    if (spacing > 0)
        QCOMPARE(differentColour, 0);
    else
        QVERIFY(differentColour < redrawn.width() * redrawn.height() / 500);
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestChartCtl)
#include "tst_chartctl.moc"
