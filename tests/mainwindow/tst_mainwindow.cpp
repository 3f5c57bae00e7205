// The main window as the operator first meets it, offline.
#include "MainDisp.h"
#include "SubDisp_About.h"

#include "AppServices.h"
#include "DataModel.h"
#include "MessageService.h"
#include "Sendcomm.h"
#include "SettingsStore.h"
#include "StringTable.h"
#include "chart/Tavrel_ChartCtl.h"

#include "TestEnvironment.h"

#include <QtTest>

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void formLoadCaptions_data();
    void formLoadCaptions();
    void formLoadState();
    void unloadAnswers_data();
    void unloadAnswers();
    void frameToggles_data();
    void frameToggles();
    void smallMenus();
    void versionBox();

private:
    std::unique_ptr<TestEnvironment> m_dir;
    std::unique_ptr<MainDisp> m_win;
    ScriptedMessageService m_messages;
};

void TestMainWindow::initTestCase() { SetMessageService(&m_messages); }

void TestMainWindow::init()
{
    m_dir = std::make_unique<TestEnvironment>();
    m_messages.shown.clear();
    m_messages.answers.clear();
    m_messages.beeps = 0;
    m_win = std::make_unique<MainDisp>(m_dir->path());
}

void TestMainWindow::cleanup()
{
    m_win.reset();
    m_dir.reset();
}

void TestMainWindow::formLoadCaptions_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::newRow("English") << QByteArray("en");
    QTest::newRow("Japanese") << QByteArray("ja");
}

void TestMainWindow::formLoadCaptions()
{
    QFETCH(QByteArray, language);
    qputenv("VQMONITOR_LANG", language);
    MainDisp w(m_dir->path());
    auto s = [](int id) { return LoadResString(id); };
    QVERIFY(!s(1).isEmpty());
    QCOMPARE(w.windowTitle(), s(1));
    QCOMPARE(w.mnuFile->title(), s(3));
    QCOMPARE(w.mnuVer->text(), s(17));
    QCOMPARE(w.SSTab1->tabText(1), s(42));
    QCOMPARE(w.SSTab2->tabText(2), s(45));
    QCOMPARE(w.Frame1->title(), s(306));
    QCOMPARE(w.Lbl_com(5)->text(), s(269));
    QCOMPARE(w.Frame_Cool->title(), s(50));
    QCOMPARE(w.Cmd_True(4)->text(), s(50));
    QCOMPARE(w.Label_Alm2(4)->text(), s(127));
    QCOMPARE(w.Label_pid(9)->text(), s(141));
    QCOMPARE(w.Label_oth(0)->text(), s(112));
    QCOMPARE(w.Label_oth(21)->text(), s(166));
    QCOMPARE(w.Label_CF(17)->text(), s(215));
    QCOMPARE(w.Label1(6)->text(), s(374));
    QCOMPARE(w.Label_UD(1)->text(), s(335));
    QCOMPARE(w.Label_Min->text(), s(401));
    QCOMPARE(w.Text_readmsg2->text(), s(451));
    QCOMPARE(w.Text_readmsg5->text(), s(452));
    QCOMPARE(w.Command2->text(), s(30));
    QCOMPARE(w.panelText(3), s(91));
    QCOMPARE(w.Cmd_ONOFF->text(), s(74));
    QCOMPARE(w.Label2->text(), s(75));
    QCOMPARE(w.Label4->text(), s(161));
    QCOMPARE(w.helpFileName(), language == "en" ? QString("VQ Monitor_E") : QString("VQ Monitor_J"));
}

void TestMainWindow::formLoadState()
{
    MainDisp &w = *m_win;
    for (QTimer *t : {w.Timer1, w.Timer2, w.Timer3, w.Timer4, w.Timer5, w.Timer6})
        QVERIFY(!t->isActive());
    QCOMPARE(w.Timer1->interval(), 1);
    QCOMPARE(w.Timer5->interval(), 10000);
    QCOMPARE(w.Timer6->interval(), 100);
    // The window's own flags, not what the hidden tabs make of them.
    for (QGroupBox *f : {w.Frame_Alarm1, w.Frame_Alarm2, w.Frame_HB, w.Frame_Heat, w.Frame_Cool, w.Frame_Other})
        QVERIFY(f->testAttribute(Qt::WA_ForceDisabled));
    QVERIFY(!w.Cmd_set(1)->testAttribute(Qt::WA_ForceDisabled));
    QVERIFY(!w.Cmd_set.contains(36));
    for (int i = 2; i <= 53; ++i) {
        if (i != 36)
            QVERIFY2(w.Cmd_set(i)->testAttribute(Qt::WA_ForceDisabled), qPrintable(QString::number(i)));
    }
    QCOMPARE(w.Cmd_set.count(), 52);
    for (QWidget *hidden : {static_cast<QWidget *>(w.Frame3), static_cast<QWidget *>(w.Frame4),
                            static_cast<QWidget *>(w.Frame5), static_cast<QWidget *>(w.Frame6),
                            static_cast<QWidget *>(w.Text_readmsg2), static_cast<QWidget *>(w.Text_readmsg3),
                            static_cast<QWidget *>(w.Text_readmsg5)})
        QVERIFY(hidden->isHidden());
    for (int i = 0; i < 6; ++i)
        QVERIFY(w.Manuval(i)->isHidden());
    QCOMPARE(w.Manuval(5)->text(), QString("-10.0"));
    QCOMPARE(w.ProgressBar1->maximum(), 60);
    QCOMPARE(w.ProgressBar2->maximum(), 60);
    QVERIFY(w.mnuTrace->isCheckable() && !w.mnuTrace->isChecked());
    QVERIFY(!VQ7RCom);
    QVERIFY(w.Tavrel_ChartCtl1 != nullptr);
}

void TestMainWindow::unloadAnswers_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("protocol");
    QTest::newRow("no, never connected") << false << false << 1;
    QTest::newRow("no, connected, special access running") << false << true << 3;
    QTest::newRow("yes") << true << true << 2;
}

void TestMainWindow::unloadAnswers()
{
    QFETCH(bool, yes);
    QFETCH(bool, connected);
    QFETCH(int, protocol);
    MainDisp &w = *m_win;
    Connectflg = connected;
    strAdr = "07";
    Protocol = int16_t(protocol);
    SaveProtocol = 1;
    w.SSTab1->setCurrentIndex(1);
    w.SSTab2->setCurrentIndex(2);
    w.setPanelText(1, "OK");
    w.mnuFile->setEnabled(false);
    m_messages.answers = {yes ? MessageAnswer::Yes : MessageAnswer::No};

    int16_t cancel = 0;
    w.Form_Unload(cancel);

    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown.first().text, LoadResString(95));
    QCOMPARE(m_messages.shown.first().icon, MessageRequest::Icon::Question);
    QCOMPARE(w.panelText(1), QString());
    // The values are written before the question, whatever the answer.
    QString value;
    QVERIFY(RegRead("SSTab1", value));
    QCOMPARE(value, QString("1"));
    QVERIFY(RegRead("SSTab2", value));
    QCOMPARE(value, QString("2"));
    QVERIFY(RegRead("Protocol", value));
    QCOMPARE(value, QString::number(protocol == 3 ? 1 : protocol));
    QCOMPARE(RegRead("strAdr", value) && value == "07", connected);
    QCOMPARE(int(Protocol), protocol == 3 ? 1 : protocol);
    if (yes) {
        QVERIFY(w.programEnding());
        QVERIFY(!Connectflg);
        QCOMPARE(cancel, int16_t(0));
    } else {
        QVERIFY(!w.programEnding());
        QCOMPARE(cancel, int16_t(-1));
        // Never connected: the menus come back; connected: left as they were.
        QCOMPARE(w.mnuFile->isEnabled(), !connected);
    }
}

void TestMainWindow::frameToggles_data()
{
    QTest::addColumn<bool>("setdata");
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("option1");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("toggles");
    QTest::newRow("no set values") << false << false << 0xFF << 0 << false;
    QTest::newRow("alarm 1 offline") << true << false << 0 << 0 << true;
    QTest::newRow("cooling offline ignores options") << true << false << 0 << 4 << true;
    QTest::newRow("cooling online without option") << true << true << 0x20 << 4 << false;
    QTest::newRow("cooling online with option") << true << true << 0x40 << 4 << true;
    QTest::newRow("alarm 2 online without option") << true << true << 0x40 << 1 << false;
    QTest::newRow("HB online with option") << true << true << 0x04 << 2 << true;
    QTest::newRow("other settings") << true << true << 0 << 5 << true;
}

void TestMainWindow::frameToggles()
{
    QFETCH(bool, setdata);
    QFETCH(bool, online);
    QFETCH(int, option1);
    QFETCH(int, index);
    QFETCH(bool, toggles);
    MainDisp &w = *m_win;
    Setdataflg = setdata;
    Onlineflg = online;
    Mon_option1 = int16_t(option1);
    QGroupBox *frames[6] = {w.Frame_Alarm1, w.Frame_Alarm2, w.Frame_HB, w.Frame_Heat, w.Frame_Cool, w.Frame_Other};
    const int firstButton[6] = {9, 10, 11, 2, 4, 12};
    QGroupBox *frame = frames[index];
    QPushButton *button = w.Cmd_set(firstButton[index]);

    w.Cmd_True_Click(index);
    QCOMPARE(!frame->testAttribute(Qt::WA_ForceDisabled), toggles);
    QCOMPARE(!button->testAttribute(Qt::WA_ForceDisabled), toggles);
    QVERIFY(w.Cmd_set(1)->isEnabledTo(w.Frame1));
    if (!setdata) {
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown.first().text, LoadResStrings({717, 718, 719}));
        QVERIFY(m_messages.shown.first().text.contains("be  changed"));
        return;
    }
    QVERIFY(m_messages.shown.isEmpty());
    w.Cmd_True_Click(index); // a second press restores the state before the first
    QVERIFY(frame->testAttribute(Qt::WA_ForceDisabled));
    QVERIFY(button->testAttribute(Qt::WA_ForceDisabled));
}

void TestMainWindow::smallMenus()
{
    MainDisp &w = *m_win;
    w.mnuTrace_Click(); // offline: refused, the mark stays clear
    QCOMPARE(m_messages.shown.last().text, LoadResString(159));
    QVERIFY(!w.mnuTrace->isChecked());
    w.mnuTrace->trigger();
    QVERIFY(!w.mnuTrace->isChecked());

    Onlineflg = true;
    w.mnuOpset_Click();
    QCOMPARE(m_messages.shown.last().text, LoadResString(163));
    Onlineflg = false;
    int opened = 0;
    w.showModelOptions = [&] { ++opened; };
    w.mnuOpset_Click();
    QCOMPARE(opened, 1);

    Cancelflg = false;
    w.Command2_Click();
    QVERIFY(Cancelflg);
}

void TestMainWindow::versionBox()
{
    SubDisp_About about;
    QCOMPARE(about.windowTitle(), LoadResString(256));
    QCOMPARE(about.Label1->text(), QString("VQ Monitor"));
    QCOMPARE(about.Label4->text(), QString("%1.%2.%3").arg(QT_STRINGIFY(1)).arg(0).arg(0));
    QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(SubDisp_About::versionText()).hasMatch());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
