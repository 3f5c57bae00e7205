// The communication settings dialog: protocol, port, instrument number, speed, data
// bits, stop bits and parity, set by hand and stored with the settings.
#pragma once

#include <QDialog>

#include <array>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class SubDisp_comm : public QDialog
{
    Q_OBJECT
public:
    explicit SubDisp_comm(QWidget *parent = nullptr);

    void Form_Load();
    // 0 OK, 1 Cancel.
    void Command1_Click(int Index);

    // The instrument number as the dialog accepts it: a whole number from 1 to 95 in
    // digits only, given back as two digits ("5" -> "05"); empty when refused, with the
    // message id that says why (559 not a number, 229 out of range).
    static QString CheckInstrumentNumber(const QString &text, int *messageId);

    QComboBox *Cmb_protocol;
    QComboBox *Cmb_port;
    QComboBox *Cmb_No;
    std::array<QRadioButton *, 2> Option1; // speed
    std::array<QRadioButton *, 3> Option2; // parity
    std::array<QRadioButton *, 2> Option3; // data bits
    std::array<QRadioButton *, 2> Option4; // stop bits
    std::array<QGroupBox *, 7> Frame1;
    QLabel *Label1;
    std::array<QPushButton *, 2> Command1;

protected:
    void showEvent(QShowEvent *event) override;
    // The close box counts as Cancel, so nothing is probed after it.
    void reject() override;
};
