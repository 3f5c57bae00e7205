/*
 * Holds the parameter table and the conversions built around it: register codes per protocol,
 * option bits to a ModelOption, and words to hex text. The functions that use the table index it
 * directly, so a row's position must equal its parameter number. Those that touch model variables
 * work on the calling thread's copy, as the variables are thread-local. The pure conversions keep
 * no state and depend only on their arguments.
 */
#include "DataModel.h"

#include "ModelHandover.h"
#include "MonotonicClock.h"

namespace {

using E = EditKind;

// Indexes 0 to 65; index 9 is the empty row.
const ParamInfo kParams[66] = {
    {0, "Mon_PV", 0, "0080", E::None, 0},
    {1, "Mon_MV", 0, "0081", E::None, 0},
    {2, "Mon_MV2", 0, "0082", E::None, 0},
    {3, "Mon_SV", 0, "0083", E::None, 0},
    {4, "Mon_status", 0, "0085", E::None, 0},
    {5, "Mon_HB1", 0, "0086", E::None, 0},
    {6, "Mon_HB2", 0, "0087", E::None, 0},
    {7, "Mon_option1", 0, "00A1", E::None, 0},
    {8, "Mon_option2", 0, "00A2", E::None, 0},
    {9, "", 0, "", E::None, 0},
    {10, "Access_word", 0, "0000", E::None, 0},
    {11, "SV", 101, "0001", E::Numeric, 0},
    {12, "AT_AR", 151, "0003", E::Choice, 0},
    {13, "P_band", 103, "0004", E::Numeric, 10},
    {14, "P_band_cool", 104, "0005", E::Numeric, 10},
    {15, "I_time", 105, "0006", E::Numeric, 200},
    {16, "D_time", 106, "0007", E::Numeric, 50},
    {17, "Cycle", 107, "0008", E::Numeric, 30},
    {18, "Cycle_cool", 108, "0009", E::Numeric, 30},
    {19, "AL1_value", 109, "000B", E::Numeric, 0},
    {20, "AL2_value", 110, "000C", E::Numeric, 0},
    {21, "HB1_value", 111, "000F", E::Numeric, 0},
    {22, "SV_lock", 112, "0012", E::Choice, 0},
    {23, "Sensor_corr", 113, "0015", E::Numeric, 0},
    {24, "Overlap_band", 114, "0016", E::Numeric, 0},
    {25, "Scaling_high", 115, "0018", E::Numeric, 1370},
    {26, "Scaling_low", 116, "0019", E::Numeric, -200},
    {27, "DP", 117, "001A", E::Choice, 0},
    {28, "PV_filter", 118, "001B", E::Numeric, 0},
    {29, "Out_high", 119, "001C", E::Numeric, 100},
    {30, "Out_low", 120, "001D", E::Numeric, 0},
    {31, "Out_hys", 121, "001E", E::Numeric, 10},
    {32, "Cool_mode", 122, "001F", E::Choice, 0},
    {33, "Cool_high", 123, "0020", E::Numeric, 100},
    {34, "Cool_low", 124, "0021", E::Numeric, 0},
    {35, "Cool_hys", 125, "0022", E::Numeric, 10},
    {36, "AL1_type", 126, "0023", E::Choice, 0},
    {37, "AL2_type", 127, "0024", E::Choice, 0},
    {38, "AL1_hys", 128, "0025", E::Numeric, 10},
    {39, "AL2_hys", 129, "0026", E::Numeric, 10},
    {40, "AL1_delay", 130, "0029", E::Numeric, 0},
    {41, "AL2_delay", 131, "002A", E::Numeric, 0},
    {42, "SV_rise", 132, "0033", E::Numeric, 0},
    {43, "SV_fall", 133, "0034", E::Numeric, 0},
    {44, "Out_OFF", 134, "0037", E::Choice, 0},
    {45, "Auto_Manual", 135, "0038", E::Choice, 0},
    {46, "Manual_MV", 0, "0039", E::ManualStep, 0},
    {47, "AL1_energize", 137, "0040", E::Choice, 0},
    {48, "AL2_energize", 138, "0041", E::Choice, 0},
    {49, "Input_type", 139, "0044", E::Choice, 0},
    {50, "Direct_Reverse", 140, "0045", E::Choice, 0},
    {51, "AT_bias", 141, "0047", E::Numeric, 20},
    {52, "ARW", 142, "0048", E::Numeric, 50},
    {53, "HB2_value", 143, "0049", E::Numeric, 0},
    {54, "Backlight", 144, "0050", E::Choice, 0},
    {55, "PV_color", 145, "0051", E::Choice, 0},
    {56, "PV_color_range", 146, "0052", E::Numeric, 50},
    {57, "Backlight_time", 147, "0053", E::Numeric, 0},
    {58, "SV2", 148, "", E::Numeric, 0},
    {59, "SV3", 149, "", E::Numeric, 0},
    {60, "SV4", 150, "", E::Numeric, 0},
    {61, "Contact_input", 164, "", E::Choice, 0},
    {62, "Abnormal_out", 165, "", E::Choice, 0},
    {63, "OUTOFF_key", 166, "", E::Choice, 0},
    {64, "Memo_no", 0, "", E::None, 0},
    {65, "Transfer_flag", 0, "0070", E::None, 0},
};

// Element 0 is a filler, so that positions here match the numbering of SpecialAdr.
const char *const kSpecialAdr[20] = {"",     "001C", "001D", "001E", "001F", "004C", "004D",
                                     "004E", "004F", "FC30", "FC32", "FC34", "FC36", "FC90",
                                     "FC92", "FC94", "FC96", "FF13", "FF1A", "FF1B"};

} // namespace

const ParamInfo &ParamTable(int index)
{
    // Checked before the table is touched, because kParams is a plain array without bounds checks
    // of its own. Index 9 passes and gives the empty row.
    if (index < Param::First || index > Param::Last)
        throw std::out_of_range("parameter index " + std::to_string(index) + " outside 0 to 65");
    return kParams[index];
}

QString TrivolanCode(const QString &modbusCode)
{
    bool ok = false;
    const int reg = modbusCode.toInt(&ok, 16);
    // An empty or non-hexadecimal code gives an empty text instead of the code of register 0,
    // which would be "00100".
    if (!ok)
        return QString();
    // For example "001C" is register 28, so 100 + 56 gives "00156".
    return QStringLiteral("%1").arg(100 + 2 * reg, 5, 10, QLatin1Char('0'));
}

ModelOption DecodeModelOption(int16_t option1, int16_t option2)
{
    // Widening to int carries the sign along; the mask leaves just the low byte that OptionBits
    // describes.
    const int b = option1 & 0xFF;
    const int c = option2 & 0xFF;
    ModelOption op;
    op.Alarm2 = (b & OptionBits::B_Alarm2) ? 1 : 0;
    op.HeatCool = (b & OptionBits::B_HeatCool) ? 1 : 0;
    // The phase and 50 A bits count only when this bit is set; otherwise HB stays 0. With b = 0x1C
    // the base is 3 and the 50 A bit adds 1, giving HB = 4.
    if (b & OptionBits::B_HeaterBurnout) {
        const int base = (b & OptionBits::B_HB3Phase) ? 3 : 1;
        op.HB = static_cast<int16_t>(base + ((b & OptionBits::B_HB50A) ? 1 : 0));
    }
    op.SVsel = (b & OptionBits::B_SVSelect) ? 1 : 0;
    // Voltage is tested first, so it wins if both bits are set; with neither set the type is 0.
    op.OutType = (c & OptionBits::C_Voltage) ? 1 : (c & OptionBits::C_Current) ? 2 : 0;
    op.SerialComm = (b & OptionBits::B_SerialComm) ? 1 : 0;
    return op;
}

CommSetting CurrentCommSetting()
{
    // The order must follow the members of CommSetting: six of them are texts, so two swapped ones
    // would still compile.
    return {Port, Speed, Databit, Stopbit, Parity, strAdr, Protocol};
}

void ApplyCommSetting(const CommSetting &setting)
{
    // Only the settings are copied. RegAdr keeps the codes of the earlier protocol until
    // FillRegAdr is called.
    Port = setting.Port;
    Speed = setting.Speed;
    Databit = setting.Databit;
    Stopbit = setting.Stopbit;
    Parity = setting.Parity;
    strAdr = setting.strAdr;
    Protocol = setting.Protocol;
}

bool IsFineInput(int inputType)
{
    switch (inputType) {
    case 1:
    case 7:
    case 11:
    case 12:
    case 16:
    case 22:
    case 26:
    case 27:
        return true;
    default:
        return false;
    }
}

bool IsLinearInput(int inputType)
{
    return inputType >= 30 && inputType <= 35;
}

void FillRegAdr(int16_t protocol)
{
    const bool modbus = protocol == ProtocolNo::ModbusAscii || protocol == ProtocolNo::ModbusRtu;
    for (int i = Param::First; i <= Param::Last; ++i) {
        const QString code = QString::fromLatin1(kParams[i].modbus);
        // The condition groups as (empty or modbus), so an empty code stays empty under every
        // protocol. Index 3 is not a Modbus one and therefore gets Trivolan codes too.
        RegAdr(i) = code.isEmpty() || modbus ? code : TrivolanCode(code);
    }
}

void SetSpecialAdr()
{
    // Clears elements 0 and 20 as well, which the loop below does not reach.
    SpecialAdr.fill(QString());
    for (int i = 1; i <= 19; ++i)
        SpecialAdr(i) = QString::fromLatin1(kSpecialAdr[i]);
}

bool SetValueKnowledge::allFileValuesKnown() const
{
    // The range leaves out 10, 64 and 65, so an unknown mark on one of those does not affect the
    // answer.
    for (int i = Param::FirstUser; i <= Param::LastUser; ++i)
        if (m_unknown(i))
            return false;
    return true;
}

void SetDefaultSetData()
{
    // Writes the values alone: SetKnown is unchanged, and so are elements 10, 64 and 65.
    for (int i = Param::FirstUser; i <= Param::LastUser; ++i)
        SetData(i) = kParams[i].defaultValue;
}

QString HexWord(int16_t value)
{
    // The cast turns a negative value into its 16-bit pattern before formatting: -10 becomes
    // 65526, which is "FFF6". Small values are padded, so 10 gives "000A".
    return QStringLiteral("%1").arg(static_cast<uint16_t>(value), 4, 16, QLatin1Char('0')).toUpper();
}

QString HexWordSwapped(int16_t value)
{
    const QString hex = HexWord(value);
    // Relies on HexWord returning exactly four digits: "FF38" becomes "38FF".
    return hex.mid(2, 2) + hex.left(2);
}

bool MonitorReadings::isCurrent(int index) const
{
    // Takes a fresh clock reading on each call; to judge several words at the same moment, pass
    // one time to the other overload.
    return isCurrent(index, MonotonicMs());
}

void ResetDataModel()
{
    // Variables declared with VQ_MODEL_VARIABLE register their own reset, so a new one needs no
    // line here.
    ResetModelVariables();
}
