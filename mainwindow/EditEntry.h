// Editing a set value from its row button: the range, the old value and the numeric
// or choice dialog. It also gives the dialogs what they change on the window.
#pragma once

#include "DialogHost.h"

#include <QObject>

#include <functional>

class MainDisp;
class QLabel;
class QWidget;

class EditEntry : public QObject, public DialogHost
{
    Q_OBJECT
public:
    explicit EditEntry(MainDisp &window);

    // Button Cmd_set(Index), 1 to 53 (no 36), edits set value Index + 10.
    void Cmd_set_Click(int Index);

    // ---- DialogHost
    void WriteRequest(int16_t item) override;
    void Disp_SStab2() override;
    void setValueText(int item, const QString &text) override;
    void heatCoolRowsAfterEdit(int item) override;
    void showAlarmRows(int alarm, bool shown) override;
    void setUnitTexts(const QString &temperature, const QString &cf5, const QString &rate) override;
    void showOtherRow(int row, bool shown) override;
    void showManualButtons(bool shown) override;

    // The choice set values; every other editable index is entered as a number.
    static bool isChoice(int item);

private:
    void showHeatRow(int row, bool shown);
    void showCoolRow(int row, bool shown);
    // A set-value row as one: caption, value, edit button and unit.
    void showRow(QLabel *caption, QLabel *value, int param, bool shown);
    void atIndicator(bool shown, int captionId = 0);
    void pBandRows();
    void coolPBandRows();
    void integralRows();
    void derivativeRows();

    MainDisp &w;
};
