// Ending the program while a job waits: the job stops where it is and never talks to
// the controller again. On its own, because the end of the program ends every event
// loop of the process.
#include "JobsRig.h"

#include <QtTest>

#include <QTimer>

using namespace jobstest;

class TestJobsClose : public QObject
{
    Q_OBJECT
private slots:
    void closeInsideWait_data();
    void closeInsideWait();
};

void TestJobsClose::closeInsideWait_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("upload") << int(TimerReq::Upload);
}

void TestJobsClose::closeInsideWait()
{
    QFETCH(int, code);
    JobsRig rig;
    QString why;
    QVERIFY2(rig.start(vq7rsim::Protocol::ModbusAscii, vq7rsim::ModelOptions(), &why), qPrintable(why));
    MainDisp &w = *rig.win;
    for (QTimer *t : {w.Timer1, w.Timer5, w.Timer6})
        t->start();
    rig.messages.answers = {MessageAnswer::Yes};
    bool closedInside = false;
    QTimer::singleShot(0, &w, [&] {
        closedInside = rig.jobs().isBusy();
        int16_t cancel = 0;
        w.Form_Unload(cancel);
    });
    ReqCode = int16_t(code);
    w.Timer1->stop();
    rig.jobs().Timer1_Timer();

    QVERIFY(closedInside);
    QVERIFY(w.programEnding());
    // Only the transfer flag went out before the wait; nothing after it.
    QCOMPARE(rig.requests(), QStringList{W(Param::Transfer_flag, 1)});
    QCOMPARE(int(ReqCode), code);
    QVERIFY(!rig.jobs().isBusy());
    for (QTimer *t : {w.Timer1, w.Timer4, w.Timer5, w.Timer6})
        QVERIFY(!t->isActive());
    rig.stop();
}

QTEST_MAIN(TestJobsClose)
#include "tst_jobsclose.moc"
