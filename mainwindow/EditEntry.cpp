#include "EditEntry.h"

#include "MainDisp.h"
#include "MonitorDisplay.h"
#include "RequestJobs.h"
#include "Select_Disp.h"
#include "Setting_Disp.h"

#include "DataModel.h"
#include "InputRange.h"
#include "MessageService.h"
#include "StringTable.h"
#include "ValueFormat.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>

namespace {

// Parameter index of each row of the heating and the cooling frame.
const int kHeatRows[10] = {12, 13, 15, 16, 52, 17, 29, 30, 31, 51};
const int kCoolRows[7] = {32, 14, 18, 33, 34, 24, 35};
// Parameter index of each row of the other-settings frame.
const int kOtherRows[22] = {22, 23, 49, 25, 26, 27, 28, 42, 43, 50, 44,
                            54, 55, 56, 57, 45, 58, 59, 60, 61, 62, 63};

void show(QWidget *widget, bool shown)
{
    if (widget)
        widget->setHidden(!shown);
}

} // namespace

EditEntry::EditEntry(MainDisp &window) : QObject(&window), w(window)
{
    for (const auto &[index, button] : w.Cmd_set) {
        const int i = index;
        connect(button, &QPushButton::clicked, this, [this, i] { Cmd_set_Click(i); });
    }
}

bool EditEntry::isChoice(int item)
{
    static const int items[] = {12, 22, 27, 32, 36, 37, 44, 45, 47, 48, 49, 50, 54, 55, 61, 62, 63};
    return std::find(std::begin(items), std::end(items), item) != std::end(items);
}

void EditEntry::Cmd_set_Click(int Index)
{
    // A dialog opened inside a running job would hold that job, and all polling behind
    // it, until closed: the click takes effect once the job has returned.
    // With the session on its own thread the dialog opens at once: the write it asks for
    // goes to the session, which takes it at its next safe point.
    if (!w.sessionThread() && w.Jobs->isBusy()) {
        w.Jobs->runWhenIdle([this, Index] { Cmd_set_Click(Index); });
        return;
    }
    Beep();
    // While the controller auto-tunes only the auto-tuning button acts.
    if (Index != 2 && SetData(Param::AT_AR) == 1) {
        w.SSTab2->setFocus();
        return;
    }
    if (Onlineflg && !Setdataflg) {
        MsgNotice({195});
        Beep();
        return;
    }
    const int item = Index + 10;
    if (item < Param::FirstUser || item > Param::LastUser || item == Param::Manual_MV)
        return;
    // Under "Lock 3" the input type cannot be changed; nothing of the edit state moves.
    if (item == Param::Input_type && SetData(Param::SV_lock) == 3) {
        w.SSTab2->setFocus();
        return;
    }
    SetItem = int16_t(item);

    if (!isChoice(item)) {
        const QLabel *label = w.Display->valueLabelOf(item);
        const RangeCaptions captions = MakeRange_set(label ? label->text() : QString());
        OldData(item) = SetData(item);
        Setting_Disp dialog(*this, &w);
        dialog.Now_data->setText(captions.nowData);
        if (captions.limitDataSet)
            dialog.Limit_data->setText(captions.limitData);
        dialog.change_data->clear();
        dialog.exec();
        return;
    }

    Select_Disp dialog(*this, &w);
    dialog.frameOf(item)->show();
    dialog.selectOption(item, SetData(item));
    OldData(item) = SetData(item);
    // While the dialog is open its Auto/Manual option follows the controller's mode.
    const std::function<void(int)> previous = w.Display->selectAutoManualOption;
    w.Display->selectAutoManualOption = [&dialog, previous](int option) {
        dialog.selectOption(Param::Auto_Manual, option);
        if (previous)
            previous(option);
    };
    dialog.exec();
    w.Display->selectAutoManualOption = previous;
}

// ------------------------------------------------------------------ DialogHost

void EditEntry::WriteRequest(int16_t item)
{
    // The write is queued for the dialog's item; a transfer still running behind the
    // dialog goes on with the item it was at.
    if (w.sessionThread()) {
        SetItem = item;
        w.clickOnSession(
            [this, item] {
                // Offline by the time the session takes it (the watchdog, an Offline
                // before it): nothing can be written, and the request timer is not
                // started on a closed port. The value stays as an offline edit leaves it.
                if (!Onlineflg) {
                    DataChangeflg = true;
                    return;
                }
                SetItem = item;
                w.Jobs->WriteRequest();
            },
            MainDisp::ClickNeeds::Online);
        return;
    }
    const int16_t running = SetItem;
    SetItem = item;
    w.Jobs->WriteRequest();
    if (w.Jobs->isBusy())
        SetItem = running;
}

void EditEntry::Disp_SStab2()
{
    w.Display->Disp_SStab2(int16_t(w.SSTab2->currentIndex()));
}

void EditEntry::setValueText(int item, const QString &text)
{
    // A value the controller was not seen to hold stays empty, whichever dialog shows it.
    if (QLabel *label = w.Display->valueLabelOf(item))
        label->setText(SetKnown.isKnown(item) ? text : QString());
}

void EditEntry::showAlarmRows(int alarm, bool shown)
{
    static const int alarm1Items[] = {19, 38, 40, 47};
    static const int alarm2Items[] = {20, 39, 41, 48};
    const bool first = alarm == 1;
    for (int i = 0; i <= 3; ++i)
        showRow((first ? w.Label_Alm1 : w.Label_Alm2)(i), (first ? w.Label_A1val : w.Label_A2val)(i),
                (first ? alarm1Items : alarm2Items)[i], shown);
}

void EditEntry::setUnitTexts(const QString &temperature, const QString &cf5, const QString &rate)
{
    for (int i = 0; i <= 17; ++i)
        if (w.Label_CF.contains(i))
            w.Label_CF(i)->setText(i == 5 ? cf5 : temperature);
    w.Label_UD(0)->setText(rate);
    w.Label_UD(1)->setText(rate);
}

void EditEntry::showOtherRow(int row, bool shown)
{
    show(w.Label_oth(row), shown);
    show(w.Label_othval(row), shown);
    show(w.Cmd_set(kOtherRows[row] - 10), shown);
    if (row >= 16 && row <= 18)
        show(w.Label_CF(row - 1), shown);
}

void EditEntry::showManualButtons(bool shown)
{
    for (int i = 0; i <= 5; ++i)
        show(w.Manuval(i), shown);
}

// ------------------------------------------------------------------ heating and cooling rows

void EditEntry::showHeatRow(int row, bool shown)
{
    showRow(w.Label_pid(row), w.Label_pidval(row), kHeatRows[row], shown);
}

void EditEntry::showCoolRow(int row, bool shown)
{
    showRow(w.Label_cool(row), w.Label_coolval(row), kCoolRows[row], shown);
}

void EditEntry::showRow(QLabel *caption, QLabel *value, int param, bool shown)
{
    show(caption, shown);
    show(value, shown);
    show(w.Cmd_set(param - 10), shown);
    if (QLabel *unit = w.unitLabelOf(param))
        show(unit, shown);
}

// captionId 0 keeps the indicator's caption.
void EditEntry::atIndicator(bool shown, int captionId)
{
    if (captionId)
        w.Label_atm->setText(LoadResString(captionId));
    show(w.Label_atm, shown);
}

void EditEntry::heatCoolRowsAfterEdit(int item)
{
    switch (item) {
    case Param::P_band:
        pBandRows();
        break;
    case Param::P_band_cool:
        coolPBandRows();
        break;
    case Param::I_time:
        integralRows();
        break;
    case Param::D_time:
        derivativeRows();
        break;
    default:
        break;
    }
}

void EditEntry::pBandRows()
{
    const int i = SetData(Param::I_time);
    const int d = SetData(Param::D_time);
    if (SetData(Param::P_band) == 0) {
        // ON/OFF action: the output hysteresis takes the place of the PID rows.
        atIndicator(false);
        for (int row = 0; row <= 9; ++row)
            showHeatRow(row, row == 1 || row == 8);
        setValueText(Param::Out_hys, DispValue(Param::Out_hys));
        for (int row = 0; row <= 6; ++row)
            showCoolRow(row, row >= 5);
        setValueText(Param::Cool_hys, DispValue(Param::Cool_hys));
        return;
    }
    if (i != 0 && d == 0)
        atIndicator(false);
    else if (i == 0)
        atIndicator(true, 100);
    else
        atIndicator(true, 102);
    for (int row : {0, 1, 2, 3, 6, 7})
        showHeatRow(row, true);
    showHeatRow(4, i != 0 && d != 0);
    // Output type bit of the controller as last polled: DC current has no cycle.
    showHeatRow(5, (uint8_t(Mon_option2) & OptionBits::C_Current) == 0);
    showHeatRow(8, false);
    showHeatRow(9, SetData(Param::Input_type) <= 29 && i != 0 && d != 0);
    for (int row = 0; row <= 6; ++row)
        showCoolRow(row, row <= 5);
}

void EditEntry::coolPBandRows()
{
    if (SetData(Param::P_band_cool) == 0) {
        for (int row = 1; row <= 6; ++row)
            showCoolRow(row, row == 1 || row >= 5);
        setValueText(Param::P_band_cool, DispValue(Param::P_band_cool));
        setValueText(Param::Overlap_band, DispValue(Param::Overlap_band));
        setValueText(Param::Cool_hys, DispValue(Param::Cool_hys));
        return;
    }
    for (int row = 1; row <= 6; ++row)
        showCoolRow(row, row <= 5);
    for (int item :
         {Param::P_band_cool, Param::Cycle_cool, Param::Cool_high, Param::Cool_low, Param::Overlap_band})
        setValueText(item, DispValue(int16_t(item)));
}

void EditEntry::integralRows()
{
    const int p = SetData(Param::P_band);
    const int d = SetData(Param::D_time);
    if (SetData(Param::I_time) == 0) {
        if (p == 0) {
            atIndicator(false);
            showHeatRow(0, false);
        } else {
            atIndicator(true, 100);
            showHeatRow(0, true);
            w.Label_pid(0)->setText(LoadResString(152));
        }
        showHeatRow(4, false);
        showHeatRow(9, false);
        return;
    }
    if (p == 0)
        return;
    if (d != 0) {
        atIndicator(true, 102);
        w.Label_pid(0)->setText(LoadResString(151));
        showHeatRow(4, true);
        showHeatRow(9, SetData(Param::Input_type) <= 29);
    } else {
        atIndicator(false);
        showHeatRow(0, false);
        showHeatRow(4, false);
        showHeatRow(9, false);
    }
}

void EditEntry::derivativeRows()
{
    const int p = SetData(Param::P_band);
    const int i = SetData(Param::I_time);
    if (SetData(Param::D_time) == 0) {
        if (p == 0 || i != 0) {
            atIndicator(false);
            showHeatRow(0, false);
        } else {
            atIndicator(true, 100);
            w.Label_pid(0)->setText(LoadResString(152));
        }
        showHeatRow(4, false);
        showHeatRow(9, false);
        return;
    }
    if (p == 0)
        return;
    if (i != 0) {
        atIndicator(true, 102);
        showHeatRow(0, true);
        w.Label_pid(0)->setText(LoadResString(151));
        showHeatRow(4, true);
        showHeatRow(9, SetData(Param::Input_type) <= 29);
    } else {
        atIndicator(true);
        showHeatRow(0, true);
        showHeatRow(4, false);
        showHeatRow(9, false);
    }
}
