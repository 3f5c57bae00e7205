/*
 * Works out which raw values the set value being edited may take and how that range reads as text.
 * MakeRange_set switches on SetItem, writes the globals LimitLow, LimitHigh and OneDecimalflg, and
 * then builds the caption from them, so the text follows the limits just set. Items 19, 20, 25 and
 * 26 go through AlarmRange and InputRange, which read SetItem again for themselves. SetItem and
 * the parameters behind SetData must therefore be current before a call.
 */
#include "InputRange.h"

#include "DataModel.h"
#include "ValueFormat.h"

#include <algorithm>

namespace {

struct Span
{
    int16_t low, high;
};

// Input types 0 to 29, in raw units (tenths of a degree for the fine types).
const Span kInputRanges[30] = {
    {-200, 1370},  {-2000, 4000}, {-200, 1000},   {0, 1760},     {0, 1760},     {0, 1820},
    {-200, 800},   {-2000, 4000}, {-200, 1300},   {0, 1390},     {0, 2315},     {-2000, 8500},
    {-2000, 5000}, {-200, 850},   {-200, 500},    {-320, 2500},  {-3200, 7500}, {-320, 1800},
    {0, 3200},     {0, 3200},     {0, 3300},      {-320, 1500},  {-3200, 7500}, {-320, 2300},
    {0, 2500},     {0, 4200},     {-3200, 15000}, {-3200, 9000}, {-320, 1500},  {-320, 900},
};

bool isOneOf(int value, std::initializer_list<int> set)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

// Heater-current option of 50 A: from the controller while online, from the options offline.
bool hb50Present()
{
    if (Onlineflg)
        return (Mon_option1 & OptionBits::B_HB50A) != 0;
    return ModelOp.HB == 2 || ModelOp.HB == 4;
}

// Read from Mon_option2 both online and offline, unlike hb50Present. When true it widens the
// output limits by 5: item 29 may reach 105 and item 30 may start at -5.
bool dcCurrentOutput()
{
    return (Mon_option2 & OptionBits::C_Current) != 0;
}

// The ends are narrowed to 16 bits without a check, so callers must pass values that fit;
// AlarmRange clamps its span for this reason.
void setRange(int low, int high)
{
    LimitLow = static_cast<int16_t>(low);
    LimitHigh = static_cast<int16_t>(high);
}

} // namespace

// The table has 30 entries, so other codes are refused before indexing; low and high then keep the
// caller's values.
bool InputTypeRange(int16_t inputType, int16_t &low, int16_t &high)
{
    if (inputType < 0 || inputType > 29)
        return false;
    low = kInputRanges[inputType].low;
    high = kInputRanges[inputType].high;
    return true;
}

void InputRange()
{
    LimitLow = 0;
    int16_t low = 0, high = 0;
    if (InputTypeRange(SetData(Param::Input_type), low, high)) {
        setRange(low, high);
    } else if (SetItem == Param::Scaling_high || SetItem == Param::Scaling_low) {
        // Without a table range, editing a scaling limit gets this fixed span, because the stored
        // limits are the very values being changed.
        setRange(-2000, 10000);
    } else {
        setRange(SetData(Param::Scaling_low), SetData(Param::Scaling_high));
    }
}

void AlarmRange()
{
    int type;
    if (SetItem == Param::AL1_value)
        type = SetData(Param::AL1_type);
    else if (SetItem == Param::AL2_value)
        type = SetData(Param::AL2_type);
    else
        return;
    // The scaling limits keep the span within 16 bits; should they not, the span is
    // held at the largest 16-bit value rather than wrapping round to a negative range.
    const int span =
        std::clamp(int(SetData(Param::Scaling_high)) - int(SetData(Param::Scaling_low)), -32767, 32767);
    // With scaling limits of -200 and 1370 the span is 1570: these types allow -1570 to 1570, the
    // next group 0 to 1570, and the rest -200 to 1370.
    if (isOneOf(type, {1, 2, 7, 8}))
        setRange(-span, span);
    else if (isOneOf(type, {3, 4, 9}))
        setRange(0, span);
    else
        setRange(SetData(Param::Scaling_low), SetData(Param::Scaling_high));
}

RangeCaptions MakeRange_set(const QString &nowText)
{
    const int item = SetItem;
    const int type = SetData(Param::Input_type);
    const bool fine = IsFineInput(type);
    const bool linear = IsLinearInput(type);

    // Cases that do not set the flag themselves rely on the value given here: item 11 keeps the
    // input type's rule, while items 15 and 52 stay without a decimal.
    OneDecimalflg = false;
    if (isOneOf(item, {11, 19, 20, 25, 26, 58, 59, 60}))
        OneDecimalflg = fine || linear;

    switch (item) {
    case 11:
    case 58:
    case 59:
    case 60:
        setRange(SetData(Param::Scaling_low), SetData(Param::Scaling_high));
        break;
    case 13: {
        int high;
        if (linear)
            high = 1000;
        else if (fine)
            high = 10000;
        else
            high = type <= 14 ? 1000 : 2000;
        setRange(0, high);
        OneDecimalflg = linear || fine;
        break;
    }
    case 14:
        setRange(0, 100);
        OneDecimalflg = true;
        break;
    case 15:
        setRange(0, 1000);
        break;
    case 16:
        setRange(0, 300);
        break;
    case 17:
    case 18:
        setRange(1, 120);
        break;
    case 19:
    case 20:
        AlarmRange();
        break;
    case 21:
    case 53:
        // Raw tenths: 500 reads as 50.0 with the 50 A option, 200 as 20.0 without it.
        setRange(0, hb50Present() ? 500 : 200);
        OneDecimalflg = true;
        break;
    case 23:
    case 24:
        setRange(-1000, 1000);
        OneDecimalflg = true;
        break;
    case 25:
        InputRange();
        // Online, the present Scaling_low replaces the input type's lower end; item 26 does the
        // same with the upper end. Offline the type's whole range stays open.
        if (Onlineflg)
            LimitLow = SetData(Param::Scaling_low);
        break;
    case 26:
        InputRange();
        if (Onlineflg)
            LimitHigh = SetData(Param::Scaling_high);
        break;
    case 28:
        setRange(0, 100);
        OneDecimalflg = true;
        break;
    case 29:
        setRange(SetData(Param::Out_low), dcCurrentOutput() ? 105 : 100);
        break;
    case 30:
        setRange(dcCurrentOutput() ? -5 : 0, SetData(Param::Out_high));
        break;
    case 31:
    case 35:
    case 38:
    case 39:
        setRange(1, 1000);
        OneDecimalflg = true;
        break;
    case 33:
        setRange(SetData(Param::Cool_low), 100);
        break;
    case 34:
        setRange(0, SetData(Param::Cool_high));
        break;
    case 40:
    case 41:
        setRange(0, 10000);
        break;
    case 42:
    case 43:
        setRange(0, 10000);
        OneDecimalflg = fine || linear;
        break;
    case 51: {
        int high = 0;
        if (type >= 0 && type <= 14)
            high = isOneOf(type, {1, 7, 11, 12}) ? 500 : 50;
        else if (type >= 15 && type <= 29)
            high = isOneOf(type, {16, 22, 26, 27}) ? 1000 : 100;
        setRange(0, high);
        OneDecimalflg = fine;
        break;
    }
    case 52:
        setRange(0, 100);
        break;
    case 56:
        setRange(1, 1000);
        OneDecimalflg = type >= 0 && type <= 35;
        break;
    case 57:
        setRange(0, 99);
        break;
    default:
        // Choice items keep the previous range.
        OneDecimalflg = false;
        break;
    }

    RangeCaptions captions;
    captions.nowData = nowText;
    const bool scaledUnit =
        isOneOf(item, {11, 19, 20, 23, 24, 25, 26, 31, 35, 38, 39, 42, 43, 56, 58, 59, 60});
    // From type 30 on, DP places the decimal point for these items and OneDecimalflg no longer
    // affects the caption. Item 56 with type 32 sets the flag, yet its text follows DP.
    if (type >= 30 && scaledUnit) {
        const int dp = SetData(Param::DP);
        if (dp >= 0 && dp <= 3)
            captions.limitData = RangeText(FormatRaw(LimitLow, dp), FormatRaw(LimitHigh, dp));
        else
            captions.limitDataSet = false;
    } else if (OneDecimalflg) {
        captions.limitData = RangeText(FormatRaw(LimitLow, 1), FormatRaw(LimitHigh, 1));
    } else {
        captions.limitData = RangeText(SignedIntText(LimitLow), SignedIntText(LimitHigh));
    }
    return captions;
}
