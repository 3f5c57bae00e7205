// Only current readings are shown and recorded: against the simulated controller, the
// monitor area, the lamps, the step buttons, the chart and the CSV log before the first
// read, after a register failed on two polls in a row (silence, bad check, exception),
// after its next good read, and after every way of going offline.
#include "../jobs/JobsExpect.h"

#include "ConnectionSearch.h"
#include "MonitorDisplay.h"
#include "StringTable.h"
#include "ValueFormat.h"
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

// The fields of the last line of a log, unquoted (date and time left out).
QStringList lastRow(const QByteArray &log)
{
    const QList<QByteArray> lines = log.trimmed().split('\n');
    QStringList fields = QString::fromLatin1(lines.last().trimmed()).split(',');
    fields.removeLast(); // every field ends with a comma
    for (QString &f : fields)
        f = f.mid(1, f.size() - 2);
    return fields.mid(2);
}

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

private:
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
        clock.now = [] { return QDateTime(QDate(2013, 3, 12), QTime(9, 5, 7)); };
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
};

void TestMonitorCurrency::cleanup()
{
    m_rig.stop();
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

QTEST_MAIN(TestMonitorCurrency)
#include "tst_monitorcurrency.moc"
