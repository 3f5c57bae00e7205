#include "SubDisp_Opset.h"

#include "DataModel.h"
#include "MessageService.h"
#include "ModelOptionsHost.h"
#include "StringTable.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Groups are numbered 1 to 6 like their button arrays; frame index = group - 1.
const int frameCaption[6] = {178, 179, 180, 181, 177, 191};
const std::vector<int> buttonCaptions[6] = {
    {185, 186}, {185, 186}, {185, 187, 188, 189, 190}, {185, 186}, {182, 183, 184}, {185, 186},
};
// Rows from top to bottom: output type, alarm 2, heating/cooling, heater burnout,
// SV2 to SV4, serial communication.
const int screenOrder[6] = {5, 1, 2, 3, 4, 6};

int16_t &field(ModelOption &op, int g)
{
    switch (g) {
    case 1:
        return op.Alarm2;
    case 2:
        return op.HeatCool;
    case 3:
        return op.HB;
    case 4:
        return op.SVsel;
    case 5:
        return op.OutType;
    default:
        return op.SerialComm;
    }
}

int buttonCount(int g)
{
    return int(buttonCaptions[g - 1].size());
}
bool isCode(int g, int code)
{
    return code >= 0 && code < buttonCount(g);
}

// Where each button sits in its frame: two-button groups side by side; output type with
// DC current on a second line; heater burnout with "Not added" alone, then the
// single-phase pair, then the 3-phase pair.
QPoint buttonCell(int g, int index)
{
    if (g == 3)
        return index == 0 ? QPoint(0, 0) : QPoint((index - 1) % 2, 1 + (index - 1) / 2);
    if (g == 5)
        return index == 2 ? QPoint(0, 1) : QPoint(index, 0);
    return QPoint(index, 0);
}

} // namespace

SubDisp_Opset::SubDisp_Opset(ModelOptionsHost *host, QWidget *parent) : QDialog(parent), m_host(host)
{
    Frame1 = new QGroupBox(this);
    Frame2 = new QGroupBox(this);
    auto *left = new QVBoxLayout(Frame1);
    auto *right = new QVBoxLayout(Frame2);
    QLabel **labels[6] = {&Lbl_OP1, &Lbl_OP2, &Lbl_OP3, &Lbl_OP4, &Lbl_OP5, &Lbl_OP6};

    for (int g = 1; g <= 6; ++g) {
        Frame_OP1[g - 1] = new QGroupBox;
        auto *labelBox = new QVBoxLayout(Frame_OP1[g - 1]);
        *labels[g - 1] = new QLabel;
        labelBox->addWidget(*labels[g - 1]);
        labelBox->addStretch();

        Frame2_OP1[g - 1] = new QGroupBox;
        auto *grid = new QGridLayout(Frame2_OP1[g - 1]);
        m_groups[g - 1] = new QButtonGroup(this);
        m_groups[g - 1]->setExclusive(true);
        for (int i = 0; i < buttonCount(g); ++i) {
            auto *button = new QRadioButton;
            const QPoint cell = buttonCell(g, i);
            grid->addWidget(button, cell.y(), cell.x());
            m_groups[g - 1]->addButton(button, i);
            group(g).push_back(button);
        }
        // A new dialog starts on the first button of every group, without running a rule.
        group(g)[0]->setChecked(true);
        for (int i = 0; i < buttonCount(g); ++i) {
            // Selection by the program counts as a click, so the rule follows the
            // toggle, not the mouse.
            connect(group(g)[i], &QRadioButton::toggled, this, [this, g, i](bool on) {
                if (!on)
                    return;
                switch (g) {
                case 1:
                    Option_set1_Click(int16_t(i));
                    break;
                case 2:
                    Option_set2_Click(int16_t(i));
                    break;
                case 3:
                    Option_set3_Click(int16_t(i));
                    break;
                case 4:
                    Option_set4_Click(int16_t(i));
                    break;
                case 5:
                    Option_set5_Click(int16_t(i));
                    break;
                default:
                    Option_set6_Click(int16_t(i));
                    break;
                }
            });
        }
    }
    for (int g : screenOrder) {
        left->addWidget(Frame_OP1[g - 1]);
        right->addWidget(Frame2_OP1[g - 1]);
    }

    auto *frames = new QHBoxLayout;
    frames->addWidget(Frame1);
    frames->addWidget(Frame2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (int i = 0; i < 2; ++i) {
        Command1[i] = new QPushButton(this);
        Command1[i]->setAutoDefault(false);
        buttons->addWidget(Command1[i]);
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(int16_t(i)); });
    }
    buttons->addStretch();
    auto *top = new QVBoxLayout(this);
    top->addLayout(frames);
    top->addLayout(buttons);

    Form_Load();
    // Each option's two frames side by side on one line.
    for (int k = 0; k < 6; ++k)
        Frame_OP1[k]->setFixedHeight(Frame2_OP1[k]->sizeHint().height());
}

std::vector<QRadioButton *> &SubDisp_Opset::group(int g)
{
    std::vector<QRadioButton *> *groups[6] = {&Option_set1, &Option_set2, &Option_set3,
                                              &Option_set4, &Option_set5, &Option_set6};
    return *groups[g - 1];
}

void SubDisp_Opset::select(int g, int index)
{
    // Checking the button that is already checked changes nothing, so no rule runs.
    group(g)[std::size_t(index)]->setChecked(true);
}

void SubDisp_Opset::setEnabled(std::initializer_list<QWidget *> widgets, bool enabled)
{
    for (QWidget *widget : widgets)
        widget->setEnabled(enabled);
}

void SubDisp_Opset::Form_Load()
{
    setWindowTitle(LoadResString(271));
    Frame1->setTitle(LoadResString(193));
    Frame2->setTitle(LoadResString(194));
    for (int g = 1; g <= 6; ++g) {
        Frame_OP1[g - 1]->setTitle(LoadResString(frameCaption[g - 1]));
        Frame2_OP1[g - 1]->setTitle(LoadResString(frameCaption[g - 1]));
        for (int i = 0; i < buttonCount(g); ++i)
            group(g)[i]->setText(LoadResString(buttonCaptions[g - 1][i]));
    }
    Command1[0]->setText(LoadResString(31));
    Command1[1]->setText(LoadResString(30));

    QLabel *labels[6] = {Lbl_OP1, Lbl_OP2, Lbl_OP3, Lbl_OP4, Lbl_OP5, Lbl_OP6};
    if (Connectflg || Setdataflg) {
        // Group by group, so options in force that conflict are refused the way a click
        // on them would be, and the dialog opens with the same parts disabled.
        for (int g = 1; g <= 6; ++g) {
            const int live = field(ModelOp, g);
            const int code = isCode(g, live) ? live : 0;
            field(ModelOp_old, g) = int16_t(code);
            labels[g - 1]->setText(LoadResString(buttonCaptions[g - 1][code]));
            if (g == 3) {
                if (live == 2 || live == 4)
                    HB50flg = true;
                else if (live == 1 || live == 3)
                    HB50flg = false;
            }
            select(g, code);
        }
    } else {
        for (QLabel *label : labels)
            label->setText(LoadResString(185));
        for (int g = 1; g <= 6; ++g)
            select(g, 0);
        ModelOp = ModelOption();
        ModelOp_old = ModelOption();
    }
}

void SubDisp_Opset::refuse(int g, int refusedIndex, int messageId)
{
    MsgNotice({messageId});
    int fallback = 0;
    if (g == 5) {
        // The output type goes back to the type in force; when that is the refused type
        // itself (heater burnout and DC current both in force at opening), to relay
        // contact, or the refusal would repeat for ever.
        const int inForce = ModelOp.OutType;
        fallback = isCode(5, inForce) && inForce != refusedIndex ? inForce : 0;
    }
    select(g, fallback);
}

void SubDisp_Opset::Option_set1_Click(int16_t Index)
{
    const bool hbAdded = !Option_set3[0]->isChecked();
    if (Index == 0) {
        setEnabled({Frame2_OP1[1], Option_set2[0], Option_set2[1]}, !hbAdded);
        ModelOp.Alarm2 = 0;
        return;
    }
    if (Option_set2[1]->isChecked()) {
        refuse(1, Index, 285);
        return;
    }
    setEnabled({Frame2_OP1[1], Option_set2[0], Option_set2[1]}, false);
    ModelOp.Alarm2 = 1;
}

void SubDisp_Opset::Option_set2_Click(int16_t Index)
{
    if (Index == 0) {
        setEnabled({Frame2_OP1[0], Option_set1[0], Option_set1[1]}, true);
        const bool dc = Option_set5[2]->isChecked();
        setEnabled(
            {Frame2_OP1[2], Option_set3[0], Option_set3[1], Option_set3[2], Option_set3[3], Option_set3[4]},
            !dc);
        ModelOp.HeatCool = 0;
        return;
    }
    if (Option_set1[1]->isChecked() || !Option_set3[0]->isChecked()) {
        refuse(2, Index, 286);
        return;
    }
    setEnabled({Frame2_OP1[0], Option_set1[0], Option_set1[1], Frame2_OP1[2], Option_set3[0], Option_set3[1],
                Option_set3[2], Option_set3[3], Option_set3[4]},
               false);
    ModelOp.HeatCool = 1;
}

void SubDisp_Opset::Option_set3_Click(int16_t Index)
{
    if (Index == 0) {
        setEnabled({Frame2_OP1[2], Option_set3[0], Option_set3[1], Option_set3[2], Option_set3[3],
                    Option_set3[4], Option_set5[0], Option_set5[1], Option_set5[2]},
                   true);
        setEnabled({Frame2_OP1[1], Option_set2[0], Option_set2[1]}, Option_set1[0]->isChecked());
        ModelOp.HB = 0;
        return;
    }
    if (Option_set2[1]->isChecked()) {
        refuse(3, Index, 287);
        return;
    }
    if (Option_set5[2]->isChecked()) {
        refuse(3, Index, 293);
        return;
    }
    setEnabled({Frame2_OP1[1], Option_set2[0], Option_set2[1], Option_set5[2]}, false);
    ModelOp.HB = Index;
}

void SubDisp_Opset::Option_set4_Click(int16_t Index)
{
    if (Index == 0) {
        setEnabled({Frame2_OP1[5], Option_set6[0], Option_set6[1]}, true);
        ModelOp.SVsel = 0;
        return;
    }
    if (Option_set6[1]->isChecked()) {
        refuse(4, Index, 288);
        return;
    }
    setEnabled({Frame2_OP1[5], Option_set6[0], Option_set6[1]}, false);
    ModelOp.SVsel = 1;
}

void SubDisp_Opset::Option_set5_Click(int16_t Index)
{
    if (Index != 2) {
        setEnabled(
            {Frame2_OP1[2], Option_set3[0], Option_set3[1], Option_set3[2], Option_set3[3], Option_set3[4]},
            true);
        ModelOp.OutType = Index;
        return;
    }
    if (!Option_set3[0]->isChecked()) {
        refuse(5, Index, 284);
        return;
    }
    setEnabled(
        {Frame2_OP1[2], Option_set3[0], Option_set3[1], Option_set3[2], Option_set3[3], Option_set3[4]},
        false);
    ModelOp.OutType = 2;
}

void SubDisp_Opset::Option_set6_Click(int16_t Index)
{
    if (Index == 0) {
        setEnabled({Frame2_OP1[3], Option_set4[0], Option_set4[1]}, true);
        ModelOp.SerialComm = 0;
        return;
    }
    if (Option_set4[1]->isChecked()) {
        refuse(6, Index, 289);
        return;
    }
    setEnabled({Frame2_OP1[3], Option_set4[0], Option_set4[1]}, false);
    ModelOp.SerialComm = 1;
}

void SubDisp_Opset::Command1_Click(int16_t Index)
{
    if (Index == 0) {
        if (!MsgAskYesNo({192})) {
            Beep();
            return;
        }
        Beep();
        Setdataflg = true;
        if (m_host) {
            m_host->refreshSetValueFrames();
            m_host->layoutForModelOptions();
        }
        DataChangeflg = true;
        LocalDataflg = true;
        if (m_host)
            m_host->clearChartOptionTexts();
        accept();
        return;
    }
    if (Index == 1) {
        // Back through the buttons, so the same rules put the old codes back.
        for (int g = 1; g <= 6; ++g) {
            const int saved = field(ModelOp_old, g);
            select(g, isCode(g, saved) ? saved : 0);
        }
    }
    QDialog::reject();
}

void SubDisp_Opset::reject()
{
    // Escape and the close box are Cancel: the options shown and those in force never differ.
    Command1_Click(1);
}

void SubDisp_Opset::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}
