// The state that the windows, timers and communication jobs of VQ Monitor share.
//
// Everything lives for the whole run and is read and written directly, by the thread
// that owns it: each thread has a model of its own. In the program the controller
// session runs on its own thread; its model is the one the controller is read into,
// and the window's is the copy it shows. The two are brought level by handing over
// what changed (ModelHandover.h), never by one thread touching the other's model.
// Arrays keep the controller's own numbering (SetData(11) is set value 11); an index
// outside an array's bounds throws std::out_of_range instead of touching memory that is
// not there.
//
// Every variable of the model is declared with VQ_MODEL_VARIABLE, which also registers
// it with the handover: declared so, it crosses between the threads with nothing more to
// write. The only other per-thread names of this file are Mon_PV to Mon_option2, made
// with VQ_MODEL_ALIAS: they name elements of MonData, which crosses whole, on the same
// thread. The communication object (Sendcomm.h) is the session's alone and never
// crosses. A record crosses member by member as its layout names them (RecordRuns):
// a member the layout leaves out fails the build. The model's test fails for a
// variable declared any other way in a header of the core or the session, and for any
// variable in the code built from them that is neither the model's nor known not to be.
//
// Which thread writes what (the other reads its copy as last handed over):
// - the session: the monitor words and their record (MonData, MonCurrent; the window
//   forgets its copy of the record when the session tells it to), the request
//   code and the poll's state (ReqCode, PollStep), the options decoded from the
//   controller (ModelOp_chk), the register codes (RegAdr), the port searched
//   (ComPortNo, SaveProtocol), the online and error flags and the error count
//   (Onlineflg, ComErrflg, ComErrcnt) and the transfer flags (Uploadflg, Downloadflg,
//   ParaReadflg);
// - the window: the chart's settings (ChColor, Chart_*), the options dialog's copy
//   (ModelOp_old, HB50flg), the communication dialog's answer (ComCancelflg), the
//   edit's range (LimitHigh, LimitLow, OneDecimalflg), the special addresses
//   (SpecialAdr), the unlock word and the settings key (UnlockWord, NewRegKey) and its
//   own display state (Opening_cnt, OpClear, PrnIndex, ManualDispflg);
// - both: the set values and what is known of them (SetData, SetKnown, OldData,
//   SetItem), the options in force (ModelOp), the communication settings (Port to
//   Protocol) and the flags that the window's commands and the session's jobs hand to
//   each other (Connectflg, PortOpenflg, Setdataflg, DataChangeflg, LocalDataflg,
//   ATflg, ReReadflg, Cancelflg, Comsetflg, ComChangeflg, CmdFileflg, CmdFileDispflg),
//   and the tab positions (SSTab1Index, SSTab2Index), which the settings store keeps
//   only while no window has put its tab strips in place (SettingsStore.h: the start-up
//   read on the window, the search on the session); with the window's strips in place
//   the strips hold the positions and these two stay as they are.
//   A value both write is handed over field by field, only where one side changed it,
//   and the window's changes reach the session in the order the window made them; what
//   the session took of them is not handed back, and the window keeps its own change of
//   a field until the session has taken it.
#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

// An array indexed Lo..Hi, as the controller numbers its values.
template <typename T, int Lo, int Hi> class IndexedArray
{
public:
    static constexpr int lower = Lo;
    static constexpr int upper = Hi;

    T &operator()(int index) { return m_items[slot(index)]; }
    const T &operator()(int index) const { return m_items[slot(index)]; }
    T &operator[](int index) { return m_items[slot(index)]; }
    const T &operator[](int index) const { return m_items[slot(index)]; }
    static bool contains(int index) { return index >= Lo && index <= Hi; }
    void fill(const T &value) { m_items.fill(value); }

private:
    static std::size_t slot(int index)
    {
        if (!contains(index))
            throw std::out_of_range("subscript " + std::to_string(index) + " outside " + std::to_string(Lo) +
                                    " to " + std::to_string(Hi));
        return static_cast<std::size_t>(index - Lo);
    }
    std::array<T, Hi - Lo + 1> m_items{};
};

// ---------------------------------------------------------------------------
// How the handover sees a variable: runs of fields, each element of an array and each
// member of a record a field of its own. A text is a QString; any other field is
// compared and copied as its bytes.
struct ModelFieldRun
{
    std::size_t offset; // from the variable's start
    std::size_t elementSize;
    int count;
    bool text;
};

// The runs of a type. A type without them cannot be a variable of the model: declaring
// one does not compile.
template <typename T, typename = void> struct ModelLayout;

template <typename T> struct ModelLayout<T, std::enable_if_t<std::is_arithmetic_v<T>>>
{
    static std::vector<ModelFieldRun> runs() { return {{0, sizeof(T), 1, false}}; }
};

template <> struct ModelLayout<QString>
{
    static std::vector<ModelFieldRun> runs() { return {{0, sizeof(QString), 1, true}}; }
};

template <typename T, int Lo, int Hi> struct ModelLayout<IndexedArray<T, Lo, Hi>>
{
    static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, QString>,
                  "a field is a number, a flag or a text");
    static_assert(std::is_standard_layout_v<IndexedArray<T, Lo, Hi>> &&
                      sizeof(IndexedArray<T, Lo, Hi>) == sizeof(T) * (Hi - Lo + 1),
                  "the elements lie side by side from the array's start");
    static std::vector<ModelFieldRun> runs()
    {
        return {{0, sizeof(T), Hi - Lo + 1, std::is_same_v<T, QString>}};
    }
};

template <typename> struct MemberPointer;
template <typename Record, typename Member> struct MemberPointer<Member Record::*>
{
    using record = Record;
    using member = Member;
};

// The runs of a record: those of each member named, laid out by the member's own type
// where the member lies. The members named must be the whole record, every byte of it:
// a member added to the record and not named here fails the build, and so does a record
// with padding, where an added member could hide without growing it. (A member named
// twice in place of another fails at start, as runs that do not cover their variable.)
template <typename Record, auto... Members> std::vector<ModelFieldRun> RecordRuns()
{
    static_assert((std::is_same_v<typename MemberPointer<decltype(Members)>::record, Record> && ...),
                  "members of the record itself");
    static_assert((sizeof(typename MemberPointer<decltype(Members)>::member) + ... + 0) == sizeof(Record),
                  "the members named fill the record: every member is named and there is no padding");
    const Record probe{};
    std::vector<ModelFieldRun> runs;
    const auto add = [&](const auto &member) {
        const auto at =
            std::size_t(reinterpret_cast<const char *>(&member) - reinterpret_cast<const char *>(&probe));
        for (ModelFieldRun run : ModelLayout<std::decay_t<decltype(member)>>::runs()) {
            run.offset += at;
            runs.push_back(run);
        }
    };
    (add(probe.*Members), ...);
    return runs;
}

// Registers a variable with the handover (ModelHandover.cpp): its name, where the calling
// thread's copy is, how to put that copy back to its start value, its size and its runs.
// The runs must cover the variable, every byte of it once: else std::logic_error, at start.
struct ModelVariable
{
    ModelVariable(const char *name, void *(*address)(), void (*reset)(), std::size_t size,
                  const std::vector<ModelFieldRun> &runs);
};

// Declares a variable of the model, one copy per thread, and registers it. Type is one
// word (an alias for a template with several arguments); the rest is its start value.
#define VQ_MODEL_VARIABLE(Type, name, ...)                                                                   \
    inline thread_local Type name{__VA_ARGS__};                                                              \
    namespace ModelRegistry {                                                                                \
    inline const ModelVariable name(                                                                         \
        #name, [] { return static_cast<void *>(&::name); }, [] { ::name = Type{__VA_ARGS__}; },              \
        sizeof(Type), ModelLayout<Type>::runs());                                                            \
    }
// Another name, on the same thread, for a field of a variable of the model: it crosses
// with that variable.
#define VQ_MODEL_ALIAS(Type, name, field) inline thread_local Type &name = field;

// ---------------------------------------------------------------------------
// Parameter index: 0 to 8 monitor words, 9 nothing, 10 to 65 set and special values.
namespace Param {
enum : int16_t {
    Mon_PV = 0,
    Mon_MV = 1,
    Mon_MV2 = 2,
    Mon_SV = 3,
    Mon_status = 4,
    Mon_HB1 = 5,
    Mon_HB2 = 6,
    Mon_option1 = 7,
    Mon_option2 = 8,
    NoValue = 9,
    Access_word = 10,
    SV = 11,
    AT_AR = 12,
    P_band = 13,
    P_band_cool = 14,
    I_time = 15,
    D_time = 16,
    Cycle = 17,
    Cycle_cool = 18,
    AL1_value = 19,
    AL2_value = 20,
    HB1_value = 21,
    SV_lock = 22,
    Sensor_corr = 23,
    Overlap_band = 24,
    Scaling_high = 25,
    Scaling_low = 26,
    DP = 27,
    PV_filter = 28,
    Out_high = 29,
    Out_low = 30,
    Out_hys = 31,
    Cool_mode = 32,
    Cool_high = 33,
    Cool_low = 34,
    Cool_hys = 35,
    AL1_type = 36,
    AL2_type = 37,
    AL1_hys = 38,
    AL2_hys = 39,
    AL1_delay = 40,
    AL2_delay = 41,
    SV_rise = 42,
    SV_fall = 43,
    Out_OFF = 44,
    Auto_Manual = 45,
    Manual_MV = 46,
    AL1_energize = 47,
    AL2_energize = 48,
    Input_type = 49,
    Direct_Reverse = 50,
    AT_bias = 51,
    ARW = 52,
    HB2_value = 53,
    Backlight = 54,
    PV_color = 55,
    PV_color_range = 56,
    Backlight_time = 57,
    SV2 = 58,
    SV3 = 59,
    SV4 = 60,
    Contact_input = 61,
    Abnormal_out = 62,
    OUTOFF_key = 63,
    Memo_no = 64,
    Transfer_flag = 65,
};
constexpr int First = 0;
constexpr int Last = 65;
constexpr int FirstSet = 10;
// The set values that the operator sees, that transfers move and that files carry.
constexpr int FirstUser = 11;
constexpr int LastUser = 63;
} // namespace Param

// How the operator edits a value.
enum class EditKind { None, Numeric, Choice, ManualStep };

// One row of the parameter table.
struct ParamInfo
{
    int16_t index;
    const char *name;   // the value's name in the program
    int labelId;        // string id of its row caption on the main window, 0 when it has none
    const char *modbus; // register code, four hex digits; "" when only special access reaches it
    EditKind edit;
    int16_t defaultValue;
};

// The row of an index 0 to 65 (index 9 has an empty row); throws std::out_of_range otherwise.
const ParamInfo &ParamTable(int index);
// The Trivolan code of a Modbus register: 100 + 2 x register, five decimal digits ("0044" -> "00236").
QString TrivolanCode(const QString &modbusCode);

// ---------------------------------------------------------------------------
// Monitor words, indexes 0 to 8; Mon_PV ... Mon_option2 name the same storage.
using MonitorWordArray = IndexedArray<int16_t, 0, 8>;
VQ_MODEL_VARIABLE(MonitorWordArray, MonData)
VQ_MODEL_ALIAS(int16_t, Mon_PV, MonData(0))
VQ_MODEL_ALIAS(int16_t, Mon_MV, MonData(1))
VQ_MODEL_ALIAS(int16_t, Mon_MV2, MonData(2))
VQ_MODEL_ALIAS(int16_t, Mon_SV, MonData(3))
VQ_MODEL_ALIAS(int16_t, Mon_status, MonData(4))
VQ_MODEL_ALIAS(int16_t, Mon_HB1, MonData(5))
VQ_MODEL_ALIAS(int16_t, Mon_HB2, MonData(6))
VQ_MODEL_ALIAS(int16_t, Mon_option1, MonData(7))
VQ_MODEL_ALIAS(int16_t, Mon_option2, MonData(8))

// Whether each monitor word holds a current reading: read good by the poll since the
// program last went online, that read still young, and its register not failed on the
// last two polls of it in a row. The poll records each good read with the moment it
// completed and how long it stays young; the window and the chart read the rest. Times are
// MonotonicMs() readings. The words keep their last value; only what is shown and recorded
// follows this.
class MonitorReadings
{
    friend struct ModelLayout<MonitorReadings>;

public:
    bool isCurrent(int index, qint64 now) const { return now < currentUntil(index); }
    bool isCurrent(int index) const;
    // The moment the reading stops being current; the smallest time there is while it is not.
    qint64 currentUntil(int index) const { return m_chances(index) > 0 ? m_youngUntil(index) : kNever; }
    void readGood(int index, qint64 at, qint64 youngForMs)
    {
        m_chances(index) = 2;
        m_youngUntil(index) = at + youngForMs;
    }
    void readFailed(int index)
    {
        if (m_chances(index) > 0)
            --m_chances(index);
    }
    // Nothing current: at start, on going online and on going offline.
    void forget()
    {
        m_chances.fill(0);
        m_youngUntil.fill(0);
    }

    static constexpr qint64 kNever = std::numeric_limits<qint64>::min();

private:
    // Per word: 2 after a good read, one less for each failed poll of it since, and 0 also
    // before the first good read; current while above 0. As wide as the times, so that
    // the record has no padding (RecordRuns).
    IndexedArray<qint64, 0, 8> m_chances;
    IndexedArray<qint64, 0, 8> m_youngUntil;
};
template <> struct ModelLayout<MonitorReadings>
{
    static std::vector<ModelFieldRun> runs()
    {
        return RecordRuns<MonitorReadings, &MonitorReadings::m_chances, &MonitorReadings::m_youngUntil>();
    }
};
VQ_MODEL_VARIABLE(MonitorReadings, MonCurrent)

// Set values and special values, raw register units.
using SetValueArray = IndexedArray<int16_t, 10, 65>;
VQ_MODEL_VARIABLE(SetValueArray, SetData)

// Whether each set value may be shown and saved as it stands: the controller was seen to
// report or accept it, or it is the window's own (defaults, a loaded file, an offline
// edit). A transfer that did not complete leaves every value the controller was not seen
// to accept or report unknown until it is read or written again. SetData keeps the value
// (the rows, the ranges and a later download go on using it); only what is shown and
// saved follows this.
class SetValueKnowledge
{
    friend struct ModelLayout<SetValueKnowledge>;

public:
    bool isKnown(int index) const { return !m_unknown(index); }
    void markKnown(int index) { m_unknown(index) = false; }
    void markUnknown(int index) { m_unknown(index) = true; }
    void markAllKnown() { m_unknown.fill(false); }
    // Every value a set-value file carries (11 to 63) is known.
    bool allFileValuesKnown() const;

private:
    IndexedArray<bool, 10, 65> m_unknown;
};
template <> struct ModelLayout<SetValueKnowledge>
{
    static std::vector<ModelFieldRun> runs()
    {
        return RecordRuns<SetValueKnowledge, &SetValueKnowledge::m_unknown>();
    }
};
VQ_MODEL_VARIABLE(SetValueKnowledge, SetKnown)
// The value before the current edit, and the snapshot a menu download sends.
VQ_MODEL_VARIABLE(SetValueArray, OldData)

// Register code of every index for the protocol in use; 9 and 58 to 64 stay empty.
using RegisterCodeArray = IndexedArray<QString, 0, 65>;
VQ_MODEL_VARIABLE(RegisterCodeArray, RegAdr)
// Addresses of the special access exchanges, elements 1 to 19.
using SpecialAddressArray = IndexedArray<QString, 0, 20>;
VQ_MODEL_VARIABLE(SpecialAddressArray, SpecialAdr)

// Bits of Mon_status.
namespace StatusBits {
enum : uint16_t {
    Out1 = 0x0001,
    Out2 = 0x0002,
    Alarm1 = 0x0004,
    Alarm2 = 0x0008,
    HeaterBurnout = 0x0040,
    OverRange = 0x0100,
    UnderRange = 0x0200,
    OutputOff = 0x0400,
    ATRunning = 0x0800,
    AutoManualKey = 0x1000,
    Manual = 0x4000,
    ReadAgain = 0x8000,
};
}

// Bits of the low bytes of Mon_option1 (b) and Mon_option2 (c).
namespace OptionBits {
enum : uint8_t {
    B_SVSelect = 0x01,
    B_SerialComm = 0x02,
    B_HeaterBurnout = 0x04,
    B_HB50A = 0x08,
    B_HB3Phase = 0x10,
    B_Alarm2 = 0x20,
    B_HeatCool = 0x40,
    C_Voltage = 0x08,
    C_Current = 0x10,
};
}

// The model options, in the order of the set-value file and the options dialog.
struct ModelOption
{
    int16_t Alarm2 = 0;     // 0 not added, 1 added
    int16_t HeatCool = 0;   // 0 not added, 1 added
    int16_t HB = 0;         // 0 none, 1 1-phase 20 A, 2 1-phase 50 A, 3 3-phase 20 A, 4 3-phase 50 A
    int16_t SVsel = 0;      // 0 not added, 1 SV2 to SV4 by contact input
    int16_t OutType = 0;    // 0 relay, 1 non-contact voltage, 2 DC current
    int16_t SerialComm = 0; // 0 not added, 1 added
    bool operator==(const ModelOption &o) const
    {
        return Alarm2 == o.Alarm2 && HeatCool == o.HeatCool && HB == o.HB && SVsel == o.SVsel &&
               OutType == o.OutType && SerialComm == o.SerialComm;
    }
    bool operator!=(const ModelOption &o) const { return !(*this == o); }
};
// Decodes the option words as the controller reports them (low bytes b and c).
ModelOption DecodeModelOption(int16_t option1, int16_t option2);

template <> struct ModelLayout<ModelOption>
{
    static std::vector<ModelFieldRun> runs()
    {
        using O = ModelOption;
        return RecordRuns<O, &O::Alarm2, &O::HeatCool, &O::HB, &O::SVsel, &O::OutType, &O::SerialComm>();
    }
};
VQ_MODEL_VARIABLE(ModelOption, ModelOp)     // in force
VQ_MODEL_VARIABLE(ModelOption, ModelOp_old) // the options dialog's copy for Cancel
VQ_MODEL_VARIABLE(ModelOption, ModelOp_chk) // decoded from the controller for the comparison

// Request code of the request timer.
namespace TimerReq {
enum : int16_t { Idle = 0, Poll = 1, WriteItem = 2, Download = 3, Upload = 4, DownloadOld = 5 };
}
VQ_MODEL_VARIABLE(int16_t, ReqCode)

// Protocol index.
namespace ProtocolNo {
enum : int16_t { ModbusAscii = 0, ModbusRtu = 1, Trivolan = 2, Native = 3 };
}

// ---------------------------------------------------------------------------
// Communication settings in force, as texts the way the settings store holds them.
VQ_MODEL_VARIABLE(QString, Port)    // "COM1" to "COM8"
VQ_MODEL_VARIABLE(QString, Speed)   // "9600", "19200"
VQ_MODEL_VARIABLE(QString, Databit) // "7", "8"
VQ_MODEL_VARIABLE(QString, Stopbit) // "1", "2"
VQ_MODEL_VARIABLE(QString, Parity)  // "EVEN", "ODD", "NONE"
VQ_MODEL_VARIABLE(QString, strAdr)  // instrument number, two decimal digits "01" to "95"
VQ_MODEL_VARIABLE(int16_t, Protocol)
VQ_MODEL_VARIABLE(int16_t, SaveProtocol) // the operator's index while a special access runs with 3
VQ_MODEL_VARIABLE(int16_t, ComPortNo)
// Unlock word of the special access, four hexadecimal digits (kept in the settings store).
VQ_MODEL_VARIABLE(QString, UnlockWord, QStringLiteral("5A5A"))
// True: the settings live under the newer key.
VQ_MODEL_VARIABLE(bool, NewRegKey)

// The communication settings as one record.
struct CommSetting
{
    QString Port, Speed, Databit, Stopbit, Parity, strAdr;
    int16_t Protocol = 0;
};
CommSetting CurrentCommSetting();
void ApplyCommSetting(const CommSetting &setting);

// ---------------------------------------------------------------------------
// Edit state.
VQ_MODEL_VARIABLE(int16_t, SetItem)
VQ_MODEL_VARIABLE(int16_t, LimitHigh)
VQ_MODEL_VARIABLE(int16_t, LimitLow)
VQ_MODEL_VARIABLE(bool, OneDecimalflg)
VQ_MODEL_VARIABLE(int16_t, PollStep)
VQ_MODEL_VARIABLE(int16_t, ComErrcnt)
VQ_MODEL_VARIABLE(int16_t, Opening_cnt)
VQ_MODEL_VARIABLE(int16_t, OpClear)
VQ_MODEL_VARIABLE(int16_t, PrnIndex)

// Current tabs of the main window's two tab strips, as stored with the settings.
VQ_MODEL_VARIABLE(int16_t, SSTab1Index)
VQ_MODEL_VARIABLE(int16_t, SSTab2Index)

// ---------------------------------------------------------------------------
// Program-wide flags.
VQ_MODEL_VARIABLE(bool, Onlineflg)
VQ_MODEL_VARIABLE(bool, Connectflg)
VQ_MODEL_VARIABLE(bool, PortOpenflg)
VQ_MODEL_VARIABLE(bool, ComErrflg)
VQ_MODEL_VARIABLE(bool, Setdataflg)
VQ_MODEL_VARIABLE(bool, DataChangeflg)
VQ_MODEL_VARIABLE(bool, LocalDataflg)
VQ_MODEL_VARIABLE(bool, ATflg)
VQ_MODEL_VARIABLE(bool, ReReadflg)
VQ_MODEL_VARIABLE(bool, Uploadflg)
VQ_MODEL_VARIABLE(bool, Downloadflg)
VQ_MODEL_VARIABLE(bool, Cancelflg)
VQ_MODEL_VARIABLE(bool, Comsetflg)
VQ_MODEL_VARIABLE(bool, ComChangeflg)
VQ_MODEL_VARIABLE(bool, ComCancelflg)
VQ_MODEL_VARIABLE(bool, ParaReadflg)
VQ_MODEL_VARIABLE(bool, CmdFileflg)
VQ_MODEL_VARIABLE(bool, CmdFileDispflg)
VQ_MODEL_VARIABLE(bool, HB50flg)
VQ_MODEL_VARIABLE(bool, ManualDispflg)

// ---------------------------------------------------------------------------
// Chart settings as loaded from and saved to the chart settings files.
using ChartColourArray = IndexedArray<int32_t, 1, 7>;
VQ_MODEL_VARIABLE(ChartColourArray, ChColor)
VQ_MODEL_VARIABLE(int32_t, Chart_XMode)
VQ_MODEL_VARIABLE(int32_t, Chart_Cycle)
VQ_MODEL_VARIABLE(int32_t, Chart_YHigh)
VQ_MODEL_VARIABLE(int32_t, Chart_YLow)
using ChartSelectionArray = IndexedArray<int16_t, 1, 7>;
VQ_MODEL_VARIABLE(ChartSelectionArray, Chart_Sel)
VQ_MODEL_VARIABLE(int16_t, Chart_Run)
VQ_MODEL_VARIABLE(int16_t, Chart_Rec8)
VQ_MODEL_VARIABLE(int16_t, Chart_Rec9)
VQ_MODEL_VARIABLE(int16_t, Chart_Rec10)
VQ_MODEL_VARIABLE(int16_t, Chart_YDiv)
VQ_MODEL_VARIABLE(int16_t, Chart_curHigh)
VQ_MODEL_VARIABLE(int16_t, Chart_curLow)
VQ_MODEL_VARIABLE(int16_t, Chart_item)

// ---------------------------------------------------------------------------
// Input type groups (codes of set value 49).
bool IsFineInput(int inputType);   // 1, 7, 11, 12, 16, 22, 26, 27: tenths of a degree
bool IsLinearInput(int inputType); // 30 to 35: DC inputs with the decimal point of DP

// Fills RegAdr for a protocol index: Modbus codes for 0 and 1, Trivolan codes otherwise.
void FillRegAdr(int16_t protocol);
// Fills SpecialAdr(1..19); start-up does it before anything can fail.
void SetSpecialAdr();
// SetData(11..63) := the defaults of the parameter table.
void SetDefaultSetData();
// Every variable of this file back to its start value (program start, tests).
void ResetDataModel();

// Four upper-case hex digits of a 16-bit value, high byte first (-200 -> "FF38").
QString HexWord(int16_t value);
// The same with the two bytes swapped, as Trivolan register writes carry it (200 -> "C800").
QString HexWordSwapped(int16_t value);
