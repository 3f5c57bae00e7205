/*
 * Computes the check values of the serial framings and converts between numbers and hex text. The
 * functions keep no state.
 */
#include "Vq7rChecks.h"

namespace vq7rsim {

uint8_t modbusLrc(const QByteArray &bytes)
{
    uint8_t sum = 0;
    for (char c : bytes)
        sum = uint8_t(sum + uint8_t(c));
    // Adding the result to the sum gives 0 modulo 256: bytes 01 03 00 80 00 01 sum to 85h, so the
    // result is 7Bh.
    return uint8_t(-sum);
}

uint16_t modbusCrc(const QByteArray &bytes)
{
    uint16_t crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= uint8_t(c);
        for (int bit = 0; bit < 8; ++bit) {
            const bool low = crc & 1;
            crc >>= 1;
            if (low)
                crc ^= 0xA001;
        }
    }
    return crc;
}

uint8_t trivolanBcc(const QByteArray &text)
{
    uint8_t x = 0;
    for (char c : text)
        x ^= uint8_t(c);
    return x;
}

uint8_t nativeSum(const QByteArray &text)
{
    return modbusLrc(text);
}

QByteArray hexByte(uint8_t value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(2, '0');
}

QByteArray hexWord(uint16_t value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(4, '0');
}

bool parseHex(const QByteArray &text, uint32_t *value)
{
    // Eight digits fill 32 bits, so this limit keeps v from overflowing. On failure *value is left
    // untouched, so callers must test the result first.
    if (text.isEmpty() || text.size() > 8)
        return false;
    uint32_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        v = v * 16 + uint32_t(d);
    }
    *value = v;
    return true;
}

} // namespace vq7rsim
