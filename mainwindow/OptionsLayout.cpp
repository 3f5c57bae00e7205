/*
 * Fits the main window to ModelOp and a few set values: a layout pass shows or hides rows, frames
 * and buttons, then writes the value texts. The dialog opened through the window's hook gets this
 * object as its host and can call back for a layout, a frame redraw or emptied chart captions. The
 * order of the helpers counts, because a later one can overrule what an earlier one showed, and
 * heaterBurnout also changes set values.
 */
#include "OptionsLayout.h"

#include "MainDisp.h"
#include "MonitorDisplay.h"
#include "SubDisp_Opset.h"

#include "DataModel.h"
#include "StringTable.h"
#include "ValueFormat.h"
#include "chart/Tavrel_ChartCtl.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <initializer_list>

namespace {

// Null entries are skipped, so a row without a unit label can pass the nullptr from its units
// table.
void setShown(std::initializer_list<QWidget *> widgets, bool shown)
{
    for (QWidget *widget : widgets)
        if (widget)
            widget->setHidden(!shown);
}

// Empty for a value the controller was not seen to hold after a transfer that did not complete.
QString text(int index)
{
    return SetKnown.isKnown(index) ? DispValue(int16_t(index)) : QString();
}

} // namespace

OptionsLayout::OptionsLayout(MainDisp &window) : QObject(&window), w(window)
{
    // The hook keeps a pointer to this object and may run only while it lives.
    w.showModelOptions = [this] {
        SubDisp_Opset dialog(this, &w);
        dialog.exec();
    };
}

void OptionsLayout::refreshSetValueFrames()
{
    w.Display->Disp_SStab2(int16_t(w.SSTab2->currentIndex()));
}

void OptionsLayout::clearChartOptionTexts()
{
    Tavrel_ChartCtl *chart = w.Tavrel_ChartCtl1;
    chart->setMv2Caption(QString());
    chart->setSv2Caption(QString());
    chart->setSv3Caption(QString());
    chart->setSv4Caption(QString());
}

void OptionsLayout::LayoutByModelOptions()
{
    alarmRows(false);
    if (ModelOp.Alarm2 != 0) {
        setShown({w.Frame_Alarm2, w.Cmd_True(1), w.lbl_alm(1)}, true);
        alarmRows(true);
    } else {
        setShown({w.Frame_Alarm2, w.Cmd_True(1), w.lbl_alm(1)}, false);
    }
    coolingRows();
    heaterBurnout();
    svSelection();
    // Must follow heaterBurnout, which shows Frame_HB for a fitted option: output type 2 hides it
    // again.
    outputType();
    valueTexts();
}

void OptionsLayout::alarmRows(bool second)
{
    const ControlArray<QLabel> &caption = second ? w.Label_Alm2 : w.Label_Alm1;
    const ControlArray<QLabel> &value = second ? w.Label_A2val : w.Label_A1val;
    // Set value numbers by row, the last deciding whether the other four show. The button of set
    // value n is Cmd_set(n - 10), so 19 belongs to Cmd_set(9).
    const int params[5] = {second ? 20 : 19, second ? 39 : 38, second ? 41 : 40, second ? 48 : 47,
                           second ? 37 : 36};
    QWidget *units[4] = {w.Label_CF(second ? 3 : 1), w.Label_CF(second ? 4 : 2), w.Label1(second ? 1 : 0),
                         nullptr};

    const bool action = SetData(params[4]) != 0;
    for (int r = 0; r < 4; ++r)
        setShown({caption(r), value(r), w.Cmd_set(params[r] - 10), units[r]}, action);
    // Stays shown at action 0, when the other four rows are hidden, so the action can still be
    // changed.
    setShown({w.Cmd_set(params[4] - 10)}, true);
    if (action)
        for (int r = 0; r < 4; ++r)
            value(r)->setText(text(params[r]));
    value(4)->setText(text(params[4]));
}

void OptionsLayout::coolingRows()
{
    if (ModelOp.HeatCool != 1) {
        setShown({w.Frame_Cool, w.Cmd_True(4), w.Label58, w.Text_MV(1), w.Label18(1)}, false);
        // The buttons of set values 14, 18, 24 and 32 to 35; nothing in this class enables them
        // again.
        for (int b : {4, 8, 14, 22, 23, 24, 25})
            w.Cmd_set(b)->setEnabled(false);
        return;
    }
    setShown({w.Frame_Cool, w.Cmd_True(4), w.Label_cool(0), w.Label_coolval(0), w.Label58, w.Text_MV(1),
              w.Label18(1)},
             true);
    w.Label_coolval(0)->setText(text(Param::Cool_mode));

    // Rows 1 to 6: P_band_cool, Cycle_cool, Cool_high, Cool_low, Overlap_band, Cool_hys.
    const int params[7] = {32, 14, 18, 33, 34, 24, 35};
    QWidget *units[7] = {nullptr,      nullptr,       w.Label1(5),  w.Label21(3),
                         w.Label21(4), w.Label_CF(8), w.Label_CF(9)};
    // P_band 0 leaves rows 5 and 6 (set values 24 and 35). With both bands nonzero rows 1 to 5
    // show, and with only P_band_cool at 0 rows 1, 5 and 6.
    bool shown[7] = {};
    if (SetData(Param::P_band) == 0) {
        shown[5] = shown[6] = true;
    } else if (SetData(Param::P_band_cool) != 0) {
        shown[1] = shown[2] = shown[3] = shown[4] = shown[5] = true;
    } else {
        shown[1] = shown[5] = shown[6] = true;
    }
    for (int r = 1; r < 7; ++r)
        setShown({w.Label_cool(r), w.Label_coolval(r), w.Cmd_set(params[r] - 10), units[r]}, shown[r]);
}

void OptionsLayout::heaterBurnout()
{
    // HB packs two choices: 3 and 4 add the second row, 2 and 4 select the other rating, so 4 does
    // both. Outside 1 to 4 counts as not fitted.
    const int hb = ModelOp.HB;
    const bool fitted = hb >= 1 && hb <= 4;
    const bool threePhase = hb == 3 || hb == 4;
    const bool rating50 = hb == 2 || hb == 4;

    setShown({w.Frame_HB, w.Cmd_True(2), w.lbl_alm(4)}, fitted);
    setShown({w.Lbl_HB(0), w.Text_HB(1), w.Label_HB(2)}, fitted);
    setShown({w.Lbl_HB(1), w.Text_HB(2), w.Label_HB(3)}, threePhase);
    if (fitted) {
        setShown({w.Label_Alm_HB(0), w.Label_HBval(0), w.Cmd_set(11), w.Label_HB(0)}, true);
        setShown({w.Label_Alm_HB(1), w.Label_HBval(1), w.Cmd_set(43), w.Label_HB(1)}, threePhase);
        w.Label_Alm_HB(0)->setText(LoadResString(rating50 ? 155 : 111));
        if (threePhase)
            w.Label_Alm_HB(1)->setText(LoadResString(rating50 ? 156 : 143));
    } else {
        w.Cmd_set(11)->setEnabled(false);
        w.Cmd_set(43)->setEnabled(false);
    }

    // A value entered for one current rating means nothing for the other, and nothing
    // at all without the option.
    if (!fitted || rating50 != HB50flg) {
        // HB 2 with HB50flg false lands here, for example. Marking the zeros known makes text()
        // show them instead of an empty label, so this comes before the labels are written.
        SetData(Param::HB1_value) = 0;
        SetData(Param::HB2_value) = 0;
        SetKnown.markKnown(Param::HB1_value);
        SetKnown.markKnown(Param::HB2_value);
    }

    if (fitted) {
        w.Label_HBval(0)->setText(text(Param::HB1_value));
        w.Text_HB(1)->setText(MonitorText(Param::Mon_HB1));
        if (threePhase) {
            w.Label_HBval(1)->setText(text(Param::HB2_value));
            w.Text_HB(2)->setText(MonitorText(Param::Mon_HB2));
        }
    }
}

void OptionsLayout::svSelection()
{
    bool sv2 = false, sv34 = false, contact = false;
    if (ModelOp.SVsel != 0) {
        contact = true;
        const int function = SetData(Param::Contact_input);
        // Contact_input 0 shows rows 16 to 19, 1 only rows 16 and 19, anything else row 19 alone.
        sv2 = function == 0 || function == 1;
        sv34 = function == 0;
    }
    setShown({w.Label_oth(16), w.Label_othval(16), w.Cmd_set(48), w.Label_CF(15)}, sv2);
    setShown({w.Label_oth(17), w.Label_othval(17), w.Cmd_set(49), w.Label_CF(16)}, sv34);
    setShown({w.Label_oth(18), w.Label_othval(18), w.Cmd_set(50), w.Label_CF(17)}, sv34);
    setShown({w.Label_oth(19), w.Label_othval(19), w.Cmd_set(51)}, contact);
}

void OptionsLayout::outputType()
{
    if (ModelOp.OutType == 2) {
        setShown({w.Label_pid(5), w.Label_pidval(5), w.Cmd_set(7), w.Label1(4)}, false);
        setShown({w.Frame_HB}, false);
        setShown({w.Label_oth(20), w.Label_othval(20), w.Cmd_set(52)}, SetData(Param::Input_type) >= 30);
        return;
    }
    setShown({w.Label_pid(5), w.Label_pidval(5), w.Cmd_set(7), w.Label1(4)}, true);
    setShown({w.Label_oth(20), w.Label_othval(20), w.Cmd_set(52)}, false);
    setShown({w.Frame_HB, w.Cmd_True(2)}, ModelOp.HB != 0);
}

void OptionsLayout::valueTexts()
{
    // Indexed by row, holding the set value shown there: other[16] is 58, whose button is
    // Cmd_set(48). Hidden rows are written too; the heater burnout values are left to
    // heaterBurnout.
    static const int heating[10] = {12, 13, 15, 16, 52, 17, 29, 30, 31, 51};
    static const int cooling[7] = {32, 14, 18, 33, 34, 24, 35};
    static const int other[22] = {22, 23, 49, 25, 26, 27, 28, 42, 43, 50, 44,
                                  54, 55, 56, 57, 45, 58, 59, 60, 61, 62, 63};
    w.Text_SV(1)->setText(text(Param::SV));
    for (int r = 0; r < 10; ++r)
        w.Label_pidval(r)->setText(text(heating[r]));
    for (int r = 0; r < 7; ++r)
        w.Label_coolval(r)->setText(text(cooling[r]));
    for (int r = 0; r < 22; ++r)
        w.Label_othval(r)->setText(text(other[r]));
}
