// Setting3_Disp: the keypad dialog in which the operator types one scale setting of the
// trend chart (Y high, Y low, recording cycle or number of Y divisions, by Chart_item).
//
// OK hands the value to the chart through its property, keeps it in the shared chart state
// and writes it into all seven chart settings files, so it is used again after a restart.
#pragma once

#include <QDialog>
#include <QString>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class Tavrel_ChartCtl;

class Setting3_Disp : public QDialog
{
    Q_OBJECT
public:
    explicit Setting3_Disp(Tavrel_ChartCtl &chart, QWidget *parent = nullptr);

    // Filled by the opening command.
    void setNowData(const QString &text);
    void setLimitData(const QString &text);
    QString nowData() const;
    QString limitData() const;
    // The entry: empty, or a number with a leading blank (not negative) or minus sign.
    QString change_data3() const { return m_entry; }

    void Ten_key_Click(int Index);
    void Disp_setdata3_KeyPress(int KeyAscii);
    void Command1_Click(); // "+/-"
    void Command2_Click(); // "CE"
    void Command3_Click(); // "OK"
    void Command4_Click(); // "Cancel"

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Form_Load();
    void storeEntry(double n);
    void clearEntry();
    void appendDigit(int digit);
    bool inRange(double v) const;

    Tavrel_ChartCtl &m_chart;
    QString m_entry; // change_data3
    QLabel *m_Label1 = nullptr;
    QLabel *m_Now_data = nullptr;
    QLabel *m_Label2 = nullptr;
    QLabel *m_Limit_data = nullptr;
    QLineEdit *m_Disp_setdata3 = nullptr;
    std::array<QPushButton *, 10> m_Ten_key{};
    QPushButton *m_Command1 = nullptr;
    QPushButton *m_Command2 = nullptr;
    QPushButton *m_Command3 = nullptr;
    QPushButton *m_Command4 = nullptr;
};
