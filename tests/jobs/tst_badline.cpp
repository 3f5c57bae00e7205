// The window under a bad line: while one monitor register fails in any way the
// controller can make it fail, nothing under the operator's hand moves, a click lands
// on the control drawn under the pointer and is acted on, and the watchdog counts the
// register that never answers between good ones.
#include "JobsExpect.h"

#include "ConnectionSearch.h"
#include "StringTable.h"
#include "chart/Tavrel_ChartCtl.h"

#include <QtTest>

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTimer>

using namespace jobstest;
using vq7rsim::Fault;
using SimProtocol = vq7rsim::Protocol;

Q_DECLARE_METATYPE(Fault::Kind)

namespace {

constexpr int kPvRegister = 0x0080;
constexpr int kSvRegister = 0x0083;

// Where each watched widget sits in its window, and every move or resize of it or of
// a widget it sits in.
class PlacementWatch : public QObject
{
public:
    PlacementWatch(QWidget *window, const QList<QWidget *> &widgets) : m_window(window), m_widgets(widgets)
    {
        for (QWidget *w : widgets) {
            m_placed.append(placement(w));
            for (QWidget *p = w; p && p != window; p = p->parentWidget()) {
                if (!m_chain.contains(p)) {
                    m_chain.insert(p);
                    p->installEventFilter(this);
                }
            }
        }
    }
    ~PlacementWatch() override
    {
        for (QWidget *w : m_chain)
            w->removeEventFilter(this);
    }
    // Widgets that moved or changed size since the watch began, by name.
    QStringList moved() const
    {
        QStringList list = m_events;
        for (int i = 0; i < m_widgets.size(); ++i) {
            if (placement(m_widgets[i]) != m_placed[i])
                list << describe(m_widgets[i]);
        }
        return list;
    }

    static QString describe(const QWidget *w)
    {
        const auto *b = qobject_cast<const QAbstractButton *>(w);
        return QStringLiteral("%1 \"%2\"").arg(w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName(),
                                              b ? b->text() : QString());
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            m_events << describe(static_cast<QWidget *>(object));
        return false;
    }

private:
    QRect placement(QWidget *w) const { return QRect(w->mapTo(m_window, QPoint(0, 0)), w->size()); }

    QWidget *m_window;
    QList<QWidget *> m_widgets;
    QList<QRect> m_placed;
    QSet<QWidget *> m_chain;
    QStringList m_events;
};

// Runs `act` on the modal dialog the next call opens, then closes it.
class ModalCloser
{
public:
    ModalCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                opened = true;
                dialog->reject();
            }
        });
        m_timer.start(20);
    }
    bool opened = false;

private:
    QTimer m_timer;
};

Fault fault(Fault::Kind kind, int reg)
{
    Fault f;
    f.kind = kind;
    f.reg = reg;
    f.scope = Fault::StandardOnly;
    f.delayMs = 700; // late: after its try's time-out of 300 ms
    if (kind == Fault::Exception)
        f.code = "02";
    return f;
}

} // namespace

class TestBadLine : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void noticesKeepEverythingInPlace();
    void clicksLandWhileARegisterFails_data();
    void clicksLandWhileARegisterFails();
    void watchdogCountsARegisterBetweenGoodOnes();
    void buttonsHitWhereDrawn_data();
    void buttonsHitWhereDrawn();

private:
    // The window shown, online through its own button, polling.
    void goOnline(const vq7rsim::ModelOptions &options)
    {
        QString why;
        QVERIFY2(m_rig.start(SimProtocol::ModbusAscii, options, &why), qPrintable(why));
        Onlineflg = false;
        MainDisp &w = *m_rig.win;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.SSTab1->setCurrentIndex(0);
        clickAt(w.Cmd_ONOFF);
        QVERIFY(Onlineflg);
        QVERIFY(w.Timer1->isActive() && w.Timer6->isActive());
        // The set values read, so that they can be edited.
        w.mnuUpload->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(Setdataflg && ReqCode == TimerReq::Poll, 20000);
        waitForPolls(14);
    }
    // A press and release at the middle of where `widget` is drawn, delivered to the
    // window as the window system delivers an operator's click.
    void clickAt(QWidget *widget)
    {
        MainDisp &w = *m_rig.win;
        const QPoint at = widget->mapTo(&w, widget->rect().center());
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    }
    void waitForPolls(int count)
    {
        m_rig.sim->clearExchanges();
        QTRY_VERIFY_WITH_TIMEOUT(m_rig.sim->exchanges().size() >= count, 20000);
    }
    int requestsFor(const QString &reg) const
    {
        return int(m_rig.requests().count("R " + reg));
    }
    QList<QWidget *> watchedWidgets() const
    {
        MainDisp &w = *m_rig.win;
        QList<QWidget *> list;
        for (QPushButton *b : w.findChildren<QPushButton *>()) {
            if (b->isVisibleTo(&w) && b->window() == &w)
                list << b;
        }
        list << w.Text_PV << w.Text_SV(0) << w.Text_SV(1) << w.Text_MV(0) << w.Label2 << w.Label4;
        return list;
    }

    JobsRig m_rig;
};

void TestBadLine::cleanup()
{
    m_rig.stop();
}

// Every notice and panel shown and hidden again on either tab, one after another:
// no button, value field or state label moves.
void TestBadLine::noticesKeepEverythingInPlace()
{
    QString why;
    QVERIFY2(m_rig.start(SimProtocol::ModbusAscii, vq7rsim::ModelOptions(), &why), qPrintable(why));
    MainDisp &w = *m_rig.win;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QList<QWidget *> notices;
    notices << w.Text_readmsg2 << w.Text_readmsg3 << w.Text_readmsg5 << w.Frame3 << w.Frame4 << w.Frame5
            << w.Frame6 << w.Lbl_UPmsg;
    for (int tab : {0, 1}) {
        w.SSTab1->setCurrentIndex(tab);
        QApplication::processEvents();
        PlacementWatch watch(&w, watchedWidgets());
        for (QWidget *n : notices) {
            n->show();
            QApplication::processEvents();
        }
        for (QWidget *n : notices) {
            n->hide();
            QApplication::processEvents();
        }
        QVERIFY2(watch.moved().isEmpty(), qPrintable(watch.moved().join(", ")));
        QVERIFY(w.Text_readmsg2->isVisibleTo(&w) == false);
    }
}

void TestBadLine::clicksLandWhileARegisterFails_data()
{
    QTest::addColumn<Fault::Kind>("kind");
    QTest::addColumn<bool>("noReply"); // the poll counts as no reply: the notice shows
    QTest::newRow("silence") << Fault::Silence << true;
    QTest::newRow("bad check") << Fault::BadCheck << true;
    QTest::newRow("junk") << Fault::Junk << false;
    QTest::newRow("exception") << Fault::Exception << false;
    QTest::newRow("late") << Fault::Late << false;
    QTest::newRow("stream") << Fault::Stream << false;
}

// With the process value failing, the poll goes on and the notice comes and goes; the
// online button, the value fields and the edit buttons stay put, and a click on an
// edit button and then on Offline, made where they are drawn, is acted on.
void TestBadLine::clicksLandWhileARegisterFails()
{
    QFETCH(Fault::Kind, kind);
    QFETCH(bool, noReply);
    goOnline(vq7rsim::ModelOptions());
    MainDisp &w = *m_rig.win;
    PlacementWatch watch(&w, watchedWidgets());
    int noticeShown = 0;
    QObject::connect(w.Timer6, &QTimer::timeout, &w, [&] { noticeShown += w.Text_readmsg2->isVisible(); });

    m_rig.sim->clearExchanges();
    m_rig.sim->addFault(fault(kind, kPvRegister));
    // Two polls of the process value with the fault, and the exchanges after them.
    QTRY_VERIFY_WITH_TIMEOUT(requestsFor(RegAdr(Param::Mon_PV)) >= (noReply ? 6 : 2), 20000);
    waitForPolls(3);
    QVERIFY2(watch.moved().isEmpty(), qPrintable(watch.moved().join(", ")));
    QVERIFY(Onlineflg);
    if (noReply)
        QVERIFY(ComErrcnt > 0 || noticeShown > 0);
    // The watchdog's count starts again, so that a slow machine cannot see it take the
    // program offline before the clicks this test is about.
    ComErrcnt = 0;

    ModalCloser closer;
    clickAt(w.Cmd_set(1)); // the main set value's edit button
    QTRY_VERIFY_WITH_TIMEOUT(closer.opened, 5000);
    QVERIFY(Onlineflg);

    clickAt(w.Cmd_ONOFF);
    QVERIFY(!Onlineflg);
    QVERIFY(!w.Timer1->isActive());
    QCOMPARE(w.Cmd_ONOFF->text(), LoadResString(74));
    QVERIFY(w.Text_readmsg2->isHidden());
    QVERIFY2(watch.moved().isEmpty(), qPrintable(watch.moved().join(", ")));
}

// The process value answered with a bad check character and the monitor SV with an
// exception, everything else good: the failed polls are counted, and the watchdog
// takes the program offline with its message.
void TestBadLine::watchdogCountsARegisterBetweenGoodOnes()
{
    goOnline(vq7rsim::ModelOptions());
    MainDisp &w = *m_rig.win;
    m_rig.sim->addFault(fault(Fault::BadCheck, kPvRegister));
    m_rig.sim->addFault(fault(Fault::Exception, kSvRegister));
    QTRY_VERIFY_WITH_TIMEOUT(!Onlineflg, 60000);
    QVERIFY(!w.Timer1->isActive() && !PortOpenflg);
    QVERIFY(!m_rig.messages.shown.isEmpty());
    QVERIFY(m_rig.messages.shown.last().text.startsWith(LoadResString(274)));
    QCOMPARE(w.Label2->text(), LoadResString(75));
}

void TestBadLine::buttonsHitWhereDrawn_data()
{
    QTest::addColumn<bool>("heatCool");
    QTest::newRow("without heating/cooling") << false;
    QTest::newRow("with heating/cooling") << true;
}

// After each thing an operator may do, every push button of both tabs is the widget
// at the middle of where it is drawn, and nothing moves while the poll runs; Start
// and Stop of the trace are acted on where they are drawn.
void TestBadLine::buttonsHitWhereDrawn()
{
    QFETCH(bool, heatCool);
    vq7rsim::ModelOptions options;
    options.heatCool = heatCool;
    goOnline(options);
    MainDisp &w = *m_rig.win;

    auto checkBothTabs = [&](const char *after) {
        for (int tab : {0, 1}) {
            w.SSTab1->setCurrentIndex(tab);
            QApplication::processEvents();
            PlacementWatch watch(&w, watchedWidgets());
            waitForPolls(8);
            QVERIFY2(watch.moved().isEmpty(), qPrintable(QString("after %1, tab %2: %3")
                                                             .arg(after)
                                                             .arg(tab)
                                                             .arg(watch.moved().join(", "))));
            for (QPushButton *b : w.findChildren<QPushButton *>()) {
                if (!b->isVisible() || b->window() != &w)
                    continue;
                QWidget *hit = w.childAt(b->mapTo(&w, b->rect().center()));
                QVERIFY2(hit == b || b->isAncestorOf(hit),
                         qPrintable(QString("after %1: %2 is not hit where it is drawn")
                                        .arg(after, PlacementWatch::describe(b))));
            }
        }
    };

    checkBothTabs("going online");
    if (QTest::currentTestFailed())
        return;

    // The notices come and go with a register that does not answer.
    Fault silence = fault(Fault::Silence, kPvRegister);
    silence.times = 3;
    m_rig.sim->addFault(silence);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.sim->exchanges().count() > 0 && ComErrcnt > 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(w.Text_readmsg2->isHidden(), 20000);
    checkBothTabs("a communication-error notice");
    if (QTest::currentTestFailed())
        return;

    // A menu upload, offline and online again.
    w.mnuUpload->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(ReqCode == TimerReq::Poll && !Uploadflg, 20000);
    checkBothTabs("an upload");
    if (QTest::currentTestFailed())
        return;
    w.SSTab1->setCurrentIndex(0);
    clickAt(w.Cmd_ONOFF);
    QVERIFY(!Onlineflg);
    clickAt(w.Cmd_ONOFF);
    QVERIFY(Onlineflg);
    checkBothTabs("offline and online");
    if (QTest::currentTestFailed())
        return;

    // Start and Stop of the trace, clicked where they are drawn, while polling.
    w.SSTab1->setCurrentIndex(1);
    QApplication::processEvents();
    auto *run = w.Tavrel_ChartCtl1->findChild<QPushButton *>(QStringLiteral("cmdRUN"));
    auto *stop = w.Tavrel_ChartCtl1->findChild<QPushButton *>(QStringLiteral("cmdStop"));
    QVERIFY(run && stop);
    QVERIFY(!w.mnuTrace->isChecked());
    // PV chosen for the trace through the item selection panel, each click where its
    // button is drawn.
    auto *chart = w.Tavrel_ChartCtl1;
    clickAt(chart->findChild<QPushButton *>(QStringLiteral("cmdChartsel")));
    auto *panel = chart->findChild<QWidget *>(QStringLiteral("frmChartsel"));
    QTRY_VERIFY_WITH_TIMEOUT(panel && panel->isVisible(), 5000);
    if (chart->SelectionFlag(Tavrel_ChartCtl::PV) == 0)
        clickAt(chart->findChild<QPushButton *>(QStringLiteral("cmdDev")));
    QTRY_COMPARE_WITH_TIMEOUT(chart->SelectionFlag(Tavrel_ChartCtl::PV), int16_t(1), 5000);
    clickAt(chart->findChild<QPushButton *>(QStringLiteral("cmdSelend")));
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 5000);
    clickAt(run);
    QTRY_VERIFY_WITH_TIMEOUT(w.mnuTrace->isChecked(), 5000);
    waitForPolls(8);
    clickAt(stop);
    QTRY_VERIFY_WITH_TIMEOUT(!w.mnuTrace->isChecked(), 5000);
}

QTEST_MAIN(TestBadLine)
#include "tst_badline.moc"
