#include "ValueFormat.h"

#include "DataModel.h"
#include "StringTable.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

// The string of code in a table of ids, empty outside it.
template <std::size_t N> QString tableText(int16_t code, const int (&ids)[N])
{
    // The sign is tested before the cast, since a negative code would turn into a huge size. N
    // comes from the array, so adding an id widens the accepted range.
    if (code < 0 || static_cast<std::size_t>(code) >= N)
        return QString();
    return LoadResString(ids[code]);
}

QString decimalText(int16_t code, bool blankAfterPoint)
{
    // Both lists are indexed by the DP code, which is the number of decimals: code 2 gives "XX.XX"
    // or "XX. XX".
    static const char *const plain[] = {"XXXX", "XXX.X", "XX.XX", "X.XXX"};
    static const char *const spaced[] = {"XXXX", "XXX. X", "XX. XX", "X. XXX"};
    if (code < 0 || code > 3)
        return QString();
    return QString::fromLatin1(blankAfterPoint ? spaced[code] : plain[code]);
}

QString pvUnitText(int raw)
{
    // Raw 1234 reads "123.4" on a fine input, "12.34" on a linear input with DP 2 and "1234" on
    // the remaining types.
    const int type = SetData(Param::Input_type);
    if (IsFineInput(type))
        return FormatRaw(raw, 1);
    if (IsLinearInput(type))
        return FormatByDP(raw, SetData(Param::DP));
    return QString::number(raw);
}

QString deviationText(int raw)
{
    // Types 0 to 29 get one decimal here even where pvUnitText shows a whole number, so raw 15
    // reads "1.5".
    const int type = SetData(Param::Input_type);
    if (type >= 0 && type <= 29)
        return FormatRaw(raw, 1);
    return FormatByDP(raw, SetData(Param::DP));
}

QString bandText(int raw)
{
    // DP plays no part in a band: a linear input gets one decimal whatever its DP is.
    const int type = SetData(Param::Input_type);
    if (IsFineInput(type) || IsLinearInput(type))
        return FormatRaw(raw, 1);
    return QString::number(raw);
}

// The AT/AR text as the set-value display shows it: nothing while P is 0 or while
// only D is 0.
QString atArDisplayText(int16_t code)
{
    const int p = SetData(Param::P_band);
    const int i = SetData(Param::I_time);
    const int d = SetData(Param::D_time);
    if (p != 0 && i != 0 && d != 0)
        return code == 0 ? LoadResString(55) : code == 1 ? LoadResString(54) : QString();
    if (p != 0 && i == 0)
        return code == 0 ? LoadResString(168) : code == 1 ? LoadResString(167) : QString();
    return QString();
}

QString enumerationText(int index, int16_t code)
{
    // Two-way cases written with a conditional show their second text for any code other than 0,
    // while the table functions give an empty text for an unknown code. Input_type ignores code
    // because MakeRange reads the same set value itself.
    switch (index) {
    case Param::AT_AR:
        return atArDisplayText(code);
    case Param::SV_lock:
        return LockText(code);
    case Param::DP:
        return decimalText(code, false);
    case Param::Cool_mode: {
        static const int ids[] = {217, 218, 219};
        return tableText(code, ids);
    }
    case Param::AL1_type:
    case Param::AL2_type:
        return AlarmTypeText(code);
    case Param::Out_OFF:
        return LoadResString(code == 0 ? 318 : 317);
    case Param::Auto_Manual:
        return AutoManualText(code);
    case Param::AL1_energize:
    case Param::AL2_energize:
        return LoadResString(code == 0 ? 242 : 243);
    case Param::Input_type:
        return MakeRange();
    case Param::Direct_Reverse:
        return LoadResString(code == 0 ? 213 : 214);
    case Param::Backlight:
        return BacklightText(code);
    case Param::PV_color:
        return PVColorText(code);
    case Param::Contact_input:
        return ContactInputText(code);
    case Param::Abnormal_out:
        return AbnormalOutputText(code);
    case Param::OUTOFF_key:
        return OutOffKeyText(code);
    default:
        return QString();
    }
}

} // namespace

QString FormatRaw(int raw, int decimals)
{
    if (decimals <= 0)
        return QString::number(raw);
    // The scale is an int, so decimals may be at most 9; the callers here pass 0 to 3.
    int scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // Integer arithmetic: exact, and the same text whatever the locale.
    const long long magnitude = std::llabs(static_cast<long long>(raw));
    // Whole part and sign are built apart because the division loses the sign of small values: raw
    // -5 with 2 decimals gives whole 0 and fraction "05", joined as "-0.05".
    const QString whole = QString::number(magnitude / scale);
    const QString fraction = QStringLiteral("%1").arg(magnitude % scale, decimals, 10, QLatin1Char('0'));
    return (raw < 0 ? QStringLiteral("-") : QString()) + whole + QLatin1Char('.') + fraction;
}

QString SignedIntText(int value)
{
    return value < 0 ? QString::number(value) : QLatin1Char(' ') + QString::number(value);
}

QString RangeText(const QString &low, const QString &high)
{
    if (CurrentStringLanguage() == StringLanguage::Japanese)
        return low.trimmed() + QChar(0xFF5E) + high.trimmed();
    return low + QStringLiteral(" to ") + high;
}

QString FormatByDP(int raw, int dp)
{
    if (dp < 0 || dp > 3)
        return QString();
    return FormatRaw(raw, dp);
}

QString DispValue(int16_t index)
{
    // Tested before any data is fetched, so that MonData and SetData get no index outside the
    // range.
    if (index < 0 || index > 65 || index == Param::NoValue)
        throw std::out_of_range("parameter index " + std::to_string(index) + " has no value");
    const int16_t raw = index <= 8 ? MonData(index) : SetData(index);
    // An index listed in no group below goes to enumerationText and shows an empty text unless it
    // has a case there.
    switch (index) {
    case 1:
    case 2:
    case 5:
    case 6:
    case 14:
    case 21:
    case 28:
    case 53:
        return FormatRaw(raw, 1);
    case 15:
    case 16:
    case 17:
    case 18:
    case 29:
    case 30:
    case 33:
    case 34:
    case 40:
    case 41:
    case 52:
    case 57:
        return QString::number(raw);
    case 13:
        return bandText(raw);
    case 23:
    case 24:
    case 31:
    case 35:
    case 38:
    case 39:
    case 56:
        return deviationText(raw);
    case 0:
    case 3:
    case 4:
    case 7:
    case 8:
    case 10:
    case 11:
    case 19:
    case 20:
    case 25:
    case 26:
    case 42:
    case 43:
    case 46:
    case 51:
    case 58:
    case 59:
    case 60:
    case 64:
    case 65:
        return pvUnitText(raw);
    default:
        return enumerationText(index, raw);
    }
}

QString InputTypeText(int16_t code)
{
    if (code < 0 || code > 35)
        return QString();
    return LoadResString(750 + code);
}

QString MakeRange()
{
    return InputTypeText(SetData(Param::Input_type));
}

QString AlarmTypeText(int16_t code)
{
    // The position in the list is the alarm code and the ids do not ascend: code 2 is string 203
    // and code 7 is string 202. The alarm buttons of Select_Disp use the same order, so both lists
    // must change together.
    static const int ids[] = {200, 201, 203, 205, 207, 209, 211, 202, 204, 206};
    return tableText(code, ids);
}

QString LockText(int16_t code)
{
    static const int ids[] = {244, 245, 246, 247};
    return tableText(code, ids);
}

QString CoolingText(int16_t code)
{
    // These are the captions of the selection dialog; DispValue shows the same codes with strings
    // 217 to 219.
    static const int ids[] = {238, 239, 240};
    return tableText(code, ids);
}

QString EnergizedText(int16_t code)
{
    static const int ids[] = {242, 243};
    return tableText(code, ids);
}

QString ATARText(int16_t code)
{
    // Unlike the text from DispValue, this one is not blanked when P or only D is 0; any zero
    // among the three selects the second pair.
    const bool allSet =
        SetData(Param::P_band) != 0 && SetData(Param::I_time) != 0 && SetData(Param::D_time) != 0;
    if (allSet) {
        static const int at[] = {55, 54};
        return tableText(code, at);
    }
    static const int ar[] = {168, 167};
    return tableText(code, ar);
}

QString DecimalPointText(int16_t code)
{
    return decimalText(code, true);
}

QString DirectReverseText(int16_t code)
{
    static const int ids[] = {315, 316};
    return tableText(code, ids);
}

QString OutOffText(int16_t code)
{
    static const int ids[] = {318, 317};
    return tableText(code, ids);
}

QString BacklightText(int16_t code)
{
    static const int ids[] = {60, 61, 62, 63, 64, 65, 66};
    return tableText(code, ids);
}

QString PVColorText(int16_t code)
{
    static const int ids[] = {67, 68, 69, 70, 71, 72, 73};
    return tableText(code, ids);
}

QString AutoManualText(int16_t code)
{
    static const int ids[] = {319, 320};
    return tableText(code, ids);
}

QString ContactInputText(int16_t code)
{
    static const int ids[] = {170, 171, 172};
    return tableText(code, ids);
}

QString AbnormalOutputText(int16_t code)
{
    static const int ids[] = {173, 174};
    return tableText(code, ids);
}

QString OutOffKeyText(int16_t code)
{
    static const int ids[] = {175, 176};
    return tableText(code, ids);
}
