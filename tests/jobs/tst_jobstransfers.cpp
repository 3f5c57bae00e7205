// Upload and download of all set values against the simulated controller, in each
// protocol: what goes on the line and what the window shows afterwards.
#include "JobsExpect.h"

#include <QtTest>

#include <QGroupBox>
#include <QProgressBar>

using namespace jobstest;
using SimProtocol = vq7rsim::Protocol;

// Runs a whole upload or download in one direct call of the request timer's handler, then checks
// the recorded requests, the values and the window. Each data row starts its own rig, sets the
// transfer flag and ReqCode, and calls Timer1_Timer(); cleanup() stops the rig again. The rig has
// to be started before its sim and win are used. Both directions end in the same checks of flags
// and hidden panels. The declaration below lets QtTest carry the protocol in a data column.
Q_DECLARE_METATYPE(vq7rsim::Protocol)

class TestJobsTransfers : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { m_rig.stop(); }
    void transfers_data();
    void transfers();

private:
    void startRig(SimProtocol protocol, const vq7rsim::ModelOptions &o)
    {
        QString why;
        QVERIFY2(m_rig.start(protocol, o, &why), qPrintable(why));
    }

    JobsRig m_rig;
};

void TestJobsTransfers::transfers_data()
{
    QTest::addColumn<SimProtocol>("protocol");
    QTest::addColumn<bool>("upload");
    for (auto [name, p] :
         {std::pair{"ascii", SimProtocol::ModbusAscii}, std::pair{"rtu", SimProtocol::ModbusRtu},
          std::pair{"trivolan", SimProtocol::Trivolan}}) {
        QTest::newRow(qPrintable(QString("%1 upload").arg(name))) << p << true;
        QTest::newRow(qPrintable(QString("%1 download").arg(name))) << p << false;
    }
}

void TestJobsTransfers::transfers()
{
    QFETCH(SimProtocol, protocol);
    QFETCH(bool, upload);
    // Alarm 2, 1-phase heater burnout, SV2 to SV4; no heating/cooling.
    startRig(protocol, options(1));
    auto &sim = *m_rig.sim;
    MainDisp &w = *m_rig.win;

    if (upload) {
        Uploadflg = true;
        ReqCode = TimerReq::Upload;
        w.Jobs->Timer1_Timer();
        QCOMPARE(m_rig.requests(), uploadRequests(true));
        for (int i : {11, 13, 25, 26, 29, 57})
            QCOMPARE(SetData(i), sim.registerValue(modbusReg(i)));
        QVERIFY(!Uploadflg);
    } else {
        // The defaults go in first so that the assignments below win over them.
        SetDefaultSetData();
        SetData(Param::Input_type) = 0; // integer-degree input: AT bias by two plain writes
        SetData(Param::P_band) = 30;
        SetData(Param::I_time) = 240;
        SetData(Param::D_time) = 60;
        SetData(Param::AL1_type) = 1;
        SetData(Param::AL2_type) = 0;
        SetData(Param::Contact_input) = 0;
        SetData(Param::AT_AR) = 0;
        SetData(Param::SV2) = 321;
        Mon_status = 0;
        Downloadflg = true;
        ReqCode = TimerReq::Download;
        w.Jobs->Timer1_Timer();

        // Builds one plain write per item, in the order given, with the value SetData holds at the
        // call. The set values must therefore be final before the expected list is built.
        auto regs = [](std::initializer_list<int> items) {
            QStringList l;
            for (int i : items)
                l << W(i, SetData(i));
            return l;
        };
        auto special = [](const char *q, const char *r, int i, bool memo) {
            return bracket((memo ? QStringList{"` FF13"} : QStringList{}) + nativePair(q, r, SetData(i)));
        };
        // Comparing string lists takes order and repeats into account, so this list fixes the
        // exact sequence: Transfer_flag first, then 36 items, with two reads of Access_word ahead
        // of item 51. A change in the order of the download has to be made here too.
        QStringList expected{W(Param::Transfer_flag, 1)};
        expected += regs({49, 25, 26, 36, 37});
        expected += special("FC30", "001C", 11, true);
        expected += regs({13, 15, 16, 17, 19, 21, 22, 23, 28, 29, 30, 31, 38, 40, 42, 43, 44, 47, 50});
        expected << R(Param::Access_word) << R(Param::Access_word) << twice(W(51, SetData(51)));
        expected += regs({52, 54, 55, 56, 57});
        expected += special("FC92", "004D", 61, true);
        expected += special("FC32", "001D", 58, true);
        expected += special("FC34", "001E", 59, true);
        expected += special("FC36", "001F", 60, true);
        expected += special("FC96", "004F", 63, false);
        QCOMPARE(m_rig.requests(), expected);
        // Two samples show that the values arrived and were not merely sent: 30 as set for P_band,
        // by a plain write, and 321 as set for SV2, by a special one.
        QCOMPARE(sim.registerValue(0x0004), int16_t(30));
        QCOMPARE(sim.specialValue(vq7rsim::Special::SV2), int16_t(321));
        QVERIFY(!Downloadflg);
        QCOMPARE(w.ProgressBar1->value(), 51); // the last item written; AT/AR is not sent
    }
    QVERIFY(Setdataflg);
    QCOMPARE(ReqCode, int16_t(TimerReq::Poll));
    QVERIFY(w.Frame4->isHidden() && w.Frame5->isHidden());
    QVERIFY(w.ProgressBar1->isHidden() && w.ProgressBar2->isHidden());
    QCOMPARE(w.panelText(4), QString());
    QVERIFY(m_rig.messages.shown.isEmpty());
}

QTEST_MAIN(TestJobsTransfers)
#include "tst_jobstransfers.moc"
