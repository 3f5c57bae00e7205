// The main window as the operator first meets it, offline.
#include "MainDisp.h"
#include "MonitorDisplay.h"
#include "SubDisp_About.h"
#include "ValueField.h"

#include "AppServices.h"
#include "DataModel.h"
#include "MessageService.h"
#include "MonotonicClock.h"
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
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>

// Drives a main window through its handlers, widgets and the global state it draws from, without a
// controller. init() gives each test a new directory and window, and cleanup() takes them down.
// Tests that depend on the language build a second window of their own, because the one from
// init() exists before they set VQMONITOR_LANG. Tests of the drawn values first fill the globals
// with mostOptions() and then have the Display draw them. Message boxes go to one scripted service
// that lasts for the whole run, so its record is emptied before each test.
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
    void togglesShowEditing_data() { frameToggles_data(); }
    void togglesShowEditing();
    void smallMenus();
    void versionBox();
    void setValuePagesFit_data();
    void setValuePagesFit();
    void stepButtonsMoveNothing();
    void displayOnlyFramesReadInFullContrast();
    void narrowFieldShortensWithToolTip();
    void notForcedLargerByItsPanels_data();
    void notForcedLargerByItsPanels();

private:
    // The window is built on this directory's path, so the directory is created before it and
    // removed after it.
    std::unique_ptr<TestEnvironment> m_dir;
    std::unique_ptr<MainDisp> m_win;
    ScriptedMessageService m_messages;
};

// Installed once, before the first window is built: boxes are recorded in m_messages and answered
// from its list instead of waiting for an operator.
void TestMainWindow::initTestCase() { SetMessageService(&m_messages); }

void TestMainWindow::init()
{
    m_dir = std::make_unique<TestEnvironment>();
    // Several tests count the boxes shown or look at the first one, so nothing may be left over
    // from the test before.
    m_messages.shown.clear();
    m_messages.answers.clear();
    m_messages.beeps = 0;
    m_win = std::make_unique<MainDisp>(m_dir->path());
}

void TestMainWindow::cleanup()
{
    // The window goes first, while the directory it was given still exists.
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
    // The variable has to be set before the window below is built, since the captions are compared
    // as they stand after construction.
    qputenv("VQMONITOR_LANG", language);
    MainDisp w(m_dir->path());
    // Looks texts up in the language now in force, so the same list of ids serves both rows.
    auto s = [](int id) { return LoadResString(id); };
    // Guards the comparisons below: if the string table gave nothing, empty captions would match
    // empty texts and the test would pass.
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
    // Offline, nothing may poll or time out yet: the timers have their intervals but none has been
    // started.
    for (QTimer *t : {w.Timer1, w.Timer2, w.Timer3, w.Timer4, w.Timer5, w.Timer6})
        QVERIFY(!t->isActive());
    QCOMPARE(w.Timer1->interval(), 1);
    QCOMPARE(w.Timer5->interval(), 10000);
    QCOMPARE(w.Timer6->interval(), 100);
    // The window's own flags, not what the hidden tabs make of them.
    for (QGroupBox *f : {w.Frame_Alarm1, w.Frame_Alarm2, w.Frame_HB, w.Frame_Heat, w.Frame_Cool, w.Frame_Other})
        QVERIFY(f->testAttribute(Qt::WA_ForceDisabled));
    // Button 1 is the one edit button that is usable from the start. It belongs to none of the
    // frames that have to be opened for editing first.
    QVERIFY(!w.Cmd_set(1)->testAttribute(Qt::WA_ForceDisabled));
    QVERIFY(!w.Cmd_set.contains(36));
    for (int i = 2; i <= 53; ++i) {
        if (i != 36)
            QVERIFY2(w.Cmd_set(i)->testAttribute(Qt::WA_ForceDisabled), qPrintable(QString::number(i)));
    }
    // The indexes run from 1 to 53 without 36, which makes 53 - 1 = 52. With the loop above this
    // also shows that no button exists outside that range.
    QCOMPARE(w.Cmd_set.count(), 52);
    // The casts give the braced list a single element type, which the loop needs because the
    // members have different widget classes.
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
    // Protocol 3 is special access, which must not be saved as the operator's choice: with
    // SaveProtocol 1 the expected result is 1. Protocol 2 in the last row stays 2, although
    // SaveProtocol is 1 there as well.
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
    // The two tab indexes differ from each other, so that values saved under each other's names
    // would be noticed.
    w.SSTab1->setCurrentIndex(1);
    w.SSTab2->setCurrentIndex(2);
    // The panel text and the disabled menu are set up so that a change can be seen: closing has to
    // clear the first, and a refused close enables the second again only if there was no
    // connection.
    w.setPanelText(1, "OK");
    w.mnuFile->setEnabled(false);
    m_messages.answers = {yes ? MessageAnswer::Yes : MessageAnswer::No};

    // The handler reports through this argument: it stays 0 when the window may close and becomes
    // -1 when the close is called off.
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
    // The address is expected in the store only after a connection. When RegRead finds nothing the
    // && stops there, so the text left in value by the previous read is not mistaken for an
    // address.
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
    // All option bits are set here, so the missing set values are the only thing that can cause
    // the refusal.
    QTest::newRow("no set values") << false << false << 0xFF << 0 << false;
    QTest::newRow("alarm 1 offline") << true << false << 0 << 0 << true;
    // Offline there is no controller to ask, so cooling opens although its option bit is clear.
    // The next two rows show the same index online: 0x20 is refused and 0x40 is accepted.
    QTest::newRow("cooling offline ignores options") << true << false << 0 << 4 << true;
    QTest::newRow("cooling online without option") << true << true << 0x20 << 4 << false;
    QTest::newRow("cooling online with option") << true << true << 0x40 << 4 << true;
    // The bit that opened cooling in the row above must not open alarm 2: each frame depends on
    // its own option.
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
    // For each frame index, one edit button that has to follow the frame: index 2, for example, is
    // Frame_HB with button 11. The order must match that of frames above.
    const int firstButton[6] = {9, 10, 11, 2, 4, 12};
    QGroupBox *frame = frames[index];
    QPushButton *button = w.Cmd_set(firstButton[index]);

    // Calls the handler directly, without the button's own change of state; togglesShowEditing()
    // covers the real click.
    w.Cmd_True_Click(index);
    QCOMPARE(!frame->testAttribute(Qt::WA_ForceDisabled), toggles);
    QCOMPARE(!button->testAttribute(Qt::WA_ForceDisabled), toggles);
    // Asks only about the button and what lies between it and Frame1, so a tab page that is not
    // showing has no influence. Button 1 stays usable whichever frame is toggled.
    QVERIFY(w.Cmd_set(1)->isEnabledTo(w.Frame1));
    if (!setdata) {
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown.first().text, LoadResStrings({717, 718, 719}));
        // The two spaces are meant literally: they are part of the text joined from the three
        // strings.
        QVERIFY(m_messages.shown.first().text.contains("be  changed"));
        return;
    }
    // With set values present no box appears, not even when a missing option refuses the toggle.
    // The refusal is then silent.
    QVERIFY(m_messages.shown.isEmpty());
    w.Cmd_True_Click(index); // a second press restores the state before the first
    QVERIFY(frame->testAttribute(Qt::WA_ForceDisabled));
    QVERIFY(button->testAttribute(Qt::WA_ForceDisabled));
}

// Clicked as the operator clicks it, the toggle is drawn pressed exactly while its frame
// is editable, also when the click was refused.
void TestMainWindow::togglesShowEditing()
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
    QPushButton *toggle = w.Cmd_True(index);
    QVERIFY(!toggle->isChecked());

    // Qt flips a checkable button before it emits clicked(), so after a refused click the button
    // looks right only if the handler puts it back.
    toggle->click();
    QCOMPARE(toggle->isChecked(), toggles);
    QCOMPARE(!frames[index]->testAttribute(Qt::WA_ForceDisabled), toggles);
    toggle->click();
    QVERIFY(!toggle->isChecked());
    QVERIFY(frames[index]->testAttribute(Qt::WA_ForceDisabled));
    // Opening and closing one frame must leave the other five toggles released.
    for (int f = 0; f < 6; ++f) {
        if (f != index)
            QVERIFY(!w.Cmd_True(f)->isChecked());
    }
    // Drawn differently while pressed: the operator sees the state, not only the pencils.
    if (toggles) {
        // The second click above left the toggle released, so the first picture shows that state
        // and the next click gives the pressed one to compare with.
        toggle->show();
        const QImage released = toggle->grab().toImage();
        toggle->click();
        QVERIFY(toggle->grab().toImage() != released);
    }
}

void TestMainWindow::smallMenus()
{
    MainDisp &w = *m_win;
    w.mnuTrace_Click(); // offline: refused, the mark stays clear
    QCOMPARE(m_messages.shown.last().text, LoadResString(159));
    QVERIFY(!w.mnuTrace->isChecked());
    // Triggering a checkable action flips its mark before the handler runs, so here the refusal
    // has to clear the mark again; the direct call above never set it.
    w.mnuTrace->trigger();
    QVERIFY(!w.mnuTrace->isChecked());

    Onlineflg = true;
    w.mnuOpset_Click();
    QCOMPARE(m_messages.shown.last().text, LoadResString(163));
    Onlineflg = false;
    int opened = 0;
    // A counter stands in for the dialog, which would otherwise wait for input. It refers to a
    // local variable, so the callback must not run after this function returns.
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
    // The pieces add up to "1.0.0", so a new version number needs a change here too.
    QCOMPARE(about.Label4->text(), QString("%1.%2.%3").arg(QT_STRINGIFY(1)).arg(0).arg(0));
    QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(SubDisp_About::versionText()).hasMatch());
}

namespace {

// Every option fitted and every row that can show at once: both alarms acting, PID with
// cooling, three-phase heater burnout, SV2 to SV4 and the longest choice texts.
void mostOptions(bool dcInput)
{
    // Fills in every set value first; the assignments that follow then replace those that decide
    // which rows show.
    SetDefaultSetData();
    // The fields are, in order, alarm 2, heating/cooling, heater burnout, SV selection, output
    // type and serial communication, the order in which setValuePagesFit() fills them.
    ModelOp = ModelOption{1, 1, 3, 1, 0, 0};
    SetData(Param::AL1_type) = 9;
    SetData(Param::AL2_type) = 6;
    SetData(Param::P_band) = 30;
    SetData(Param::P_band_cool) = 20;
    SetData(Param::I_time) = 200;
    SetData(Param::D_time) = 50;
    SetData(Param::Contact_input) = 0;
    SetData(Param::Backlight) = 5;
    SetData(Param::PV_color) = 6;
    SetData(Param::OUTOFF_key) = 1;
    Mon_status = 0;
    // As polls that read every monitor word leave them.
    for (int i = Param::Mon_PV; i <= Param::Mon_option2; ++i)
        MonCurrent.readGood(i, MonotonicMs(), 3600 * 1000); // young for the whole run
    if (dcInput) {
        // The decimal point and abnormal-output rows, and manual control.
        ModelOp.OutType = 2;
        SetData(Param::Input_type) = 33;
        SetData(Param::DP) = 2;
        SetData(Param::Scaling_high) = 10000;
        SetData(Param::Scaling_low) = -2000;
        // Replaces the 0 stored above. Both bits are set together for manual control, as in
        // stepButtonsMoveNothing().
        Mon_status = int16_t(StatusBits::AutoManualKey | StatusBits::Manual);
    }
    Setdataflg = true;
}

} // namespace

void TestMainWindow::setValuePagesFit_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<bool>("dcInput");
    for (const char *language : {"en", "ja"}) {
        QTest::addRow("%s, thermocouple, automatic", language) << QByteArray(language) << false;
        QTest::addRow("%s, DC input, manual", language) << QByteArray(language) << true;
    }
}

// At the window's opening size every set-value page stands whole, whatever model
// options the controller reports: no page needs its scroll bar, no row is cut, no value
// is shortened; and it stays so while the notices and panels show.
void TestMainWindow::setValuePagesFit()
{
    QFETCH(QByteArray, language);
    QFETCH(bool, dcInput);
    qputenv("VQMONITOR_LANG", language);
    mostOptions(dcInput);
    // The loop over all options overwrites ModelOp, so the starting options are kept for the check
    // of the notices at the end.
    const ModelOption fitted = ModelOp;
    MainDisp w(m_dir->path());
    w.Display->Disp_SStab2(0);
    w.show();
    // Sizes and scroll ranges mean something only once the window has really been shown and laid
    // out.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The status bar's texts come with the next turn of the event loop.
    QApplication::processEvents();
    // Delivers the layout requests still waiting, so that the sizes read next are the final ones
    // and not those of a layout in progress.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(w.size(), QSize(1180, 760));

    // The checks return from this lambda only, not from the test, so a caller that goes on
    // afterwards has to look at currentTestFailed() itself.
    auto pagesWhole = [&w](const QString &what) {
        for (int page = 0; page < w.SSTab2->count(); ++page) {
            // Each page is brought to the front and laid out before it is measured.
            w.SSTab2->setCurrentIndex(page);
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            auto *scroll = qobject_cast<QScrollArea *>(w.SSTab2->widget(page));
            QVERIFY(scroll);
            QWidget *content = scroll->widget();
            QWidget *viewport = scroll->viewport();
            const QString where = QString("%1, page %2").arg(what).arg(page);
            QVERIFY2(content->minimumSizeHint().height() <= viewport->height(),
                     qPrintable(QString("%1 needs %2 px, has %3")
                                    .arg(where)
                                    .arg(content->minimumSizeHint().height())
                                    .arg(viewport->height())));
            // A scroll range that ends at 0 means there is nothing to scroll to in that direction.
            QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
            QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);

            QList<QWidget *> shown;
            // Cmd_set holds the buttons of all the pages, so those outside this page are left out,
            // as are rows the present options hide.
            for (const auto &[i, button] : w.Cmd_set)
                if (content->isAncestorOf(button) && button->isVisibleTo(content))
                    shown << button;
            int values = 0;
            for (QLabel *label : content->findChildren<QLabel *>()) {
                // The page holds captions as well as values, all of them QLabels; the dynamic cast
                // keeps the value fields, the only ones that can say whether they are shortened.
                auto *value = dynamic_cast<ValueField *>(label);
                if (!value || !value->isVisibleTo(content))
                    continue;
                ++values;
                shown << value;
                QVERIFY2(!value->isElided(), qPrintable(where + ": " + value->text()));
            }
            // Without this, a page that drew no value at all would pass.
            QVERIFY(values > 0);
            for (QWidget *widget : shown) {
                // Where it stands unscrolled: wholly in sight.
                const QRect inViewport(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
                const QString name = widget->accessibleName().isEmpty() ? static_cast<QLabel *>(widget)->text()
                                                                        : widget->accessibleName();
                QVERIFY2(viewport->rect().contains(inViewport), qPrintable(where + ": " + name));
            }
        }
    };

    // Every option the controller can report, alone and together; the set values keep
    // every row the options allow in sight.
    for (int16_t alarm2 : {0, 1})
        for (int16_t heatCool : {0, 1})
            for (int16_t hb = 0; hb <= 4; ++hb)
                for (int16_t svSel : {0, 1})
                    for (int16_t outType = 0; outType <= 2; ++outType)
                        for (int16_t serialComm : {0, 1}) {
                            // The loops give 2 x 2 x 5 x 2 x 3 x 2 = 240 combinations for each
                            // data row. One digit per option names the combination in a failure,
                            // so "options 113100" is the set that mostOptions(false) uses.
                            ModelOp = ModelOption{alarm2, heatCool, hb, svSel, outType, serialComm};
                            w.Display->Disp_SStab2(0);
                            pagesWhole(QString("options %1%2%3%4%5%6")
                                           .arg(alarm2).arg(heatCool).arg(hb).arg(svSel).arg(outType).arg(serialComm));
                            // Stops at the first combination that fails; otherwise the loops would
                            // go on and report the same fault many times.
                            if (QTest::currentTestFailed())
                                return;
                        }

    // The notices and panels take none of the pages' room.
    ModelOp = fitted;
    w.Display->Disp_SStab2(0);
    // Measured after the starting options are drawn again and before any notice shows, so that a
    // later difference can come only from the notices.
    const QRect tabs = w.SSTab2->geometry();
    for (QWidget *notice : {static_cast<QWidget *>(w.Text_readmsg2), static_cast<QWidget *>(w.Text_readmsg3),
                            static_cast<QWidget *>(w.Frame3), static_cast<QWidget *>(w.Frame4)})
        notice->show();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(w.SSTab2->geometry(), tabs);
    pagesWhole("notices shown");
    QCOMPARE(w.size(), QSize(1180, 760));
}

void TestMainWindow::stepButtonsMoveNothing()
{
    mostOptions(false);
    // The options are held in two places, as decoded fields in ModelOp and as bits in Mon_option1.
    // Both have to be set before the window is drawn, here and where they are cleared below.
    Mon_option1 = int16_t(OptionBits::B_Alarm2 | OptionBits::B_HeaterBurnout | OptionBits::B_HeatCool);
    MainDisp &w = *m_win;
    w.Display->SelectDispItem();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The positions in automatic control are the reference for both changes of state below.
    const QRect tabs = w.SSTab2->geometry();
    const QRect control = w.Frame1->geometry();
    const QRect communication = w.Frame2->geometry();

    // Manual control shows the step buttons.
    Mon_status = int16_t(StatusBits::AutoManualKey | StatusBits::Manual);
    w.Display->SelectDispItem();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Shows that the step buttons really appeared; without it, unchanged positions would prove
    // nothing.
    QVERIFY(!w.Manuval(4)->isHidden());
    QCOMPARE(w.SSTab2->geometry(), tabs);
    QCOMPARE(w.Frame1->geometry(), control);

    // ON/OFF control without the options hides OUT 2, the heater currents and the AT lamp.
    Mon_status = 0;
    Mon_option1 = 0;
    SetData(Param::P_band) = 0;
    // Together with Mon_option1 = 0 and a P_band of 0 this takes away as many items as possible,
    // the opposite extreme to mostOptions().
    ModelOp = ModelOption{0, 0, 0, 0, 0, 0};
    w.Display->SelectDispItem();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QVERIFY(w.Manuval(4)->isHidden() && w.Label58->isHidden() && w.Text_HB(2)->isHidden());
    QVERIFY(w.Label_atm->isHidden() && w.lbl_alm(1)->isHidden());
    QCOMPARE(w.SSTab2->geometry(), tabs);
    QCOMPARE(w.Frame1->geometry(), control);
    QCOMPARE(w.Frame2->geometry(), communication);
}

void TestMainWindow::displayOnlyFramesReadInFullContrast()
{
    mostOptions(false);
    MainDisp &w = *m_win;
    w.Display->Disp_SStab2(0);
    const QColor normal = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    // If the theme drew disabled text in the normal colour, the comparison below could not tell
    // the two apart.
    QVERIFY(normal != QApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
    for (QLabel *label :
         {w.Label_A1val(0), w.Label_Alm1(0), w.Label_CF(1), w.Label_othval(12), w.Label21(0)}) {
        // The label is disabled along with its frame, yet its colour for the disabled state has to
        // be the normal text colour. The role is taken from the label itself, since that is the
        // one it draws with.
        QVERIFY(!label->isEnabled());
        QCOMPARE(label->palette().color(QPalette::Disabled, label->foregroundRole()), normal);
    }
    // The edit buttons alone look inert.
    QPushButton *button = w.Cmd_set(9);
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->palette().color(QPalette::Disabled, button->foregroundRole()),
             QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText));
}

void TestMainWindow::narrowFieldShortensWithToolTip()
{
    mostOptions(false);
    MainDisp &w = *m_win;
    w.Display->Disp_SStab2(0);
    auto *field = static_cast<ValueField *>(w.Label_othval(12));
    // The text that the value shows with the settings of mostOptions(), long enough not to fit the
    // 120 pixels set below.
    const QString whole = LoadResString(73);
    QCOMPARE(field->text(), whole);
    field->setFixedWidth(120);
    QVERIFY(field->isElided());
    QVERIFY(field->shownText().endsWith(QChar(0x2026)));
    // Dropping the last character removes the ellipsis, and what remains must be the beginning of
    // the whole text: "ABCDEF" may show as "ABC…", but not as "ABD…".
    QVERIFY(whole.startsWith(field->shownText().chopped(1)));
    // The whole text on hovering, also while the frame is display-only.
    field->show();
    // The event is sent directly, so the test depends neither on a real mouse pointer nor on the
    // delay before a tooltip opens.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), field->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(field, &help);
    QTRY_COMPARE(QToolTip::text(), whole);
    // The tooltip belongs to the application and not to this window, so it is taken away before
    // the next test.
    QToolTip::hideText();
}

void TestMainWindow::notForcedLargerByItsPanels_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::newRow("English") << QByteArray("en");
    QTest::newRow("Japanese") << QByteArray("ja");
}

void TestMainWindow::notForcedLargerByItsPanels()
{
    QFETCH(QByteArray, language);
    qputenv("VQMONITOR_LANG", language);
    // Built after the language is set, because the length of the texts decides how much room the
    // panels ask for.
    MainDisp w(m_dir->path());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Everything that shows at times: the step buttons, the notices and the panels of a
    // transfer and of the connection search.
    for (QWidget *shown : {static_cast<QWidget *>(w.Manuval(0)), static_cast<QWidget *>(w.Frame3),
                           static_cast<QWidget *>(w.Frame4), static_cast<QWidget *>(w.Text_readmsg2),
                           static_cast<QWidget *>(w.Text_readmsg3)})
        shown->show();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // A top-level window grows when its layout needs more than its present size, so the minimum
    // height has to stay within the 760 pixels of the opening size. The next check shows that it
    // did not grow in either direction.
    QVERIFY(w.minimumSizeHint().height() <= 760);
    QCOMPARE(w.size(), QSize(1180, 760));
}

// The class with Q_OBJECT is defined in this source file, so the code moc generates for it has to
// be included after the definition.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
