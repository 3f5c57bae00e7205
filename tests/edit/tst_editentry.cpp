// The edit entry of the main window: which dialog a set-value button opens and when it
// refuses, the heating and cooling rows after an offline P, I or D edit, and OK online
// writing through to the simulated controller, also with an upload run behind the
// open dialog.
#include "../jobs/JobsRig.h"

#include "EditEntry.h"
#include "MonitorDisplay.h"
#include "Select_Disp.h"
#include "Setting_Disp.h"

#include "InputRange.h"
#include "StringTable.h"
#include "ValueFormat.h"

#include <QtTest>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>

using namespace jobstest;

namespace {

// Runs `act` on the modal dialog the next call opens; closes it should `act` leave it open.
class ModalDriver
{
public:
    // Create the driver before the call under test and keep it alive through that call. The zero
    // timeout cannot fire until an event loop runs, which is the modal dialog's own loop, so `act`
    // runs while the tested call is still waiting for the dialog.
    explicit ModalDriver(std::function<void(QDialog *)> act)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this, act] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // With no modal dialog up, `opened` stays false; the refusal rows depend on that.
            if (!dialog)
                return;
            opened = true;
            act(dialog);
            // A dialog left open would keep the tested call waiting in its event loop and hang the
            // test.
            if (dialog->isVisible())
                dialog->reject();
        });
        m_timer.start(0);
    }
    bool opened = false;

private:
    // As a member the timer dies with the driver, and its connection with it, so a timeout that
    // never fired cannot later reach a dead `this`.
    QTimer m_timer;
};

// Enters a number as a user would, one key per digit, then confirms with Command3: "125" clicks
// keys 1, 2 and 5. Pass digits alone, since a minus sign has digitValue -1 and would index far
// outside Ten_key.
void press(Setting_Disp *dialog, const QString &digits)
{
    for (const QChar c : digits)
        dialog->Ten_key[size_t(c.digitValue())]->click();
    dialog->Command3->click();
}

// The table holds the register as hexadecimal text, hence base 16. Text that does not parse gives
// 0, as no ok flag is read.
uint16_t modbusReg(int index)
{
    return uint16_t(QString::fromLatin1(ParamTable(index).modbus).toUInt(nullptr, 16));
}

// One character per row with row 0 leftmost, so "0100000010" means rows 1 and 8 are shown.
// isHidden reads the label's own state, which isVisible would mix with whether the parent window
// is on screen.
QString rowMask(const ControlArray<QLabel> &values, int rows)
{
    QString mask;
    for (int r = 0; r < rows; ++r)
        mask += values(r)->isHidden() ? '0' : '1';
    return mask;
}

} // namespace

// The offline tests build their window with offlineWindow(), while onlineWrite uses the window,
// simulator and messages of m_rig. Both work on the same program globals, so each test sets the
// flags and values its outcome depends on before it clicks.
class TestEditEntry : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void opening_data();
    void opening();
    void heatCoolRows_data();
    void heatCoolRows();
    void offlineChoiceRefreshes();
    void onlineWrite_data();
    void onlineWrite();

private:
    JobsRig m_rig;
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MainDisp> m_win;
    // Registered by address as the message service, so it has to be unregistered before it goes
    // away. The online test records in m_rig.messages instead.
    ScriptedMessageService m_messages;

    // The order matters: the window needs the environment's path, and the message service is in
    // place before the window exists. Assigning a new service object drops the messages and beeps
    // of the previous row.
    void offlineWindow()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_messages = ScriptedMessageService();
        SetMessageService(&m_messages);
        m_win = std::make_unique<MainDisp>(m_env->path());
    }
};

// Qt Test calls this after every data row, also after a failed check. The window goes first, while
// the message service and the directory it was given still exist. After an offline row the rig
// holds nothing, so stop() just resets empty pointers.
void TestEditEntry::cleanup()
{
    m_win.reset();
    m_rig.stop();
    SetMessageService(nullptr);
    m_env.reset();
}

void TestEditEntry::opening_data()
{
    QTest::addColumn<int>("index");
    // A comma-separated list: "online" and "data" set the flags, anything else is item=value.
    // "12=1" therefore stores 1 in item 12.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("opens"); // "", "numeric", or the choice frame's title
    QTest::addColumn<int>("checked");   // option checked in a choice dialog, -1 none
    // A string resource number, 0 when no message is expected.
    QTest::addColumn<int>("messageId");
    // Beeps up to the opening or the refusal; opening() adds the one a choice dialog's Cancel
    // makes.
    QTest::addColumn<int>("beeps");

    // Button 3 belongs to item 13, not to the running item 12, so the click is refused with a beep
    // and no message.
    QTest::newRow("AT running: other buttons only focus") << 3 << "12=1"
                                                          << "" << -1 << 0 << 1;
    QTest::newRow("AT running: AT button opens") << 2 << "12=1,13=30,15=240,16=60"
                                                 << "AT selection" << 1 << 0 << 1;
    // Online without the data flag, the refusal brings message 195 and a second beep. The next row
    // shows that offline the same missing flag does not block the dialog.
    QTest::newRow("online before upload") << 1 << "online"
                                          << "" << -1 << 195 << 2;
    QTest::newRow("offline before any data: SV") << 1 << ""
                                                 << "numeric" << -1 << 0 << 1;
    QTest::newRow("alarm 2 type in the alarm frame") << 27 << "37=3"
                                                     << "Alarm action selection" << 3 << 0 << 1;
    QTest::newRow("alarm 2 energize") << 38 << "48=1"
                                      << "Alarm action Energized/Deenergized" << 1 << 0 << 1;
    // Lock value 3 in item 22 refuses the input type silently; the next row shows that 2 still
    // lets it open.
    QTest::newRow("input type under lock 3") << 39 << "22=3"
                                             << "" << -1 << 0 << 1;
    QTest::newRow("input type under lock 2") << 39 << "22=2,49=15"
                                             << "Input type selection" << 15 << 0 << 1;
    QTest::newRow("auto/manual") << 35 << "45=1"
                                 << "Auto/Manual control selection" << 1 << 0 << 1;
    // No option stands for 99, so the dialog opens with nothing checked instead of failing.
    QTest::newRow("code without a button") << 44 << "54=99"
                                           << "Backlight selection" << -1 << 0 << 1;
    QTest::newRow("online with data: alarm value") << 9 << "online,data,36=1,25=1370,26=-200"
                                                   << "numeric" << -1 << 0 << 1;
}

void TestEditEntry::opening()
{
    QFETCH(int, index);
    QFETCH(QString, setup);
    QFETCH(QString, opens);
    QFETCH(int, checked);
    QFETCH(int, messageId);
    QFETCH(int, beeps);
    offlineWindow();
    for (const QString &p : setup.split(',', Qt::SkipEmptyParts)) {
        if (p == "online")
            Onlineflg = true;
        else if (p == "data")
            Setdataflg = true;
        else
            SetData(p.section('=', 0, 0).toInt()) = int16_t(p.section('=', 1).toInt());
    }
    // Set-value buttons are numbered ten below their items: button 27 edits item 37.
    const int item = index + 10;
    // Markers for a refused click, which must leave both as they are. No row here edits item 33.
    // An opened dialog instead sets SetItem to its item and copies the current value into OldData.
    SetItem = 33;
    OldData(item) = -5;

    QString seen;
    int seenChecked = -1;
    int visibleFrames = 0;
    QString nowData, limitData, entry;
    ModalDriver driver([&](QDialog *dialog) {
        if (auto *numeric = qobject_cast<Setting_Disp *>(dialog)) {
            seen = "numeric";
            nowData = numeric->Now_data->text();
            limitData = numeric->Limit_data->text();
            entry = numeric->change_data->text();
        } else if (auto *choice = qobject_cast<Select_Disp *>(dialog)) {
            // The choice dialog holds frames for several parameters, so counting those not hidden
            // proves that one alone is offered.
            for (QGroupBox *frame : choice->findChildren<QGroupBox *>())
                if (!frame->isHidden()) {
                    ++visibleFrames;
                    seen = frame->title();
                }
            const auto &options = *choice->optionsOf(item);
            for (size_t i = 0; i < options.size(); ++i)
                if (options[i]->isChecked())
                    seenChecked = int(i);
            // Cancel leaves the value alone, so OldData can be compared with SetData afterwards. A
            // number dialog is left for the driver to reject, which adds no beep.
            choice->Command2->click();
        }
    });
    m_win->Edit->Cmd_set_Click(index);

    QCOMPARE(seen, opens);
    QCOMPARE(driver.opened, !opens.isEmpty());
    QCOMPARE(seenChecked, checked);
    if (!opens.isEmpty() && opens != "numeric")
        QCOMPARE(visibleFrames, 1);
    QCOMPARE(m_messages.shown.size(), messageId ? 1 : 0);
    if (messageId)
        QCOMPARE(m_messages.shown[0].text, LoadResString(messageId));
    // A choice Cancel beeps once more.
    QCOMPARE(m_messages.beeps, beeps + (opens.isEmpty() || opens == "numeric" ? 0 : 1));
    QCOMPARE(int(SetItem), opens.isEmpty() ? 33 : item);
    QCOMPARE(int(OldData(item)), opens.isEmpty() ? -5 : int(SetData(item)));
    if (opens == "numeric") {
        // The dialog's current value must be the text of the main window's label, and its limits
        // are those MakeRange_set derives from that text.
        QCOMPARE(nowData, m_win->Display->valueLabelOf(item)->text());
        QCOMPARE(limitData, MakeRange_set(nowData).limitData);
        QCOMPARE(entry, QString());
    }
}

// Heating and cooling rows after an offline edit of P, cooling P, I or D; every row is
// shown before, so rows a rule leaves alone stay shown.
void TestEditEntry::heatCoolRows_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("values"); // P, I, D, cooling P before the edit
    QTest::addColumn<int>("input");
    QTest::addColumn<bool>("dcCurrent");
    QTest::addColumn<QString>("keys");
    // As all rows start shown, a '0' proves that the edit hid the row, while a '1' may also mean
    // it was left alone.
    QTest::addColumn<QString>("heat");
    QTest::addColumn<QString>("cool");
    QTest::addColumn<QString>("atm"); // "hidden" or the caption; "x" untouched
    QTest::addColumn<QString>("pid0");

    QTest::newRow("P to 0: ON/OFF") << 13 << "30,0,0,10" << 0 << false << "0"
                                    << "0100000010"
                                    << "0000011"
                                    << "hidden"
                                    << "start";
    QTest::newRow("P from 0, I 0 D 0") << 13 << "0,0,0,10" << 0 << false << "30"
                                       << "1111011100"
                                       << "1111110"
                                       << "AR"
                                       << "start";
    QTest::newRow("P from 0, PID, linear input") << 13 << "0,200,50,10" << 35 << false << "30"
                                                 << "1111111100"
                                                 << "1111110"
                                                 << "AT"
                                                 << "start";
    // Compared with the row above, the DC current option swaps heating row 5 for row 9.
    QTest::newRow("P from 0, PID, DC current") << 13 << "0,200,50,10" << 0 << true << "30"
                                               << "1111101101"
                                               << "1111110"
                                               << "AT"
                                               << "start";
    QTest::newRow("P from 0, PI") << 13 << "0,200,0,10" << 0 << false << "30"
                                  << "1111011100"
                                  << "1111110"
                                  << "hidden"
                                  << "start";
    QTest::newRow("I to 0 under PID") << 15 << "30,200,50,10" << 0 << false << "0"
                                      << "1111011110"
                                      << "1111111"
                                      << "AR"
                                      << "Auto-reset";
    QTest::newRow("I from 0 under PD") << 15 << "30,0,50,10" << 0 << false << "200"
                                       << "1111111111"
                                       << "1111111"
                                       << "AT"
                                       << "Auto-tuning";
    QTest::newRow("I from 0, D 0") << 15 << "30,0,0,10" << 0 << false << "200"
                                   << "0111011110"
                                   << "1111111"
                                   << "hidden"
                                   << "start";
    QTest::newRow("I to 0 while P 0") << 15 << "0,200,50,10" << 0 << false << "0"
                                      << "0111011110"
                                      << "1111111"
                                      << "hidden"
                                      << "start";
    QTest::newRow("I set while P 0") << 15 << "0,0,50,10" << 0 << false << "100"
                                     << "1111111111"
                                     << "1111111"
                                     << "x"
                                     << "start";
    QTest::newRow("D to 0 under PID") << 16 << "30,200,50,10" << 0 << false << "0"
                                      << "0111011110"
                                      << "1111111"
                                      << "hidden"
                                      << "start";
    QTest::newRow("D to 0 with I 0") << 16 << "30,0,50,10" << 0 << false << "0"
                                     << "1111011110"
                                     << "1111111"
                                     << "AR"
                                     << "Auto-reset";
    QTest::newRow("D from 0 under PI") << 16 << "30,200,0,10" << 30 << false << "50"
                                       << "1111111110"
                                       << "1111111"
                                       << "AT"
                                       << "Auto-tuning";
    QTest::newRow("D from 0 with I 0") << 16 << "30,0,0,10" << 0 << false << "50"
                                       << "1111011110"
                                       << "1111111"
                                       << "x"
                                       << "start";
    // Cooling rows 2 to 4 disappear and rows 5 and 6 stay; the heating side is not touched.
    QTest::newRow("cooling P to 0") << 14 << "30,200,50,10" << 0 << false << "0"
                                    << "1111111111"
                                    << "1100011"
                                    << "x"
                                    << "start";
    QTest::newRow("cooling P from 0") << 14 << "30,200,50,0" << 0 << false << "50"
                                      << "1111111111"
                                      << "1111110"
                                      << "x"
                                      << "start";
}

void TestEditEntry::heatCoolRows()
{
    QFETCH(int, item);
    QFETCH(QString, values);
    QFETCH(int, input);
    QFETCH(bool, dcCurrent);
    QFETCH(QString, keys);
    QFETCH(QString, heat);
    QFETCH(QString, cool);
    QFETCH(QString, atm);
    QFETCH(QString, pid0);
    offlineWindow();
    MainDisp &w = *m_win;
    const QStringList v = values.split(',');
    SetData(Param::P_band) = int16_t(v[0].toInt());
    SetData(Param::I_time) = int16_t(v[1].toInt());
    SetData(Param::D_time) = int16_t(v[2].toInt());
    SetData(Param::P_band_cool) = int16_t(v[3].toInt());
    SetData(Param::Input_type) = int16_t(input);
    // The two hysteresis values differ, so a label filled from the wrong one shows up.
    SetData(Param::Out_hys) = 15;
    SetData(Param::Cool_hys) = 25;
    // Assigned in both cases because the global would otherwise carry the option bit over from an
    // earlier row.
    Mon_option2 = dcCurrent ? OptionBits::C_Current : 0;
    for (auto *arrays : {&w.Label_pid, &w.Label_pidval, &w.Label_cool, &w.Label_coolval})
        for (const auto &[i, label] : *arrays)
            label->show();
    // Marker texts: a caption or value still reading "x", "start" or "old" afterwards was not
    // rewritten by the edit.
    w.Label_atm->setText("x");
    w.Label_atm->show();
    w.Label_pid(0)->setText("start");
    for (int r = 0; r < 7; ++r)
        w.Label_coolval(r)->setText("old");
    w.Label_pidval(8)->setText("old");

    ModalDriver driver([&](QDialog *dialog) { press(qobject_cast<Setting_Disp *>(dialog), keys); });
    w.Edit->Cmd_set_Click(item - 10);
    QVERIFY(driver.opened);
    QCOMPARE(int(SetData(item)), keys.toInt());
    QCOMPARE(rowMask(w.Label_pidval, 10), heat);
    QCOMPARE(rowMask(w.Label_coolval, 7), cool);
    // The caption, button and unit of a row go with its value label.
    const int heatButtons[10] = {2, 3, 5, 6, 42, 7, 19, 20, 21, 41};
    // heatButtons gives the button for each heating row, again ten below the item: row 1 uses
    // button 3, item 13, the P band.
    for (int r = 0; r < 10; ++r) {
        QCOMPARE(w.Label_pid(r)->isHidden(), w.Label_pidval(r)->isHidden());
        QCOMPARE(w.Cmd_set(heatButtons[r])->isHidden(), w.Label_pidval(r)->isHidden());
    }
    QCOMPARE(w.Label_CF(6)->isHidden(), w.Label_pidval(8)->isHidden());
    QCOMPARE(w.Label1(5)->isHidden(), w.Label_coolval(2)->isHidden());
    QCOMPARE(w.Label_atm->isHidden() ? QString("hidden") : w.Label_atm->text(), atm);
    QCOMPARE(w.Label_pid(0)->text(), pid0);
    QVERIFY(DataChangeflg);
    // Going to ON/OFF has to fill the hysteresis rows as well as show them, or they would still
    // read "old".
    if (item == Param::P_band && SetData(Param::P_band) == 0) {
        QCOMPARE(w.Label_pidval(8)->text(), DispValue(Param::Out_hys));
        QCOMPARE(w.Label_coolval(6)->text(), DispValue(Param::Cool_hys));
    }
    if (item == Param::P_band_cool && SetData(Param::P_band_cool) == 0)
        QCOMPARE(w.Label_coolval(5)->text(), DispValue(Param::Overlap_band));
}

// Offline choice OK: the window is refreshed and the unit labels follow the input type.
void TestEditEntry::offlineChoiceRefreshes()
{
    offlineWindow();
    MainDisp &w = *m_win;
    // Defaults come first, since they would overwrite the input type and SV set below.
    SetDefaultSetData();
    Setdataflg = true;
    SetData(Param::Input_type) = 0;
    // A non-zero SV, so that the 0 checked later can only come from the change of input type.
    SetData(Param::SV) = 500;
    ModalDriver driver([](QDialog *dialog) {
        auto *choice = qobject_cast<Select_Disp *>(dialog);
        choice->Option_sensor[15]->setChecked(true);
        choice->Command1->click();
    });
    w.Edit->Cmd_set_Click(39);
    QVERIFY(driver.opened);
    QCOMPARE(int(SetData(Param::Input_type)), 15);
    QCOMPARE(int(SetData(Param::Scaling_high)), 2500);
    QCOMPARE(int(SetData(Param::SV)), 0);
    QCOMPARE(w.Label_UD(0)->text(), LoadResString(336));
    QCOMPARE(w.Label_othval(2)->text(), LoadResString(765));
    // The stored SV was reset by the choice, and the window must show the new value, not the 500
    // from before.
    QCOMPARE(w.Text_SV(1)->text(), DispValue(Param::SV));
    QVERIFY(DataChangeflg);
}

void TestEditEntry::onlineWrite_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("entry"); // digits for a number, the option index for a choice
    QTest::addColumn<bool>("uploadBehind");
    // Button 9 is item 19, typed as digits. In the colour row "3" serves both as option index and
    // as the value expected in the register.
    QTest::newRow("alarm value") << 9 << "125" << false;
    QTest::newRow("alarm value, upload behind the dialog") << 9 << "125" << true;
    QTest::newRow("PV colour, upload behind the dialog") << 45 << "3" << true;
}

void TestEditEntry::onlineWrite()
{
    QFETCH(int, index);
    QFETCH(QString, entry);
    QFETCH(bool, uploadBehind);
    const int item = index + 10;
    QString why;
    QVERIFY2(m_rig.start(vq7rsim::Protocol::ModbusAscii, vq7rsim::ModelOptions(), &why), qPrintable(why));
    MainDisp &w = *m_rig.win;
    auto &sim = *m_rig.sim;
    // Without this flag the online click would be refused with message 195 and no dialog would
    // open.
    Setdataflg = true;
    SetData(Param::AL1_type) = 1;
    SetData(Param::Scaling_high) = 1370;
    SetData(Param::Scaling_low) = -200;
    // Starts the register at 0, so finding the entry there at the end proves the write arrived.
    sim.setRegisterValue(modbusReg(item), 0);

    int stepped = -1;
    ModalDriver driver([&](QDialog *dialog) {
        if (uploadBehind) {
            // Runs one upload step while the dialog is open. The step moves the shared SetItem on,
            // so OK has to remember the dialog's own item.
            Uploadflg = true;
            ReqCode = TimerReq::Upload;
            w.Jobs->Timer1_Timer();
            stepped = SetItem;
        }
        if (auto *numeric = qobject_cast<Setting_Disp *>(dialog)) {
            press(numeric, entry);
        } else if (auto *choice = qobject_cast<Select_Disp *>(dialog)) {
            (*choice->optionsOf(item))[size_t(entry.toInt())]->setChecked(true);
            choice->Command1->click();
        }
        // With the window's timer stopped, the queued write waits for the direct Timer1_Timer call
        // below and its requests can be compared exactly.
        w.Timer1->stop();
    });
    w.Edit->Cmd_set_Click(index);
    QVERIFY(driver.opened);
    // Makes sure the upload really moved SetItem; otherwise the row would prove nothing about the
    // dialog keeping its item.
    if (uploadBehind)
        QVERIFY(stepped != item);
    // OK replaces the pending upload request by the write, and SetData already holds the new value
    // before anything is sent.
    QCOMPARE(ReqCode, int16_t(TimerReq::WriteItem));
    QCOMPARE(int(SetData(item)), entry.toInt());
    // Unlike the offline edits, an online one does not mark the data as changed.
    QVERIFY(!DataChangeflg);

    // Drops the requests of the upload step, so the list compared below holds the write job alone.
    sim.clearExchanges();
    SetItem = 33; // whatever ran since; the write keeps to the dialog's item
    w.Jobs->Timer1_Timer();
    // The write is followed by a read of the same register. An entry of 125 goes out as data 007D,
    // in plain byte order because the rig runs Modbus ASCII.
    QCOMPARE(m_rig.requests(), (QStringList{W(item, int16_t(entry.toInt())), R(item)}));
    QCOMPARE(int(sim.registerValue(modbusReg(item))), entry.toInt());
    QCOMPARE(int(SetItem), item);
    QCOMPARE(int(SetData(item)), entry.toInt());
}

QTEST_MAIN(TestEditEntry)
#include "tst_editentry.moc"
