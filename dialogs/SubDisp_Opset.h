// The model options dialog: the options in force on the left, the new choice on the
// right. Every accepted choice goes into ModelOp at once; "Change" applies the options
// to the main window, "Cancel" puts back the options the dialog opened with.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <vector>

class ModelOptionsHost;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class SubDisp_Opset : public QDialog
{
    Q_OBJECT
public:
    // The dialog is built fresh for every opening; host may be null (nothing to re-lay out).
    explicit SubDisp_Opset(ModelOptionsHost *host, QWidget *parent = nullptr);

    void Form_Load();
    // The rule of each group; Index is the button that became selected.
    void Option_set1_Click(int16_t Index);
    void Option_set2_Click(int16_t Index);
    void Option_set3_Click(int16_t Index);
    void Option_set4_Click(int16_t Index);
    void Option_set5_Click(int16_t Index);
    void Option_set6_Click(int16_t Index);
    // 0 "Change", 1 "Cancel".
    void Command1_Click(int16_t Index);
    // Escape and the window's close box.
    void reject() override;

    QGroupBox *Frame1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    // Index 0 alarm 2, 1 heating/cooling, 2 heater burnout, 3 SV2 to SV4, 4 output type,
    // 5 serial communication.
    std::array<QGroupBox *, 6> Frame_OP1{};
    std::array<QGroupBox *, 6> Frame2_OP1{};
    QLabel *Lbl_OP1 = nullptr, *Lbl_OP2 = nullptr, *Lbl_OP3 = nullptr;
    QLabel *Lbl_OP4 = nullptr, *Lbl_OP5 = nullptr, *Lbl_OP6 = nullptr;
    // A button's index is the code it stands for.
    std::vector<QRadioButton *> Option_set1, Option_set2, Option_set3, Option_set4, Option_set5, Option_set6;
    std::array<QPushButton *, 2> Command1{};

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::vector<QRadioButton *> &group(int g);
    void select(int g, int index);
    void refuse(int g, int refusedIndex, int messageId);
    void setEnabled(std::initializer_list<QWidget *> widgets, bool enabled);

    ModelOptionsHost *m_host;
    std::array<QButtonGroup *, 6> m_groups{};
};
