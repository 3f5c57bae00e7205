// TavrelComm12: the multi-protocol serial communication object.
//
// A client creates one STDComm, sets the port properties as texts, opens the port
// with PortOpen, exchanges requests with RWcomm, takes replies apart with GetNData
// and isDataNum and closes the port with PortClose.
//
// Every text that travels on the line is a QString holding one character per byte
// (character codes 0 to 255); Latin-1 conversion gives the bytes.
#pragma once

#include "CommStop.h"
#include "ReplyFramer.h"
#include "ReplyLedger.h"
#include "tavrelcomm_export.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

class SerialPortLayer;

// A numbered error of the library, carrying the text of its string table.
class TAVRELCOMM_EXPORT STDCommError : public std::exception
{
public:
    STDCommError(int number, const QString &text);
    int number() const { return m_number; }
    QString text() const { return m_text; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    int m_number;
    QString m_text;
    std::string m_what;
};

class TAVRELCOMM_EXPORT STDComm
{
public:
    enum ErrorNumber {
        ErrPortName = 30001,
        ErrBaudRate = 30002,
        ErrParity = 30003,
        ErrDataBit = 30004,
        ErrStopBit = 30005,
        ErrFlow = 30006,
        ErrOpen = 30019,
    };
    // SelectProtocol values.
    enum Protocol { Native = 0, Trivolan = 1, ModbusAscii = 2, ModbusRtu = 3 };

    static constexpr char16_t ESC = 27;

    STDComm();
    // For a port layer of the caller's choosing (tests, other platforms).
    explicit STDComm(std::unique_ptr<SerialPortLayer> port);
    ~STDComm();
    STDComm(const STDComm &) = delete;
    STDComm &operator=(const STDComm &) = delete;

    // --- transactions -------------------------------------------------------
    // Frames the request, sends it and returns the reply frame, "" when nothing
    // complete arrived in time, or ESC alone when the check characters failed.
    // Up to Inttry tries; none at all when Inttry <= 0.
    QString RWcomm(const QString &StrAddr, const QString &StrSubAddr, const QString &StrCmdType,
                   const QString &StrItem, const QString &StrData, int16_t Inttry);
    void RecvBufClear();
    void SendBufClear();

    // --- port ---------------------------------------------------------------
    bool PortOpen();
    void PortClose();
    QString Port();
    void setPort(const QString &value);
    QString BaudRate() const { return m_baudRate; }
    void setBaudRate(const QString &value) { m_baudRate = value; }
    QString DataBit() const { return m_dataBit; }
    void setDataBit(const QString &value) { m_dataBit = value; }
    QString Pality() const { return m_pality; }
    void setPality(const QString &value) { m_pality = value; }
    QString StopBit() const { return m_stopBit; }
    void setStopBit(const QString &value) { m_stopBit = value; }
    QString Flow();
    void setFlow(const QString &value);
    int32_t InputBufSize();
    void setInputBufSize(int32_t value);
    int32_t OutputBufSize();
    void setOutputBufSize(int32_t value);
    int32_t RThreshold();
    void setRThreshold(int32_t value);
    int32_t CommID();
    QString InputBuffer();
    QString OutputBuffer() const { return m_outputBuffer; }
    void setOutputBuffer(const QString &value) { m_outputBuffer = value; }
    QString RecvError() const { return m_recvError; }
    void setRecvError(const QString &value) { m_recvError = value; }
    // Milliseconds allowed for one try (write only, as the object has always been).
    void setTimeOut(int32_t ms) { m_timeOut = ms; }

    // --- behaviour ----------------------------------------------------------
    // True: no event processing while a transaction waits.
    bool EventsCheck() const { return m_eventsCheck; }
    void setEventsCheck(bool value) { m_eventsCheck = value; }
    // While *flag is true, a transaction gives up: no further try is sent and the wait
    // for a reply ends within 10 ms (at once with setStop), as if the try had gone unanswered (the reply
    // still owed is let pass before the next request it could be taken for); a reply
    // already waiting in the port is still read and taken. nullptr, the
    // default, waits as always. The flag may be set from any thread; the caller installs it
    // only around transactions that may be cut short (reads, never a relock).
    void setAbortFlag(const std::atomic<bool> *flag);
    // The same with a stop that wakes the transaction's waits when it is asked for: a
    // wait is then one wait on the port until data, its deadline or the stop.
    void setStop(const CommStop *stop);
    // True: quiet mode, no message box and errors 30001 and 30019 not raised.
    bool ComMsgCheck() const { return m_comMsgCheck; }
    void setComMsgCheck(bool value) { m_comMsgCheck = value; }
    int16_t SelectProtocol() const { return m_selectProtocol; }
    void setSelectProtocol(int16_t value);
    int16_t Sendwait() const { return m_sendwait; }
    void setSendwait(int16_t value);

    // --- public variables ---------------------------------------------------
    bool Trivolanflg() const { return m_trivolanflg; }
    void setTrivolanflg(bool value) { m_trivolanflg = value; }
    bool ModASCflg() const { return m_modASCflg; }
    void setModASCflg(bool value) { m_modASCflg = value; }
    bool ModRTUflg() const { return m_modRTUflg; }
    void setModRTUflg(bool value) { m_modRTUflg = value; }
    int16_t ModRTUspeed() const { return m_modRTUspeed; }
    void setModRTUspeed(int16_t value) { m_modRTUspeed = value; }
    bool BSuccessFlag() const { return m_bSuccessFlag; }
    void setBSuccessFlag(bool value) { m_bSuccessFlag = value; }

    // --- reply fields -------------------------------------------------------
    // n = 0: all data; otherwise the n-th field (from 1); "" when there is none.
    QString GetNData(const QString &StrRecv, int16_t n) const;
    int16_t isDataNum(const QString &StrRecv) const;

    // --- framing and checks (also used to verify replies) --------------------
    // Builds the request, sets the three framing flags and, for Modbus RTU, the
    // request bytes. Throws std::overflow_error for a Modbus RTU station above FFh.
    QString MakeCommand(const QString &StrAddr, const QString &StrSubAddr, const QString &StrCmdType,
                        const QString &StrItem, const QString &StrData);
    static QString MakeSumCheck(const QString &text);
    static QString MakeBcc(const QString &text);
    static QString MakeLrc(const QString &text);
    // CRC over SendBytes[0..n-1]; stores low and high byte at n and n+1.
    QString MakeCrc(int16_t n);
    // CRC over RecvBytes[0..n-1]; stores nothing.
    QString CalcCrc(int16_t n) const;
    static uint16_t crc16(const uint8_t *bytes, int count);
    const std::array<uint8_t, 8> &SendBytes() const { return m_sendBytes; }

    // Where the box of text 1 goes when CTS is not held outside quiet mode; the
    // library itself has no windows. Without a handler the text goes to the log.
    static void setMessageHandler(std::function<void(const QString &)> handler);

    // The library's string table (ids 1 to 8) in the system's language.
    static QString libraryText(int id);

private:
    QString SendRecv(const QString &request);
    // The CRC of send bytes 0 to n-1, stored low byte first at n and n+1.
    uint16_t storeSendCrc(int n);
    // Waits until the line has been quiet as long as the ledger asks (bounded), pairing
    // the frames that come meanwhile with the tries owed a reply, and clears the input.
    // restOfFrame: after a garbled try, a time-out of quiet whatever the lateness learnt.
    void settleLine(const ExpectedReply &next, bool restOfFrame = false);
    // Characters arrived since the last transaction (or were cleared while replies were owed).
    bool inputSinceLastTransaction();
    // What came before a transaction's first request went out: not its reply. Frames in it
    // are paired with the tries owed a reply, and it is taken off the port.
    void passInputBeforeRequest(const ExpectedReply &expect);
    int checkPortName(const QString &text) const;
    QString checkBaudRate();
    QString checkParity() const;
    QString checkDataBit() const;
    QString checkStopBit() const;
    int checkFlow(const QString &text) const;
    void pumpEvents() const;
    void waitUntilMicros(int64_t time) const;
    void waitBeforeSend(int64_t quietEnd, int64_t sendAt);
    void updateNextSendTime();
    [[noreturn]] void raise(int number, int textId) const;
    friend class STDCommTestAccess;

    std::unique_ptr<SerialPortLayer> m_port;

    bool m_trivolanflg = false;
    bool m_modASCflg = false;
    bool m_modRTUflg = false;
    int16_t m_modRTUspeed = 0;
    bool m_bSuccessFlag = false;
    QString m_portName = QStringLiteral("COM1");
    QString m_baudRate = QStringLiteral("9600");
    QString m_dataBit = QStringLiteral("7");
    QString m_pality = QStringLiteral("EVEN");
    QString m_stopBit = QStringLiteral("1");
    QString m_flow = QStringLiteral("NONE");
    int32_t m_inputBufSize = 1024;
    int32_t m_outputBufSize = 512;
    QString m_inputBuffer;
    QString m_outputBuffer;
    int32_t m_timeOut = 100;
    QString m_recvError;
    int32_t m_rThreshold = 4;
    // What the port control holds: a size is stored first, then converted.
    int16_t m_ctlInBufSize = 1024;
    int16_t m_ctlOutBufSize = 512;
    int16_t m_ctlRThreshold = 4;
    bool m_eventsCheck = false;
    const std::atomic<bool> *m_abort = nullptr;
    const CommStop *m_stop = nullptr; // the stop behind m_abort, when it can wake waits
    bool m_stopWakes = false;         // the port wakes on m_stop
    int64_t m_lastTryDeadlineUs = 0;  // microsecond clock
    bool aborted() const { return m_abort && m_abort->load(); }
    // How long one blocking wait may last: all of it, or a slice when events are pumped
    // or an abort is to be looked for.
    int64_t waitSliceUs(int64_t leftUs) const;
    int32_t waitSliceMs(int32_t leftMs) const;
    // Waits on the port for input; once the stop has been asked for (its wake stays
    // raised) a wait lasts one slice and does not watch it.
    bool waitForInputMs(int32_t leftMs);
    bool waitForInputUs(int64_t leftUs);
    bool m_comMsgCheck = false;
    int16_t m_selectProtocol = 0;
    int16_t m_sendwait = 0;
    int32_t m_sendGap = 0;
    int64_t m_nextSendTime = 0;      // on the microsecond clock
    bool m_haveNextSendTime = false; // the first request goes without a gap
    // End of the silent interval after the last Modbus RTU reply (microsecond clock).
    // It is waited out by the next send, whatever its framing, not before RWcomm returns.
    int64_t m_quietUntil = 0;
    // The input was to be cleared while that interval ran: what is waiting then and what
    // arrives before the interval's end are cleared by the next send's wait (or the next
    // look at the input), as a clear made after the interval would have done.
    bool m_clearedInQuiet = false;
    QString m_ledgerLine; // the port and settings the ledger's knowledge is of
    // Which frame answers which request: the tries owed a reply and what the line showed.
    ReplyLedger m_ledger;
    ReplyFramer m_framer;
    // Input was cleared while replies were owed.
    bool m_inputAtClear = false;
    // The last request written has been answered after its line time, without flow
    // control: none of it waits in the output.
    bool m_outputAnswered = false;
    // The last try ended on characters that made no good frame: the rest may follow.
    bool m_tryGarbled = false;
    QString m_reqCmdType;
    QString m_reqItem;
    std::array<uint8_t, 8> m_sendBytes{};
    std::array<uint8_t, 8> m_recvBytes{};
    // Characters the port hands out per read: 0 all, 1 one (after a transaction).
    int m_inputLen = 0;
};
