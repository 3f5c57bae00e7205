/*
 * Plays the controller's end of a serial line: it cuts received bytes into frames, carries out the
 * requests on a register map and builds the replies. cutFrame() takes one frame at a time off the
 * buffer, and handleFrame() leads it through parse(), the active faults, execute() and reply().
 * The registers, special values, lock, tuning countdown and process value are shared by these
 * steps. advance() moves the countdown and the process value on with simulated time, while outputs
 * and the status word are worked out from the current state at each read.
 */
#include "Vq7rController.h"

#include "Vq7rChecks.h"

#include <QSettings>
#include <QStringList>

#include <algorithm>

namespace vq7rsim {

namespace {

constexpr char STX = 2, ETX = 3, ACK = 6, LF = 10, CR = 13, NAK = 21;
// STX, address, sub-address, command, 4-digit item, 4-digit data, 2-digit sum, ETX.
constexpr int kLongestNativeFrame = 15;

// Registers of the map, Modbus numbering.
constexpr uint16_t kRegAccess = 0x0000, kRegSv = 0x0001, kRegAtAr = 0x0003, kRegP = 0x0004, kRegPc = 0x0005,
                   kRegI = 0x0006, kRegD = 0x0007, kRegAl1Value = 0x000B, kRegAl2Value = 0x000C,
                   kRegHb1Value = 0x000F, kRegScalingHigh = 0x0018, kRegScalingLow = 0x0019,
                   kRegOutHigh = 0x001C, kRegOutLow = 0x001D, kRegCoolHigh = 0x0020, kRegCoolLow = 0x0021,
                   kRegAl1Type = 0x0023, kRegAl2Type = 0x0024, kRegOutOff = 0x0037, kRegAutoManual = 0x0038,
                   kRegManualMv = 0x0039, kRegAtBias = 0x0047, kRegTransferFlag = 0x0070;
// These have no entry in kSetRegisters: registerValue() works them out or takes them from other
// members, and writeRegister() refuses them with an address error.
constexpr uint16_t kRegPv = 0x0080, kRegMv = 0x0081, kRegMv2 = 0x0082, kRegSvInUse = 0x0083,
                   kRegStatus = 0x0085, kRegHb1 = 0x0086, kRegHb2 = 0x0087, kRegOption1 = 0x00A1,
                   kRegOption2 = 0x00A2;

// The value is signed because some settings start below zero: register 0019h holds -200, which a
// reply carries as FF38h.
struct Initial
{
    uint16_t reg;
    int16_t value;
};
// Set values as the controller leaves the factory (the program's defaults, with a
// non-zero SV so that the process has somewhere to go).
const Initial kSetRegisters[] = {
    {0x0001, 100},  {0x0003, 0},    {0x0004, 10}, {0x0005, 10}, {0x0006, 200}, {0x0007, 50}, {0x0008, 30},
    {0x0009, 30},   {0x000B, 0},    {0x000C, 0},  {0x000F, 0},  {0x0012, 0},   {0x0015, 0},  {0x0016, 0},
    {0x0018, 1370}, {0x0019, -200}, {0x001A, 0},  {0x001B, 0},  {0x001C, 100}, {0x001D, 0},  {0x001E, 10},
    {0x001F, 0},    {0x0020, 100},  {0x0021, 0},  {0x0022, 10}, {0x0023, 0},   {0x0024, 0},  {0x0025, 10},
    {0x0026, 10},   {0x0029, 0},    {0x002A, 0},  {0x0033, 0},  {0x0034, 0},   {0x0037, 0},  {0x0038, 0},
    {0x0039, 0},    {0x0040, 0},    {0x0041, 0},  {0x0044, 0},  {0x0045, 0},   {0x0047, 20}, {0x0048, 50},
    {0x0049, 0},    {0x0050, 0},    {0x0051, 0},  {0x0052, 50}, {0x0053, 0},   {0x0070, 0},
};

// readRegister() needs this beside hasRegister(), since a monitor register has no stored entry and
// would otherwise be answered with an address error.
bool isMonitorRegister(uint16_t reg)
{
    switch (reg) {
    case kRegPv:
    case kRegMv:
    case kRegMv2:
    case kRegSvInUse:
    case kRegStatus:
    case kRegHb1:
    case kRegHb2:
    case kRegOption1:
    case kRegOption2:
        return true;
    default:
        return false;
    }
}

constexpr int16_t kAmbient = 25;
constexpr int kProcessStepMs = 100;

// The shortest frame carries no data and has 11 characters: STX, address, sub-address, command,
// four for the item, two for the sum, and ETX. The sum runs over size - 4 characters from the
// address on, which leaves out STX, the sum itself and ETX.
bool nativeFrameOk(const QByteArray &f)
{
    if (f.size() < 11 || f.at(0) != STX || f.at(f.size() - 1) != ETX)
        return false;
    uint32_t sum;
    return parseHex(f.mid(f.size() - 3, 2), &sum) && sum == nativeSum(f.mid(1, f.size() - 4));
}

// The caller must have at least 8 bytes, because the CRC is read at positions 6 and 7, low byte
// first. Bytes after the eighth are ignored, so cutFrame() can pass its whole buffer.
bool rtuFrameOk(const QByteArray &f)
{
    const uint16_t crc = modbusCrc(f.left(6));
    return uint8_t(f.at(6)) == (crc & 0xFF) && uint8_t(f.at(7)) == (crc >> 8);
}

// If a program sets a low limit above the high one, the low limit wins; std::clamp would be
// undefined there.
int clampInt(int v, int lo, int hi)
{
    return std::max(lo, std::min(hi, v));
}

} // namespace

QString framingName(Framing framing)
{
    switch (framing) {
    case Framing::ModbusAscii:
        return QStringLiteral("ascii");
    case Framing::ModbusRtu:
        return QStringLiteral("rtu");
    case Framing::Trivolan:
        return QStringLiteral("trivolan");
    case Framing::Native:
        return QStringLiteral("native");
    case Framing::Unframed:
        break;
    }
    return QStringLiteral("unframed");
}

// --- model options ---------------------------------------------------------

uint16_t ModelOptions::optionWord1() const
{
    uint16_t b = 0;
    if (svSel)
        b |= 0x01;
    if (serialComm)
        b |= 0x02;
    // hb sets up to three bits: 04h for any value above 0, 08h for 2 and 4, and 10h for 3 and 4.
    // So hb 3 adds 14h and hb 4 adds 1Ch.
    if (hb > 0)
        b |= 0x04;
    if (hb == 2 || hb == 4)
        b |= 0x08;
    if (hb == 3 || hb == 4)
        b |= 0x10;
    if (alarm2)
        b |= 0x20;
    if (heatCool)
        b |= 0x40;
    return b;
}

// The outType numbers are the positions in the name list of parse(): relay 0, voltage 1, current
// 2. Relay sets no bit.
uint16_t ModelOptions::optionWord2() const
{
    return outType == 1 ? 0x08 : outType == 2 ? 0x10 : 0x00;
}

// Reads a list such as "alarm2,hb=3,out=current". Options that are not named keep their present
// value, empty parts are skipped, and a key given twice takes the later value.
bool ModelOptions::parse(const QString &text, QString *error)
{
    // Changes go into a copy that is stored only after the last part has passed, so a bad option
    // leaves the object as it was.
    ModelOptions result = *this;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString key = part.section(QLatin1Char('='), 0, 0).trimmed().toLower();
        // A bare key counts as 1: "alarm2" switches that option on, and a bare "out" selects
        // voltage.
        const bool bare = !part.contains(QLatin1Char('='));
        const QString value =
            bare ? QStringLiteral("1") : part.section(QLatin1Char('='), 1).trimmed().toLower();
        bool ok = false;
        const int n = value.toInt(&ok);
        auto flag = [&](int *field) {
            if (!ok || (n != 0 && n != 1))
                return false;
            *field = n;
            return true;
        };
        bool good;
        if (key == QLatin1String("alarm2"))
            good = flag(&result.alarm2);
        else if (key == QLatin1String("heatcool"))
            good = flag(&result.heatCool);
        else if (key == QLatin1String("svsel"))
            good = flag(&result.svSel);
        else if (key == QLatin1String("comm"))
            good = flag(&result.serialComm);
        else if (key == QLatin1String("hb")) {
            good = ok && n >= 0 && n <= 4;
            if (good)
                result.hb = n;
        } else if (key == QLatin1String("out")) {
            const QStringList names{QStringLiteral("relay"), QStringLiteral("voltage"),
                                    QStringLiteral("current")};
            // indexOf() gives -1 for text that is not a name, and then a number from 0 to 2 is
            // tried; "current" and "2" both store 2.
            const int byName = int(names.indexOf(value));
            good = byName >= 0 || (ok && n >= 0 && n <= 2);
            if (good)
                result.outType = byName >= 0 ? byName : n;
        } else {
            good = false;
        }
        if (!good) {
            if (error)
                *error = QStringLiteral("bad model option \"%1\"").arg(part);
            return false;
        }
    }
    *this = result;
    return true;
}

// The length is tested because parseHex() takes one to eight digits: "12" would otherwise pass as
// 0012h, and a longer number would lose its upper half. *value is written only on success.
bool parseWord(const QString &text, uint16_t *value)
{
    uint32_t v;
    if (text.size() != 4 || !parseHex(text.toLatin1(), &v))
        return false;
    *value = uint16_t(v);
    return true;
}

// An unset key reads as an empty string, which parseWord() refuses, so both a missing and a
// malformed entry end in the default word.
uint16_t unlockWordFromProgramSettings()
{
    QSettings settings(QStringLiteral("Veltranox-RA Control"), QStringLiteral("VQ Monitor"));
    uint16_t word;
    if (parseWord(settings.value(QStringLiteral("UnlockWord")).toString(), &word))
        return word;
    return kDefaultUnlockWord;
}

// --- faults ------------------------------------------------------------------

bool Fault::parse(const QString &text, QString *error)
{
    // The position in this list is cast to Kind below, and handleFrame() looks up its names by the
    // same number. A new kind must therefore take the same place in this list, in the enum and in
    // that table.
    static const QStringList kinds{QStringLiteral("silence"),   QStringLiteral("badcheck"),
                                   QStringLiteral("junk"),      QStringLiteral("late"),
                                   QStringLiteral("wrongitem"), QStringLiteral("keyrefusal"),
                                   QStringLiteral("exception"), QStringLiteral("trailing"),
                                   QStringLiteral("vanish"),    QStringLiteral("stream")};
    // The new fault is built apart and copied to *this at the end, so a failed parse leaves the
    // old one in place.
    Fault f;
    const QStringList parts = text.split(QLatin1Char(','));
    const int kind = int(kinds.indexOf(parts.value(0).trimmed().toLower()));
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("bad fault \"%1\": %2").arg(text, why);
        return false;
    };
    if (kind < 0)
        return fail(QStringLiteral("unknown kind"));
    f.kind = Kind(kind);
    // Options are applied from left to right and later ones override: "nth=3,times=2" first sets
    // after 2 and times 1, then raises times to 2, so the third and fourth matching requests are
    // hit.
    for (int i = 1; i < parts.size(); ++i) {
        const QString key = parts[i].section(QLatin1Char('='), 0, 0).trimmed().toLower();
        // Unlike the key, the value is not trimmed or put in lower case, so the text of "bytes"
        // keeps its spaces and case. It may contain '=' but no comma, since the list has already
        // been split there.
        const QString value = parts[i].section(QLatin1Char('='), 1);
        bool ok = true;
        if (key == QLatin1String("native"))
            f.scope = NativeOnly;
        else if (key == QLatin1String("standard"))
            f.scope = StandardOnly;
        else if (key == QLatin1String("reg")) {
            uint32_t reg;
            ok = value.size() == 4 && parseHex(value.toLatin1(), &reg);
            f.reg = int(reg);
        } else if (key == QLatin1String("nth")) {
            const int n = value.toInt(&ok);
            ok = ok && n >= 1;
            f.after = n - 1;
            f.times = 1;
        } else if (key == QLatin1String("after")) {
            f.after = value.toInt(&ok);
            ok = ok && f.after >= 0;
        } else if (key == QLatin1String("times")) {
            f.times = value.toInt(&ok);
            ok = ok && f.times >= 1;
        } else if (key == QLatin1String("ms")) {
            f.delayMs = value.toInt(&ok);
            ok = ok && f.delayMs >= 0;
        } else if (key == QLatin1String("code")) {
            f.code = value.toLatin1();
            ok = f.code.size() == 2;
        } else if (key == QLatin1String("bytes")) {
            f.bytes = value.toLatin1();
        } else {
            ok = false;
        }
        if (!ok)
            return fail(QStringLiteral("bad option \"%1\"").arg(parts[i]));
    }
    *this = f;
    return true;
}

// --- controller --------------------------------------------------------------

Controller::Controller(const Config &config) : m_config(config)
{
    // A negative number in the config leaves m_unlockWord at its initial value.
    if (config.unlockWord >= 0)
        m_unlockWord = uint16_t(config.unlockWord);
    // Other methods fetch registers and special values with at(), which throws on a missing key.
    // So a register they use needs an entry in kSetRegisters, and a special value a place in the
    // loop below.
    for (const Initial &r : kSetRegisters)
        m_registers[r.reg] = r.value;
    for (Special s : {Special::SV2, Special::SV3, Special::SV4, Special::ContactInput, Special::AbnormalOut,
                      Special::OutOffKey})
        m_special[s] = 0;
}

// The id is for removeFault(). handleFrame() drops a fault by itself once it is used up; removing
// it by id after that finds nothing and does no harm.
int Controller::addFault(const Fault &fault)
{
    m_faults.append(ActiveFault{m_nextFaultId, fault, 0});
    return m_nextFaultId++;
}

void Controller::removeFault(int id)
{
    m_faults.removeIf([id](const ActiveFault &f) { return f.id == id; });
}

void Controller::clearFaults()
{
    m_faults.clear();
}

bool Controller::hasRegister(uint16_t reg) const
{
    return m_registers.count(reg) != 0;
}

// An unknown register is ignored instead of added, because an entry in m_registers is what makes a
// register readable and writable over the line.
void Controller::setRegisterValue(uint16_t reg, int16_t value)
{
    if (hasRegister(reg))
        m_registers[reg] = value;
}

void Controller::frontPanelEdit(uint16_t reg, int16_t value)
{
    setRegisterValue(reg, value);
    // Shows as 8000h in the status word until a status read or a write to the transfer flag
    // register clears it; the config decides which of the two.
    m_reread = true;
}

// Special::OutOffKey decides which register counts: with 1 it is auto/manual (0038h), with any
// other value output off (0037h). A value left in the other register then has no effect.
bool Controller::manualControl() const
{
    return m_special.at(Special::OutOffKey) == 1 && m_registers.at(kRegAutoManual) == 1;
}

int16_t Controller::svInUse() const
{
    if (!m_config.options.svSel)
        return m_registers.at(kRegSv);
    // Contact input function 0 selects among four memories, 1 between two, anything else keeps SV.
    const int function = m_special.at(Special::ContactInput);
    // With function 1, memory numbers above 1 count as 1, so memory 3 gives SV2, while with
    // function 0 it gives SV4.
    int memory = function == 0 ? m_memoryNumber : function == 1 ? std::min(m_memoryNumber, 1) : 0;
    switch (memory) {
    case 1:
        return m_special.at(Special::SV2);
    case 2:
        return m_special.at(Special::SV3);
    case 3:
        return m_special.at(Special::SV4);
    default:
        return m_registers.at(kRegSv);
    }
}

// Gives the heating output for kRegMv and the cooling output for any other register, with 1000 as
// full output. Nothing is stored, so the result follows the process value and settings at the
// moment of the call. Output off is tested first and overrules manual control too.
int16_t Controller::pidValue(uint16_t reg) const
{
    const bool outputOff = m_special.at(Special::OutOffKey) != 1 && m_registers.at(kRegOutOff) != 0;
    if (outputOff)
        return 0;
    const int err = svInUse() - m_pv;
    if (reg == kRegMv) {
        if (manualControl())
            return int16_t(std::max<int>(0, m_registers.at(kRegManualMv)));
        const int p = m_registers.at(kRegP);
        // This is proportional control alone. With P 10, SV 100 and a process value of 96 it gives
        // 1000 * 4 / 10 = 400; at 25 it gives 7500, which the default high limit of 100 cuts to
        // 1000. P 0 means on-off control, which also avoids a division by zero.
        const int mv = p == 0 ? (err > 0 ? 1000 : 0) : 1000 * err / p;
        return int16_t(clampInt(mv, m_registers.at(kRegOutLow) * 10, m_registers.at(kRegOutHigh) * 10));
    }
    // Cooling output.
    if (!m_config.options.heatCool)
        return 0;
    // One signed register serves both outputs: a manual value of -30 gives 0 for heating and 30
    // here.
    if (manualControl())
        return int16_t(std::max<int>(0, -m_registers.at(kRegManualMv)));
    const int pc = m_registers.at(kRegPc);
    // The sign is turned so that a process value above SV gives a positive output: 3 above SV with
    // kRegPc at 10 gives 300.
    const int mv2 = pc == 0 ? (err < 0 ? 1000 : 0) : -1000 * err / pc;
    return int16_t(clampInt(mv2, m_registers.at(kRegCoolLow) * 10, m_registers.at(kRegCoolHigh) * 10));
}

uint16_t Controller::statusWord() const
{
    uint16_t s = 0;
    const int16_t mv = pidValue(kRegMv);
    const int16_t sv = svInUse();
    if (mv > 0)
        s |= 0x0001;
    if (pidValue(kRegMv2) > 0)
        s |= 0x0002;
    // The alarm value is an offset from the SV in use: with SV 100 and alarm value 5 the bit comes
    // on from 105. Type 0 switches the alarm off, and each other type is treated as this same
    // upper alarm.
    if (m_registers.at(kRegAl1Type) != 0 && m_pv >= sv + m_registers.at(kRegAl1Value))
        s |= 0x0004;
    if (m_config.options.alarm2 && m_registers.at(kRegAl2Type) != 0 &&
        m_pv >= sv + m_registers.at(kRegAl2Value))
        s |= 0x0008;
    // Tested only while the heating output is on, since registerValue() gives a current of 0
    // otherwise, which would look like a broken heater.
    if (m_config.options.hb > 0 && m_registers.at(kRegHb1Value) > 0 && mv > 0 &&
        registerValue(kRegHb1) < m_registers.at(kRegHb1Value))
        s |= 0x0040;
    if (m_pv > m_registers.at(kRegScalingHigh))
        s |= 0x0100;
    if (m_pv < m_registers.at(kRegScalingLow))
        s |= 0x0200;
    // Follows the same choice as manualControl(), so the output-off bit 0400h cannot appear
    // together with 1000h or 4000h.
    if (m_special.at(Special::OutOffKey) == 1) {
        s |= 0x1000;
        if (m_registers.at(kRegAutoManual) == 1)
            s |= 0x4000;
    } else if (m_registers.at(kRegOutOff) != 0) {
        s |= 0x0400;
    }
    if (atRunning())
        s |= 0x0800;
    if (m_reread)
        s |= 0x8000;
    return s;
}

// An unknown register gives 0, so a caller that must tell it from a real zero has to test first,
// as readRegister() does. statusWord() calls this for kRegHb1, so that branch must not depend on
// the status word.
int16_t Controller::registerValue(uint16_t reg) const
{
    switch (reg) {
    case kRegAccess:
        return int16_t(m_config.accessWordValue);
    case kRegPv:
        return m_pv;
    case kRegMv:
        return pidValue(kRegMv);
    case kRegMv2:
        return pidValue(kRegMv2);
    case kRegSvInUse:
        return svInUse();
    case kRegStatus:
        return int16_t(statusWord());
    case kRegHb1:
    case kRegHb2: {
        const int hb = m_config.options.hb;
        // The second current exists only with hb 3 or 4, and neither flows while the heating
        // output is 0. The values below are 37.5 A out of 50 A, or 15.0 A out of 20 A.
        if (hb == 0 || (reg == kRegHb2 && hb < 3) || pidValue(kRegMv) <= 0)
            return 0;
        // 0.1 A: a heater drawing three quarters of the rating.
        return int16_t((hb == 2 || hb == 4) ? 375 : 150);
    }
    case kRegOption1:
        return int16_t(m_config.options.optionWord1());
    case kRegOption2:
        return int16_t(m_config.options.optionWord2());
    default:
        break;
    }
    auto it = m_registers.find(reg);
    return it == m_registers.end() ? 0 : it->second;
}

// The tuning countdown runs even when the config has stopped the process; only the process value
// then stands still.
void Controller::advance(int ms)
{
    if (m_atRemainingMs > 0) {
        m_atRemainingMs -= ms;
        if (m_atRemainingMs <= 0) {
            m_atRemainingMs = 0;
            m_registers[kRegAtAr] = 0;
            // The tuned constants always differ from the old ones, so an upload shows the change.
            for (uint16_t reg : {kRegP, kRegI, kRegD})
                m_registers[reg] = int16_t(m_registers[reg] + 1 + m_registers[reg] / 10);
        }
    }
    if (!m_config.processRunning)
        return;
    // The remainder is carried over: a call with 250 ms makes two steps and leaves 50 ms for the
    // next call.
    m_sinceStep += ms;
    while (m_sinceStep >= kProcessStepMs) {
        m_sinceStep -= kProcessStepMs;
        // The size of the output plays no part here. In manual control any positive value heads
        // for the SV in use, and zero or less heads for ambient.
        int target;
        if (m_special.at(Special::OutOffKey) != 1 && m_registers.at(kRegOutOff) != 0)
            target = kAmbient;
        else if (manualControl())
            target = m_registers.at(kRegManualMv) > 0 ? svInUse() : kAmbient;
        else
            target = svInUse();
        const int diff = target - m_pv;
        // Each step covers an eighth of the distance: from 25 towards 100 it adds 9. Below a
        // distance of 8 the division gives 0, so a step of 1 takes over; without it the process
        // value would stop short of the target.
        int step = diff / 8;
        if (step == 0 && diff != 0)
            step = diff > 0 ? 1 : -1;
        m_pv = int16_t(m_pv + step);
    }
}

Controller::Result Controller::readRegister(uint16_t reg)
{
    if (reg != kRegAccess && !hasRegister(reg) && !isMonitorRegister(reg))
        return {Err::Address, 0};
    // Fetched before m_reread is cleared, so the status read that clears the flag still reports it
    // once.
    const uint16_t value = uint16_t(registerValue(reg));
    if (reg == kRegStatus && !m_config.rereadClearsOnTransferFlag)
        m_reread = false;
    return {Err::None, value};
}

// The address is checked before key operation, so a register that does not exist gets the address
// error even during key operation. The lock is not consulted here; m_unlocked only matters to
// native().
Controller::Result Controller::writeRegister(uint16_t reg, uint16_t value)
{
    if (reg != kRegAccess && !hasRegister(reg))
        return {Err::Address, 0};
    if (m_keyOperation)
        return {Err::KeyOperation, 0};
    // The access register changes the lock and is not stored; reading it gives accessWordValue
    // from the config.
    if (reg == kRegAccess) {
        if (value == m_unlockWord) {
            m_unlocked = true;
            return {Err::None, value};
        }
        if (m_config.lockOnOtherAccessWrite)
            m_unlocked = false;
        // Any word other than the unlock word ends here, not just zero. reply() decides from the
        // config whether it is answered as a success or an error.
        return {Err::ZeroWrite, value};
    }
    if (reg == kRegAtAr) {
        if (value > 1)
            return {Err::Value, 0};
        if (value == 1 && !atRunning()) {
            // Auto-tuning needs PID control in automatic mode.
            if (m_registers.at(kRegP) == 0 || manualControl())
                return {Err::AtRefused, 0};
            // At least 1, because advance() finishes tuning only from a countdown above 0; with 0
            // the register would stay at 1.
            m_atRemainingMs = std::max(1, m_config.atDurationMs);
        } else if (value == 0) {
            m_atRemainingMs = 0;
        }
    }
    m_registers[reg] = int16_t(value);
    if (reg == kRegTransferFlag && m_config.rereadClearsOnTransferFlag)
        m_reread = false;
    return {Err::None, value};
}

// Command P relocks, the backquote reads the memory number, a reads a value, and q and r write
// one. The lock test comes after P, so relocking also works when already locked.
Controller::Result Controller::native(const Request &r)
{
    if (r.command == 'P') {
        if (m_keyOperation)
            return {Err::KeyOperation, 0};
        // NoReply makes handleFrame() return without any reply bytes.
        m_unlocked = false;
        return {Err::NoReply, 0};
    }
    if (m_config.nativeNeedsUnlock && !m_unlocked)
        return {Err::Nak, 0};
    uint32_t addr;
    if (!parseHex(r.item, &addr))
        return {Err::Nak, 0};
    struct Slot
    {
        uint16_t q, r;
        int reg;         // standard register sharing the value, or -1
        Special special; // otherwise
    };
    // q and r are two addresses of one value: FC30h with q and 001Ch with r both write register
    // 0001h. Command a looks in the q column. Where reg is not -1, the last column is only a
    // filler.
    static const Slot kSlots[] = {
        {0xFC30, 0x001C, kRegSv, Special::SV2},     {0xFC32, 0x001D, -1, Special::SV2},
        {0xFC34, 0x001E, -1, Special::SV3},         {0xFC36, 0x001F, -1, Special::SV4},
        {0xFC90, 0x004C, kRegAtBias, Special::SV2}, {0xFC92, 0x004D, -1, Special::ContactInput},
        {0xFC94, 0x004E, -1, Special::AbnormalOut}, {0xFC96, 0x004F, -1, Special::OutOffKey},
    };
    if (r.command == '`') {
        if (addr != 0xFF13)
            return {Err::Nak, 0};
        return {Err::None, uint16_t(m_memoryNumber)};
    }
    if (r.command == 'q' && (addr == 0xFF1A || addr == 0xFF1B)) {
        // Alarm standby reset: nothing the simulation keeps.
        uint32_t v;
        return parseHex(r.data, &v) && r.data.size() == 4 ? Result{Err::None, uint16_t(v)}
                                                          : Result{Err::Nak, 0};
    }
    const Slot *slot = nullptr;
    for (const Slot &s : kSlots)
        if ((r.command == 'r' ? s.r : s.q) == addr)
            slot = &s;
    if (!slot || (r.command != 'q' && r.command != 'r' && r.command != 'a'))
        return {Err::Nak, 0};
    if (r.command == 'a')
        return {Err::None,
                uint16_t(slot->reg >= 0 ? m_registers.at(uint16_t(slot->reg)) : m_special.at(slot->special))};
    uint32_t v;
    // Key operation blocks writes only, as reads with command a have been answered above.
    if (m_keyOperation || r.data.size() != 4 || !parseHex(r.data, &v))
        return {Err::Nak, 0};
    if (slot->reg >= 0)
        m_registers[uint16_t(slot->reg)] = int16_t(v);
    else
        m_special[slot->special] = int16_t(v);
    return {Err::None, uint16_t(v)};
}

// Native requests go first because parse() does not set function for them. FFh is the mark parse()
// leaves on a malformed Trivolan request; it has to be caught before the function test, which
// would turn it into a function error.
Controller::Result Controller::execute(const Request &r)
{
    if (r.framing == Framing::Native)
        return native(r);
    if (r.framing == Framing::Trivolan && r.function == 0xFF)
        return {Err::Format, 0};
    if (r.function != 0x03 && r.function != 0x06)
        return {Err::Function, 0};
    if (r.framing == Framing::Trivolan && !r.regValid)
        return {Err::Address, 0};
    return r.write ? writeRegister(r.reg, r.value) : readRegister(r.reg);
}

// False means the controller stays silent, with the reason in *why. A request that deserves an
// error reply returns true and is marked in *r, so that execute() can refuse it.
bool Controller::parse(Framing framing, const QByteArray &f, Request *r, QString *why) const
{
    r->framing = framing;
    switch (framing) {
    case Framing::ModbusAscii:
    case Framing::ModbusRtu: {
        QByteArray bytes;
        if (framing == Framing::ModbusAscii) {
            uint32_t lrc;
            // Leaves out the ':' and the four closing characters. ":0103008000017B" with CR and LF
            // has 17 characters, so the body has 12 and yields 6 bytes.
            const QByteArray body = f.mid(1, f.size() - 5);
            if (f.size() < 9 || body.size() % 2 != 0 || !parseHex(f.mid(f.size() - 4, 2), &lrc)) {
                *why = QStringLiteral("malformed");
                return false;
            }
            for (int i = 0; i < body.size(); i += 2) {
                uint32_t b;
                if (!parseHex(body.mid(i, 2), &b)) {
                    *why = QStringLiteral("malformed");
                    return false;
                }
                bytes.append(char(b));
            }
            if (lrc != modbusLrc(bytes)) {
                *why = QStringLiteral("bad check");
                return false;
            }
        } else {
            bytes = f.left(6); // the cutter has checked the CRC
        }
        if (uint8_t(bytes.at(0)) != m_config.station) {
            *why = QStringLiteral("other station");
            return false;
        }
        r->function = uint8_t(bytes.at(1));
        // Other functions may be shorter; they pass, and execute() answers them with a function
        // error. That is why the register and value are read only if six bytes are there.
        if ((r->function == 0x03 || r->function == 0x06) && bytes.size() != 6) {
            *why = QStringLiteral("malformed");
            return false;
        }
        if (bytes.size() >= 6) {
            r->reg = uint16_t(uint8_t(bytes.at(2)) << 8 | uint8_t(bytes.at(3)));
            r->value = uint16_t(uint8_t(bytes.at(4)) << 8 | uint8_t(bytes.at(5)));
        }
        r->write = r->function == 0x06;
        r->regValid = true;
        return true;
    }
    case Framing::Trivolan: {
        uint32_t bcc;
        // The text runs '%', station, '#', two command letters, register part, two check digits,
        // CR. The station lies between '%' and '#', hence the need for hash to be at least 1.
        const int hash = f.indexOf('#');
        if (f.size() < 8 || hash < 1 || !parseHex(f.mid(f.size() - 3, 2), &bcc)) {
            *why = QStringLiteral("malformed");
            return false;
        }
        if (bcc != trivolanBcc(f.left(f.size() - 3))) {
            *why = QStringLiteral("bad check");
            return false;
        }
        r->station = f.mid(1, hash - 1);
        if (r->station != QByteArray::number(m_config.station).rightJustified(2, '0')) {
            *why = QStringLiteral("other station");
            return false;
        }
        const QByteArray cmd = f.mid(hash + 1, 2);
        const QByteArray rest = f.mid(hash + 3, f.size() - 3 - (hash + 3));
        r->write = cmd == "WD";
        r->function = cmd == "RD" ? 0x03 : cmd == "WD" ? 0x06 : 0x00;
        if (r->function == 0)
            return true; // answered with a command error
        // Counts what is left after the 'D' and, in a write, the four data digits. It must be 10,
        // two register numbers of five digits, which also keeps the at() calls below in range.
        const int digits = rest.size() - 1 - (r->write ? 4 : 0);
        bool numeric = digits == 10 && rest.at(0) == 'D';
        for (int i = 1; numeric && i <= 10; ++i)
            numeric = rest.at(i) >= '0' && rest.at(i) <= '9';
        // Stays 0 in a read. In a write the value 100 arrives as the digits 6400 and is turned
        // into 0064h below.
        uint32_t data = 0;
        if (!numeric || (r->write && !parseHex(rest.right(4), &data))) {
            r->function = 0xFF; // answered with a format error
            return true;
        }
        const int first = rest.mid(1, 5).toInt(), last = rest.mid(6, 5).toInt();
        // Register numbers begin at 100 and go up in twos: register 0080h arrives as 00356, since
        // (356 - 100) / 2 = 128. First and last must agree because a request covers one register.
        // If the test fails, reg is meaningless and execute() answers an address error.
        r->regValid = first == last && first >= 100 && first % 2 == 0 && (first - 100) / 2 <= 0xFFFF;
        r->reg = uint16_t((first - 100) / 2);
        // Trivolan data words travel low byte first.
        r->value = uint16_t((data & 0xFF) << 8 | (data >> 8));
        return true;
    }
    case Framing::Native: {
        if (!nativeFrameOk(f)) {
            *why = f.size() < 11 ? QStringLiteral("malformed") : QStringLiteral("bad check");
            return false;
        }
        r->station = f.mid(1, 1);
        // The address is a single character, 32 plus the station number, so station 1 is '!'.
        if (uint8_t(f.at(1)) != 32 + m_config.station) {
            *why = QStringLiteral("other station");
            return false;
        }
        r->sub = f.mid(2, 1);
        r->command = f.at(3);
        r->item = f.mid(4, 4);
        // Eleven characters of the frame are fixed, so a frame of 15 has 4 characters of data and
        // one of 11 has none.
        r->data = f.mid(8, f.size() - 11);
        uint32_t addr = 0;
        // Here reg holds the item address instead of a Modbus register, so a fault with reg=FC30
        // picks out native requests for that item.
        r->regValid = parseHex(r->item, &addr);
        r->reg = uint16_t(addr);
        return true;
    }
    case Framing::Unframed:
        break;
    }
    *why = QStringLiteral("unframed");
    return false;
}

// Builds the whole reply with its check characters. code supplies the error code of a forced
// exception in Modbus and Trivolan; native ignores it, since there any error is a plain NAK.
QByteArray Controller::reply(const Request &r, const Result &res, bool badCheck, bool wrongItem,
                             const QByteArray &code) const
{
    Err err = res.err;
    if (err == Err::ZeroWrite) {
        // A Modbus exception of 0 or an empty Trivolan code in the config means that the write is
        // answered like a successful one.
        const bool accept = r.framing == Framing::Trivolan ? m_config.trivolanZeroWriteError.isEmpty()
                                                           : m_config.modbusZeroWriteException == 0;
        if (accept)
            err = Err::None;
    }
    // A wrong native item is two higher, so FC30h becomes FC32h, the next q address in kSlots;
    // otherwise it is one higher. Only Modbus writes and native replies carry the item, so other
    // replies stay unchanged.
    const uint16_t item = uint16_t(r.reg + (wrongItem ? (r.framing == Framing::Native ? 2 : 1) : 0));
    switch (r.framing) {
    case Framing::ModbusAscii:
    case Framing::ModbusRtu: {
        // A successful write echoes register and value, and a read gives the byte count 2 and the
        // value. An error sets bit 80h of the function, so 03h becomes 83h, and adds one code
        // byte.
        QByteArray pdu;
        pdu.append(char(m_config.station));
        if (err == Err::None) {
            pdu.append(char(r.function));
            if (r.write)
                pdu.append(char(item >> 8)).append(char(item & 0xFF));
            else
                pdu.append(char(2));
            pdu.append(char(res.value >> 8)).append(char(res.value & 0xFF));
        } else {
            uint32_t c = 0x04;
            switch (err) {
            case Err::Function:
                c = 0x01;
                break;
            case Err::Address:
                c = 0x02;
                break;
            case Err::Value:
            case Err::AtRefused:
                c = 0x03;
                break;
            case Err::KeyOperation:
                c = 0x12;
                break;
            case Err::ZeroWrite:
                c = uint32_t(m_config.modbusZeroWriteException);
                break;
            default:
                // A forced code is read as hex digits, so "0A" sends the byte 0Ah; without a
                // usable code 04h is sent.
                if (!code.isEmpty() && !parseHex(code, &c))
                    c = 0x04;
                break;
            }
            pdu.append(char(r.function | 0x80)).append(char(c));
        }
        if (r.framing == Framing::ModbusAscii) {
            QByteArray out = ":";
            for (char b : pdu)
                out += hexByte(uint8_t(b));
            return out + hexByte(uint8_t(modbusLrc(pdu) + (badCheck ? 1 : 0))) + "\r\n";
        }
        // The CRC goes out low byte first. For a bad check the low byte is inverted, so it cannot
        // match by chance.
        const uint16_t crc = modbusCrc(pdu);
        return pdu.append(char((crc & 0xFF) ^ (badCheck ? 0xFF : 0))).append(char(crc >> 8));
    }
    case Framing::Trivolan: {
        QByteArray out = "%" + r.station;
        if (err == Err::None) {
            out += r.write ? "$WD"
                           : "$RD" + hexByte(uint8_t(res.value & 0xFF)) + hexByte(uint8_t(res.value >> 8));
        } else {
            QByteArray c = code.isEmpty() ? QByteArray("60") : code;
            switch (err) {
            case Err::Function:
                c = "42";
                break;
            case Err::Format:
                c = "41";
                break;
            case Err::Address:
                c = "61";
                break;
            case Err::Value:
                c = "60";
                break;
            // 63 is also the code the program passes over on the AT/AR register.
            case Err::KeyOperation:
            case Err::AtRefused:
                c = "63";
                break;
            case Err::ZeroWrite:
                c = m_config.trivolanZeroWriteError;
                break;
            default:
                break;
            }
            out += "!" + c;
        }
        return out + hexByte(uint8_t(trivolanBcc(out) ^ (badCheck ? 1 : 0))) + "\r";
    }
    case Framing::Native: {
        // ACK or NAK takes the place of STX and is not part of the sum. A successful write gets
        // its data text back as it came, a read gets four digits, and a NAK carries no data.
        QByteArray body = r.station + r.sub + QByteArray(1, r.command);
        body += wrongItem ? hexWord(item) : r.item;
        if (err == Err::None)
            body += (r.command == 'q' || r.command == 'r') ? r.data : hexWord(res.value);
        return QByteArray(1, err == Err::None ? ACK : NAK) + body +
               hexByte(uint8_t(nativeSum(body) + (badCheck ? 1 : 0))) + QByteArray(1, ETX);
    }
    case Framing::Unframed:
        break;
    }
    return {};
}

// Frames with a bad check, another station, another protocol or other line settings are turned
// away before the faults are looked at, so they get no reply and do not use up a fault's after or
// times. The reason is left in the note.
Outcome Controller::handleFrame(Framing framing, const QByteArray &frame, bool lineMatches)
{
    Outcome out;
    Request r;
    if (!parse(framing, frame, &r, &out.note))
        return out;
    // Native requests are answered under every protocol setting, while the other framings must
    // match the configured one.
    const bool expected = framing == Framing::Native ||
                          (framing == Framing::ModbusAscii && m_config.protocol == Protocol::ModbusAscii) ||
                          (framing == Framing::ModbusRtu && m_config.protocol == Protocol::ModbusRtu) ||
                          (framing == Framing::Trivolan && m_config.protocol == Protocol::Trivolan);
    if (!expected) {
        out.note = QStringLiteral("other protocol");
        return out;
    }
    if (!lineMatches) {
        out.note = QStringLiteral("line settings differ");
        return out;
    }

    bool silence = false, badCheck = false, wrongItem = false, forced = false;
    Result forcedResult;
    QByteArray junk, trailing, code;
    QStringList applied;
    out.delayMs = m_config.replyDelayMs;
    const bool isNative = framing == Framing::Native;
    // Several faults can hit one request. Delays add up and junk bytes are joined in list order,
    // but of several forced results the last one wins.
    for (ActiveFault &a : m_faults) {
        const Fault &f = a.fault;
        if ((f.scope == Fault::NativeOnly && !isNative) || (f.scope == Fault::StandardOnly && isNative))
            continue;
        if (f.reg >= 0 && (!r.regValid || r.reg != f.reg))
            continue;
        // seen counts only requests that passed the scope and register tests. With after 2 and
        // times 1 the first two go through and the third is hit. A negative times is not counted
        // down, so such a fault stays until it is removed.
        if (a.seen++ < f.after || f.times == 0)
            continue;
        if (f.times > 0)
            --a.fault.times;
        static const char *names[] = {"silence",    "badcheck",  "junk",     "late",   "wrongitem",
                                      "keyrefusal", "exception", "trailing", "vanish", "stream"};
        applied << QString::fromLatin1(names[f.kind]);
        switch (f.kind) {
        case Fault::Silence:
            silence = true;
            break;
        case Fault::Vanish:
            out.vanish = true;
            break;
        case Fault::BadCheck:
            badCheck = true;
            break;
        case Fault::WrongItemEcho:
            wrongItem = true;
            break;
        case Fault::Late:
            out.delayMs += f.delayMs;
            break;
        case Fault::Junk:
            junk += f.bytes.isEmpty() ? QByteArray("~~") : f.bytes;
            break;
        case Fault::Trailing:
            trailing += f.bytes.isEmpty() ? QByteArray("~~") : f.bytes;
            break;
        case Fault::Stream:
            out.stream = f.bytes.isEmpty() ? QByteArray("~") : f.bytes;
            break;
        case Fault::KeyRefusal:
            forced = true;
            forcedResult = {Err::KeyOperation, 0};
            break;
        case Fault::Exception:
            forced = true;
            forcedResult = {Err::Forced, 0};
            code = f.code;
            break;
        }
    }
    // Used-up faults are removed after the loop, because removing them inside it would upset the
    // iteration.
    m_faults.removeIf([](const ActiveFault &a) { return a.fault.times == 0; });
    out.note = applied.join(QLatin1Char(' '));
    // Leaves before execute(), so a silenced write changes no register. A forced error skips
    // execute() as well, but with the other faults the request is carried out and only its reply
    // is altered or delayed.
    if (out.vanish || silence)
        return out;

    const Result res = forced ? forcedResult : execute(r);
    if (res.err == Err::NoReply) {
        // Replaces the names of the applied faults, and junk or trailing bytes are left out too.
        out.note = QStringLiteral("relock accepted");
        return out;
    }
    out.reply = junk + reply(r, res, badCheck, wrongItem, code) + trailing;
    return out;
}

// Takes one frame off the front of buf, or returns false when more bytes are needed and keeps an
// unfinished frame for the next call. Call it until it returns false, as buf may hold several
// frames. Bytes that belong to no frame are added to *dropped, which is not cleared here.
bool cutFrame(Protocol protocol, QByteArray &buf, Framing *framing, QByteArray *frame, QByteArray *dropped)
{
    if (protocol == Protocol::ModbusRtu) {
        while (!buf.isEmpty()) {
            // RTU has no start character, so the CRC alone tells whether the first eight bytes are
            // a request. This comes before the STX test because a request to station 2 also begins
            // with 02h.
            if (buf.size() >= 8 && rtuFrameOk(buf)) {
                *framing = Framing::ModbusRtu;
                *frame = buf.left(8);
                buf.remove(0, 8);
                return true;
            }
            if (buf.at(0) == STX) {
                // An ETX whose frame fails the check does not end the search; later ones are tried
                // as long as the frame stays within the longest native length.
                for (int end = int(buf.indexOf(ETX, 1)); end >= 0 && end < kLongestNativeFrame;
                     end = int(buf.indexOf(ETX, end + 1))) {
                    if (nativeFrameOk(buf.left(end + 1))) {
                        *framing = Framing::Native;
                        *frame = buf.left(end + 1);
                        buf.remove(0, end + 1);
                        return true;
                    }
                }
                // A native frame may still be arriving, so nothing is dropped until 15 bytes have
                // failed to give one.
                if (buf.size() < kLongestNativeFrame)
                    return false;
            } else if (buf.size() < 8) {
                return false;
            }
            // Nothing valid begins at this byte. Dropping one byte at a time lets the next pass
            // find a request that starts right after noise.
            dropped->append(buf.at(0));
            buf.remove(0, 1);
        }
        return false;
    }
    for (;;) {
        int start = -1;
        for (int i = 0; i < buf.size() && start < 0; ++i)
            if (buf.at(i) == ':' || buf.at(i) == '%' || buf.at(i) == STX)
                start = i;
        if (start < 0) {
            dropped->append(buf);
            buf.clear();
            return false;
        }
        dropped->append(buf.left(start));
        buf.remove(0, start);
        const char kind = buf.at(0);
        int end = -1, restart = -1;
        // Looks for whichever comes first, the end of the frame or a new start. A new start means
        // that the earlier frame lost its tail, so its bytes are dropped and the search begins
        // again.
        for (int i = 1; i < buf.size() && end < 0 && restart < 0; ++i) {
            const char c = buf.at(i);
            // Other start characters inside a frame are ordinary text: the native address of
            // station 5 is '%', 32 + 5, and must not restart the search.
            if (c == STX || (kind != STX && c == kind))
                restart = i;
            else if ((kind == STX && c == ETX) || (kind == '%' && c == CR) ||
                     (kind == ':' && c == LF && buf.at(i - 1) == CR))
                end = i + 1;
        }
        if (restart > 0) {
            dropped->append(buf.left(restart));
            buf.remove(0, restart);
            continue;
        }
        // The frame has begun but not ended; it stays at the front of buf for the next call.
        if (end < 0)
            return false;
        *framing = kind == ':' ? Framing::ModbusAscii : kind == '%' ? Framing::Trivolan : Framing::Native;
        *frame = buf.left(end);
        // Unlike in the RTU branch, the check characters have not been tested yet; parse() does
        // that and puts "bad check" in the note.
        buf.remove(0, end);
        return true;
    }
}

} // namespace vq7rsim
