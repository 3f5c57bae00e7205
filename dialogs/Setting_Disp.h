// The numeric entry dialog: a ten-key pad that builds a signed integer in the
// controller's raw units and shows it with the decimal point of the set value.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>

class DialogHost;
class QLabel;
class QLineEdit;
class QPushButton;

class Setting_Disp : public QDialog
{
    Q_OBJECT
public:
    // Takes the set value being edited (SetItem) and its range and decimal rule
    // (LimitLow, LimitHigh, OneDecimalflg) as they are now: a transfer running behind
    // the open dialog steps SetItem, and OK must still store into this item.
    explicit Setting_Disp(DialogHost &host, QWidget *parent = nullptr);

    int16_t item() const { return m_item; }

    void Form_Load();
    void Ten_key_Click(int Index);
    void Disp_setdata_KeyPress(int KeyAscii);
    void Command1_Click(); // +/-
    void Command2_Click(); // CE
    void Command3_Click(); // OK
    void Command4_Click(); // Cancel

    // The number an entry text stands for: blanks skipped, an optional leading minus,
    // then the digits; an empty text reads as 0.
    static int num(const QString &text);
    // The entry form of a number: a leading blank when not negative, a minus otherwise.
    static QString entryText(int value);

    QLabel *Label1 = nullptr;
    QLabel *Now_data = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Limit_data = nullptr;
    QLineEdit *Disp_setdata = nullptr;
    QLabel *change_data = nullptr; // the entry itself, never shown
    std::array<QPushButton *, 10> Ten_key{};
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command4 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void storeEntry(int value);
    void clearEntry();
    void showEntry();

    DialogHost &m_host;
    const int16_t m_item;
    const int16_t m_low;
    const int16_t m_high;
    const bool m_oneDecimal;
};
