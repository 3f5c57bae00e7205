/*
 * Cuts received bytes, fed one at a time, into whole replies and verifies their check characters.
 * feed() gathers text framings from a start character to their end and passes them to checkText();
 * RTU bytes have no such marks, so cutRtu() finds the end from the function code. Either way the
 * reply ends up in m_text, with RTU rewritten as hex text. reset() must choose the framing before
 * the first byte.
 */
#include "ReplyFramer.h"

#include "STDComm.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr char16_t ETX = 3;
constexpr char16_t ACK = 6;
constexpr char16_t NAK = 21;
constexpr char16_t CR = 13;
constexpr char16_t LF = 10;
constexpr char16_t hexDigits[] = u"0123456789ABCDEF";

// Whole reply length with the CRC: 7 is a read of one register, 8 a write echo, and 5 fits an
// exception reply.
int rtuLength(uint8_t function)
{
    return function == 0x03 ? 7 : (function == 0x06 ? 8 : 5);
}
} // namespace

// Drops any partial reply. A negative station turns off the search for a later frame start in
// cutRtu().
void ReplyFramer::reset(int framing, int station, int function)
{
    m_framing = framing;
    m_rtu = framing == STDComm::ModbusRtu;
    m_station = station;
    m_function = function;
    m_started = false;
    m_lastWasStart = false;
    m_holding = false;
    m_completed = false;
    m_text.clear();
    m_lineChars = 0;
    m_count = 0;
    m_expected = 0;
}

ReplyFramer::Result ReplyFramer::feed(uint8_t byte)
{
    m_holding = true;
    // A finished reply stays readable in m_text until the next byte arrives.
    if (m_completed) {
        m_completed = false;
        m_text.clear();
    }
    if (m_rtu) {
        if (!m_started) {
            m_started = true;
            m_count = 0;
        }
        if (m_count == int(m_bytes.size())) {
            // Never longer than a frame can be: keep the newest bytes.
            std::memmove(m_bytes.data(), m_bytes.data() + 1, m_bytes.size() - 1);
            --m_count;
        }
        m_bytes[size_t(m_count++)] = byte;
        return cutRtu();
    }
    const QChar c{char16_t(byte)};
    const bool start = (m_framing == STDComm::Native && (c == QChar(ACK) || c == QChar(NAK))) ||
                       (m_framing == STDComm::Trivolan && c == QLatin1Char('%')) ||
                       (m_framing == STDComm::ModbusAscii && c == QLatin1Char(':'));
    m_lastWasStart = start;
    // A start character in the middle of a reply abandons what was gathered and begins again.
    if (start) {
        // Room for a whole reply at once, not grown character by character.
        m_text.clear();
        m_text.reserve(32);
        m_text += c;
        m_started = true;
        return More;
    }
    // Taken before the append, because ModbusAscii ends only on LF directly after CR.
    const QChar previous = m_text.isEmpty() ? QChar() : m_text.back();
    m_text += c;
    if (!m_started)
        return More;
    const bool whole = (m_framing == STDComm::Native && c == QChar(ETX)) ||
                       (m_framing == STDComm::Trivolan && c == QChar(CR)) ||
                       (m_framing == STDComm::ModbusAscii && c == QChar(LF) && previous == QChar(CR));
    return whole ? checkText() : More;
}

ReplyFramer::Result ReplyFramer::checkText()
{
    // A frame too short to hold its check characters counts as a check error.
    const QString &r = m_text;
    const int n = int(r.size());
    QString computed, received;
    // With n = 10, the sum covers characters 1 to 6, the check is 7 and 8, and ETX is 9.
    if (m_framing == STDComm::Native && n >= 4) {
        computed = STDComm::MakeSumCheck(r.mid(1, n - 4));
        received = r.mid(n - 3, 2);
    } else if (m_framing == STDComm::Trivolan && n >= 3) {
        // Here the check also covers the start character.
        computed = STDComm::MakeBcc(r.left(n - 3));
        received = r.mid(n - 3, 2);
    } else if (m_framing == STDComm::ModbusAscii && n >= 5) {
        computed = STDComm::MakeLrc(r.mid(1, n - 5));
        received = r.mid(n - 4, 2);
    }
    m_lineChars = n;
    m_started = false;
    m_holding = false;
    m_completed = true;
    // An empty computed check, as left by a too short frame, must not pass by equalling an empty
    // received one.
    return !computed.isEmpty() && computed == received ? Frame : BadCheck;
}

ReplyFramer::Result ReplyFramer::cutRtu()
{
    for (;;) {
        // The length depends on the function code, which is the second byte.
        if (m_count < 2)
            return More;
        m_expected = rtuLength(m_bytes[1]);
        if (m_count < m_expected)
            return More;
        const int dataBytes = m_expected - 2;
        const uint16_t crc = STDComm::crc16(m_bytes.data(), dataBytes);
        // The CRC arrives low byte first.
        const bool match =
            (crc & 0xFF) == m_bytes[size_t(dataBytes)] && (crc >> 8) == m_bytes[size_t(dataBytes) + 1];
        // With station 1 and function 3, the bytes 00 01 03 02 12 give length 5 and fail the CRC.
        // The match at k = 1 leaves 01 03 02 12, which now needs 7 bytes, so the loop waits for
        // more. The function with 0x80 set is its exception reply.
        if (!match && m_station >= 0) {
            // The expected station and function further in: what came before was junk.
            int from = 0;
            for (int k = 1; k + 1 < m_count && from == 0; ++k) {
                if (m_bytes[size_t(k)] == m_station &&
                    (m_bytes[size_t(k) + 1] == m_function || m_bytes[size_t(k) + 1] == (m_function | 0x80)))
                    from = k;
            }
            if (from > 0) {
                std::memmove(m_bytes.data(), m_bytes.data() + from, size_t(m_count - from));
                m_count -= from;
                continue;
            }
        }
        // Zeroed first so a 5-byte reply leaves no bytes of an earlier, longer one behind it.
        std::fill(m_rtuBytes.begin(), m_rtuBytes.end(), 0);
        std::copy_n(m_bytes.begin(), std::min<int>(m_expected, 8), m_rtuBytes.begin());
        // ":", two digits per byte but the two CRC bytes, two characters 255, CR, LF.
        m_text.resize(1 + 2 * dataBytes + 4);
        QChar *out = m_text.data();
        out[0] = QLatin1Char(':');
        for (int i = 0; i < dataBytes; ++i) {
            out[1 + 2 * i] = QChar(hexDigits[m_bytes[size_t(i)] >> 4]);
            out[2 + 2 * i] = QChar(hexDigits[m_bytes[size_t(i)] & 0xF]);
        }
        QChar *tail = out + 1 + 2 * dataBytes;
        tail[0] = tail[1] = QChar(char16_t(255));
        tail[2] = QChar(CR);
        tail[3] = QChar(LF);
        // Counts bytes on the line, not characters of m_text: a 7-byte reply gives 15 characters.
        m_lineChars = m_expected;
        m_started = false;
        m_count = 0;
        m_holding = false;
        m_completed = true;
        return match ? Frame : BadCheck;
    }
}
