// The choice dialog: one titled group of option buttons for an enumerated set value,
// the option's index being the value it stands for.
#pragma once

#include <QDialog>

#include <cstdint>
#include <vector>

class DialogHost;
class QGroupBox;
class QPushButton;
class QRadioButton;

class Select_Disp : public QDialog
{
    Q_OBJECT
public:
    using OptionArray = std::vector<QRadioButton *>;

    // Takes the set value being edited (SetItem) as it is now: a transfer running behind
    // the open dialog steps SetItem, and OK must still store into this item.
    explicit Select_Disp(DialogHost &host, QWidget *parent = nullptr);

    int16_t item() const { return m_item; }

    void Form_Load();
    void Command1_Click(); // OK
    void Command2_Click(); // Cancel
    // Scaling limits of the input type in SetData(49); on a change of type from
    // OldData(49) also clears the main set values and the alarm values.
    void Limitchk_sh();

    // The frame and the option array of a choice set value; nullptr for any other index.
    QGroupBox *frameOf(int item) const;
    OptionArray *optionsOf(int item);
    // Checks the option of `value` in the array of `item`; false when there is none.
    bool selectOption(int item, int value);

    QGroupBox *Select_at = nullptr, *Select_lock = nullptr, *Select_dp = nullptr, *Select_cool = nullptr;
    QGroupBox *Select_alarm = nullptr, *Select_out = nullptr, *Select_manu = nullptr, *Select_reigi = nullptr;
    QGroupBox *Select_sensor = nullptr, *Select_hc = nullptr, *Select_bklt = nullptr, *Select_color = nullptr;
    QGroupBox *Select_smsl = nullptr, *Select_dcosl = nullptr, *Select_manusl = nullptr;
    OptionArray Option_at, Option_lock, Option_dp, Option_cool, Option_alarm, Option_out, Option_manu;
    OptionArray Option_reigi, Option_sensor, Option_hc, Option_bklt, Option_color, Option_smsl;
    OptionArray Option_dcosl, Option_manusl;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;

private:
    QGroupBox *makeFrame(OptionArray &options, int count, int columns = 1);
    void inputTypeFollowUp(int16_t type, bool online, const QString *caption);
    void outOffKeyRows(int16_t value);

    DialogHost &m_host;
    const int16_t m_item;
};
