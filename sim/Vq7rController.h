// The simulated VQ7R controller without any I/O: its registers, special values,
// simulated process and faults, and the request/reply logic of every framing.
// Not thread-safe on its own; Simulator serialises all access.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <map>

namespace vq7rsim {

enum class Protocol { ModbusAscii, ModbusRtu, Trivolan };
enum class Framing { ModbusAscii, ModbusRtu, Trivolan, Native, Unframed };
enum class Parity { None, Even, Odd };

QString framingName(Framing framing);

// The six model options as the program's model-option record holds them.
struct ModelOptions
{
    int alarm2 = 1;     // 0/1
    int heatCool = 0;   // 0/1
    int hb = 1;         // 0 none, 1 1-phase 20 A, 2 1-phase 50 A, 3 3-phase 20 A, 4 3-phase 50 A
    int svSel = 1;      // 0/1: SV2 to SV4 by contact input
    int outType = 0;    // 0 relay, 1 voltage, 2 DC current
    int serialComm = 0; // 0/1

    uint16_t optionWord1() const;
    uint16_t optionWord2() const;
    // "key=value,..." with keys alarm2, heatcool, hb, svsel, out, comm; keys left out keep their value.
    bool parse(const QString &text, QString *error);
};

// The unlock word both sides use unless the program's settings name another.
inline constexpr uint16_t kDefaultUnlockWord = 0x5A5A;
// The unlock word the program reads (settings "Veltranox-RA Control"/"VQ Monitor",
// value UnlockWord, four hex digits), or kDefaultUnlockWord when unset or malformed.
uint16_t unlockWordFromProgramSettings();
// Four hex digits exactly.
bool parseWord(const QString &text, uint16_t *value);

struct Config
{
    Protocol protocol = Protocol::ModbusAscii;
    int station = 1;
    int speed = 9600;
    int dataBits = 7;
    Parity parity = Parity::Even;
    int stopBits = 1;
    // Each reply takes the time its characters would take on the line.
    bool pace = false;
    // The reply also waits the time the request's characters took on the line: a
    // pseudo-terminal hands the request over at once, a line delivers its last
    // character only then.
    bool paceRequest = false;
    // Turn-around time before every reply.
    int replyDelayMs = 0;
    ModelOptions options;
    // -1: the program's setting (unlockWordFromProgramSettings), resolved at start.
    int unlockWord = -1;
    // What register 0000 reads; the program takes 266 or more as "AT bias writes directly".
    uint16_t accessWordValue = 0x0100;
    // Reply to a write of anything but the unlock word to register 0000 (the periodic 0000 write):
    // Modbus exception code, 0 for the echo; Trivolan error code, empty for "$".
    int modbusZeroWriteException = 0;
    QByteArray trivolanZeroWriteError = "40";
    // A write of anything but the unlock word to register 0000 ends special access.
    bool lockOnOtherAccessWrite = true;
    // Native requests other than the relock get NAK while special access is closed.
    bool nativeNeedsUnlock = true;
    // The re-read request (status 0x8000) clears on the transfer-flag write; false: on the first status read.
    bool rereadClearsOnTransferFlag = true;
    // Auto-tuning started by AT/AR = 1 ends after this time.
    int atDurationMs = 20000;
    // The simulator's record keeps this many of the latest exchanges (a demo runs for hours).
    int exchangeRecordLimit = 10000;
    // The process moves on its own every 100 ms; false holds PV, MV and the currents still.
    bool processRunning = true;
};

struct Fault
{
    enum Kind {
        Silence,       // no reply, request not carried out
        BadCheck,      // reply with a wrong check character
        Junk,          // bytes before the reply's start character
        Late,          // reply after delayMs
        WrongItemEcho, // write echo / native reply names another item
        KeyRefusal,    // 86/12, !63, native NAK, an answered relock
        Exception,     // another error reply: 83/86 with `code`, !`code`, NAK
        Trailing,      // bytes after the reply
        Vanish,        // the device goes away instead of replying
        Stream,        // after the reply the line keeps sending `bytes` every 20 ms
                       // until the faults are cleared
    };
    enum Scope { AnyRequest, StandardOnly, NativeOnly };

    Kind kind = Silence;
    Scope scope = AnyRequest;
    int reg = -1;   // only requests for this register (Modbus numbering) or native address; -1 any
    int after = 0;  // matching requests let through before the fault starts
    int times = -1; // matching requests it affects; -1 all
    int delayMs = 500;
    QByteArray bytes; // junk, trailing or streamed bytes; empty: "~~" ("~" for a stream)
    QByteArray code;  // exception code: two hex digits (Modbus) or two digits (Trivolan); empty: a default

    // "kind[,reg=HHHH][,nth=N][,after=N][,times=N][,ms=N][,code=CC][,bytes=TEXT][,native|,standard]"
    bool parse(const QString &text, QString *error);
};

// What the controller makes of one frame.
struct Outcome
{
    QByteArray reply; // empty: no reply
    int delayMs = 0;
    bool vanish = false;
    QByteArray stream; // sent again and again after the reply (Fault::Stream)
    QString note;      // why there is no reply, or which fault shaped it
};

enum class Special { SV2, SV3, SV4, ContactInput, AbnormalOut, OutOffKey };

class Controller
{
public:
    explicit Controller(const Config &config = Config());

    const Config &config() const { return m_config; }
    uint16_t unlockWord() const { return m_unlockWord; }
    void setUnlockWord(uint16_t word) { m_unlockWord = word; }
    void setAccessWordValue(uint16_t value) { m_config.accessWordValue = value; }
    void setModelOptions(const ModelOptions &options) { m_config.options = options; }
    void setAtDuration(int ms) { m_config.atDurationMs = ms; }
    void setReplyDelay(int ms) { m_config.replyDelayMs = ms; }
    void setProcessRunning(bool running) { m_config.processRunning = running; }
    Config &mutableConfig() { return m_config; }

    // A frame as cut from the line; lineMatches false when the slave side's speed or
    // stop bits differ from the configured ones (a real line would deliver garbage).
    Outcome handleFrame(Framing framing, const QByteArray &frame, bool lineMatches);
    // Advances the process and the auto-tuning clock.
    void advance(int ms);

    int addFault(const Fault &fault);
    void removeFault(int id);
    void clearFaults();
    void setKeyOperation(bool on) { m_keyOperation = on; }
    bool keyOperation() const { return m_keyOperation; }

    bool isUnlocked() const { return m_unlocked; }
    // Set values and the transfer flag (Modbus numbering); monitor words are read-only.
    bool hasRegister(uint16_t reg) const;
    int16_t registerValue(uint16_t reg) const; // what a read of the register returns
    void setRegisterValue(uint16_t reg, int16_t value);
    int16_t specialValue(Special which) const { return m_special.at(which); }
    void setSpecialValue(Special which, int16_t value) { m_special[which] = value; }
    int memoryNumber() const { return m_memoryNumber; }
    void setMemoryNumber(int number) { m_memoryNumber = number; }
    // A change made at the controller's keys: the controller then asks for a re-read.
    void frontPanelEdit(uint16_t reg, int16_t value);
    bool atRunning() const { return m_atRemainingMs > 0; }
    int16_t processValue() const { return m_pv; }
    void setProcessValue(int16_t pv) { m_pv = pv; }
    uint16_t statusWord() const;
    int16_t svInUse() const;

private:
    enum class Err {
        None,
        Function,
        Format,
        Address,
        Value,
        KeyOperation,
        AtRefused,
        ZeroWrite,
        NoReply,
        Nak,
        Forced
    };
    struct Request
    {
        Framing framing = Framing::Unframed;
        bool write = false;
        uint8_t function = 0;  // Modbus function code
        uint16_t reg = 0;      // register (Modbus numbering) or native address
        bool regValid = false; // Trivolan word number maps onto a register
        uint16_t value = 0;    // written value
        QByteArray station;    // as received (Trivolan) or the native address character
        QByteArray sub;        // native sub-address
        char command = 0;      // native command character
        QByteArray item;       // native item text
        QByteArray data;       // native data text
    };
    struct Result
    {
        Err err = Err::None;
        uint16_t value = 0;
    };
    struct ActiveFault
    {
        int id;
        Fault fault;
        int seen = 0;
    };

    bool parse(Framing framing, const QByteArray &frame, Request *request, QString *why) const;
    Result execute(const Request &request);
    Result readRegister(uint16_t reg);
    Result writeRegister(uint16_t reg, uint16_t value);
    Result native(const Request &request);
    QByteArray reply(const Request &request, const Result &result, bool badCheck, bool wrongItem,
                     const QByteArray &code) const;
    int16_t pidValue(uint16_t reg) const;
    bool manualControl() const;

    Config m_config;
    uint16_t m_unlockWord = kDefaultUnlockWord;
    std::map<uint16_t, int16_t> m_registers;
    std::map<Special, int16_t> m_special;
    QList<ActiveFault> m_faults;
    int m_nextFaultId = 1;
    bool m_keyOperation = false;
    bool m_unlocked = false;
    bool m_reread = false;
    int m_memoryNumber = 0;
    int m_atRemainingMs = 0;
    int m_sinceStep = 0;
    int16_t m_pv = 25;
};

// Cuts the next complete frame off the front of `buffer` for a line configured for
// `protocol` (the native framing is always recognised as well). Bytes that can start
// no frame go to `dropped`. False when no complete frame is there yet.
bool cutFrame(Protocol protocol, QByteArray &buffer, Framing *framing, QByteArray *frame,
              QByteArray *dropped);

} // namespace vq7rsim
