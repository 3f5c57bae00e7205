/*
 * Turns one request in the program's own terms into a transaction framed for the selected
 * protocol. Sendcomm picks the branch from Protocol, translates station, command and register for
 * it, and passes the result to RWcomm on the calling thread's communication object. The object,
 * the hook and the station cache are all thread-local, so a thread must have its own object before
 * a request can go out.
 */
#include "Sendcomm.h"

#include "DataModel.h"
#include "SettingsStore.h"

#include <STDComm.h>

#include <QStringList>

#include <algorithm>
#include <iterator>

thread_local std::unique_ptr<STDComm> VQ7RCom;

namespace {

// The leading decimal number of a text, 0 when there is none.
int leadingNumber(const QString &text)
{
    int16_t value = 0;
    return ParseStoredNumber(text, value) ? value : 0;
}

// Native framing reads with a space and writes with P; the five listed characters are already
// native commands and pass unchanged, while anything else, 06 included, becomes P.
QString nativeCommand(const QString &command)
{
    if (command == QLatin1String("03"))
        return QStringLiteral(" ");
    static const QStringList kept = {QStringLiteral("q"), QStringLiteral("r"), QStringLiteral("`"),
                                     QStringLiteral("a"), QStringLiteral("b")};
    return kept.contains(command) ? command : QStringLiteral("P");
}

} // namespace

int16_t SelectProtocolFor(int16_t protocol)
{
    switch (protocol) {
    case ProtocolNo::ModbusAscii:
        return STDComm::ModbusAscii;
    case ProtocolNo::ModbusRtu:
        return STDComm::ModbusRtu;
    case ProtocolNo::Trivolan:
        return STDComm::Trivolan;
    default:
        return STDComm::Native;
    }
}

QString ModbusStationField(const QString &address)
{
    // Every request of a poll names the same station: its number is worked out once. No
    // text is kept: the thread's copy would outlive the thread's own end.
    thread_local char16_t lastAddress[8];
    // No text has this length, so the first call converts its address.
    thread_local qsizetype lastLength = -1;
    thread_local uint16_t lastStation = 0;
    const qsizetype length = address.size();
    // Lengths are compared first: an equal length is at most 8, so std::equal stays within
    // lastAddress.
    if (length != lastLength || !std::equal(address.utf16(), address.utf16() + length, lastAddress)) {
        lastStation = static_cast<uint16_t>(leadingNumber(address));
        // A text longer than the buffer is not kept and is converted again at the next call.
        lastLength = length <= qsizetype(std::size(lastAddress)) ? length : -1;
        if (lastLength >= 0)
            std::copy(address.utf16(), address.utf16() + length, lastAddress);
    }
    // The last two hexadecimal digits, upper case.
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    // Station 31 is 0x1F and gives 1F; above 255 only the low byte remains, so 300 (0x12C) gives
    // 2C.
    const char16_t field[2] = {digits[(lastStation >> 4) & 0xF], digits[lastStation & 0xF]};
    return QString(reinterpret_cast<const QChar *>(field), 2);
}

namespace {
thread_local std::function<void()> beforeTransaction;
} // namespace

void SetBeforeTransaction(std::function<void()> hook)
{
    beforeTransaction = std::move(hook);
}

QString Sendcomm(const QString &address, const QString &subAddress, const QString &command,
                 const QString &reg, const QString &data, int16_t tries)
{
    STDComm *com = VQ7RCom.get();
    if (!com)
        return QString();
    // Outside the try block, so an exception from the hook reaches the caller instead of ending as
    // no reply.
    if (beforeTransaction)
        beforeTransaction();
    // Whatever goes wrong on the way ends as "no reply"; the callers judge that.
    try {
        com->RecvBufClear();
        com->SendBufClear();
        com->setSelectProtocol(SelectProtocolFor(Protocol));
        switch (Protocol) {
        case ProtocolNo::ModbusAscii:
        case ProtocolNo::ModbusRtu: {
            // A Modbus read names a start register and a count; 0001 asks for one register.
            const QString regField = command == QLatin1String("03") ? reg + QStringLiteral("0001") : reg;
            return com->RWcomm(ModbusStationField(address), subAddress, command, regField, data, tries);
        }
        case ProtocolNo::Trivolan: {
            // A one-digit station would frame as "%5#..." and never be answered.
            const QString station = StationText(address);
            const QString trivolanCommand =
                command == QLatin1String("03") ? QStringLiteral("RD") : QStringLiteral("WD");
            return com->RWcomm(station.isEmpty() ? address : station, subAddress, trivolanCommand, reg + reg,
                               data, tries);
        }
        default: {
            const int code = 32 + leadingNumber(strAdr);
            // The station must fit one character: number 5 gives code 37, while 224 would give 256
            // and ends as no reply.
            if (code < 0 || code > 255)
                return QString();
            const QString stationChar = QString(QChar(code));
            const QString nativeCmd = nativeCommand(command);
            com->RecvBufClear();
            com->SendBufClear();
            return com->RWcomm(stationChar, QStringLiteral(" "), nativeCmd, reg, data, tries);
        }
        }
    } catch (...) {
        return QString();
    }
}
