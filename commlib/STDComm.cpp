#include "STDComm.h"

#include "CommClock.h"
#include "SerialPortLayer.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace {

constexpr char16_t STX = 2;
constexpr char16_t ETX = 3;
constexpr char16_t CR = 13;
constexpr char16_t LF = 10;

// While a transaction pumps events it still waits on the port between passes,
// in slices this long, so that the window stays responsive without spinning.
constexpr int eventSliceMs = 10;
// How long PortClose waits for output that flow control holds back.
constexpr int closeDrainLimitMs = 2000;
// Quiet time after a Trivolan reply to register 0000 before the call returns.
constexpr int trivolanDrainMs = 200;
// The send-gap wait never lasts longer than this.
constexpr int sendGapCapMs = 110;
// A line that never falls quiet ends the drain after a register 0000 write, and the
// wait for a quiet line after a failed try, after this many time-outs.
constexpr int drainLimitTimeOuts = 2;
constexpr int settleLimitTimeOuts = 3;
// Bytes read at most once the try's deadline has passed: those already waiting then.
constexpr int lateBytesLimit = 256;

std::mutex handlerMutex;
std::function<void(const QString &)> messageHandler;

constexpr char16_t hexDigits[] = u"0123456789ABCDEF";

// Two upper-case hexadecimal digits of the low byte of value, written at out.
inline void putHex2(char16_t *out, int value)
{
    out[0] = hexDigits[(value >> 4) & 0xF];
    out[1] = hexDigits[value & 0xF];
}

QString hex2(int value)
{
    char16_t pair[2];
    putHex2(pair, value);
    return QString(reinterpret_cast<const QChar *>(pair), 2);
}

// text is exactly the two characters a and b (a command type such as "03").
inline bool isPair(const QString &text, char a, char b)
{
    return text.size() == 2 && text.at(0).unicode() == char16_t(a) && text.at(1).unicode() == char16_t(b);
}


int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// Reads hexadecimal digits up to the first character that is not one.
qint64 hexPrefix(const QString &text)
{
    qint64 value = 0;
    for (QChar c : text) {
        const int d = hexDigit(c);
        if (d < 0)
            break;
        value = value * 16 + d;
        if (value > 0xFFFFFFFFLL)
            break;
    }
    return value;
}

// Characters from (1-based) position first to last inclusive; empty when the range is empty.
QString chars(const QString &text, int first, int last)
{
    if (last < first || first < 1)
        return QString();
    return text.mid(first - 1, last - first + 1);
}

// The pair of characters at firstChar (1-based) read as a hexadecimal number up to its
// first character that is not a hexadecimal digit; 0 beyond the end of the text.
uint8_t pairValue(const QString &text, int firstChar)
{
    int value = 0;
    for (qsizetype i = firstChar - 1; i < firstChar + 1 && i < text.size(); ++i) {
        const int d = hexDigit(text.at(i));
        if (d < 0)
            break;
        value = value * 16 + d;
    }
    return uint8_t(value);
}

} // namespace

STDCommError::STDCommError(int number, const QString &text)
    : m_number(number), m_text(text), m_what(QStringLiteral("%1: %2").arg(number).arg(text).toStdString())
{
}

STDComm::STDComm() : STDComm(createSystemSerialPort()) {}

STDComm::STDComm(std::unique_ptr<SerialPortLayer> port) : m_port(std::move(port))
{
    m_inputLen = 0;
}

STDComm::~STDComm()
{
    // Another object may take the line next: it must find the silent interval after
    // the last reply passed, as it would have when RWcomm waited it out itself.
    const int64_t left = m_quietUntil - tavrelMicroseconds();
    if (left > 0)
        m_port->pauseMicros(left, nullptr);
}

void STDComm::setMessageHandler(std::function<void(const QString &)> handler)
{
    std::lock_guard<std::mutex> lock(handlerMutex);
    messageHandler = std::move(handler);
}

void STDComm::raise(int number, int textId) const { throw STDCommError(number, libraryText(textId)); }

// ---------------------------------------------------------------- properties

void STDComm::setSelectProtocol(int16_t value) { m_selectProtocol = (value > 3 || value < 0) ? 0 : value; }

void STDComm::setSendwait(int16_t value) { m_sendwait = value > 100 ? 100 : (value < 0 ? 0 : value); }

void STDComm::setPort(const QString &value)
{
    m_portName = value;
    const int number = checkPortName(value);
    m_port->setCommPort(number);
}

QString STDComm::Port()
{
    m_portName = QStringLiteral("COM%1").arg(m_port->commPort());
    return m_portName;
}

void STDComm::setFlow(const QString &value)
{
    m_flow = value;
    m_port->setHandshaking(SerialPortLayer::Handshake(checkFlow(value)));
}

QString STDComm::Flow()
{
    static const char *names[] = {"NONE", "XON/XOFF", "RTS/CTS", "BOTH"};
    const int code = m_port->handshaking();
    m_flow = (code >= 0 && code <= 3) ? QString::fromLatin1(names[code]) : QString();
    return m_flow;
}

namespace {
// The port control holds its sizes as 16-bit numbers.
int16_t toControlSize(int32_t value)
{
    if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
        throw std::overflow_error("Overflow");
    return int16_t(value);
}
} // namespace

int32_t STDComm::InputBufSize() { return m_inputBufSize = m_ctlInBufSize; }
void STDComm::setInputBufSize(int32_t value)
{
    m_inputBufSize = value;
    m_ctlInBufSize = toControlSize(value);
}
int32_t STDComm::OutputBufSize() { return m_outputBufSize = m_ctlOutBufSize; }
void STDComm::setOutputBufSize(int32_t value)
{
    m_outputBufSize = value;
    m_ctlOutBufSize = toControlSize(value);
}
int32_t STDComm::RThreshold() { return m_rThreshold = m_ctlRThreshold; }
void STDComm::setRThreshold(int32_t value)
{
    m_rThreshold = value;
    m_ctlRThreshold = toControlSize(value);
}

int32_t STDComm::CommID() { return m_port->isOpen() ? int32_t(m_port->commId()) : 0; }

QString STDComm::InputBuffer()
{
    if (!m_port->isOpen()) {
        m_inputBuffer.clear();
        return m_inputBuffer;
    }
    if (m_clearedInQuiet) {
        // A clear left to the next send: what came so far came inside the interval.
        m_port->clearInput();
        if (tavrelMicroseconds() >= m_quietUntil)
            m_clearedInQuiet = false;
    }
    m_inputBuffer = QString::fromLatin1(m_port->read(m_inputLen));
    return m_inputBuffer;
}

void STDComm::RecvBufClear()
{
    if (!m_port->isOpen())
        return;
    // Input cleared may have been a late reply: the next transaction's settle counts it
    // as activity on the line.
    const bool waiting = m_port->inBufferCount() != 0;
    if (waiting)
        m_inputAtClear = true;
    if (tavrelMicroseconds() < m_quietUntil) {
        // Inside the silent interval after a Modbus RTU reply the next send watches the
        // line until the interval ends and clears what it finds there, what is waiting now
        // included: the clear is left to it (nothing reads the input before it).
        m_clearedInQuiet = true;
        return;
    }
    // Nothing received is nothing to clear; the flush is a call into the device at every
    // request of a poll.
    if (waiting)
        m_port->clearInput();
}

void STDComm::SendBufClear()
{
    // A request that has been answered has left the port whole: there is nothing to clear.
    if (m_port->isOpen() && !m_outputAnswered)
        m_port->clearOutput();
}

// ---------------------------------------------------------------- port checks

int STDComm::checkPortName(const QString &text) const
{
    const QString upper = text.toUpper();
    if (upper.startsWith(QLatin1String("COM")) && upper.size() > 3) {
        bool allDigits = true;
        for (QChar c : upper.mid(3))
            allDigits = allDigits && c.isDigit() && c.unicode() < 128;
        const int number = allDigits ? upper.mid(3).toInt() : 0;
        if (number >= 1 && number <= 16)
            return number;
    }
    if (!m_comMsgCheck)
        raise(ErrPortName, 3);
    return 0;
}

QString STDComm::checkBaudRate()
{
    struct Row
    {
        const char *baud;
        int16_t silent;
        int32_t gap;
    };
    static const Row rows[] = {
        {"2400", 38, 13}, {"4800", 20, 7}, {"9600", 10, 5}, {"19200", 6, 3}, {"38400", 4, 2}};
    for (const Row &r : rows) {
        if (m_baudRate == QLatin1String(r.baud)) {
            m_modRTUspeed = r.silent;
            m_sendGap = r.gap;
            return m_baudRate;
        }
    }
    raise(ErrBaudRate, 4);
}

QString STDComm::checkParity() const
{
    const QString upper = m_pality.toUpper();
    if (upper == QLatin1String("NONE"))
        return QStringLiteral("N");
    if (upper == QLatin1String("EVEN"))
        return QStringLiteral("E");
    if (upper == QLatin1String("ODD"))
        return QStringLiteral("O");
    raise(ErrParity, 5);
}

QString STDComm::checkDataBit() const
{
    if (m_dataBit == QLatin1String("7") || m_dataBit == QLatin1String("8"))
        return m_dataBit;
    raise(ErrDataBit, 6);
}

QString STDComm::checkStopBit() const
{
    if (m_stopBit == QLatin1String("1") || m_stopBit == QLatin1String("2"))
        return m_stopBit;
    raise(ErrStopBit, 7);
}

int STDComm::checkFlow(const QString &text) const
{
    static const char *names[] = {"NONE", "XON/XOFF", "RTS/CTS", "BOTH"};
    for (int i = 0; i < 4; ++i) {
        if (text == QLatin1String(names[i]))
            return i;
    }
    raise(ErrFlow, 8);
}

// ---------------------------------------------------------------- open / close

bool STDComm::PortOpen()
{
    // A device that went away owes nothing: what comes back under its name starts afresh.
    if (m_port->vanished())
        m_ledgerLine.clear();
    m_inputAtClear = false;
    m_outputAnswered = false;
    try {
        if (m_port->isOpen()) {
            if (m_clearedInQuiet)
                m_port->clearInput(); // the device may keep its input for the next open
            m_port->close();
        }
        const int number = checkPortName(m_portName);
        if (number == 0)
            return false;
        m_port->setCommPort(number);
        SerialPortLayer::LineSettings settings;
        settings.baud = checkBaudRate().toInt();
        settings.parity = char(checkParity().at(0).unicode());
        settings.dataBits = checkDataBit().toInt();
        settings.stopBits = checkStopBit().toInt();
        const int flow = checkFlow(m_flow);
        // What the ledger knows of the controller holds for the same port opened again with
        // the same settings: a reply owed from before the close may still come.
        const QString line = QStringLiteral("%1 %2 %3%4%5 %6")
                                 .arg(number)
                                 .arg(settings.baud)
                                 .arg(settings.dataBits)
                                 .arg(QChar(settings.parity))
                                 .arg(settings.stopBits)
                                 .arg(flow);
        if (line != m_ledgerLine) {
            m_ledger.reset();
            m_ledgerLine = line;
        }
        m_port->setSettings(settings);
        // Start, data, parity and stop bits of one character on the line.
        const int bits = 1 + settings.dataBits + (settings.parity == 'N' ? 0 : 1) + settings.stopBits;
        m_ledger.setCharMicros(int64_t(bits) * 1000000 / std::max(settings.baud, 1));
        m_port->setHandshaking(SerialPortLayer::Handshake(flow));
        if (!m_port->isOpen() && !m_port->open())
            throw std::runtime_error(m_port->errorString().toStdString());
        if (m_port->ctsHolding())
            return true;
        if (!m_comMsgCheck) {
            std::function<void(const QString &)> handler;
            {
                std::lock_guard<std::mutex> lock(handlerMutex);
                handler = messageHandler;
            }
            if (handler)
                handler(libraryText(1));
            else
                qWarning().noquote() << libraryText(1);
        }
        m_port->close();
        return false;
    } catch (const std::exception &) {
        if (!m_comMsgCheck)
            raise(ErrOpen, 2);
        return false;
    }
}

void STDComm::PortClose()
{
    if (!m_port->isOpen())
        return;
    if (m_port->outBufferCount() != 0) {
        // Output held back (by flow control) goes once more, then gets a bounded
        // time to leave: a line that never drains must not hang the program.
        m_outputAnswered = false;
        m_port->write(m_outputBuffer.toLatin1());
        const uint32_t giveUp = tavrelMilliseconds() + closeDrainLimitMs;
        while (m_port->outBufferCount() != 0 && !timeReached(tavrelMilliseconds(), giveUp)) {
            if (QCoreApplication::instance())
                QCoreApplication::processEvents();
            m_port->waitForOutputDrained(eventSliceMs);
        }
    }
    if (m_clearedInQuiet)
        m_port->clearInput(); // the device may keep its input for the next open
    m_port->close();
    m_clearedInQuiet = false;
    m_inputAtClear = false;
    m_outputAnswered = false;
}

// ---------------------------------------------------------------- framing

QString STDComm::MakeSumCheck(const QString &text)
{
    int s = 0;
    for (QChar c : text)
        s = (s + (c.unicode() & 0xFF)) % 256;
    return hex2((256 - s) % 256);
}

QString STDComm::MakeBcc(const QString &text)
{
    int x = 0;
    for (QChar c : text)
        x ^= c.unicode() & 0xFF;
    return hex2(x);
}

QString STDComm::MakeLrc(const QString &text)
{
    if (text.size() <= 2)
        return QString();
    int s = 0;
    for (int i = 0; i < text.size(); i += 2) {
        const int high = std::max(0, hexDigit(text.at(i)));
        const int low = i + 1 < text.size() ? std::max(0, hexDigit(text.at(i + 1))) : 0;
        s = (16 * high + low + s) % 256;
    }
    return hex2((256 - s) % 256);
}

uint16_t STDComm::crc16(const uint8_t *bytes, int count)
{
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool lsb = crc & 1;
            crc >>= 1;
            if (lsb)
                crc ^= 0xA001;
        }
    }
    return crc;
}

uint16_t STDComm::storeSendCrc(int n)
{
    const uint16_t crc = crc16(m_sendBytes.data(), n);
    m_sendBytes[size_t(n)] = uint8_t(crc & 0xFF);
    m_sendBytes[size_t(n) + 1] = uint8_t(crc >> 8);
    return crc;
}

QString STDComm::MakeCrc(int16_t n)
{
    if (n < 0 || n > 6)
        throw std::out_of_range("CRC range");
    const uint16_t crc = storeSendCrc(n);
    return QString(QChar(crc & 0xFF)) + QChar(crc >> 8);
}

QString STDComm::CalcCrc(int16_t n) const
{
    if (n < 0 || n > 8)
        throw std::out_of_range("CRC range");
    const uint16_t crc = crc16(m_recvBytes.data(), n);
    return QString(QChar(crc & 0xFF)) + QChar(crc >> 8);
}

QString STDComm::MakeCommand(const QString &StrAddr, const QString &StrSubAddr, const QString &StrCmdType,
                             const QString &StrItem, const QString &StrData)
{
    const int protocol = m_selectProtocol;
    const QString &cmd = StrCmdType;
    const bool read = isPair(cmd, '0', '3'), write = isPair(cmd, '0', '6');
    const bool isTrivolan = protocol == Trivolan && (isPair(cmd, 'R', 'D') || isPair(cmd, 'W', 'D'));
    const bool isAscii = protocol == ModbusAscii && (read || write || isPair(cmd, '1', '0'));
    const bool isRtu = protocol == ModbusRtu && (read || write);
    m_trivolanflg = isTrivolan;
    m_modASCflg = isAscii;
    m_modRTUflg = isRtu;

    if (isTrivolan) {
        const QString body = QLatin1Char('%') + StrAddr + QLatin1Char('#') + cmd + QLatin1Char('D') + StrItem + StrData;
        return body + MakeBcc(body) + QChar(CR);
    }
    if (isAscii) {
        QString body;
        if (read)
            body = StrAddr + cmd + StrItem;
        else if (write)
            body = StrAddr + cmd + StrItem.left(4) + StrData;
        else
            body = StrAddr + cmd + StrItem + hex2(int(StrData.size() / 2)) + StrData;
        return QLatin1Char(':') + body + MakeLrc(body) + QChar(CR) + QChar(LF);
    }
    if (isRtu) {
        const qint64 station = hexPrefix(StrAddr);
        if (station > 255)
            throw std::overflow_error("Overflow");
        m_sendBytes[0] = uint8_t(station);
        m_sendBytes[1] = read ? 0x03 : 0x06;
        m_sendBytes[2] = pairValue(StrItem, 1);
        m_sendBytes[3] = pairValue(StrItem, 3);
        if (read) {
            m_sendBytes[4] = pairValue(StrItem, 5);
            m_sendBytes[5] = pairValue(StrItem, 7);
        } else {
            m_sendBytes[4] = pairValue(StrData, 1);
            m_sendBytes[5] = pairValue(StrData, 3);
        }
        storeSendCrc(6);
        QString text(qsizetype(m_sendBytes.size()), Qt::Uninitialized);
        for (size_t i = 0; i < m_sendBytes.size(); ++i)
            text[qsizetype(i)] = QChar(char16_t(m_sendBytes[i]));
        return text;
    }
    const QString body = StrAddr + StrSubAddr + cmd + StrItem + StrData;
    return QChar(STX) + body + MakeSumCheck(body) + QChar(ETX);
}

// ---------------------------------------------------------------- transactions

void STDComm::pumpEvents() const
{
    if (!m_eventsCheck && QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void STDComm::setAbortFlag(const std::atomic<bool> *flag)
{
    m_abort = flag;
    m_stop = nullptr;
    m_stopWakes = false;
    m_port->setWakeDescriptor(-1);
}

void STDComm::setStop(const CommStop *stop)
{
    m_abort = stop ? &stop->flag() : nullptr;
    m_stop = stop && stop->wakeDescriptor() >= 0 ? stop : nullptr;
    m_stopWakes = m_port->setWakeDescriptor(m_stop ? m_stop->wakeDescriptor() : -1) && m_stop;
}

int64_t STDComm::waitSliceUs(int64_t leftUs) const
{
    return m_eventsCheck && (!m_abort || m_stopWakes) ? leftUs
                                                      : std::min<int64_t>(leftUs, eventSliceMs * 1000);
}

int32_t STDComm::waitSliceMs(int32_t leftMs) const
{
    return m_eventsCheck && (!m_abort || m_stopWakes) ? leftMs : std::min<int32_t>(leftMs, eventSliceMs);
}

bool STDComm::waitForInputMs(int32_t leftMs)
{
    if (!m_stopWakes || !aborted())
        return m_port->waitForInput(waitSliceMs(leftMs));
    m_port->setWakeDescriptor(-1);
    const bool got = m_port->waitForInput(std::min<int32_t>(leftMs, eventSliceMs));
    m_port->setWakeDescriptor(m_stop->wakeDescriptor());
    return got;
}

bool STDComm::waitForInputUs(int64_t leftUs)
{
    if (!m_stopWakes || !aborted())
        return m_port->waitForInputMicros(waitSliceUs(leftUs));
    m_port->setWakeDescriptor(-1);
    const bool got = m_port->waitForInputMicros(std::min<int64_t>(leftUs, eventSliceMs * 1000));
    m_port->setWakeDescriptor(m_stop->wakeDescriptor());
    return got;
}

void STDComm::waitUntilMicros(int64_t time) const
{
    for (;;) {
        const int64_t now = tavrelMicroseconds();
        if (now >= time || aborted())
            return;
        pumpEvents();
        const int64_t left = time - now;
        // Once the stop is asked for, its pipe stays readable: a sleep on it would spin.
        if (m_stop && m_eventsCheck && !aborted())
            m_port->pauseMicros(left, m_stop);
        else
            m_port->pauseMicros(waitSliceUs(left), nullptr);
    }
}

void STDComm::waitBeforeSend(int64_t quietEnd, int64_t sendAt)
{
    bool clearing = m_clearedInQuiet;
    m_clearedInQuiet = false;
    if (clearing && tavrelMicroseconds() >= quietEnd) {
        // Back only after the interval: what came since the clear most likely came
        // right after the reply, inside it.
        if (m_port->inBufferCount() != 0)
            m_port->clearInput();
        clearing = false;
    }
    if (!clearing) {
        waitUntilMicros(sendAt);
        return;
    }
    for (;;) {
        const int64_t now = tavrelMicroseconds();
        if (now >= sendAt)
            return;
        pumpEvents();
        if (!clearing) {
            // As when there was nothing to clear.
            waitUntilMicros(sendAt);
            return;
        }
        if (waitForInputUs(sendAt - now)) {
            if (tavrelMicroseconds() < quietEnd && m_port->isOpen())
                m_port->clearInput();
            else
                clearing = false;
        } else if (m_port->vanished() || !m_port->isOpen()) {
            clearing = false;
        }
    }
}

void STDComm::updateNextSendTime()
{
    m_nextSendTime = tavrelMicroseconds() + 1000 * int64_t(m_sendwait != 0 ? m_sendwait : m_sendGap);
    m_haveNextSendTime = true;
}

QString STDComm::RWcomm(const QString &StrAddr, const QString &StrSubAddr, const QString &StrCmdType,
                        const QString &StrItem, const QString &StrData, int16_t Inttry)
{
    QString result;
    bool begun = false;
    for (int tryNumber = 0; tryNumber < Inttry; ++tryNumber) {
        if (aborted())
            break;
        const QString request = MakeCommand(StrAddr, StrSubAddr, StrCmdType, StrItem, StrData);
        m_reqCmdType = StrCmdType;
        m_reqItem = StrItem;
        if (tryNumber == 0) {
            const int framing = m_modRTUflg     ? ModbusRtu
                                : m_modASCflg   ? ModbusAscii
                                : m_trivolanflg ? Trivolan
                                                : Native;
            const ExpectedReply expect =
                ExpectedReply::of(framing, request, StrAddr, StrCmdType, StrItem, StrData);
            // A late reply still owed to an earlier request could pass for this one's, and
            // characters that came after the last answer may be another frame of it.
            if (m_port->isOpen() &&
                m_ledger.settleDue(expect, m_timeOut, inputSinceLastTransaction(), tavrelMicroseconds()))
                settleLine(expect);
            if (aborted())
                return QString();
            m_inputAtClear = false;
            m_ledger.begin(expect);
            begun = true;
        }
        result = SendRecv(request);
        if (!result.isEmpty() && result != QString(QChar(ESC)))
            break;
        // The rest of a garbled frame may still be coming: let it pass with the line (a
        // time-out of quiet; what the controller is late with, the next request's settle
        // waits for). A try that heard nothing goes on to the next at once.
        if (m_tryGarbled)
            settleLine(m_ledger.current(), true);
    }
    if (begun) {
        // A transaction cut short counts as if its last try had run to its deadline: the
        // reply it may still get is let pass with the line before the next request.
        const int64_t now = tavrelMicroseconds();
        const bool answered = !result.isEmpty() && result != QString(QChar(ESC));
        m_ledger.end(answered, aborted() && !answered ? std::max(now, m_lastTryDeadlineUs) : now);
    }
    return result;
}

bool STDComm::inputSinceLastTransaction()
{
    return m_inputAtClear || (m_port->isOpen() && m_port->inBufferCount() != 0);
}

void STDComm::settleLine(const ExpectedReply &next, bool restOfFrame)
{
    m_inputAtClear = false;
    if (!m_port->isOpen() || m_port->vanished()) {
        m_ledger.settled(tavrelMicroseconds(), false);
        return;
    }
    // A failed try settles from the end of its silent interval, as it always did.
    waitUntilMicros(m_quietUntil);
    m_clearedInQuiet = false;
    m_framer.reset(next.framing, next.station, next.function);
    const int64_t startUs = tavrelMicroseconds();
    auto quietMs = [&] { return restOfFrame ? m_timeOut : m_ledger.settleQuietMs(m_timeOut); };
    int64_t quietAt = std::max(m_ledger.quietSinceUs(), int64_t(0)) + 1000 * int64_t(quietMs());
    for (;;) {
        pumpEvents();
        if (!m_port->isOpen() || m_port->vanished())
            break;
        // Left unsettled: the next request settles first.
        if (aborted())
            return;
        const int byte = m_port->takeByte();
        const int64_t now = tavrelMicroseconds();
        const int64_t quietUs = 1000 * int64_t(quietMs());
        if (byte >= 0) {
            const ReplyFramer::Result r = m_framer.feed(uint8_t(byte));
            if (r != ReplyFramer::More && next.framing == ModbusRtu)
                m_quietUntil = now + 1000 * int64_t(m_modRTUspeed);
            if (r == ReplyFramer::Frame) {
                m_ledger.pairWhileSettling(m_framer.text(), now);
                // Every reply that could pass for the next one's has come: waiting on
                // for quiet would only cost the line its time. Not while the ledger may
                // be out of step with the line: the frames are then told apart only by
                // the quiet after them.
                if (m_ledger.inStep() && !m_ledger.owesConfusable(next))
                    break;
            }
            // The lateness may have grown with what came.
            quietAt = now + 1000 * int64_t(quietMs());
        }
        const int64_t limit = startUs + quietUs * settleLimitTimeOuts;
        if (now >= quietAt || now >= limit)
            break;
        if (byte < 0)
            waitForInputUs(std::min(quietAt, limit) - now);
    }
    m_port->clearInput();
    const int64_t endUs = tavrelMicroseconds();
    m_ledger.settled(endUs, endUs >= quietAt, !restOfFrame);
}

void STDComm::passInputBeforeRequest(const ExpectedReply &expect)
{
    if (!m_port->isOpen() || m_port->inBufferCount() == 0)
        return;
    m_framer.reset(expect.framing, expect.station, expect.function);
    for (int byte = m_port->takeByte(); byte >= 0; byte = m_port->takeByte()) {
        const int64_t now = tavrelMicroseconds();
        m_ledger.noteActivity(now);
        if (m_framer.feed(uint8_t(byte)) == ReplyFramer::Frame)
            m_ledger.pairWhileSettling(m_framer.text(), now);
    }
}

QString STDComm::SendRecv(const QString &request)
{
    if (!m_port->isOpen())
        throw STDCommError(8018, QStringLiteral("Operation valid only when the port is open"));
    m_inputLen = 1;
    m_tryGarbled = false;
    // The try starts when the silent interval after the previous Modbus RTU reply has
    // ended, so the caller's work in between overlaps that interval; its deadline and
    // the line's gaps are those of a try started there.
    const int64_t nowUs = tavrelMicroseconds();
    const int64_t startUs = std::max(nowUs, m_quietUntil);
    const uint32_t start = tavrelMilliseconds() + uint32_t((startUs - nowUs + 999) / 1000);
    uint32_t deadline = start + uint32_t(m_timeOut);
    const bool rtu = m_modRTUflg;

    const int64_t silentUs = 1000 * int64_t(m_modRTUspeed);
    waitBeforeSend(startUs, rtu ? startUs + silentUs : startUs);
    m_outputBuffer = request;

    int64_t sentUs;
    bool sent;
    // Whatever came before a transaction's request goes out is not its reply.
    const bool firstTry = m_ledger.triesSent() == 0;
    if (rtu) {
        if (firstTry)
            passInputBeforeRequest(m_ledger.current());
        sentUs = tavrelMicroseconds();
        m_outputAnswered = false;
        sent = m_port->write(QByteArray::fromRawData(reinterpret_cast<const char *>(m_sendBytes.data()), 8));
    } else {
        if (m_haveNextSendTime) {
            const int64_t capAt = tavrelMicroseconds() + 1000 * int64_t(sendGapCapMs);
            waitUntilMicros(std::min(m_nextSendTime, capAt));
        }
        if (firstTry)
            passInputBeforeRequest(m_ledger.current());
        sentUs = tavrelMicroseconds();
        m_outputAnswered = false;
        sent = m_port->write(request.toLatin1());
    }
    // A device that has gone away answers nothing; end the try at once instead
    // of waiting out a deadline that cannot be met.
    if (!sent || m_port->vanished())
        return QString();
    // Without flow control the request has left the port once its line time has passed.
    const int64_t requestGoneUs =
        m_port->handshaking() == SerialPortLayer::NoHandshake
            ? sentUs + m_ledger.charMicros() * (rtu ? int64_t(m_sendBytes.size()) : int64_t(request.size()))
            : std::numeric_limits<int64_t>::max();
    m_ledger.trySent(sentUs, m_timeOut);
    m_lastTryDeadlineUs = sentUs + 1000 * int64_t(m_timeOut);
    if (rtu) {
        const int64_t silentEnd = tavrelMicroseconds() + silentUs;
        // The reply normally comes after the interval: without events to pump, one
        // blocking wait covers both, and the interval is waited out only if it came early.
        if (m_eventsCheck && (!m_abort || m_stopWakes) && !aborted())
            m_port->waitForInput(msUntil(tavrelMilliseconds(), deadline));
        waitUntilMicros(silentEnd);
    }

    const ExpectedReply &expect = m_ledger.current();
    m_framer.reset(expect.framing, expect.station, expect.function);
    ReplyFramer::Result result = ReplyFramer::More;
    int lateBytes = 0;
    for (;;) {
        pumpEvents();
        const int next = m_port->takeByte();
        if (next >= 0) {
            result = m_framer.feed(uint8_t(next));
            if (!rtu && !m_framer.lastWasStart())
                updateNextSendTime();
            const int64_t now = tavrelMicroseconds();
            if (result == ReplyFramer::Frame &&
                m_ledger.judge(m_framer.text(), m_framer.lineChars(), now) == ReplyLedger::Verdict::Answer) {
                // An earlier try's reply can answer while this try is still going out.
                m_outputAnswered = now >= requestGoneUs;
                break;
            }
            if (result == ReplyFramer::BadCheck) {
                m_ledger.noteActivity(now);
                break;
            }
            // Not this request's reply: the try goes on to its deadline.
            result = ReplyFramer::More;
        }
        const uint32_t now = tavrelMilliseconds();
        // Bytes already waiting came in time, however late this thread looks at them, or
        // before the operator's stop (bounded, for a line that never falls quiet): a reply
        // already here is taken rather than left owed.
        if (next >= 0 && (timeReached(now, deadline) || aborted()) && ++lateBytes <= lateBytesLimit)
            continue;
        if (timeReached(now, deadline) || m_port->vanished() || aborted()) {
            if (m_framer.holdsCharacters()) {
                m_tryGarbled = true;
                m_ledger.noteActivity(tavrelMicroseconds());
            }
            return QString();
        }
        if (next < 0)
            waitForInputMs(msUntil(now, deadline));
    }

    if (expect.framing == Trivolan) {
        deadline = tavrelMilliseconds() + trivolanDrainMs;
        if (m_reqItem == QLatin1String("0010000100")) {
            const uint32_t drainEnd =
                tavrelMilliseconds() +
                uint32_t(std::max<int32_t>(m_timeOut, trivolanDrainMs)) * drainLimitTimeOuts;
            for (;;) {
                pumpEvents();
                const uint32_t now = tavrelMilliseconds();
                if (timeReached(now, deadline) || timeReached(now, drainEnd) || m_port->vanished())
                    break;
                if (m_port->takeByte() >= 0) {
                    deadline = tavrelMilliseconds() + trivolanDrainMs;
                    continue;
                }
                waitForInputMs(std::min(msUntil(now, deadline), msUntil(now, drainEnd)));
            }
        }
    }

    if (rtu) {
        m_recvBytes = m_framer.rtuBytes();
        m_quietUntil = tavrelMicroseconds() + silentUs;
        m_clearedInQuiet = false;
    }
    if (result == ReplyFramer::BadCheck) {
        m_tryGarbled = true;
        return QString(QChar(ESC));
    }
    return m_framer.text();
}

// ---------------------------------------------------------------- reply fields

namespace {
struct DataField
{
    QString data;
    int width = 0; // 0: the reply carries no fields
    bool trivolan = false;
    bool tooShort = true;
};

DataField dataOf(const QString &reply)
{
    DataField f;
    const int length = int(reply.size());
    if (length == 0)
        return f;
    const QChar first = reply.at(0);
    if (first == QLatin1Char('%')) {
        if (length < 13)
            return f;
        f.data = chars(reply, 7, length - 3);
        f.width = 4;
        f.trivolan = true;
        f.tooShort = false;
    } else if (first == QLatin1Char(':')) {
        if (length < 15)
            return f;
        f.data = chars(reply, 8, length - 4);
        f.width = 4;
        f.tooShort = false;
    } else {
        if (length < 15)
            return f;
        // A command type without a field width still carries its data as a whole.
        const char16_t type = reply.at(3).unicode();
        if (type == ' ' || type == '"' || type == '`' || type == 'a' || type == 'b')
            f.width = 4;
        else if (type == '!' || type == '#')
            f.width = 8;
        f.data = chars(reply, 9, length - 3);
        f.tooShort = false;
    }
    return f;
}

QString swapHalves(const QString &group) { return group.mid(2, 2) + group.left(2); }
} // namespace

QString STDComm::GetNData(const QString &StrRecv, int16_t n) const
{
    const DataField f = dataOf(StrRecv);
    // A reply too short to hold data has none, whatever field is asked for.
    if (f.tooShort)
        return QString();
    if (n < 0)
        throw std::invalid_argument("Invalid procedure call or argument");
    if (n == 0) {
        if (!f.trivolan)
            return f.data;
        QString all;
        for (int i = 0; i < f.data.size(); i += 4)
            all += swapHalves(f.data.mid(i, 4));
        return all;
    }
    if (f.width == 0)
        return QString();
    if (qint64(f.width) * n > 32767)
        throw std::overflow_error("Overflow");
    if (f.data.size() < f.width * n)
        return QString();
    const QString field = f.data.mid(f.width * (n - 1), f.width);
    return f.trivolan ? swapHalves(field) : field;
}

int16_t STDComm::isDataNum(const QString &StrRecv) const
{
    const DataField f = dataOf(StrRecv);
    if (f.width == 0 || f.data.size() % f.width != 0)
        return 0;
    return int16_t(f.data.size() / f.width);
}
