// What the set-value dialogs need of the main window. The window side implements it,
// so that a dialog never depends on the window itself.
#pragma once

#include <QString>

#include <cstdint>

class DialogHost
{
public:
    virtual ~DialogHost() = default;

    // Queues the write of set value `item` to the controller (online only).
    virtual void WriteRequest(int16_t item) = 0;
    // Refreshes every set-value frame from the data.
    virtual void Disp_SStab2() = 0;
    // The text of the value label in which the window shows set value `item`.
    virtual void setValueText(int item, const QString &text) = 0;
    // The heating and cooling rows after an offline edit of P (13), cooling P (14),
    // I (15) or D (16); the new value is already in SetData.
    virtual void heatCoolRowsAfterEdit(int item) = 0;
    // Rows 0 to 3 of alarm 1 or 2 (value, hysteresis, delay, energized) with their
    // unit labels and buttons; the type row stays as it is.
    virtual void showAlarmRows(int alarm, bool shown) = 0;
    // The temperature units (Label_CF 0 to 17, with cf5 for the P band row) and the
    // two rate units.
    virtual void setUnitTexts(const QString &temperature, const QString &cf5, const QString &rate) = 0;
    // Row 0 to 21 of the other-settings frame: caption, value, its edit button and,
    // for SV2 to SV4, the unit label.
    virtual void showOtherRow(int row, bool shown) = 0;
    // The six manual-output step buttons.
    virtual void showManualButtons(bool shown) = 0;
};
