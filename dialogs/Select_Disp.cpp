/*
 * Lets the operator choose the code of one set value with radio buttons. The constructor builds a
 * hidden group for each kind of value, and frameOf and selectOption find the group of an item and
 * check the button of its code. A button's position in its group is the code itself, so counts,
 * captions and order must agree. OK stores the code in SetData; offline it also applies the
 * consequences to related values and rows through DialogHost, while online it queues a write to
 * the controller. Cancel leaves the data alone.
 */
#include "Select_Disp.h"

#include "DialogHost.h"

#include "DataModel.h"
#include "MessageService.h"
#include "StringTable.h"
#include "ValueFormat.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

void setCaptions(Select_Disp::OptionArray &options, std::initializer_list<int> ids)
{
    // The list must not be longer than the group, since at() throws beyond the last button; a
    // shorter list would leave buttons without a caption.
    size_t i = 0;
    for (int id : ids)
        options.at(i++)->setText(LoadResString(id));
}

struct Span
{
    // High comes first in the tables below: {1370, -200} runs from -200 up to 1370.
    int16_t high, low;
};

// Scaling limits of the input types 0 to 29; every other type is a linear input.
const Span kScaling[30] = {
    {1370, -200},  {4000, -2000}, {1000, -200},   {1760, 0},     {1760, 0},     {1820, 0},
    {800, -200},   {4000, -2000}, {1300, -200},   {1390, 0},     {2315, 0},     {8500, -2000},
    {5000, -2000}, {850, -200},   {500, -200},    {2500, -320},  {7500, -3200}, {1800, -320},
    {3200, 0},     {3200, 0},     {3300, 0},      {1500, -320},  {7500, -3200}, {2300, -320},
    {2500, 0},     {4200, 0},     {15000, -3200}, {9000, -3200}, {1500, -320},  {900, -320},
};
// Limitchk_sh uses this for any code outside 0 to 29, which keeps it from indexing past kScaling.
const Span kLinearScaling = {10000, -2000};

} // namespace

// SetItem is copied once, so it must name the value before the dialog is constructed; a later
// change of SetItem does not reach this dialog.
Select_Disp::Select_Disp(DialogHost &host, QWidget *parent) : QDialog(parent), m_host(host), m_item(SetItem)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto *layout = new QVBoxLayout(this);
    // The window follows the size its layout asks for, so it fits the frame that is shown.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // All frames take the same place; the opener shows exactly one of them.
    Select_at = makeFrame(Option_at, 2);
    Select_lock = makeFrame(Option_lock, 4);
    Select_dp = makeFrame(Option_dp, 4);
    Select_cool = makeFrame(Option_cool, 3);
    Select_alarm = makeFrame(Option_alarm, 10);
    Select_out = makeFrame(Option_out, 2);
    Select_manu = makeFrame(Option_manu, 2);
    Select_reigi = makeFrame(Option_reigi, 2);
    Select_sensor = makeFrame(Option_sensor, 36, 2);
    Select_hc = makeFrame(Option_hc, 2);
    Select_bklt = makeFrame(Option_bklt, 7);
    Select_color = makeFrame(Option_color, 7);
    Select_smsl = makeFrame(Option_smsl, 3);
    Select_dcosl = makeFrame(Option_dcosl, 2);
    Select_manusl = makeFrame(Option_manusl, 2);
    for (QGroupBox *frame :
         {Select_at, Select_lock, Select_dp, Select_cool, Select_alarm, Select_out, Select_manu, Select_reigi,
          Select_sensor, Select_hc, Select_bklt, Select_color, Select_smsl, Select_dcosl, Select_manusl}) {
        // An explicit hide is needed, because showing the dialog would otherwise show its child
        // frames with it.
        frame->hide();
        layout->addWidget(frame);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    Command1 = new QPushButton(QStringLiteral("OK"));
    Command1->setDefault(true);
    Command2 = new QPushButton;
    // Without this, Cancel would become the default button when it has the focus and Enter would
    // trigger it.
    Command2->setAutoDefault(false);
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    layout->addLayout(buttons);
    connect(Command1, &QPushButton::clicked, this, &Select_Disp::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Select_Disp::Command2_Click);

    // Comes last because it sets texts on the frames, options and buttons created above.
    Form_Load();
}

QGroupBox *Select_Disp::makeFrame(OptionArray &options, int count, int columns)
{
    auto *frame = new QGroupBox;
    auto *grid = new QGridLayout(frame);
    // Rounded up so that the last column may be the shorter one. 36 options in 2 columns give 18
    // per column, and option 20 lands in row 2 of column 1. Radio buttons with the same parent
    // frame exclude one another.
    const int perColumn = (count + columns - 1) / columns;
    for (int i = 0; i < count; ++i) {
        auto *option = new QRadioButton;
        options.push_back(option);
        grid->addWidget(option, i % perColumn, i / perColumn);
    }
    return frame;
}

void Select_Disp::Form_Load()
{
    // Auto-tuning needs P, I and D; with any of them 0 the same value is auto-reset.
    const bool at = SetData(Param::P_band) != 0 && SetData(Param::I_time) != 0 && SetData(Param::D_time) != 0;

    setWindowTitle(LoadResString(233));
    Select_alarm->setTitle(LoadResString(234));
    Select_sensor->setTitle(LoadResString(139));
    Select_hc->setTitle(LoadResString(140));
    Select_dp->setTitle(LoadResString(117));
    Select_cool->setTitle(LoadResString(122));
    Select_reigi->setTitle(LoadResString(241));
    Select_lock->setTitle(LoadResString(112));
    Select_at->setTitle(LoadResString(at ? 220 : 221));
    Select_bklt->setTitle(LoadResString(144));
    Select_color->setTitle(LoadResString(145));
    Select_manu->setTitle(LoadResString(135));
    Command2->setText(LoadResString(30));
    Select_out->setTitle(LoadResString(134));
    Select_smsl->setTitle(LoadResString(164));
    Select_dcosl->setTitle(LoadResString(165));
    Select_manusl->setTitle(LoadResString(166));

    for (int i = 0; i <= 35; ++i)
        Option_sensor[size_t(i)]->setText(LoadResString(750 + i));
    setCaptions(Option_at, at ? std::initializer_list<int>{222, 223} : std::initializer_list<int>{224, 225});
    setCaptions(Option_lock, {244, 245, 246, 247});
    // The position is the DP code, and the texts are those DecimalPointText returns.
    const char *points[] = {"XXXX", "XXX. X", "XX. XX", "X. XXX"};
    for (int i = 0; i < 4; ++i)
        Option_dp[size_t(i)]->setText(QString::fromLatin1(points[i]));
    setCaptions(Option_cool, {238, 239, 240});
    // Button 7 carries string 202, not 207: this is the code order of AlarmTypeText, and sorting
    // the ids would store wrong codes.
    setCaptions(Option_alarm, {200, 201, 203, 205, 207, 209, 211, 202, 204, 206});
    setCaptions(Option_reigi, {242, 243});
    setCaptions(Option_hc, {315, 316});
    setCaptions(Option_out, {318, 317});
    setCaptions(Option_bklt, {60, 61, 62, 63, 64, 65, 66});
    setCaptions(Option_color, {67, 68, 69, 70, 71, 72, 73});
    setCaptions(Option_manu, {319, 320});
    setCaptions(Option_smsl, {170, 171, 172});
    setCaptions(Option_dcosl, {173, 174});
    setCaptions(Option_manusl, {175, 176});
}

QGroupBox *Select_Disp::frameOf(int item) const
{
    // Items 36 and 37 share one frame, as do 47 and 48, since both alarms offer the same choices.
    // An item without a frame gives null, which the caller has to handle.
    switch (item) {
    case 12:
        return Select_at;
    case 22:
        return Select_lock;
    case 27:
        return Select_dp;
    case 32:
        return Select_cool;
    case 36:
    case 37:
        return Select_alarm;
    case 44:
        return Select_out;
    case 45:
        return Select_manu;
    case 47:
    case 48:
        return Select_reigi;
    case 49:
        return Select_sensor;
    case 50:
        return Select_hc;
    case 54:
        return Select_bklt;
    case 55:
        return Select_color;
    case 61:
        return Select_smsl;
    case 62:
        return Select_dcosl;
    case 63:
        return Select_manusl;
    default:
        return nullptr;
    }
}

Select_Disp::OptionArray *Select_Disp::optionsOf(int item)
{
    // Must name the same group as frameOf for each item, or OK would read buttons the operator
    // cannot see.
    switch (item) {
    case 12:
        return &Option_at;
    case 22:
        return &Option_lock;
    case 27:
        return &Option_dp;
    case 32:
        return &Option_cool;
    case 36:
    case 37:
        return &Option_alarm;
    case 44:
        return &Option_out;
    case 45:
        return &Option_manu;
    case 47:
    case 48:
        return &Option_reigi;
    case 49:
        return &Option_sensor;
    case 50:
        return &Option_hc;
    case 54:
        return &Option_bklt;
    case 55:
        return &Option_color;
    case 61:
        return &Option_smsl;
    case 62:
        return &Option_dcosl;
    case 63:
        return &Option_manusl;
    default:
        return nullptr;
    }
}

bool Select_Disp::selectOption(int item, int value)
{
    OptionArray *options = optionsOf(item);
    // A code from a file or the controller may have no button: then none is checked.
    if (!options || value < 0 || value >= int(options->size()))
        return false;
    (*options)[size_t(value)]->setChecked(true);
    return true;
}

void Select_Disp::Command1_Click()
{
    Beep();
    OptionArray *options = optionsOf(m_item);
    if (options) {
        // With no button checked SetData keeps its code, so confirming a value that has no button
        // does not alter it. The code v below is therefore read back from SetData and may lie
        // outside the group.
        for (size_t i = 0; i < options->size(); ++i)
            if ((*options)[i]->isChecked())
                SetData(m_item) = int16_t(i);
    }

    const int16_t v = SetData(m_item);
    // Read once, so that the whole confirmation follows one mode even if Onlineflg changes
    // meanwhile.
    const bool online = Onlineflg;
    // Offline the value chosen is the window's own; online the write decides.
    if (!online)
        SetKnown.markKnown(m_item);
    // The caption of the chosen option; none when the stored code has no button.
    QString captionText;
    const QString *caption = nullptr;
    if (options && v >= 0 && v < int(options->size())) {
        captionText = (*options)[size_t(v)]->text();
        caption = &captionText;
    }
    // Does nothing online or without a caption, which lets the cases below call it without testing
    // either.
    auto offlineCaption = [&](int item) {
        if (!online && caption)
            m_host.setValueText(item, *caption);
    };

    switch (m_item) {
    case Param::AT_AR:
        // Choosing the second option leaves ATflg as it was.
        if (Option_at[0]->isChecked())
            ATflg = false;
        offlineCaption(m_item);
        break;
    case Param::AL1_type:
    case Param::AL2_type:
        if (online) {
            // Online the related rows and values are not touched here; raising ReReadflg takes the
            // place of the offline steps below.
            ReReadflg = true;
        } else {
            const int alarm = m_item == Param::AL1_type ? 1 : 2;
            m_host.showAlarmRows(alarm, v != 0);
            offlineCaption(m_item);
            // Another alarm type gives the old alarm value another meaning.
            if (OldData(m_item) != v) {
                // Reached when the type differs from the one in OldData; confirming the same type
                // keeps the alarm value. Alarm 1 and alarm 2 each clear their own value.
                const int value = alarm == 1 ? Param::AL1_value : Param::AL2_value;
                SetData(value) = 0;
                SetKnown.markKnown(value);
            }
        }
        break;
    case Param::Auto_Manual:
        offlineCaption(m_item);
        m_host.showManualButtons(v == 1);
        break;
    case Param::Input_type:
        inputTypeFollowUp(v, online, caption);
        break;
    case Param::Contact_input:
        if (!online) {
            offlineCaption(m_item);
            // SV2 to SV4 as far as the contact input still selects them.
            if (v >= 0 && v <= 2) {
                // Code 0 shows all three rows, code 1 leaves row 16 and code 2 hides them all. Any
                // other code leaves the rows as they are.
                m_host.showOtherRow(16, v <= 1);
                m_host.showOtherRow(17, v == 0);
                m_host.showOtherRow(18, v == 0);
            }
        }
        break;
    case Param::OUTOFF_key:
        if (online) {
            // Unlike in the other cases the label is set online too, before the write is queued.
            // DispValue reads the code just stored in SetData.
            m_host.setValueText(m_item, DispValue(Param::OUTOFF_key));
            outOffKeyRows(v);
            m_host.showOtherRow(21, true);
        } else {
            offlineCaption(m_item);
            outOffKeyRows(v);
        }
        break;
    case Param::SV_lock:
    case Param::DP:
    case Param::Cool_mode:
    case Param::Out_OFF:
    case Param::AL1_energize:
    case Param::AL2_energize:
    case Param::Direct_Reverse:
    case Param::Backlight:
    case Param::PV_color:
    case Param::Abnormal_out:
        offlineCaption(m_item);
        break;
    default:
        break;
    }

    // The request carries just the item number, so the new code has to be in SetData by now. The
    // refresh follows once all values and known marks are set, and accept() closes the dialog
    // last.
    if (online)
        m_host.WriteRequest(m_item);
    else
        DataChangeflg = true;
    m_host.Disp_SStab2();
    accept();
}

void Select_Disp::inputTypeFollowUp(int16_t type, bool online, const QString *caption)
{
    // Runs online and offline alike. A linear input has no temperature unit, but its P band is in
    // percent, so the second text is "%" while the first is empty.
    if (type >= 0 && type <= 14)
        m_host.setUnitTexts(LoadResString(215), LoadResString(215), LoadResString(335));
    else if (type >= 15 && type <= 29)
        m_host.setUnitTexts(LoadResString(216), LoadResString(216), LoadResString(336));
    else
        m_host.setUnitTexts(QString(), QStringLiteral("%"), LoadResString(337));

    // Row changes and new scaling limits are for offline use; online the function ends here and
    // the set values keep their contents.
    if (online) {
        ReReadflg = true;
        return;
    }
    if (type <= 29) {
        m_host.showOtherRow(5, false);
        m_host.showOtherRow(20, false);
    } else {
        m_host.showOtherRow(5, true);
        // The output state on input failure exists with DC current output only. The
        // options in force answer this directly; the options dialog would show the same.
        const bool dcCurrent = (uint8_t(Mon_option2) & OptionBits::C_Current) != 0 || ModelOp.OutType == 2;
        // Either source is enough: the option bit reported in Mon_option2 or output type 2 in
        // ModelOp.
        m_host.showOtherRow(20, dcCurrent);
    }
    if (caption)
        m_host.setValueText(Param::Input_type, *caption);
    Limitchk_sh();
}

void Select_Disp::outOffKeyRows(int16_t value)
{
    // Rows 10 and 15 exclude each other: value 1 shows the Auto_Manual row, any other value the
    // Out_OFF row. The label of the row that appears is filled anew from SetData.
    const bool autoManualKey = value == 1;
    m_host.showOtherRow(10, !autoManualKey);
    m_host.showOtherRow(15, autoManualKey);
    if (autoManualKey)
        m_host.setValueText(Param::Auto_Manual, DispValue(Param::Auto_Manual));
    else
        m_host.setValueText(Param::Out_OFF, DispValue(Param::Out_OFF));
}

void Select_Disp::Limitchk_sh()
{
    // Takes the type from SetData, so the new code must be stored before the call. Type 15 gives
    // high 2500 and low -320. The limits are overwritten even when the same type is confirmed
    // again.
    const int16_t type = SetData(Param::Input_type);
    const Span span = type >= 0 && type <= 29 ? kScaling[type] : kLinearScaling;
    SetData(Param::Scaling_high) = span.high;
    SetData(Param::Scaling_low) = span.low;
    SetKnown.markKnown(Param::Scaling_high);
    SetKnown.markKnown(Param::Scaling_low);
    // The values were in the unit of the old input.
    if (OldData(Param::Input_type) != type) {
        // Set values and alarm values go back to 0 only on a real change of type. Marking them
        // known makes the zeros count as values in force rather than as unread ones.
        for (int item : {Param::SV, Param::SV2, Param::SV3, Param::SV4, Param::AL1_value, Param::AL2_value}) {
            SetData(item) = 0;
            SetKnown.markKnown(item);
        }
    }
}

void Select_Disp::Command2_Click()
{
    // Nothing has to be undone, because SetData is first written when OK is clicked.
    Beep();
    reject();
}
