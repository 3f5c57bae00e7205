// The numeric entry and choice dialogs on their own, with a host that records what
// they ask of the main window: the keypad's entry and display rules and its OK, the
// choice OK with its follow-ups, and that both keep to the item they were opened for.
#include "DialogHost.h"
#include "Select_Disp.h"
#include "Setting_Disp.h"

#include "DataModel.h"
#include "MessageService.h"
#include "StringTable.h"
#include "TestEnvironment.h"

#include <QtTest>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <map>

namespace {

// Turns every callback into one line of text, appended in call order. Tests join the lines with
// "|" and compare the whole string, so an extra, absent or reordered call fails a row just as a
// wrong argument does. Nothing is passed back to the dialog.
class RecordingHost : public DialogHost
{
public:
    // Read directly by the tests; each test body builds its own host, so the log starts empty for
    // every data row.
    QStringList log;
    void WriteRequest(int16_t item) override { log << QStringLiteral("write %1").arg(item); }
    void Disp_SStab2() override { log << QStringLiteral("refresh"); }
    void setValueText(int item, const QString &text) override
    {
        // The text goes in last, so a percent sign inside it cannot be taken for a placeholder by
        // a later substitution.
        log << QStringLiteral("text %1=%2").arg(item).arg(text);
    }
    void heatCoolRowsAfterEdit(int item) override { log << QStringLiteral("rows %1").arg(item); }
    void showAlarmRows(int alarm, bool shown) override
    {
        log << QStringLiteral("alarm %1 %2").arg(alarm).arg(shown ? "on" : "off");
    }
    void setUnitTexts(const QString &temperature, const QString &cf5, const QString &rate) override
    {
        // The three-argument arg() substitutes in a single pass. This matters because cf5 can
        // itself be "%", as in the expected "units |%|/min".
        log << QStringLiteral("units %1|%2|%3").arg(temperature, cf5, rate);
    }
    void showOtherRow(int row, bool shown) override
    {
        log << QStringLiteral("other %1 %2").arg(row).arg(shown ? "on" : "off");
    }
    void showManualButtons(bool shown) override
    {
        log << QStringLiteral("manual %1").arg(shown ? "on" : "off");
    }
};

// Marks a keypad row in which nothing may be stored. The value lies outside the int16_t range, so
// it can't collide with a real stored value.
constexpr int kUnchanged = -99999;

// Translates the recorded message texts back into string table ids, so rows can name a message by
// number and stay independent of its wording.
QList<int> messageIds(const ScriptedMessageService &messages)
{
    QList<int> ids;
    for (const MessageRequest &m : messages.shown) {
        // A text that matches neither known id stays -1. An unexpected message therefore still
        // takes a place in the list and fails the comparison instead of vanishing.
        int found = -1;
        for (int id : {229, 559})
            if (m.text == LoadResString(id))
                found = id;
        ids << found;
    }
    return ids;
}

// "idx=val,idx=val" into pairs.
QList<QPair<int, int>> pairs(const QString &text)
{
    // "36=1,19=0" becomes (36,1) and (19,0), and an empty string gives an empty list. Each part
    // must contain "=", since kv[1] is read without a check.
    QList<QPair<int, int>> list;
    for (const QString &p : text.split(',', Qt::SkipEmptyParts)) {
        const QStringList kv = p.split('=');
        list << qMakePair(kv[0].toInt(), kv[1].toInt());
    }
    return list;
}

} // namespace

// Qt Test runs each private slot as a test, feeds it from the slot of the same name with the _data
// suffix, and wraps every data row in init() and cleanup(). A new test must be a private slot here
// to be run.
class TestEditDialogs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void keypad_data();
    void keypad();
    void keypadLayout_data();
    void keypadLayout();
    void choiceLoad_data();
    void choiceLoad();
    void choiceOk_data();
    void choiceOk();
    void choiceCancel();
    void scalingLimits_data();
    void scalingLimits();

private:
    // Created in init() and destroyed in cleanup(), so each data row gets its own environment.
    std::unique_ptr<TestEnvironment> m_env;
    // A member rather than a local because SetMessageService() is given its address, which has to
    // stay valid for the whole row.
    ScriptedMessageService m_messages;
};

void TestEditDialogs::init()
{
    m_env = std::make_unique<TestEnvironment>();
    // Assigning a fresh object drops the messages and the beep count of the previous row; the
    // tests compare exact totals, so leftovers would fail the next row.
    m_messages = ScriptedMessageService();
    SetMessageService(&m_messages);
}

void TestEditDialogs::cleanup()
{
    // Unregisters the service before the environment goes, so the global registration doesn't
    // outlive the row. Qt Test calls cleanup() after a failed row too.
    SetMessageService(nullptr);
    m_env.reset();
}

// Keys: a digit clicks its pad key; K<c> types c on the keyboard; "-", "." and "a" are
// typed; B Backspace, E Enter, S Escape; p "+/-", C "CE", O "OK", X "Cancel".
void TestEditDialogs::keypad_data()
{
    // The columns must stay in the order in which the rows stream their values, and each value
    // must have exactly the column's type. "entry" is compared with change_data and "shown" with
    // Disp_setdata.
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("inputType");
    QTest::addColumn<int>("dp");
    QTest::addColumn<bool>("oneDecimal");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QList<int>>("messages");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("reread");

    // A typed empty list, needed because the stream operator takes the column type from its
    // argument.
    const QList<int> none;
    // item type dp 1dec low high online keys -> entry shown stored messages closed host reread
    QTest::newRow("one decimal") << 19 << 0 << 0 << true << -2000 << 2000 << false << "125"
                                 << " 125"
                                 << "12.5" << kUnchanged << none << false << "" << false;
    // The value is kept as a whole number of tenths: 125 is stored while both the box and the host
    // get "12.5". The leading blank in the entry " 125" stands where a minus sign would go.
    QTest::newRow("one decimal OK offline") << 19 << 0 << 0 << true << -2000 << 2000 << false << "125O"
                                            << " 125"
                                            << "12.5" << 125 << none << true << "text 19=12.5" << false;
    // With input type 30 and DP 2 the raw 10000 reads "100.00", and the raw number is what gets
    // stored. Items 25 and 26 also expect ReReadflg to be set, online or offline.
    QTest::newRow("linear DP 2, scaling high")
        << 25 << 30 << 2 << true << -2000 << 10000 << false << "10000O"
        << " 10000"
        << "100.00" << 10000 << none << true << "text 25=100.00" << true;
    // Same input type and DP as the row before, but for item 13 with the one-decimal flag off: the
    // number stays undivided. No range check happens while typing, so 10000 stands although the
    // limit is 1000.
    QTest::newRow("linear DP 2, P band plain") << 13 << 30 << 2 << false << 0 << 1000 << false << "10000"
                                               << " 10000"
                                               << " 10000" << kUnchanged << none << false << "" << false;
    // OK does the range check: 10000 is above 1000, so message 229 appears, the entry and the box
    // are both cleared, and the dialog stays open for another try.
    QTest::newRow("P band above range") << 13 << 30 << 2 << false << 0 << 1000 << false << "10000O"
                                        << ""
                                        << "" << kUnchanged << QList<int>{229} << false << "" << false;
    QTest::newRow("DP outside 0-3 keeps the box") << 11 << 30 << 7 << false << -2000 << 10000 << false << "12"
                                                  << " 12"
                                                  << "" << kUnchanged << none << false << "" << false;
    // The emptiness test looks at the box and not at the entry: the entry holds " 12", yet OK
    // answers with 559 because DP 7 left the box blank. The entry is kept, unlike after a range
    // refusal.
    QTest::newRow("box empty refuses OK") << 11 << 30 << 7 << false << -2000 << 10000 << false << "12O"
                                          << " 12"
                                          << "" << kUnchanged << QList<int>{559} << false << "" << false;
    // The sign is typed after the digits and moves to the front; 1234 with DP 3 becomes "-1.234".
    QTest::newRow("linear DP 3 negative") << 11 << 31 << 3 << true << -2000 << 10000 << false << "1234-"
                                          << "-1234"
                                          << "-1.234" << kUnchanged << none << false << "" << false;
    QTest::newRow("linear DP 0") << 11 << 30 << 0 << true << -2000 << 10000 << false << "1234"
                                 << " 1234"
                                 << "1234" << kUnchanged << none << false << "" << false;
    // A letter leaves the entry empty while the box shows a formatted zero, here with the one
    // decimal of DP 1.
    QTest::newRow("linear DP 1 letter on empty") << 11 << 30 << 1 << true << -2000 << 10000 << false << "a"
                                                 << ""
                                                 << "0.0" << kUnchanged << none << false << "" << false;
    QTest::newRow("Escape shows the entry, stays open")
        << 28 << 0 << 0 << true << 0 << 100 << false << "S"
        << ""
        << "0.0" << kUnchanged << none << false << "" << false;
    QTest::newRow("sixth digit ignored") << 15 << 0 << 0 << false << 0 << 1000 << false << "123456"
                                         << " 12345"
                                         << " 12345" << kUnchanged << none << false << "" << false;
    // The sixth digit is dropped, the minus takes the blank sign place, and the 7 is dropped as
    // well because five digits are already there. The sign does not use up a digit.
    QTest::newRow("minus then no more digits") << 15 << 0 << 0 << false << 0 << 1000 << false << "123456-7"
                                               << "-12345"
                                               << "-12345" << kUnchanged << none << false << "" << false;
    // Minus on an empty entry produces a plain zero with a blank sign, not "-0".
    QTest::newRow("minus on empty") << 15 << 0 << 0 << false << 0 << 1000 << false << "-"
                                    << " 0"
                                    << " 0" << kUnchanged << none << false << "" << false;
    // The "+/-" button checks the range at once: 5 becomes -5, which is below 0, so 229 is shown
    // and the entry is cleared. The next row shows that a typed minus skips this check and leaves
    // the refusal to OK.
    QTest::newRow("+/- out of range") << 15 << 0 << 0 << false << 0 << 100 << false << "5p"
                                      << ""
                                      << "" << kUnchanged << QList<int>{229} << false << "" << false;
    QTest::newRow("keyboard minus unchecked") << 15 << 0 << 0 << false << 0 << 100 << false << "5-"
                                              << "-5"
                                              << "-5" << kUnchanged << none << false << "" << false;
    QTest::newRow("+/- on empty in range") << 15 << 0 << 0 << false << 0 << 100 << false << "p"
                                           << " 0"
                                           << " 0" << kUnchanged << none << false << "" << false;
    // An empty entry counts as 0 when "+/-" is pressed. That passes with limits 0 to 100 in the
    // row above, but here the lower limit is 1, so it is refused.
    QTest::newRow("+/- on empty out of range") << 15 << 0 << 0 << false << 1 << 100 << false << "p"
                                               << ""
                                               << "" << kUnchanged << QList<int>{229} << false << "" << false;
    QTest::newRow("+/- in range") << 23 << 0 << 0 << true << -1000 << 1000 << false << "25p"
                                  << "-25"
                                  << "-2.5" << kUnchanged << none << false << "" << false;
    // Backspace empties the whole entry rather than removing the last digit; the point key and
    // "CE" are expected to give the same result.
    QTest::newRow("backspace clears all") << 15 << 0 << 0 << false << 0 << 1000 << false << "12B"
                                          << ""
                                          << "" << kUnchanged << none << false << "" << false;
    QTest::newRow("point clears all") << 15 << 0 << 0 << false << 0 << 1000 << false << "12."
                                      << ""
                                      << "" << kUnchanged << none << false << "" << false;
    QTest::newRow("CE") << 15 << 0 << 0 << false << 0 << 1000 << false << "12C"
                        << ""
                        << "" << kUnchanged << none << false << "" << false;
    // A leading zero is replaced by the next digit, so "07" reads as 7.
    QTest::newRow("leading zero") << 15 << 0 << 0 << false << 0 << 1000 << false << "07"
                                  << " 7"
                                  << " 7" << kUnchanged << none << false << "" << false;
    QTest::newRow("keyboard digits, Enter is OK") << 41 << 0 << 0 << false << 0 << 1000 << false << "K1K2E"
                                                  << " 12"
                                                  << " 12" << 12 << none << true << "text 41= 12" << false;
    // The entry is empty but the box shows "0.0", so OK passes the emptiness test and stores 0.
    // Compare the DP 7 row, where the box is blank and OK refuses.
    QTest::newRow("letter shows 0.0, OK takes 0") << 28 << 0 << 0 << true << 0 << 100 << false << "aO"
                                                  << ""
                                                  << "0.0" << 0 << none << true << "text 28=0.0" << false;
    // Both limits are inclusive: this row accepts 100 and the next accepts 0, while 101 and -1 are
    // refused in the two rows after that.
    QTest::newRow("upper bound") << 41 << 0 << 0 << false << 0 << 100 << false << "100O"
                                 << " 100"
                                 << " 100" << 100 << none << true << "text 41= 100" << false;
    QTest::newRow("lower bound") << 41 << 0 << 0 << false << 0 << 100 << false << "0O"
                                 << " 0"
                                 << " 0" << 0 << none << true << "text 41= 0" << false;
    QTest::newRow("above upper bound") << 15 << 0 << 0 << false << 0 << 100 << false << "101O"
                                       << ""
                                       << "" << kUnchanged << QList<int>{229} << false << "" << false;
    QTest::newRow("below lower bound") << 15 << 0 << 0 << false << 0 << 100 << false << "1-O"
                                       << ""
                                       << "" << kUnchanged << QList<int>{229} << false << "" << false;
    QTest::newRow("999.9 of 0 to 9999") << 21 << 0 << 0 << true << 0 << 9999 << false << "9999O"
                                        << " 9999"
                                        << "999.9" << 9999 << none << true << "text 21=999.9" << false;
    QTest::newRow("empty OK") << 15 << 0 << 0 << false << 0 << 100 << false << "O"
                              << ""
                              << "" << kUnchanged << QList<int>{559} << false << "" << false;
    // Online, the host is asked to write the item and gets no value text. Offline it gets the text
    // and no write, as the next row shows.
    QTest::newRow("online scaling high") << 25 << 0 << 0 << false << -200 << 1370 << true << "500O"
                                         << " 500"
                                         << " 500" << 500 << none << true << "write 25" << true;
    QTest::newRow("offline scaling low") << 26 << 0 << 0 << false << -200 << 1370 << false << "50-O"
                                         << "-50"
                                         << "-50" << -50 << none << true << "text 26=-50" << true;
    // Offline, the value text must come before the row update. The online row that follows expects
    // the write request alone, with no row update.
    QTest::newRow("offline P: rows") << 13 << 0 << 0 << false << 0 << 1000 << false << "30O"
                                     << " 30"
                                     << " 30" << 30 << none << true << "text 13= 30|rows 13" << false;
    QTest::newRow("online D: no rows") << 16 << 0 << 0 << false << 0 << 300 << true << "0O"
                                       << " 0"
                                       << " 0" << 0 << none << true << "write 16" << false;
    // Cancel closes the dialog but leaves the typed digits on show and the stored value untouched.
    QTest::newRow("cancel") << 15 << 0 << 0 << false << 0 << 100 << false << "12X"
                            << " 12"
                            << " 12" << kUnchanged << none << true << "" << false;
}

void TestEditDialogs::keypad()
{
    QFETCH(int, item);
    QFETCH(int, inputType);
    QFETCH(int, dp);
    QFETCH(bool, oneDecimal);
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(bool, online);
    QFETCH(QString, keys);
    QFETCH(QString, entry);
    QFETCH(QString, shown);
    QFETCH(int, stored);
    QFETCH(QList<int>, messages);
    QFETCH(bool, closed);
    QFETCH(QString, host);
    QFETCH(bool, reread);

    // The global edit state must be complete before the dialog is constructed, because it is
    // deliberately altered straight afterwards.
    SetData(Param::Input_type) = int16_t(inputType);
    SetData(Param::DP) = int16_t(dp);
    // No row stores 7777, so a value that should have stayed put can be told apart from one that
    // was written.
    const int16_t before = 7777;
    SetData(item) = before;
    Onlineflg = online;
    SetItem = int16_t(item);
    LimitLow = int16_t(low);
    LimitHigh = int16_t(high);
    OneDecimalflg = oneDecimal;

    RecordingHost recorder;
    Setting_Disp dialog(recorder);
    // A transfer behind the dialog steps the edit state; the dialog keeps its own.
    SetItem = 63;
    // With limits 0 to 0 nearly every accepted row would be refused, and with the flag flipped the
    // decimal point would move. A dialog that read the globals again after construction would
    // therefore fail here.
    LimitLow = LimitHigh = 0;
    OneDecimalflg = !oneDecimal;
    // show() returns at once, unlike exec(), so the test can go on to send the keys itself.
    dialog.show();
    bool finished = false;
    // result() already equals Rejected while a dialog is open, so it can't tell "still open" from
    // "cancelled". The finished signal supplies that difference.
    connect(&dialog, &QDialog::finished, this, [&finished] { finished = true; });

    // One character is one action, except K, which also consumes the character after it. In
    // "K1K2E" the 1 and 2 are thus typed on the keyboard and not clicked on the pad. A character
    // without a branch is silently ignored.
    for (int k = 0; k < keys.size(); ++k) {
        const QChar c = keys.at(k);
        if (c.isDigit())
            dialog.Ten_key[size_t(c.digitValue())]->click();
        else if (c == 'K')
            QTest::keyClick(dialog.Disp_setdata, keys.at(++k).toLatin1());
        else if (c == '-' || c == '.' || c == 'a')
            QTest::keyClick(dialog.Disp_setdata, c.toLatin1());
        else if (c == 'B')
            QTest::keyClick(dialog.Disp_setdata, Qt::Key_Backspace);
        else if (c == 'E')
            QTest::keyClick(dialog.Disp_setdata, Qt::Key_Return);
        else if (c == 'S')
            QTest::keyClick(dialog.Disp_setdata, Qt::Key_Escape);
        else if (c == 'p')
            dialog.Command1->click();
        else if (c == 'C')
            dialog.Command2->click();
        else if (c == 'O')
            dialog.Command3->click();
        else if (c == 'X')
            dialog.Command4->click();
    }

    QCOMPARE(dialog.change_data->text(), entry);
    QCOMPARE(dialog.Disp_setdata->text(), shown);
    QCOMPARE(int(SetData(item)), stored == kUnchanged ? int(before) : stored);
    QCOMPARE(messageIds(m_messages), messages);
    QCOMPARE(finished, closed);
    QCOMPARE(recorder.log.join('|'), host);
    QCOMPARE(ReReadflg, reread);
    // A row that names a stored value is one where OK succeeded. DataChangeflg is expected only
    // for such a row offline; an online row leaves it clear.
    const bool accepted = stored != kUnchanged;
    QCOMPARE(DataChangeflg, accepted && !online);
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    // OK that stores beeps once; an empty box beeps after its message.
    const bool emptyRefused = messages == QList<int>{559};
    // A range refusal and a cancel are both expected to leave the beep count at zero.
    QCOMPARE(m_messages.beeps, (accepted || emptyRefused) ? 1 : 0);
    // The global item still holds the value set behind the dialog, so closing must not write the
    // dialog's own item back.
    QCOMPARE(SetItem, int16_t(63));
}

// The load step: captions, every frame hidden, the AT rule, Option_manu.
// Where the numeric dialog's controls sit, in twips of its client area (15 to a pixel).
void TestEditDialogs::keypadLayout_data()
{
    // "control" is either a key of the map in keypadLayout() or a single digit that picks a pad
    // key. The row name is only a label, which is why "+/-" can stand for Command1.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("twips");

    QTest::newRow("Label1") << "Label1" << QRect(120, 240, 1815, 255);
    QTest::newRow("Now_data") << "Now_data" << QRect(2040, 240, 1215, 255);
    QTest::newRow("Label2") << "Label2" << QRect(120, 600, 1095, 255);
    QTest::newRow("Limit_data") << "Limit_data" << QRect(1440, 600, 3015, 255);
    QTest::newRow("Disp_setdata") << "Disp_setdata" << QRect(360, 1080, 1935, 495);
    QTest::newRow("change_data") << "change_data" << QRect(2760, 1200, 1335, 375);
    // The pad steps by 480 twips while a key is 495 wide. In pixels the first column covers 24 to
    // 56 and the second starts at 56, so neighbouring keys share one pixel. The digits 7, 5, 3 and
    // 0 together sample each row and column.
    QTest::newRow("7") << "7" << QRect(360, 1800, 495, 495);
    QTest::newRow("5") << "5" << QRect(840, 2280, 495, 495);
    QTest::newRow("3") << "3" << QRect(1320, 2760, 495, 495);
    QTest::newRow("0") << "0" << QRect(360, 3240, 495, 495);
    QTest::newRow("+/-") << "Command1" << QRect(840, 3240, 495, 495);
    QTest::newRow("CE") << "Command2" << QRect(1320, 3240, 495, 495);
    QTest::newRow("OK") << "Command3" << QRect(2640, 2520, 1215, 495);
    QTest::newRow("Cancel") << "Command4" << QRect(2640, 3240, 1215, 495);
}

void TestEditDialogs::keypadLayout()
{
    QFETCH(QString, control);
    QFETCH(QRect, twips);

    RecordingHost recorder;
    Setting_Disp dialog(recorder);
    // Lookup uses at(), which throws for a name that isn't listed, so a new row needs an entry
    // here as well.
    const std::map<QString, QWidget *> controls = {
        {"Label1", dialog.Label1},         {"Now_data", dialog.Now_data},
        {"Label2", dialog.Label2},         {"Limit_data", dialog.Limit_data},
        {"Disp_setdata", dialog.Disp_setdata}, {"change_data", dialog.change_data},
        {"Command1", dialog.Command1},     {"Command2", dialog.Command2},
        {"Command3", dialog.Command3},     {"Command4", dialog.Command4},
    };
    bool isDigit = false;
    // "7" converts and sets isDigit, whereas "Label1" does not convert and goes to the map. The 0
    // returned for a failed conversion is not used.
    const int digit = control.toInt(&isDigit);
    QWidget *widget = isDigit ? dialog.Ten_key[size_t(digit)] : controls.at(control);
    // The table values are multiples of 15, so the division loses nothing: Label1 at 120, 240 with
    // size 1815 by 255 becomes 8, 16 with size 121 by 17.
    const QRect expected(twips.left() / 15, twips.top() / 15, twips.width() / 15, twips.height() / 15);
    QCOMPARE(widget->pos(), expected.topLeft());
    QCOMPARE(widget->height(), expected.height());
    // A caption may take more room than drawn when the font needs it, never less.
    QVERIFY(widget->width() >= expected.width());
    // Applies to labels that carry text, and catches captions cut off by the font in use. Other
    // widgets and empty labels are skipped.
    if (auto *label = qobject_cast<QLabel *>(widget); label && !label->text().isEmpty())
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
}

void TestEditDialogs::choiceLoad_data()
{
    QTest::addColumn<int>("p");
    QTest::addColumn<int>("i");
    QTest::addColumn<int>("d");
    QTest::addColumn<QStringList>("atTexts");
    QTest::newRow("PID: AT") << 30 << 240 << 60 << QStringList{"AT selection", "AT Cancel", "AT Perform"};
    QTest::newRow("P 0: auto-reset") << 0 << 240 << 60
                                     << QStringList{"Auto-reset selection", "Auto-reset Cancel",
                                                    "Auto-reset Perform"};
    QTest::newRow("I 0: auto-reset") << 30 << 0 << 60
                                     << QStringList{"Auto-reset selection", "Auto-reset Cancel",
                                                    "Auto-reset Perform"};
    QTest::newRow("D 0: auto-reset") << 30 << 240 << 0
                                     << QStringList{"Auto-reset selection", "Auto-reset Cancel",
                                                    "Auto-reset Perform"};
}

void TestEditDialogs::choiceLoad()
{
    QFETCH(int, p);
    QFETCH(int, i);
    QFETCH(int, d);
    QFETCH(QStringList, atTexts);
    // Set before construction because the captions are read right after it, with no further call
    // on the dialog.
    SetData(Param::P_band) = int16_t(p);
    SetData(Param::I_time) = int16_t(i);
    SetData(Param::D_time) = int16_t(d);
    RecordingHost recorder;
    Select_Disp dialog(recorder);
    QCOMPARE(dialog.windowTitle(), QString("Setting item selection"));
    QCOMPARE(
        (QStringList{dialog.Select_at->title(), dialog.Option_at[0]->text(), dialog.Option_at[1]->text()}),
        atTexts);
    // Counting the frames keeps the loop from passing on an empty search result.
    int frames = 0;
    for (QGroupBox *frame : dialog.findChildren<QGroupBox *>()) {
        ++frames;
        // The dialog isn't shown in this test, so isVisible() would be false for its children in
        // any case. isHidden() looks at the frame's own state.
        QVERIFY(frame->isHidden());
    }
    QCOMPARE(frames, 15);
    for (QRadioButton *option : dialog.findChildren<QRadioButton *>())
        QVERIFY(!option->isChecked());
    // Options are indexed by the code they stand for, so 36 buttons cover the codes 0 to 35 and
    // button 30 belongs to input type 30.
    QCOMPARE(dialog.Option_sensor.size(), size_t(36));
    QCOMPARE(dialog.Option_sensor[30]->text(), QString("4 to 20mA DC(-2000 to 10000)"));
    QCOMPARE(dialog.Option_alarm[7]->text(), QString("High limit alarm with standby"));
    QCOMPARE(dialog.Option_dp[1]->text(), QString("XXX. X"));
    QCOMPARE(dialog.Option_manu[1]->text(), QString("Manual control"));
    QCOMPARE(dialog.Command2->text(), QString("Cancel"));
    // One option selected clears the other of its array.
    dialog.Option_manu[0]->setChecked(true);
    dialog.Option_manu[1]->setChecked(true);
    QVERIFY(!dialog.Option_manu[0]->isChecked());
    // Alarm 1 and alarm 2 share a frame, as do the two energize selections.
    QCOMPARE(dialog.frameOf(36), dialog.frameOf(37));
    QCOMPARE(dialog.frameOf(47), dialog.frameOf(48));
    // A code with no matching button is reported as false, which the "code 99" rows of choiceOk()
    // build on.
    QVERIFY(!dialog.selectOption(54, 99));
}

void TestEditDialogs::choiceOk_data()
{
    // "setup" and "changed" are lists of index=value pairs. "setup" is applied before the dialog
    // opens and also accepts the names outtype and mon2. "changed" lists the SetData entries that
    // may differ afterwards; any other difference fails the row.
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("old");
    QTest::addColumn<int>("option"); // -1: the opener found no button to check
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<bool>("reread");
    QTest::addColumn<bool>("atflg");
    QTest::addColumn<QString>("host");

    const QString pid = "13=30,15=240,16=60";
    // online item old option setup -> changed SetData, ReReadflg, ATflg, host calls
    QTest::newRow("AT cancel offline")
        << false << 12 << 1 << 0 << pid << "12=0" << false << false << "text 12=AT Cancel|refresh";
    QTest::newRow("auto-reset cancel online") << true << 12 << 1 << 0 << "13=30,15=0,16=60"
                                              << "12=0" << false << false << "write 12|refresh";
    // Option 1 leaves ATflg as the test set it, while the two rows above, which choose option 0,
    // expect it cleared.
    QTest::newRow("AT perform keeps ATflg")
        << false << 12 << 0 << 1 << pid << "12=1" << false << true << "text 12=AT Perform|refresh";
    QTest::newRow("lock 3") << false << 22 << 0 << 3 << ""
                            << "22=3" << false << true << "text 22=Lock 3|refresh";
    QTest::newRow("DP 2") << false << 27 << 0 << 2 << ""
                          << "27=2" << false << true << "text 27=XX. XX|refresh";
    // Offline, a different alarm type also zeroes that alarm's value, item 19 for alarm 1 and item
    // 20 for alarm 2. The next row picks the type already set, and item 19 keeps its filler value.
    QTest::newRow("alarm 1 type 0 to 1")
        << false << 36 << 0 << 1 << ""
        << "36=1,19=0" << false << true << "alarm 1 on|text 36=High limit alarm|refresh";
    QTest::newRow("alarm 1 type unchanged")
        << false << 36 << 1 << 1 << ""
        << "" << false << true << "alarm 1 on|text 36=High limit alarm|refresh";
    QTest::newRow("alarm 1 type 1 to 0")
        << false << 36 << 1 << 0 << ""
        << "36=0,19=0" << false << true << "alarm 1 off|text 36=No alarm action|refresh";
    QTest::newRow("alarm 2 type 2 to 9")
        << false << 37 << 2 << 9 << ""
        << "37=9,20=0" << false << true << "alarm 2 on|text 37=High/Low limits alarm with standby|refresh";
    // Online, the alarm value is not touched locally; ReReadflg is set instead.
    QTest::newRow("alarm 2 type online") << true << 37 << 0 << 3 << ""
                                         << "37=3" << true << true << "write 37|refresh";
    QTest::newRow("auto/manual 1 offline")
        << false << 45 << 0 << 1 << ""
        << "45=1" << false << true << "text 45=Manual control|manual on|refresh";
    QTest::newRow("auto/manual 0 online") << true << 45 << 1 << 0 << ""
                                          << "45=0" << false << true << "manual off|write 45|refresh";
    // A new input type offline resets the scaling to that type's full range, here 2500 and -320,
    // and zeroes items 11, 58, 59, 60, 19 and 20. Units and rows are updated before the value
    // text.
    QTest::newRow("input 0 to 15 offline")
        << false << 49 << 0 << 15 << ""
        << "49=15,25=2500,26=-320,11=0,58=0,59=0,60=0,19=0,20=0" << false << true
        << "units deg.F|deg.F|deg.F/min|other 5 off|other 20 off|text 49=K(-320 to 2500 deg.F)|refresh";
    // Choosing the same type again still puts 5000 and 100 back to 10000 and -2000, but the six
    // zeroed items of the row above are left alone.
    QTest::newRow("input unchanged: scaling only")
        << false << 49 << 30 << 30 << "25=5000,26=100"
        << "25=10000,26=-2000" << false << true
        << "units |%|/min|other 5 on|other 20 off|text 49=4 to 20mA DC(-2000 to 10000)|refresh";
    QTest::newRow("input 30 to 34") << false << 49 << 30 << 34 << ""
                                    << "49=34,25=10000,26=-2000,11=0,58=0,59=0,60=0,19=0,20=0" << false
                                    << true
                                    << "units |%|/min|other 5 on|other 20 off|text 49=1 to 5V DC(-2000 to "
                                       "10000)|refresh";
    // Row 20 appears for input 32 when OutType is 2; the next row reaches the same state through
    // Mon_option2. With neither set, the rows for inputs 30 and 34 expect it off.
    QTest::newRow("input 32, DC current by options")
        << false << 49 << 32 << 32 << "outtype=2"
        << "25=10000,26=-2000" << false << true
        << "units |%|/min|other 5 on|other 20 on|text 49=0 to 1V DC(-2000 to 10000)|refresh";
    QTest::newRow("input 32, DC current by the controller")
        << false << 49 << 32 << 32 << "mon2=16"
        << "25=10000,26=-2000" << false << true
        << "units |%|/min|other 5 on|other 20 on|text 49=0 to 1V DC(-2000 to 10000)|refresh";
    QTest::newRow("input 0 to 3: low limit 0")
        << false << 49 << 0 << 3 << ""
        << "49=3,25=1760,26=0,11=0,58=0,59=0,60=0,19=0,20=0" << false << true
        << "units deg.C|deg.C|deg.C/min|other 5 off|other 20 off|text 49=R(0 to 1760 deg.C)|refresh";
    // Online, only the type itself changes in SetData and ReReadflg is set. The host gets the unit
    // texts and the write, with no row or value text calls.
    QTest::newRow("input online") << true << 49 << 0 << 15 << ""
                                  << "49=15" << true << true
                                  << "units deg.F|deg.F|deg.F/min|write 49|refresh";
    QTest::newRow("contact input 1 offline")
        << false << 61 << 0 << 1 << ""
        << "61=1" << false << true
        << "text 61=OUT/OFF external selection 1|other 16 on|other 17 off|other 18 off|refresh";
    QTest::newRow("contact input 0 offline")
        << false << 61 << 2 << 0 << ""
        << "61=0" << false << true
        << "text 61=Set value memory external selection|other 16 on|other 17 on|other 18 on|refresh";
    QTest::newRow("contact input online") << true << 61 << 0 << 2 << ""
                                          << "61=2" << false << true << "write 61|refresh";
    // This item updates texts and rows even online, and the write request comes after them. The
    // text for item 45 reflects the value already stored there, which the setup made 1.
    QTest::newRow("OUT/OFF key 1 online")
        << true << 63 << 0 << 1 << "45=1"
        << "63=1" << false << true
        << "text 63=Auto/Manual control function|other 10 off|other 15 on|text 45=Manual control|other 21 "
           "on|write 63|refresh";
    QTest::newRow("OUT/OFF key 0 offline")
        << false << 63 << 1 << 0 << "44=1"
        << "63=0" << false << true
        << "text 63=OUT/OFF function|other 10 on|other 15 off|text 44=Control output OFF|refresh";
    QTest::newRow("unchanged choice online is written again") << true << 50 << 0 << 0 << ""
                                                              << "" << false << true << "write 50|refresh";
    // No button matches 99 and none is checked, so OK keeps the stored code and sends no value
    // text. Online, the next row still writes the item.
    QTest::newRow("code 99 offline: value kept") << false << 54 << 99 << -1 << ""
                                                 << "" << false << true << "refresh";
    QTest::newRow("code 99 online: value kept") << true << 55 << 99 << -1 << ""
                                                << "" << false << true << "write 55|refresh";
    // With the unknown code 99 the rows are laid out as for key 0: row 10 on, row 15 off.
    QTest::newRow("code 99 OUT/OFF key offline")
        << false << 63 << 99 << -1 << "44=0"
        << "" << false << true << "other 10 on|other 15 off|text 44=Control output OUT|refresh";
}

void TestEditDialogs::choiceOk()
{
    QFETCH(bool, online);
    QFETCH(int, item);
    QFETCH(int, old);
    QFETCH(int, option);
    QFETCH(QString, setup);
    QFETCH(QString, changed);
    QFETCH(bool, reread);
    QFETCH(bool, atflg);
    QFETCH(QString, host);

    // 111 appears in no "changed" list, so any entry a follow-up clears or overwrites stands out.
    // The choice items are then set to 0, the row's setup goes on top, and the edited item comes
    // last.
    for (int i = Param::FirstSet; i <= Param::Last; ++i)
        SetData(i) = 111;
    for (int i : {12, 22, 27, 32, 36, 37, 44, 45, 47, 48, 49, 50, 54, 55, 61, 62, 63})
        SetData(i) = 0;
    for (const QString &p : setup.split(',', Qt::SkipEmptyParts)) {
        const QStringList kv = p.split('=');
        if (kv[0] == "outtype")
            ModelOp.OutType = int16_t(kv[1].toInt());
        else if (kv[0] == "mon2")
            Mon_option2 = int16_t(kv[1].toInt());
        else
            SetData(kv[0].toInt()) = int16_t(kv[1].toInt());
    }
    SetData(item) = int16_t(old);
    // Old and current value start out equal, so the option picked later is the only difference
    // from the stored choice.
    OldData(item) = int16_t(old);
    Onlineflg = online;
    // Preset to true so that a row can show whether OK clears it.
    ATflg = true;
    SetItem = int16_t(item);
    // A copy rather than a reference, taken after the setup; it has to keep the values that the
    // dialog is about to change.
    const SetValueArray before = SetData;

    RecordingHost recorder;
    Select_Disp dialog(recorder);
    dialog.frameOf(item)->show();
    // The rows use codes from 0 to 32 and the unknown 99; the limit of 90 merely separates the two
    // groups.
    QCOMPARE(dialog.selectOption(item, old), old >= 0 && old < 90);
    SetItem = 33; // a transfer behind the dialog
    // -1 leaves the buttons as selectOption() left them. The test also prevents the cast to size_t
    // from turning -1 into a huge index.
    if (option >= 0)
        (*dialog.optionsOf(item))[size_t(option)]->setChecked(true);
    dialog.Command1->click();

    // Expected state is the snapshot with the listed changes applied. The loop below compares
    // every index, so a stray write to an unrelated item is caught and named in the message.
    SetValueArray expected = before;
    for (const auto &[index, value] : pairs(changed))
        expected(index) = int16_t(value);
    for (int i = Param::FirstSet; i <= Param::Last; ++i)
        QVERIFY2(
            SetData(i) == expected(i),
            qPrintable(QString("SetData(%1) = %2, expected %3").arg(i).arg(SetData(i)).arg(expected(i))));
    QCOMPARE(ReReadflg, reread);
    QCOMPARE(ATflg, atflg);
    // Offline, OK marks the data as changed even if the same option was kept or no button matched.
    QCOMPARE(DataChangeflg, !online);
    QCOMPARE(recorder.log.join('|'), host);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(m_messages.beeps, 1);
    QVERIFY(m_messages.shown.isEmpty());
}

void TestEditDialogs::choiceCancel()
{
    SetData(Param::AL1_type) = 2;
    OldData(Param::AL1_type) = 2;
    // A nonzero alarm value, so that the reset which follows a type change would be noticed.
    SetData(Param::AL1_value) = 50;
    SetItem = Param::AL1_type;
    RecordingHost recorder;
    Select_Disp dialog(recorder);
    dialog.frameOf(Param::AL1_type)->show();
    dialog.selectOption(Param::AL1_type, 2);
    // Checking a button alone must not store anything; the type is still expected to be 2 after
    // Cancel.
    dialog.Option_alarm[5]->setChecked(true);
    dialog.Command2->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(int(SetData(Param::AL1_type)), 2);
    QCOMPARE(int(SetData(Param::AL1_value)), 50);
    QVERIFY(!DataChangeflg);
    QVERIFY(recorder.log.isEmpty());
    // Cancel beeps here, while the keypad test expects its Cancel to stay silent.
    QCOMPARE(m_messages.beeps, 1);
}

void TestEditDialogs::scalingLimits_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    // The row position is the input type, with the high limit first. Type 15 is {2500, -320}, the
    // same pair the "input 0 to 15" choice row expects.
    const int table[30][2] = {{1370, -200}, {4000, -2000},  {1000, -200},  {1760, 0},    {1760, 0},
                              {1820, 0},    {800, -200},    {4000, -2000}, {1300, -200}, {1390, 0},
                              {2315, 0},    {8500, -2000},  {5000, -2000}, {850, -200},  {500, -200},
                              {2500, -320}, {7500, -3200},  {1800, -320},  {3200, 0},    {3200, 0},
                              {3300, 0},    {1500, -320},   {7500, -3200}, {2300, -320}, {2500, 0},
                              {4200, 0},    {15000, -3200}, {9000, -3200}, {1500, -320}, {900, -320}};
    for (int t = 0; t < 30; ++t)
        QTest::addRow("type %d", t) << t << table[t][0] << table[t][1];
    // Types outside the table share one range, 10000 and -2000. The values sample the first type
    // past the table, the last sensor option, one beyond that, and a negative type.
    for (int t : {30, 35, 36, -1})
        QTest::addRow("type %d", t) << t << 10000 << -2000;
}

void TestEditDialogs::scalingLimits()
{
    QFETCH(int, type);
    QFETCH(int, high);
    QFETCH(int, low);
    SetData(Param::Input_type) = int16_t(type);
    OldData(Param::Input_type) = int16_t(type);
    // A nonzero marker: Limitchk_sh() is called directly and must set the two scaling limits
    // without clearing this value.
    SetData(Param::SV) = 5;
    RecordingHost recorder;
    Select_Disp dialog(recorder);
    dialog.Limitchk_sh();
    QCOMPARE(int(SetData(Param::Scaling_high)), high);
    QCOMPARE(int(SetData(Param::Scaling_low)), low);
    QCOMPARE(int(SetData(Param::SV)), 5);
}

// Supplies main() with an application object, which the widgets need. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestEditDialogs)
#include "tst_editdialogs.moc"
