// Cuts the bytes of the line into reply frames of one framing and checks their check
// characters.
//
// Text framings start a frame at their start character (ACK or NAK, "%", ":"); what
// came before it is dropped, and a second start character begins the frame anew. A
// Modbus RTU frame starts with the first byte and is as long as its function code says
// (7 for 03h, 8 for 06h, 5 otherwise). When an RTU frame fails its CRC and the expected
// station and function (or its exception) begin further in, the frame is taken from
// there: junk before a reply does not cost the reply.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

class ReplyFramer
{
public:
    enum Result { More, Frame, BadCheck };

    // station and function of the expected reply (Modbus RTU; -1 when unknown).
    void reset(int framing, int station = -1, int function = -1);
    Result feed(uint8_t byte);
    // After Frame or BadCheck: the frame in the text form RWcomm returns (Modbus RTU as
    // ":" and hexadecimal digits, two characters 255, CR and LF), and its length on the line.
    const QString &text() const { return m_text; }
    int lineChars() const { return m_lineChars; }
    // The last byte was a start character of a text framing (they do not move the send gap).
    bool lastWasStart() const { return m_lastWasStart; }
    // Characters are held that made no frame yet.
    bool holdsCharacters() const { return m_holding; }
    // Modbus RTU: the bytes of the last frame (up to 8, the reply buffer's size).
    const std::array<uint8_t, 8> &rtuBytes() const { return m_rtuBytes; }

private:
    Result checkText();
    Result cutRtu();

    int m_framing = 0;
    bool m_rtu = false;
    int m_station = -1;
    int m_function = -1;
    bool m_started = false;
    bool m_lastWasStart = false;
    bool m_holding = false;   // characters since the last frame
    bool m_completed = false; // m_text holds the last frame
    QString m_text;
    int m_lineChars = 0;
    std::array<uint8_t, 32> m_bytes{};
    int m_count = 0;
    int m_expected = 0;
    std::array<uint8_t, 8> m_rtuBytes{};
};
