// The model options: the dialog's rules at opening and on selection, Change and Cancel,
// and the main window's layout for the options.
#include "MainDisp.h"
#include "OptionsLayout.h"
#include "SubDisp_Opset.h"

#include "DataModel.h"
#include "MessageService.h"
#include "StringTable.h"
#include "ValueFormat.h"
#include "chart/Tavrel_ChartCtl.h"

#include "TestEnvironment.h"

#include <QtTest>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>

using Codes = QList<int>;             // Alarm2, HeatCool, HB, SVsel, OutType, SerialComm
using Steps = QList<QPair<int, int>>; // (group 1 to 6, button) selected in turn

namespace {

// Codes are positional, in the order given at the alias above. QList::value() gives 0 for a
// position that is not there, so a short list leaves the remaining options at 0, the "not added"
// code.
ModelOption toOption(const Codes &c)
{
    ModelOption op;
    op.Alarm2 = int16_t(c.value(0));
    op.HeatCool = int16_t(c.value(1));
    op.HB = int16_t(c.value(2));
    op.SVsel = int16_t(c.value(3));
    op.OutType = int16_t(c.value(4));
    op.SerialComm = int16_t(c.value(5));
    return op;
}

// Inverse of toOption and in the same order, so that whole option sets can be compared with one
// QCOMPARE. A change of order has to be made in both, or every expected list in the tables shifts.
Codes toCodes(const ModelOption &op)
{
    return {op.Alarm2, op.HeatCool, op.HB, op.SVsel, op.OutType, op.SerialComm};
}

// Returns a reference to the dialog's own vector, so callers act on the live buttons. Groups count
// from 1 as in the Option_set names, hence g - 1; the index is not checked, so g has to stay
// within 1 to 6.
std::vector<QRadioButton *> &buttons(SubDisp_Opset &d, int g)
{
    std::vector<QRadioButton *> *all[6] = {&d.Option_set1, &d.Option_set2, &d.Option_set3,
                                           &d.Option_set4, &d.Option_set5, &d.Option_set6};
    return *all[g - 1];
}

// The dialog's frames and buttons that are disabled in their own right: "F<k>" for
// Frame2_OP1(k), "<group>.<button>" for the option buttons.
QStringList disabledParts(SubDisp_Opset &d)
{
    // WA_ForceDisabled is set only on a widget that was disabled itself, whereas isEnabled() is
    // also false for a child of a disabled frame. Reading the attribute shows whether the dialog
    // locked both the frame and its buttons. The order is fixed, frames first and then buttons by
    // group, and expected lists must follow it because they are compared as a whole. Frames count
    // from 0 and groups from 1, so "F1" goes together with "2.0" and "2.1".
    QStringList out;
    for (int k = 0; k < 6; ++k)
        if (d.Frame2_OP1[k]->testAttribute(Qt::WA_ForceDisabled))
            out << QStringLiteral("F%1").arg(k);
    for (int g = 1; g <= 6; ++g)
        for (std::size_t i = 0; i < buttons(d, g).size(); ++i)
            if (buttons(d, g)[i]->testAttribute(Qt::WA_ForceDisabled))
                out << QStringLiteral("%1.%2").arg(g).arg(i);
    return out;
}

// String ids for the group captions, indexed by group - 1 and then by option code: a heater
// burnout code of 3 reads captionIds[2][3], which is 189. Rows for groups with fewer buttons are
// filled up with 0, so a code must not exceed its group's last button.
const int captionIds[6][5] = {{185, 186}, {185, 186},      {185, 187, 188, 189, 190},
                              {185, 186}, {182, 183, 184}, {185, 186}};

} // namespace

// QtTest calls init() and cleanup() around every data row, so each row gets its own environment
// and an empty message log. The message service is registered once by address in initTestCase(),
// which is why init() clears m_messages in place and does not replace it.
class TestModelOptions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SetMessageService(&m_messages); }
    void init();
    void cleanup();

    void opening_data();
    void opening();
    void selectionRules();
    void change_data();
    void change();
    void cancel_data();
    void cancel();
    void menuOpensFreshDialog();
    void layoutPass_data();
    void layoutPass();

private:
    QList<int> shownIds() const;
    QWidget *control(MainDisp &w, const QString &name) const;

    std::unique_ptr<TestEnvironment> m_env;
    ScriptedMessageService m_messages;
};

void TestModelOptions::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_messages.shown.clear();
    m_messages.answers.clear();
    m_messages.beeps = 0;
}

void TestModelOptions::cleanup()
{
    m_env.reset();
}

// Translates the logged message texts back to string ids, in the order shown. Only the ids listed
// in the loop are recognised and any other text is skipped, so a test that expects a further
// message needs its id added here first.
QList<int> TestModelOptions::shownIds() const
{
    QList<int> ids;
    for (const MessageRequest &r : m_messages.shown)
        for (int id : {192, 284, 285, 286, 287, 288, 289, 293})
            if (r.text == LoadResString(id))
                ids << id;
    return ids;
}

// "codes" is what ModelOp holds before the dialog opens, "live" is ModelOp afterwards and "saved"
// is ModelOp_old. The two differ when opening refuses a combination: the live code is corrected
// while the saved one keeps the value found. HB50flg follows a live 50 A or 20 A rating and keeps
// its earlier value when the burnout code is 0.
void TestModelOptions::opening_data()
{
    QTest::addColumn<bool>("data");
    QTest::addColumn<Codes>("codes");
    QTest::addColumn<bool>("hb50Before");
    QTest::addColumn<QStringList>("disabled");
    QTest::addColumn<Codes>("live");
    QTest::addColumn<Codes>("saved");
    QTest::addColumn<QList<int>>("messages");
    QTest::addColumn<bool>("hb50After");

    // Without data the stored codes are disregarded: {1, 0, 2, 1, 1, 0} becomes all zeros, both
    // live and saved. HB50flg stays true although no rating is left.
    QTest::newRow("no data: all not added")
        << false << Codes{1, 0, 2, 1, 1, 0} << true << QStringList{} << Codes{0, 0, 0, 0, 0, 0}
        << Codes{0, 0, 0, 0, 0, 0} << QList<int>{} << true;
    QTest::newRow("alarm 2 locks heating/cooling")
        << true << Codes{1, 0, 0, 0, 0, 0} << true << QStringList{"F1", "2.0", "2.1"}
        << Codes{1, 0, 0, 0, 0, 0} << Codes{1, 0, 0, 0, 0, 0} << QList<int>{} << true;
    QTest::newRow("heating/cooling, relay")
        << true << Codes{0, 1, 0, 0, 0, 0} << false
        << QStringList{"F0", "F2", "1.0", "1.1", "3.0", "3.1", "3.2", "3.3", "3.4"} << Codes{0, 1, 0, 0, 0, 0}
        << Codes{0, 1, 0, 0, 0, 0} << QList<int>{} << false;
    // The same codes as the row before except output type 1 in place of 0, which is enough to keep
    // F2 and the 3.x buttons open. Alarm 2 stays locked by heating/cooling.
    QTest::newRow("heating/cooling, voltage: burnout open")
        << true << Codes{0, 1, 0, 0, 1, 0} << false << QStringList{"F0", "1.0", "1.1"}
        << Codes{0, 1, 0, 0, 1, 0} << Codes{0, 1, 0, 0, 1, 0} << QList<int>{} << false;
    // Output code 2 cannot stand beside burnout code 2, so live output becomes 0 while the saved
    // one remains 2. Message 284 has to appear exactly once, and the 50 A rating turns HB50flg
    // from false to true.
    QTest::newRow("burnout and DC current: DC falls to relay once")
        << true << Codes{0, 0, 2, 0, 2, 0} << false << QStringList{"F1", "2.0", "2.1", "5.2"}
        << Codes{0, 0, 2, 0, 0, 0} << Codes{0, 0, 2, 0, 2, 0} << QList<int>{284} << true;
    // Group 1 wins over group 2: {1, 1} becomes live {1, 0} with message 286, and the locks are
    // those of alarm 2 alone.
    QTest::newRow("alarm 2 and heating/cooling: the later refused")
        << true << Codes{1, 1, 0, 0, 0, 0} << false << QStringList{"F1", "2.0", "2.1"}
        << Codes{1, 0, 0, 0, 0, 0} << Codes{1, 1, 0, 0, 0, 0} << QList<int>{286} << false;
    QTest::newRow("SV selection and serial: the later refused")
        << true << Codes{0, 0, 0, 1, 0, 1} << false << QStringList{"F5", "6.0", "6.1"}
        << Codes{0, 0, 0, 1, 0, 0} << Codes{0, 0, 0, 1, 0, 1} << QList<int>{289} << false;
    // An allowed combination, so nothing is corrected and no message appears, but the locks add
    // up: a rating closes button 5.2 and SV selection closes group 6. The 20 A rating turns
    // HB50flg from true to false.
    QTest::newRow("3-phase 20 A, SV selection, voltage")
        << true << Codes{0, 0, 3, 1, 1, 0} << true
        << QStringList{"F1", "F5", "2.0", "2.1", "5.2", "6.0", "6.1"} << Codes{0, 0, 3, 1, 1, 0}
        << Codes{0, 0, 3, 1, 1, 0} << QList<int>{} << false;
}

void TestModelOptions::opening()
{
    QFETCH(bool, data);
    QFETCH(Codes, codes);
    QFETCH(bool, hb50Before);
    QFETCH(QStringList, disabled);
    QFETCH(Codes, live);
    QFETCH(Codes, saved);
    QFETCH(QList<int>, messages);
    QFETCH(bool, hb50After);

    // The dialog reads these globals while it is constructed, so they have to be set first.
    // ModelOp_old is filled with 4s, a value no row expects in "saved", so the comparison below
    // passes only if opening really wrote it.
    Setdataflg = data;
    ModelOp = toOption(codes);
    ModelOp_old = toOption({4, 4, 4, 4, 4, 4});
    HB50flg = hb50Before;
    SubDisp_Opset d(nullptr);

    QCOMPARE(disabledParts(d), disabled);
    QCOMPARE(toCodes(ModelOp), live);
    QCOMPARE(toCodes(ModelOp_old), saved);
    QCOMPARE(shownIds(), messages);
    QCOMPARE(HB50flg, hb50After);
    QLabel *labels[6] = {d.Lbl_OP1, d.Lbl_OP2, d.Lbl_OP3, d.Lbl_OP4, d.Lbl_OP5, d.Lbl_OP6};
    for (int g = 1; g <= 6; ++g) {
        // The captions show the saved codes and the checked buttons the live ones. In the DC
        // current row the caption of group 5 is captionIds[4][2], id 184, while button 0 is
        // checked. Without data every caption is 185, including group 5, whose code 0 would
        // otherwise give 182.
        QCOMPARE(labels[g - 1]->text(), LoadResString(data ? captionIds[g - 1][saved[g - 1]] : 185));
        QVERIFY(buttons(d, g)[std::size_t(live[g - 1])]->isChecked());
    }
}

// One dialog is taken through a chain of selections, so each step starts from the state the
// previous one left. A step cannot be moved or removed without working out the later lists again.
void TestModelOptions::selectionRules()
{
    SubDisp_Opset d(nullptr);
    // Nothing is locked at the start, so each list further down shows the effect of the selections
    // alone.
    QCOMPARE(disabledParts(d), QStringList{});

    // Heating/cooling closes alarm 2 and the heater burnout group.
    d.Option_set2[1]->setChecked(true);
    QCOMPARE(ModelOp.HeatCool, int16_t(1));
    QCOMPARE(disabledParts(d), (QStringList{"F0", "F2", "1.0", "1.1", "3.0", "3.1", "3.2", "3.3", "3.4"}));

    // Non-contact voltage opens the heater burnout group again; a rating is then refused.
    d.Option_set5[1]->setChecked(true);
    QCOMPARE(disabledParts(d), (QStringList{"F0", "1.0", "1.1"}));
    // click() does nothing on a disabled button, unlike setChecked(). That the refusal message 287
    // appears therefore also proves that group 3 is open again. The refused choice falls back to
    // button 0 and the live code stays 0.
    d.Option_set3[2]->click();
    QCOMPARE(shownIds(), QList<int>{287});
    QVERIFY(d.Option_set3[0]->isChecked());
    QCOMPARE(ModelOp.HB, int16_t(0));

    // A rating locks DC current; "Not added" frees it.
    d.Option_set2[0]->setChecked(true);
    // Heating/cooling had to be taken off just before, because with it in force a rating is
    // refused as above.
    d.Option_set3[4]->setChecked(true);
    QCOMPARE(ModelOp.HB, int16_t(4));
    QVERIFY(d.Option_set5[2]->testAttribute(Qt::WA_ForceDisabled));
    d.Option_set3[0]->setChecked(true);
    QVERIFY(!d.Option_set5[2]->testAttribute(Qt::WA_ForceDisabled));

    // DC current locks the heater burnout group.
    d.Option_set5[2]->setChecked(true);
    QCOMPARE(ModelOp.OutType, int16_t(2));
    // F0 and the 1.x buttons are missing from this list because heating/cooling is off again by
    // now; only the lock that DC current places on group 3 is left.
    QCOMPARE(disabledParts(d), (QStringList{"F2", "3.0", "3.1", "3.2", "3.3", "3.4"}));

    // SV selection locks serial communication and back; a click on the selected button does nothing.
    d.Option_set4[1]->setChecked(true);
    QVERIFY(d.Frame2_OP1[5]->testAttribute(Qt::WA_ForceDisabled));
    d.Option_set4[1]->click();
    QCOMPARE(ModelOp.SVsel, int16_t(1));
    d.Option_set4[0]->setChecked(true);
    QVERIFY(!d.Frame2_OP1[5]->testAttribute(Qt::WA_ForceDisabled));
    // Still the single 287 from the refused rating: the locking and freeing that followed happened
    // without a message.
    QCOMPARE(shownIds(), QList<int>{287});
    // Rating and SV selection were both put back to 0, so output type 2 is the one code left of
    // the whole chain.
    QCOMPARE(toCodes(ModelOp), (Codes{0, 0, 0, 0, 2, 0}));
}

// "cleared" tells whether the two burnout alarm values are set to 0 on Change. What counts is the
// current rating and not the phase: 1 to 3 stays at 20 A and keeps the values, while 1 to 2 and 4
// to 1 change the rating. Code 0, with no rating at all, clears them too.
void TestModelOptions::change_data()
{
    QTest::addColumn<int>("openHB");
    QTest::addColumn<int>("chosenHB");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("20 A to 50 A") << 1 << 2 << true;
    QTest::newRow("50 A kept") << 4 << 4 << false;
    QTest::newRow("single to 3-phase 20 A") << 1 << 3 << false;
    QTest::newRow("50 A to 20 A") << 4 << 1 << true;
    QTest::newRow("option removed") << 3 << 0 << true;
}

void TestModelOptions::change()
{
    QFETCH(int, openHB);
    QFETCH(int, chosenHB);
    QFETCH(bool, cleared);
    MainDisp w(m_env->path());
    Setdataflg = true;
    ModelOp = toOption({0, 0, openHB, 0, 0, 0});
    // Two different non-zero values, so that clearing shows on each of them and a mix-up between
    // the two would be noticed.
    SetData(Param::HB1_value) = 55;
    SetData(Param::HB2_value) = 66;
    // The chart captions are given text for the same reason: the empty strings expected at the end
    // must come from Change.
    w.Tavrel_ChartCtl1->setMv2Caption(QStringLiteral("12.0"));
    w.Tavrel_ChartCtl1->setSv3Caption(QStringLiteral("30"));
    SubDisp_Opset d(w.Options.get(), &w);
    // In the "50 A kept" row this button is already checked, so setChecked() emits nothing and
    // Change runs with the option as it was at opening.
    d.Option_set3[std::size_t(chosenHB)]->setChecked(true);

    // No: nothing applied yet, the choice stays live.
    m_messages.answers = {MessageAnswer::No, MessageAnswer::Yes};
    d.Command1_Click(0);
    // After No the stored value is still 55 and no change is flagged, but ModelOp already has the
    // chosen code, because a selection writes it at once and does not wait for Change.
    QCOMPARE(SetData(Param::HB1_value), int16_t(55));
    QVERIFY(!DataChangeflg);
    QCOMPARE(ModelOp.HB, int16_t(chosenHB));

    d.Command1_Click(0);
    QCOMPARE(shownIds(), (QList<int>{192, 192}));
    // For 1 to 2 both values become 0; for 1 to 3 they remain 55 and 66.
    QCOMPARE(SetData(Param::HB1_value), int16_t(cleared ? 0 : 55));
    QCOMPARE(SetData(Param::HB2_value), int16_t(cleared ? 0 : 66));
    QVERIFY(Setdataflg && DataChangeflg && LocalDataflg);
    // The captions are emptied on every Change, including the rows in which the alarm values are
    // kept.
    QCOMPARE(w.Tavrel_ChartCtl1->Mv2Caption(), QString());
    QCOMPARE(w.Tavrel_ChartCtl1->Sv3Caption(), QString());
    // With code 0 there is no burnout option to describe, so its labels are left out of the check.
    // Otherwise the caption depends on the rating: 155 for the 50 A codes 2 and 4, 111 for the 20
    // A codes 1 and 3.
    if (chosenHB != 0) {
        QCOMPARE(w.Label_HBval(0)->text(), DispValue(Param::HB1_value));
        QCOMPARE(w.Label_Alm_HB(0)->text(), LoadResString(chosenHB == 2 || chosenHB == 4 ? 155 : 111));
    }
    if (chosenHB == 3)
        QCOMPARE(w.Label_Alm_HB(1)->text(), LoadResString(143));
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

void TestModelOptions::cancel_data()
{
    QTest::addColumn<Codes>("codes");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<Codes>("after");
    QTest::addColumn<QList<int>>("messages");
    QTest::addColumn<QString>("closing"); // the Cancel button, Escape or the close box
    // Each of the two cases runs once per way of closing, which makes six rows. The name of the
    // way is part of the row name, so a failure tells which one broke.
    for (const QString closing : {"Cancel", "Escape", "close box"}) {
        // The steps take the live codes from {0, 0, 2, 1, 1, 0} to {0, 0, 3, 0, 0, 0}; closing has
        // to bring all three changed codes back without a message.
        QTest::addRow("codes put back, %s", qPrintable(closing))
            << Codes{0, 0, 2, 1, 1, 0} << Steps{{3, 3}, {4, 0}, {5, 0}} << Codes{0, 0, 2, 1, 1, 0}
            << QList<int>{} << closing;
        // Here closing does not lead back to the opening codes. The steps turn {1, 0} into {0, 1};
        // on closing, alarm 2 is refused with message 285 and heating/cooling is taken off, which
        // leaves all zeros.
        QTest::addRow("alarm 2 refused after heating/cooling added, %s", qPrintable(closing))
            << Codes{1, 0, 0, 0, 0, 0} << Steps{{1, 0}, {2, 1}} << Codes{0, 0, 0, 0, 0, 0} << QList<int>{285}
            << closing;
    }
}

void TestModelOptions::cancel()
{
    QFETCH(Codes, codes);
    QFETCH(Steps, steps);
    QFETCH(Codes, after);
    QFETCH(QList<int>, messages);
    QFETCH(QString, closing);
    MainDisp w(m_env->path());
    Setdataflg = true;
    ModelOp = toOption(codes);
    SetData(Param::HB1_value) = 55;
    SubDisp_Opset d(w.Options.get(), &w);
    // The dialog has to be shown, since a dialog that was never shown is hidden anyway and the
    // isHidden() check after closing would prove nothing.
    d.show();
    // Taken after construction because opening can itself set the flag, as it does for the 50 A
    // code 2 in the first case. Closing must return to this value even though the steps select a
    // 20 A rating.
    const bool hb50 = HB50flg;
    for (const auto &[g, i] : steps)
        buttons(d, g)[std::size_t(i)]->setChecked(true);
    // Makes sure the steps really altered the live codes; otherwise the comparison after closing
    // would hold without anything being put back.
    QVERIFY(toCodes(ModelOp) != codes);

    // Qt's QDialog turns both Escape and a close event into reject(), so these two reach the
    // dialog by a different way than the click on Command1[1].
    if (closing == "Escape")
        QTest::keyClick(&d, Qt::Key_Escape);
    else if (closing == "close box")
        QVERIFY(d.close());
    else
        d.Command1[1]->click();
    QVERIFY(d.isHidden());
    QCOMPARE(toCodes(ModelOp), after);
    QCOMPARE(shownIds(), messages);
    QCOMPARE(HB50flg, hb50);
    QVERIFY(!DataChangeflg && !LocalDataflg);
    QCOMPARE(SetData(Param::HB1_value), int16_t(55));
    QCOMPARE(d.result(), int(QDialog::Rejected));
}

// Opens the dialog twice from the menu, first with Change and then with Cancel. The second opening
// must save the codes the first one applied, {0, 0, 4, 0, 0, 0}, which shows that the dialog
// starts from the current options each time.
void TestModelOptions::menuOpensFreshDialog()
{
    MainDisp w(m_env->path());
    Setdataflg = true;
    ModelOp = toOption({0, 0, 1, 0, 0, 0});
    QList<Codes> savedAtOpening;
    // mnuOpset_Click() does not return until the dialog is closed, so the driving code is queued
    // beforehand and runs inside the dialog's own event loop. The three arguments are captured by
    // value because drive() has returned by then; the list is a local of the test and outlives the
    // call.
    auto drive = [&](int group, int button, int command) {
        QTimer::singleShot(0, [&, group, button, command] {
            auto *d = qobject_cast<SubDisp_Opset *>(QApplication::activeModalWidget());
            QVERIFY(d);
            savedAtOpening << toCodes(ModelOp_old);
            buttons(*d, group)[std::size_t(button)]->setChecked(true);
            d->Command1[command]->click();
        });
    };
    drive(3, 4, 0);
    w.mnuOpset_Click();
    // Selects alarm 2 and cancels, so the 1 in the first code must not be there in the final
    // comparison.
    drive(1, 1, 1);
    w.mnuOpset_Click();
    QCOMPARE(savedAtOpening, (QList<Codes>{{0, 0, 1, 0, 0, 0}, {0, 0, 4, 0, 0, 0}}));
    QCOMPARE(toCodes(ModelOp), (Codes{0, 0, 4, 0, 0, 0}));
    QVERIFY(!w.Frame_HB->isHidden());
    // The second burnout label belongs to the 3-phase layout. Its being shown proves that the
    // window was laid out anew when code 1 became 4.
    QVERIFY(!w.Label_Alm_HB(1)->isHidden());
}

// Turns a name from the data table into the widget: "Cmd_set(25)" gives the array Cmd_set and
// index 25, and a name without an index is looked up among the single controls. An unknown name
// makes std::map::at() throw, so a control used in a new row has to be entered in one of the maps.
QWidget *TestModelOptions::control(MainDisp &w, const QString &name) const
{
    static const QRegularExpression re(QStringLiteral("^(\\w+)\\((\\d+)\\)$"));
    const auto m = re.match(name);
    if (!m.hasMatch()) {
        const std::map<QString, QWidget *> single = {{"Frame_Alarm2", w.Frame_Alarm2},
                                                     {"Frame_Cool", w.Frame_Cool},
                                                     {"Frame_HB", w.Frame_HB},
                                                     {"Label58", w.Label58}};
        return single.at(name);
    }
    const QString array = m.captured(1);
    const int i = m.captured(2).toInt();
    const std::map<QString, const ControlArray<QLabel> *> labels = {
        {"Label_Alm1", &w.Label_Alm1},     {"Label_Alm2", &w.Label_Alm2}, {"Label_cool", &w.Label_cool},
        {"Label_Alm_HB", &w.Label_Alm_HB}, {"Lbl_HB", &w.Lbl_HB},         {"Text_HB", &w.Text_HB},
        {"Label_HB", &w.Label_HB},         {"Label_pid", &w.Label_pid},   {"Label_oth", &w.Label_oth},
        {"Label_CF", &w.Label_CF},         {"Label1", &w.Label1},         {"lbl_alm", &w.lbl_alm},
        {"Text_MV", &w.Text_MV},           {"Label18", &w.Label18},       {"Label21", &w.Label21}};
    // The two button arrays are not QLabel arrays and so cannot go into the map above; they are
    // answered before the lookup, which would throw for them.
    if (array == QLatin1String("Cmd_set"))
        return w.Cmd_set(i);
    if (array == QLatin1String("Cmd_True"))
        return w.Cmd_True(i);
    return (*labels.at(array))(i);
}

// A row needs to name only the controls it is about; what it leaves out is not checked.
// Neighbouring rows often differ in one value, so that the difference between their lists shows
// the effect of that value.
void TestModelOptions::layoutPass_data()
{
    QTest::addColumn<Codes>("codes");
    QTest::addColumn<QList<int>>(
        "values"); // P_band, P_band_cool, AL1_type, AL2_type, Input_type, Contact_input
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QStringList>("disabled");

    QTest::newRow("heating/cooling, P only, relay")
        << Codes{0, 1, 0, 0, 0, 0} << QList<int>{10, 0, 1, 0, 0, 0}
        << QStringList{"Frame_Cool",    "Cmd_True(4)",   "Label_cool(0)", "Label_cool(1)", "Label_cool(5)",
                       "Label_cool(6)", "Cmd_set(25)",   "Label_CF(9)",   "Label58",       "Text_MV(1)",
                       "Label18(1)",    "Label_Alm1(0)", "Cmd_set(9)",    "Label_CF(1)",   "Label1(0)",
                       "Cmd_set(26)",   "Label_pid(5)",  "Cmd_set(7)",    "Label1(4)"}
        << QStringList{"Label_cool(2)", "Cmd_set(8)",    "Label1(5)",     "Label_cool(3)", "Label21(4)",
                       "Frame_Alarm2",  "Cmd_True(1)",   "lbl_alm(1)",    "Frame_HB",      "Cmd_True(2)",
                       "lbl_alm(4)",    "Lbl_HB(0)",     "Text_HB(1)",    "Lbl_HB(1)",     "Label_HB(3)",
                       "Label_oth(16)", "Label_oth(19)", "Label_oth(20)", "Cmd_set(52)"}
        << QStringList{"Cmd_set(4)", "Cmd_set(11)", "Cmd_set(43)"};
    // With P at 0 a cooling band of 20 makes no difference: Label_cool(1) to (4) are all hidden.
    // The next row has the same cooling band with P at 10, and there all four are shown.
    QTest::newRow("heating/cooling, P 0")
        << Codes{0, 1, 0, 0, 0, 0} << QList<int>{0, 20, 1, 0, 0, 0}
        << QStringList{"Label_cool(0)", "Label_cool(5)", "Label_cool(6)"}
        << QStringList{"Label_cool(1)", "Cmd_set(4)", "Label_cool(2)", "Label_cool(3)", "Label_cool(4)"}
        << QStringList{};
    QTest::newRow("heating/cooling, P and Pc")
        << Codes{0, 1, 0, 0, 0, 0} << QList<int>{10, 20, 1, 0, 0, 0}
        << QStringList{"Label_cool(1)", "Label_cool(2)", "Label_cool(3)", "Label_cool(4)", "Label_cool(5)"}
        << QStringList{"Label_cool(6)", "Cmd_set(25)"} << QStringList{};
    // Alarm 2 is present but its type is 0, so the frame and Cmd_set(27) stay while the value
    // controls are hidden. Alarm 1 with type 0 behaves alike, keeping Cmd_set(26). The cooling
    // band of 20 does not bring back the cooling controls.
    QTest::newRow("no heating/cooling, alarm 2 without action, no alarm 1 action")
        << Codes{1, 0, 0, 0, 0, 0} << QList<int>{10, 20, 0, 0, 0, 0}
        << QStringList{"Frame_Alarm2", "Cmd_True(1)", "lbl_alm(1)", "Cmd_set(27)", "Cmd_set(26)"}
        << QStringList{"Frame_Cool",    "Cmd_True(4)",   "Label58",     "Text_MV(1)",   "Label18(1)",
                       "Label_Alm2(0)", "Cmd_set(10)",   "Label_CF(3)", "Label1(1)",    "Label_Alm2(3)",
                       "Cmd_set(38)",   "Label_Alm1(0)", "Cmd_set(9)",  "Label_Alm1(3)"}
        << QStringList{"Cmd_set(4)",  "Cmd_set(8)",  "Cmd_set(14)", "Cmd_set(22)",
                       "Cmd_set(23)", "Cmd_set(24)", "Cmd_set(25)"};
    // Single phase shows the first label of each pair and hides the second: Label_Alm_HB(0) but
    // not (1), Text_HB(1) but not (2).
    QTest::newRow("single phase 20 A")
        << Codes{0, 0, 1, 0, 1, 0} << QList<int>{10, 0, 1, 1, 0, 0}
        << QStringList{"Frame_HB",    "Cmd_True(2)", "lbl_alm(4)", "Label_Alm_HB(0)", "Cmd_set(11)",
                       "Label_HB(0)", "Lbl_HB(0)",   "Text_HB(1)", "Label_HB(2)"}
        << QStringList{"Label_Alm_HB(1)", "Cmd_set(43)", "Label_HB(1)",
                       "Lbl_HB(1)",       "Text_HB(2)",  "Label_HB(3)"}
        << QStringList{};
    QTest::newRow("DC current, input 29")
        << Codes{0, 0, 0, 0, 2, 0} << QList<int>{10, 0, 1, 1, 29, 0} << QStringList{}
        << QStringList{"Label_pid(5)", "Cmd_set(7)", "Label1(4)", "Frame_HB", "Label_oth(20)", "Cmd_set(52)"}
        << QStringList{};
    // The dialog would not let these two codes stand together, so the row sets them directly. The
    // burnout frame is hidden because of the output type, while the controls outside that
    // condition still follow code 4. Input 30 also shows Label_oth(20), which input 29 hides.
    QTest::newRow("DC current, input 30, 3-phase left in force")
        << Codes{0, 0, 4, 0, 2, 0} << QList<int>{10, 0, 1, 1, 30, 0}
        << QStringList{"Label_oth(20)", "Cmd_set(52)", "Cmd_True(2)", "lbl_alm(4)", "Lbl_HB(1)"}
        << QStringList{"Frame_HB", "Label_pid(5)"} << QStringList{};
    // This row and the next two differ in the contact input alone: 0 shows Label_oth(16) to (18),
    // 1 shows only (16), and 2 shows none of them. Label_oth(19) is shown in all three.
    QTest::newRow("SV selection, contact input 0")
        << Codes{0, 0, 0, 1, 0, 0} << QList<int>{10, 0, 1, 1, 0, 0}
        << QStringList{"Label_oth(16)", "Label_oth(17)", "Label_oth(18)", "Cmd_set(50)",
                       "Label_CF(17)",  "Label_oth(19)", "Cmd_set(51)"}
        << QStringList{} << QStringList{};
    QTest::newRow("SV selection, contact input 1")
        << Codes{0, 0, 0, 1, 0, 0} << QList<int>{10, 0, 1, 1, 0, 1}
        << QStringList{"Label_oth(16)", "Cmd_set(48)", "Label_oth(19)"}
        << QStringList{"Label_oth(17)", "Label_oth(18)", "Cmd_set(49)", "Label_CF(16)"} << QStringList{};
    QTest::newRow("SV selection, contact input 2")
        << Codes{0, 0, 0, 1, 0, 0} << QList<int>{10, 0, 1, 1, 0, 2} << QStringList{"Label_oth(19)"}
        << QStringList{"Label_oth(16)", "Label_oth(17)", "Label_oth(18)"} << QStringList{};
}

void TestModelOptions::layoutPass()
{
    QFETCH(Codes, codes);
    QFETCH(QList<int>, values);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    QFETCH(QStringList, disabled);
    MainDisp w(m_env->path());
    Setdataflg = true;
    ModelOp = toOption(codes);
    // Must stay in the order of the "values" column, because the loop below pairs the two by
    // position.
    const int params[6] = {Param::P_band,   Param::P_band_cool, Param::AL1_type,
                           Param::AL2_type, Param::Input_type,  Param::Contact_input};
    for (int k = 0; k < 6; ++k)
        SetData(params[k]) = int16_t(values[k]);
    // Hidden beforehand, so that "shown" means the pass showed it.
    for (const QString &name : shown)
        control(w, name)->setHidden(true);

    w.Options->LayoutByModelOptions();

    // The window itself is never shown, so isVisible() would be false for everything in it.
    // isHidden() reports the control's own state, and the name is printed when a check fails.
    for (const QString &name : shown)
        QVERIFY2(!control(w, name)->isHidden(), qPrintable(name));
    for (const QString &name : hidden)
        QVERIFY2(control(w, name)->isHidden(), qPrintable(name));
    for (const QString &name : disabled)
        QVERIFY2(control(w, name)->testAttribute(Qt::WA_ForceDisabled), qPrintable(name));
    // Checked in every row: whatever the options, the pass also refreshes the displayed values.
    QCOMPARE(w.Label_othval(2)->text(), DispValue(Param::Input_type));
    QCOMPARE(w.Label_coolval(0)->text(), DispValue(Param::Cool_mode));
}

QTEST_MAIN(TestModelOptions)
#include "tst_modeloptions.moc"
