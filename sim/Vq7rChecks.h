// Check characters of the four framings, computed from the controller's side.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace vq7rsim {

// Modbus ASCII: two's complement of the byte sum of the bytes the hex body encodes.
uint8_t modbusLrc(const QByteArray &bytes);
// Modbus RTU: CRC-16 (FFFFh, reflected A001h); sent low byte first.
uint16_t modbusCrc(const QByteArray &bytes);
// Trivolan: XOR of every character from '%' through the last data character.
uint8_t trivolanBcc(const QByteArray &text);
// Native protocol: two's complement of the 8-bit sum from the address through the data.
uint8_t nativeSum(const QByteArray &text);

// Two upper-case hex digits.
QByteArray hexByte(uint8_t value);
// Four upper-case hex digits, high byte first.
QByteArray hexWord(uint16_t value);
// Exactly `text.size()` hex digits (either case) read as a number; false on any other character.
bool parseHex(const QByteArray &text, uint32_t *value);

} // namespace vq7rsim
