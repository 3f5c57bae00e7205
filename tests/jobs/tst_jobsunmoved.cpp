// Set values that a transfer did not move: against the simulated controller, a download
// refused by key operation part-way or with an item unanswered, and an upload with a
// register silent or refused at its transfer flag. Every value the controller was not
// seen to take or report is shown empty, a file save records none of them, and a later
// complete upload or an accepted write shows the controller's values again.
#include "JobsExpect.h"

#include "ConnectionSearch.h"
#include "MonitorDisplay.h"
#include "SetValueFile.h"
#include "StringTable.h"
#include "ValueFormat.h"

#include <QtTest>

#include <QFile>
#include <QLabel>
#include <QTimer>

using namespace jobstest;
using vq7rsim::Fault;
using SimProtocol = vq7rsim::Protocol;

Q_DECLARE_METATYPE(vq7rsim::Protocol)
Q_DECLARE_METATYPE(vq7rsim::Fault::Kind)

namespace {

// The PID values of the operator's file; the simulated controller holds P 10, I 200,
// D 50 and ARW 50.
const std::map<int, int16_t> kFilePid{
    {Param::P_band, 55}, {Param::I_time, 321}, {Param::D_time, 77}, {Param::ARW, 44}};

QList<QByteArray> fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestJobsUnmoved : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void unmovedValues_data();
    void unmovedValues();

private:
    MainDisp &w() { return *m_rig.win; }
    // What the value row of a set value shows once the frames are drawn again.
    QString shown(int index) { return w().Display->valueLabelOf(index)->text(); }
    // One tick of the request timer polling, which draws the frames again.
    void poll()
    {
        ReqCode = TimerReq::Poll;
        m_rig.jobs().Timer1_Timer();
    }
    void runJob(int code)
    {
        ReqCode = int16_t(code);
        m_rig.jobs().Timer1_Timer();
        poll();
    }
    // Offline, the operator's file loaded, online again answering the download question Yes.
    void goOnlineWithFile();
    // File > Save to path; true when it wrote the file.
    bool save(const QString &path)
    {
        QFile::remove(path);
        w().chooseSaveFile = [path] { return path; };
        m_rig.messages.shown.clear();
        w().mnuSave_Click();
        return QFile::exists(path);
    }

    JobsRig m_rig;
};

void TestJobsUnmoved::cleanup()
{
    m_rig.stop();
}

void TestJobsUnmoved::goOnlineWithFile()
{
    MainDisp &win = w();
    auto &sim = *m_rig.sim;
    win.Search->Cmd_ONOFF_Click();
    QVERIFY(!Onlineflg);

    SetValueFileData file;
    file.options = DecodeModelOption(Mon_option1, Mon_option2);
    SetDefaultSetData();
    for (int i = Param::FirstUser; i <= Param::LastUser; ++i)
        file.values[size_t(i - Param::FirstUser)] = SetData(i);
    for (const auto &[i, v] : kFilePid)
        file.values[size_t(i - Param::FirstUser)] = v;
    const QString path = m_rig.dir->filePath("operator.vqm");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(SetValueFileBytes(file));
    f.close();

    // Load: "replace the data?" Yes. Online: "save first?" No, "download?" Yes.
    m_rig.messages.answers = {MessageAnswer::Yes, MessageAnswer::No, MessageAnswer::Yes};
    win.chooseOpenFile = [path] { return path; };
    win.mnuLoad_Click();
    for (const auto &[i, v] : kFilePid)
        QCOMPARE(shown(i), DispValue(int16_t(i)));
    sim.clearExchanges();
    win.Search->Cmd_ONOFF_Click();
    QVERIFY(Onlineflg);
    QCOMPARE(ReqCode, int16_t(TimerReq::Download));
    // The test runs the request timer's ticks itself.
    for (QTimer *t : {win.Timer1, win.Timer5, win.Timer6})
        t->stop();
    m_rig.messages.shown.clear();
}

void TestJobsUnmoved::unmovedValues_data()
{
    QTest::addColumn<SimProtocol>("protocol");
    QTest::addColumn<bool>("download");
    QTest::addColumn<Fault::Kind>("fault");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("messageId"); // a message box the transfer shows, 0 none
    QTest::addColumn<QList<int>>("empty");
    QTest::addColumn<QList<int>>("kept"); // the PID values shown: the controller's or the file's
    QTest::addColumn<bool>("refillByWrite");

    const QList<int> pid{Param::P_band, Param::I_time, Param::D_time, Param::ARW};
    for (auto [name, p] :
         {std::pair{"rtu", SimProtocol::ModbusRtu}, std::pair{"trivolan", SimProtocol::Trivolan},
          std::pair{"ascii", SimProtocol::ModbusAscii}}) {
        const QString n = name;
        // Refused at D (register 0007): P and I were taken, D and all after it were not.
        QTest::newRow(qPrintable(n + ", download refused at D, then an upload"))
            << p << true << Fault::KeyRefusal << 0x0007 << 292 << QList<int>{Param::D_time, Param::ARW}
            << QList<int>{Param::P_band, Param::I_time} << false;
        QTest::newRow(qPrintable(n + ", download refused at D, then D written"))
            << p << true << Fault::KeyRefusal << 0x0007 << 292 << QList<int>{Param::D_time, Param::ARW}
            << QList<int>{Param::P_band, Param::I_time} << true;
        // No reply to D: the download goes on and ARW is taken.
        QTest::newRow(qPrintable(n + ", download with D unanswered"))
            << p << true << Fault::Silence << 0x0007 << 0 << QList<int>{Param::D_time}
            << QList<int>{Param::P_band, Param::I_time, Param::ARW} << false;
        QTest::newRow(qPrintable(n + ", upload with D silent"))
            << p << false << Fault::Silence << 0x0007 << 0 << QList<int>{Param::D_time}
            << QList<int>{Param::P_band, Param::I_time, Param::ARW} << false;
        QTest::newRow(qPrintable(n + ", upload with ARW silent, then ARW written"))
            << p << false << Fault::Silence << 0x0048 << 0 << QList<int>{Param::ARW}
            << QList<int>{Param::P_band, Param::I_time, Param::D_time} << true;
    }
    // Keys operated from the start: nothing read, nothing the window held is the controller's.
    QTest::newRow("rtu, upload refused at its transfer flag")
        << SimProtocol::ModbusRtu << false << Fault::KeyRefusal << 0x0070 << 291 << pid << QList<int>{}
        << false;
}

void TestJobsUnmoved::unmovedValues()
{
    QFETCH(SimProtocol, protocol);
    QFETCH(bool, download);
    QFETCH(Fault::Kind, fault);
    QFETCH(int, reg);
    QFETCH(int, messageId);
    QFETCH(QList<int>, empty);
    QFETCH(QList<int>, kept);
    QFETCH(bool, refillByWrite);

    QString why;
    QVERIFY2(m_rig.start(protocol, options(0), &why), qPrintable(why));
    auto &sim = *m_rig.sim;
    ModelOp = DecodeModelOption(Mon_option1, Mon_option2);
    auto controllerValue = [&](int i) { return sim.registerValue(modbusReg(i)); };
    QCOMPARE(controllerValue(Param::D_time), int16_t(50));
    QCOMPARE(controllerValue(Param::ARW), int16_t(50));

    Fault f;
    f.kind = fault;
    f.reg = reg;
    f.scope = Fault::StandardOnly;
    if (download) {
        goOnlineWithFile();
        sim.addFault(f);
        runJob(TimerReq::Download);
    } else {
        // The window holds other values than the controller: none of them may stay.
        SetDefaultSetData();
        for (const auto &[i, v] : kFilePid)
            SetData(i) = v;
        Setdataflg = true;
        sim.addFault(f);
        Uploadflg = true;
        runJob(TimerReq::Upload);
    }
    const QStringList messages = shownTexts(m_rig.messages);
    if (messageId)
        QVERIFY2(messages.contains(LoadResString(messageId)), qPrintable(messages.join(" | ")));
    else
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(" | ")));

    for (int i : empty) {
        QVERIFY2(!SetKnown.isKnown(i), qPrintable(QString("value %1").arg(i)));
        QVERIFY2(shown(i).isEmpty(), qPrintable(QString("value %1 shows %2").arg(i).arg(shown(i))));
    }
    for (int i : kept) {
        // What was taken shows the file's value, what was read the controller's.
        const int16_t expected = download ? kFilePid.at(i) : controllerValue(i);
        QCOMPARE(SetData(i), expected);
        QCOMPARE(controllerValue(i), expected);
        QCOMPARE(shown(i), DispValue(int16_t(i)));
        QVERIFY(!shown(i).isEmpty());
    }

    // File > Save records nothing while a value is not known.
    const QString saved = m_rig.dir->filePath("saved.vqm");
    QVERIFY(!save(saved));
    QCOMPARE(shownTexts(m_rig.messages), QStringList{LoadResString(197)});

    sim.clearFaults();
    if (refillByWrite) {
        // The operator writes each empty value: accepted and read back, it is shown again.
        for (int i : empty) {
            SetItem = int16_t(i);
            OldData(i) = SetData(i);
            SetData(i) = int16_t(40 + i);
            m_rig.jobs().WriteRequest();
            runJob(TimerReq::WriteItem);
            QCOMPARE(controllerValue(i), int16_t(40 + i));
            QVERIFY(SetKnown.isKnown(i));
            QCOMPARE(shown(i), DispValue(int16_t(i)));
            QCOMPARE(SetData(i), int16_t(40 + i));
        }
    } else {
        Uploadflg = true;
        runJob(TimerReq::Upload);
    }
    const QList<int> pid{Param::P_band, Param::I_time, Param::D_time, Param::ARW};
    for (int i : pid) {
        QCOMPARE(SetData(i), controllerValue(i));
        QCOMPARE(shown(i), DispValue(int16_t(i)));
    }
    if (refillByWrite && download) {
        // The values after D in the chain are still not known: nothing is saved until read.
        QVERIFY(!save(saved));
        return;
    }
    QVERIFY(save(saved));
    // The file holds what the controller holds, in the usual 61 lines.
    const QList<QByteArray> lines = fileLines(saved);
    QCOMPARE(lines.size(), 61);
    for (int i : pid)
        QCOMPARE(lines[8 + i - Param::FirstUser].trimmed().toInt(), int(controllerValue(i)));
}

QTEST_MAIN(TestJobsUnmoved)
#include "tst_jobsunmoved.moc"
