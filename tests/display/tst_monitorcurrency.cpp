// Only current readings are shown and recorded: against the simulated controller, the
// monitor area, the lamps, the step buttons, the chart and the CSV log before the first
// read, after a register failed on two polls in a row (silence, bad check, exception),
// after its next good read, once a reading has grown old, and after every way of going
// offline; the trace keeps one sample a recording cycle while the controller is silent,
// and going offline says that logging has stopped.
#include "../jobs/JobsExpect.h"

#include "ConnectionSearch.h"
#include "MonitorDisplay.h"
#include "MonotonicClock.h"
#include "StringTable.h"
#include "ValueFormat.h"
#include "chart/ChartCanvas.h"
#include "chart/ChartColours.h"
#include "chart/Tavrel_ChartCtl.h"
#include "chart/TraceLog.h"

#include <QtTest>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace jobstest;
using vq7rsim::Fault;
using SimProtocol = vq7rsim::Protocol;

Q_DECLARE_METATYPE(vq7rsim::Protocol)
Q_DECLARE_METATYPE(vq7rsim::Fault::Kind)

namespace {

const QColor kWhite(255, 255, 255);
const QColor kGreen(0, 192, 0);
const QColor kOutputOn(0xC0, 0xFF, 0xC0);

QColor backColour(QWidget *widget)
{
    return widget->palette().color(QPalette::Window);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fields of each data line of a log, unquoted, date and time included.
QList<QStringList> dataRows(const QByteArray &log)
{
    QList<QStringList> rows;
    const QList<QByteArray> lines = log.trimmed().split('\n');
    for (int i = 2; i < lines.size(); ++i) {
        QStringList fields = QString::fromLatin1(lines[i].trimmed()).split(',');
        fields.removeLast(); // every field ends with a comma
        for (QString &f : fields)
            f = f.mid(1, f.size() - 2);
        rows << fields;
    }
    return rows;
}

// The fields of the last line of a log, unquoted (date and time left out).
QStringList lastRow(const QByteArray &log)
{
    return dataRows(log).last().mid(2);
}

// A start time far from 0, where the program's clock never is either.
constexpr qint64 kT0 = 1000000;

} // namespace

class TestMonitorCurrency : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void failedPolls_data();
    void failedPolls();
    void goingOffline_data();
    void goingOffline();
    void readingsGrowOld_data();
    void readingsGrowOld();
    void emptiedWithoutAPoll();
    void traceKeepsItsClock();
    void loggingStoppedSaid_data();
    void loggingStoppedSaid();

private:
    // The program's clock stands still until the test moves it.
    void holdClock()
    {
        m_now = kT0;
        SetMonotonicClock([this] { return m_now; });
    }
    void startRig(SimProtocol protocol, const vq7rsim::ModelOptions &o, bool manual = false)
    {
        QString why;
        QVERIFY2(m_rig.start(protocol, o, &why), qPrintable(why));
        m_rig.sim->withController([manual](vq7rsim::Controller &c) {
            c.setProcessValue(50);
            c.setRegisterValue(0x0001, 200); // SV above PV: output 1 on, a heater current
            c.setSpecialValue(vq7rsim::Special::OutOffKey, manual ? 1 : 0);
            c.setRegisterValue(0x0038, manual ? 1 : 0); // Auto/Manual
            return 0;
        });
        ModelOp = DecodeModelOption(Mon_option1, Mon_option2);
        MainDisp &w = *m_rig.win;
        w.system_init();
        // As going online leaves it: nothing read in this session yet.
        w.Display->forgetMonitorValues();
    }
    // One tick of the request timer polling; the status check's upload is not wanted here.
    void poll()
    {
        ReqCode = TimerReq::Poll;
        m_rig.jobs().Timer1_Timer();
    }
    // Polls until the register of `index` has been polled `times` more times (a poll that
    // gets no reply asks up to three times).
    void pollUntilRead(int index, int times)
    {
        int polled = 0;
        for (int n = 0; n < 30 && polled < times; ++n) {
            const int before = m_rig.requests().count(R(index));
            poll();
            if (m_rig.requests().count(R(index)) > before)
                ++polled;
        }
        QCOMPARE(polled, times);
    }
    // What the window shows of a monitor word: its value field, or for the status word the
    // lamps that the simulator's state lights ("OUT 1" green, "Control output" light green).
    QString shown(int index) const
    {
        MainDisp &w = *m_rig.win;
        switch (index) {
        case Param::Mon_PV:
            return w.Text_PV->text();
        case Param::Mon_MV:
            return w.Text_MV(0)->text();
        case Param::Mon_MV2:
            return w.Text_MV(1)->text();
        case Param::Mon_SV:
            return w.Text_SV(0)->text();
        case Param::Mon_HB1:
            return w.Text_HB(1)->text();
        case Param::Mon_status: {
            QStringList lit;
            if (backColour(w.Label23) == kGreen)
                lit << "OUT 1";
            if (backColour(w.Label_OUTOFF) == kOutputOn)
                lit << w.Label_OUTOFF->text();
            if (!w.Manuval(0)->isHidden())
                lit << "step buttons";
            return lit.join(", ");
        }
        default:
            return QStringLiteral("?");
        }
    }
    // What it shows once the word is read.
    QString expected(int index) const
    {
        if (index != Param::Mon_status)
            return DispValue(int16_t(index));
        return QStringLiteral("OUT 1, ") + LoadResString(327);
    }
    // Nothing of the monitor words on the window, as at start.
    void verifyNothingShown(const char *when)
    {
        MainDisp &w = *m_rig.win;
        for (QLabel *field : {w.Text_PV, w.Text_SV(0), w.Text_MV(0), w.Text_MV(1), w.Text_HB(1), w.Text_HB(2)})
            QVERIFY2(field->isHidden() || field->text().isEmpty(),
                     qPrintable(QString("%1: %2").arg(when, field->text())));
        for (QLabel *lamp : {w.lbl_alm(0), w.lbl_alm(1), w.lbl_alm(2), w.lbl_alm(3), w.lbl_alm(4), w.Label23,
                             w.Label58, w.Label_atm, w.Label_OUTOFF})
            QVERIFY2(backColour(lamp) == kWhite, qPrintable(QString("%1: %2 lit").arg(when, lamp->text())));
        QCOMPARE(w.Label_OUTOFF->text(), LoadResString(327));
        QCOMPARE(w.Label5->text(), QString());
        for (int i = 0; i < 6; ++i)
            QVERIFY2(w.Manuval(i)->isHidden(), when);
        Tavrel_ChartCtl &chart = *w.Tavrel_ChartCtl1;
        QCOMPARE(chart.Pv0Caption(), QStringLiteral("----"));
        QVERIFY(chart.HasNoValue(Tavrel_ChartCtl::PV));
        QCOMPARE(chart.Sv0Caption(), QString());
        QCOMPARE(chart.Mv1Caption(), QString());
    }
    void startTrace()
    {
        MainDisp &w = *m_rig.win;
        TraceLogClock clock;
        // The wall clock moves with the program's clock.
        clock.now = [this] { return QDateTime(QDate(2013, 3, 12), QTime(9, 5, 7)).addMSecs(m_now - kT0); };
        clock.dateText = [](const QDateTime &t) { return t.toString(QStringLiteral("yyyy/MM/dd")); };
        clock.timeText = [](const QDateTime &t) { return t.toString(QStringLiteral("HH:mm:ss")); };
        w.Tavrel_ChartCtl1->setTraceLogClock(clock);
        w.mnuTrace->setChecked(true);
        w.Tavrel_ChartCtl1->auto_run();
        QCOMPARE(w.Tavrel_ChartCtl1->Runflg(), int16_t(1));
        w.Tavrel_ChartCtl1->timChart()->stop(); // the test takes the samples
    }
    QStringList sample()
    {
        Tavrel_ChartCtl &chart = *m_rig.win->Tavrel_ChartCtl1;
        chart.timChart_Timer();
        return lastRow(readFile(chart.LogFilePath()));
    }

    JobsRig m_rig;
    qint64 m_now = kT0;
};

void TestMonitorCurrency::cleanup()
{
    m_rig.stop();
    SetMonotonicClock({});
    qunsetenv("VQMONITOR_LANG");
}

// ---------------------------------------------------------------- one register failing

void TestMonitorCurrency::failedPolls_data()
{
    QTest::addColumn<SimProtocol>("protocol");
    QTest::addColumn<Fault::Kind>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("heatCool");
    QTest::newRow("PV silent, Modbus ASCII") << SimProtocol::ModbusAscii << Fault::Silence << 0 << 0;
    QTest::newRow("PV bad check, Modbus RTU") << SimProtocol::ModbusRtu << Fault::BadCheck << 0 << 0;
    QTest::newRow("PV exception 83, Modbus ASCII") << SimProtocol::ModbusAscii << Fault::Exception << 0 << 0;
    QTest::newRow("PV error reply !, Trivolan") << SimProtocol::Trivolan << Fault::Exception << 0 << 0;
    QTest::newRow("SV exception 83, Modbus RTU") << SimProtocol::ModbusRtu << Fault::Exception << 3 << 0;
    QTest::newRow("SV bad check, Trivolan") << SimProtocol::Trivolan << Fault::BadCheck << 3 << 0;
    QTest::newRow("status word bad check, Modbus ASCII")
        << SimProtocol::ModbusAscii << Fault::BadCheck << 4 << 0;
    QTest::newRow("status word silent, Trivolan") << SimProtocol::Trivolan << Fault::Silence << 4 << 0;
    QTest::newRow("MV silent, Modbus RTU") << SimProtocol::ModbusRtu << Fault::Silence << 1 << 0;
    QTest::newRow("MV2 exception 83, Modbus ASCII") << SimProtocol::ModbusAscii << Fault::Exception << 2 << 1;
    QTest::newRow("heater current exception 83, Modbus RTU")
        << SimProtocol::ModbusRtu << Fault::Exception << 5 << 0;
}

void TestMonitorCurrency::failedPolls()
{
    QFETCH(SimProtocol, protocol);
    QFETCH(Fault::Kind, kind);
    QFETCH(int, index);
    QFETCH(int, heatCool);
    startRig(protocol, options(0, 1, heatCool, 1));
    MainDisp &w = *m_rig.win;
    Tavrel_ChartCtl &chart = *w.Tavrel_ChartCtl1;
    const int words[] = {Param::Mon_PV, Param::Mon_MV, Param::Mon_SV, Param::Mon_status, Param::Mon_HB1};
    // The chart's settings select every series: PV, SV, MV1, and MV2 with heating/cooling.
    QList<int> logged = {Param::Mon_PV, Param::Mon_SV, Param::Mon_MV};
    QStringList columns = {"PV", "SV", "MV1"};
    if (heatCool) {
        logged << Param::Mon_MV2;
        columns << "MV2";
    }

    // Before the first read: nothing shown, and a trace started now logs empty fields.
    verifyNothingShown("before the first read");
    startTrace();
    QCOMPARE(lastRow(readFile(chart.LogFilePath())), QStringList(logged.size(), QString()));
    const QByteArray header = TraceLogFormat::HeaderLines(columns);
    QVERIFY(readFile(chart.LogFilePath()).startsWith(header));

    // A whole cycle read.
    for (int n = 0; n < 7; ++n)
        poll();
    for (int i : words)
        QCOMPARE(shown(i), expected(i));
    if (heatCool)
        QCOMPARE(shown(Param::Mon_MV2), expected(Param::Mon_MV2));
    QStringList row;
    for (int i : logged)
        row << DispValue(int16_t(i));
    QCOMPARE(sample(), row);
    const QVariant pvPlot = chart.PlotValue(Tavrel_ChartCtl::PV);
    const QVariant svPlot = chart.PlotValue(Tavrel_ChartCtl::SV);
    const QString before = shown(index);

    Fault f;
    f.kind = kind;
    f.reg = modbusReg(index);
    f.scope = Fault::StandardOnly;
    m_rig.sim->addFault(f);

    // One failed poll: still the value last read.
    pollUntilRead(index, 1);
    QCOMPARE(shown(index), before);

    // The second in a row: nothing, while the others go on showing their values.
    pollUntilRead(index, 1);
    if (index == Param::Mon_status) {
        QCOMPARE(shown(index), QString());
        QCOMPARE(w.Label_OUTOFF->text(), LoadResString(327));
        QCOMPARE(w.Label5->text(), QString());
        for (QLabel *lamp : {w.lbl_alm(0), w.lbl_alm(1), w.lbl_alm(2), w.lbl_alm(3), w.lbl_alm(4), w.Label23,
                             w.Label58, w.Label_atm, w.Label_OUTOFF})
            QCOMPARE(backColour(lamp), kWhite);
    } else {
        QCOMPARE(shown(index), QString());
    }
    for (int i : words) {
        if (i != index)
            QVERIFY2(shown(i) == expected(i), qPrintable(QString("word %1: %2").arg(i).arg(shown(i))));
    }

    // The chart and the log take no reading for it: PV as the no-value marker, which
    // repeats the last point; an empty field in the log, the header and the others as ever.
    QStringList failedRow;
    for (int i : logged)
        failedRow << (i == index ? QString() : DispValue(int16_t(i)));
    QCOMPARE(sample(), failedRow);
    QVERIFY(readFile(chart.LogFilePath()).startsWith(header));
    if (index == Param::Mon_PV) {
        QCOMPARE(chart.Pv0Caption(), QStringLiteral("----"));
        QCOMPARE(chart.PlotValue(Tavrel_ChartCtl::PV), pvPlot);
    } else {
        QCOMPARE(chart.Pv0Caption(), DispValue(Param::Mon_PV));
    }
    if (index == Param::Mon_SV) {
        QCOMPARE(chart.Sv0Caption(), QString());
        QCOMPARE(chart.PlotValue(Tavrel_ChartCtl::SV), svPlot);
    }
    if (index == Param::Mon_MV)
        QCOMPARE(chart.Mv1Caption(), QString());
    if (index == Param::Mon_MV2)
        QCOMPARE(chart.Mv2Caption(), QString());

    // The next good read shows it again.
    m_rig.sim->clearFaults();
    pollUntilRead(index, 1);
    QCOMPARE(shown(index), expected(index));
    QCOMPARE(sample(), row);

    // Failures with a good read between them are not two in a row.
    f.times = 1;
    m_rig.sim->addFault(f);
    pollUntilRead(index, 1);
    m_rig.sim->clearFaults();
    pollUntilRead(index, 1);
    f.times = 1;
    m_rig.sim->addFault(f);
    pollUntilRead(index, 1);
    QCOMPARE(shown(index), expected(index));
}

// ---------------------------------------------------------------- going offline

void TestMonitorCurrency::goingOffline_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("manual");
    QTest::newRow("Offline button") << "button" << false;
    QTest::newRow("Offline button, manual control") << "button" << true;
    QTest::newRow("watchdog") << "watchdog" << false;
    QTest::newRow("watchdog, manual control") << "watchdog" << true;
    QTest::newRow("model mismatch") << "mismatch" << false;
}

void TestMonitorCurrency::goingOffline()
{
    QFETCH(QString, way);
    QFETCH(bool, manual);
    startRig(SimProtocol::ModbusAscii, options(0, 1, 1, 1), manual);
    MainDisp &w = *m_rig.win;
    Tavrel_ChartCtl &chart = *w.Tavrel_ChartCtl1;

    for (int n = 0; n < 7; ++n)
        poll();
    for (int i : {Param::Mon_PV, Param::Mon_MV, Param::Mon_MV2, Param::Mon_SV, Param::Mon_HB1})
        QCOMPARE(shown(i), expected(i));
    QVERIFY(shown(Param::Mon_status).contains(manual ? QStringLiteral("step buttons") : LoadResString(327)));
    QCOMPARE(chart.Pv0Caption(), DispValue(Param::Mon_PV));

    if (way == "button") {
        w.Search->Cmd_ONOFF_Click();
    } else if (way == "watchdog") {
        w.Timer6->start();
        ComErrcnt = 0;
        ComErrflg = true;
        for (int n = 0; n < 5; ++n)
            m_rig.jobs().Timer6_Timer();
        QVERIFY(shownTexts(m_rig.messages).contains(LoadResStrings({274, 275, 276, 277, 278})));
    } else {
        // The controller's options differ from those on the window.
        LocalDataflg = true;
        DataChangeflg = true;
        ModelOp.HB = 0;
        w.Search->Setdata_read();
        QVERIFY(shownTexts(m_rig.messages).contains(LoadResString(290)));
    }
    QVERIFY(!Onlineflg);
    verifyNothingShown("offline");

    if (way == "mismatch")
        return;
    // Online again: nothing until this session has read it.
    ModelOp = DecodeModelOption(Mon_option1, Mon_option2);
    w.Search->Cmd_ONOFF_Click();
    QVERIFY(Onlineflg);
    for (QTimer *t : {w.Timer1, w.Timer5, w.Timer6})
        t->stop();
    verifyNothingShown("online, before the first read");
    for (int n = 0; n < 7; ++n)
        poll();
    QCOMPARE(shown(Param::Mon_PV), expected(Param::Mon_PV));
}

// ---------------------------------------------------------------- readings growing old

void TestMonitorCurrency::readingsGrowOld_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("heatCool");
    QTest::newRow("PV") << 0 << 0;
    QTest::newRow("status word: lamps") << 4 << 0;
    QTest::newRow("SV") << 3 << 0;
    QTest::newRow("MV") << 1 << 0;
    QTest::newRow("MV2") << 2 << 1;
    QTest::newRow("heater current") << 5 << 0;
}

// A word read good and not polled since is shown, lit, charted and logged until its read is
// 3 s old, and then no more, while the words read later go on showing their values.
void TestMonitorCurrency::readingsGrowOld()
{
    QFETCH(int, index);
    QFETCH(int, heatCool);
    holdClock();
    startRig(SimProtocol::ModbusAscii, options(0, 1, heatCool, 1));
    MainDisp &w = *m_rig.win;
    startTrace();
    QList<int> logged = {Param::Mon_PV, Param::Mon_SV, Param::Mon_MV};
    if (heatCool)
        logged << Param::Mon_MV2;
    QList<int> words = {Param::Mon_PV, Param::Mon_MV, Param::Mon_SV, Param::Mon_status, Param::Mon_HB1};
    if (heatCool)
        words << Param::Mon_MV2;

    // Everything read at the start; 1.5 s later every word again but this one.
    for (int n = 0; n < 7; ++n)
        poll();
    m_now = kT0 + 1500;
    const int wordOfStep[6] = {Param::Mon_PV,
                               Param::Mon_status,
                               Param::Mon_SV,
                               Param::Mon_MV,
                               heatCool ? Param::Mon_MV2 : Param::Mon_PV,
                               Param::Mon_HB1};
    for (int step = 0; step < 6; ++step) {
        if (wordOfStep[step] == index)
            continue;
        PollStep = int16_t(step);
        poll();
    }

    auto verify = [&](qint64 age, bool current) {
        m_now = kT0 + age;
        w.Display->SelectDispItem(); // as the next poll's refresh, or the one when it grows old
        for (int i : words) {
            const QString want = i == index && !current ? QString() : expected(i);
            QVERIFY2(shown(i) == want,
                     qPrintable(QString("word %1 at %2 ms: \"%3\"").arg(i).arg(age).arg(shown(i))));
        }
        QStringList row;
        for (int i : logged)
            row << (i == index && !current ? QString() : DispValue(int16_t(i)));
        QCOMPARE(sample(), row);
    };
    verify(2999, true);
    verify(3000, false);
    if (index == Param::Mon_PV)
        QCOMPARE(w.Tavrel_ChartCtl1->Pv0Caption(), QStringLiteral("----"));
}

// With no poll after it, a reading that grows old is emptied all the same.
void TestMonitorCurrency::emptiedWithoutAPoll()
{
    startRig(SimProtocol::ModbusAscii, options(0, 1, 0, 1));
    MainDisp &w = *m_rig.win;
    for (int n = 0; n < 7; ++n)
        poll();
    QCOMPARE(shown(Param::Mon_PV), expected(Param::Mon_PV));
    QCOMPARE(shown(Param::Mon_status), expected(Param::Mon_status));
    for (int i : {Param::Mon_PV, Param::Mon_SV, Param::Mon_MV, Param::Mon_status, Param::Mon_HB1})
        QTRY_VERIFY_WITH_TIMEOUT(shown(i).isEmpty(), 10000);
    QCOMPARE(w.Tavrel_ChartCtl1->Pv0Caption(), QStringLiteral("----"));
    QCOMPARE(w.Tavrel_ChartCtl1->Sv0Caption(), QString());
    QCOMPARE(w.Tavrel_ChartCtl1->Mv1Caption(), QString());
}

// ---------------------------------------------------------------- the trace's clock

// The controller falls silent for four recording cycles and answers again: the log has a
// line for every cycle, 5 s apart, the silent ones with empty fields once the readings before
// them grew old, and the chart steps on with a gap in each line, the next point not joined
// across it.
void TestMonitorCurrency::traceKeepsItsClock()
{
    holdClock();
    startRig(SimProtocol::ModbusAscii, options(0, 1, 0, 1));
    MainDisp &w = *m_rig.win;
    Tavrel_ChartCtl &chart = *w.Tavrel_ChartCtl1;
    for (int n = 0; n < 7; ++n)
        poll();
    startTrace();
    QCOMPARE(chart.timChart()->interval(), 5000); // the default recording cycle
    const QStringList values = {DispValue(Param::Mon_PV), DispValue(Param::Mon_SV), DispValue(Param::Mon_MV)};

    // Silent: one poll 22 s on, which fails; the four cycles due meanwhile are taken.
    m_rig.sim->addFault(Fault{});
    m_now = kT0 + 22000;
    poll();
    QCOMPARE(dataRows(readFile(chart.LogFilePath())).size(), 5);
    QCOMPARE(chart.PlotPosition(), int16_t(4));

    // Answering again: read at 23 s, sampled at 25 s.
    m_rig.sim->clearFaults();
    m_now = kT0 + 23000;
    for (int n = 0; n < 7; ++n)
        poll();
    QCOMPARE(dataRows(readFile(chart.LogFilePath())).size(), 5);
    m_now = kT0 + 25000;
    poll();

    const QList<QStringList> rows = dataRows(readFile(chart.LogFilePath()));
    QCOMPARE(rows.size(), 6);
    for (int k = 0; k < rows.size(); ++k) {
        QCOMPARE(rows[k].at(1), QTime(9, 5, 7).addSecs(5 * k).toString(QStringLiteral("HH:mm:ss")));
        const bool silent = k >= 1 && k <= 4;
        QCOMPARE(rows[k].mid(2), silent ? QStringList(3, QString()) : values);
    }
    QCOMPARE(chart.PlotPosition(), int16_t(5));

    // PV: a point at x = 0, none while silent, a single point at x = 5.
    const QColor pv = ColourFromBgr(ChColor(1));
    QList<qreal> pointsAt;
    CanvasOp strokeAt5;
    for (const CanvasOp &op : chart.canvas()->operations()) {
        if (op.colour != pv)
            continue;
        if (op.kind == CanvasOp::Kind::Point)
            pointsAt << op.line.x1();
        else if (op.line.x1() == 5)
            strokeAt5 = op;
    }
    QCOMPARE(pointsAt, QList<qreal>({0, 5}));
    QCOMPARE(strokeAt5.line.y1(), strokeAt5.line.y2());
}

// ---------------------------------------------------------------- logging stopped

void TestMonitorCurrency::loggingStoppedSaid_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("tracing");
    QTest::newRow("Offline button, English") << "button"
                                             << "en" << true;
    QTest::newRow("Offline button, Japanese") << "button"
                                              << "ja" << true;
    QTest::newRow("watchdog, English") << "watchdog"
                                       << "en" << true;
    QTest::newRow("watchdog, Japanese") << "watchdog"
                                        << "ja" << true;
    QTest::newRow("Offline button, no trace") << "button"
                                              << "en" << false;
    QTest::newRow("watchdog, no trace") << "watchdog"
                                        << "en" << false;
}

// Going offline stops a running trace and says so: the message gains its lines, the status
// bar's logging panel says that logging has stopped. Without a trace nothing is added.
void TestMonitorCurrency::loggingStoppedSaid()
{
    QFETCH(QString, way);
    QFETCH(QString, language);
    QFETCH(bool, tracing);
    const StringLanguage lang = language == "ja" ? StringLanguage::Japanese : StringLanguage::English;
    auto texts = [lang](std::initializer_list<int> ids) {
        QStringList parts;
        for (int id : ids)
            parts << LoadResString(id, lang);
        return parts.join(QLatin1Char('\n'));
    };
    startRig(SimProtocol::ModbusAscii, options(0, 1, 0, 1));
    qputenv("VQMONITOR_LANG", language.toLatin1());
    MainDisp &w = *m_rig.win;
    for (int n = 0; n < 7; ++n)
        poll();
    if (tracing) {
        startTrace();
        QCOMPARE(w.panelText(2), LoadResString(90, lang));
    }
    m_rig.messages.shown.clear();

    QString message;
    if (way == "button") {
        w.Search->Cmd_ONOFF_Click();
        if (tracing)
            message = texts({500, 831});
    } else {
        w.Timer6->start();
        ComErrcnt = 0;
        ComErrflg = true;
        for (int n = 0; n < 5; ++n)
            m_rig.jobs().Timer6_Timer();
        message = tracing ? texts({274, 275, 276, 277, 278, 830, 831}) : texts({274, 275, 276, 277, 278});
    }
    QVERIFY(!Onlineflg);
    QCOMPARE(shownTexts(m_rig.messages), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(w.Tavrel_ChartCtl1->Runflg(), int16_t(0));
    QVERIFY(!w.mnuTrace->isChecked());
    QCOMPARE(w.panelText(2), tracing ? LoadResString(832, lang) : QString());
    QCOMPARE(w.panelText(3), LoadResString(91, lang));
}

QTEST_MAIN(TestMonitorCurrency)
#include "tst_monitorcurrency.moc"
