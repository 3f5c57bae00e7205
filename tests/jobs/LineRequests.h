// The requests the simulated controller saw, in a short form: "R <register>",
// "W <register> <data>" in the standard protocols (the register as RegAdr holds it) and
// "<command> <address> [<data>]" in the native protocol; and the line to it opened as
// the connection search leaves it. Nothing of the window: the session's tests use it too.
#pragma once

#include "DataModel.h"
#include "STDComm.h"
#include "Sendcomm.h"
#include "Vq7rSimulator.h"

#include <QStringList>

#include <memory>

namespace jobstest {

inline QString requestText(const vq7rsim::Exchange &e)
{
    const QByteArray r = e.request;
    switch (e.framing) {
    case vq7rsim::Framing::ModbusAscii: {
        // ":" SS FF RRRR [DDDD|0001] LRC CR LF
        const QString f = QString::fromLatin1(r.mid(3, 2));
        const QString reg = QString::fromLatin1(r.mid(5, 4));
        return f == "03" ? "R " + reg : "W " + reg + " " + QString::fromLatin1(r.mid(9, 4));
    }
    case vq7rsim::Framing::ModbusRtu: {
        const QString hex = QString::fromLatin1(r.toHex().toUpper());
        const QString reg = hex.mid(4, 4);
        return hex.mid(2, 2) == "03" ? "R " + reg : "W " + reg + " " + hex.mid(8, 4);
    }
    case vq7rsim::Framing::Trivolan: {
        // "%" SS "#" RD|WD "D" IIIII IIIII [DDDD] BCC CR
        const QString item = QString::fromLatin1(r.mid(7, 5));
        return r.mid(4, 2) == "RD" ? "R " + item : "W " + item + " " + QString::fromLatin1(r.mid(17, 4));
    }
    case vq7rsim::Framing::Native: {
        // STX A " " C IIII [DDDD] SUM ETX
        const QString text = QString::fromLatin1(r.mid(3, r.size() - 6));
        return text.left(1) + " " + text.mid(1, 4) + (text.size() > 5 ? " " + text.mid(5) : QString());
    }
    default:
        return QStringLiteral("? ") + QString::fromLatin1(r.toHex());
    }
}

// Expected request texts in the protocol in force.
inline QString R(int index)
{
    return "R " + RegAdr(index);
}
inline QString W(int index, int16_t value)
{
    return "W " + RegAdr(index) + " " + (Protocol == 2 ? HexWordSwapped(value) : HexWord(value));
}

// COM9 pointed at the simulator and opened with its settings in protocol; false with a
// reason in *why.
inline bool openSimulatedLine(const vq7rsim::Simulator &sim, vq7rsim::Protocol protocol, QString *why)
{
    qputenv("TAVRELCOMM_COM9", sim.slavePath().toLocal8Bit());
    Protocol = protocol == vq7rsim::Protocol::ModbusAscii ? 0
               : protocol == vq7rsim::Protocol::ModbusRtu ? 1
                                                          : 2;
    Port = "COM9";
    Speed = "9600";
    Databit = "7";
    Stopbit = "1";
    Parity = "EVEN";
    strAdr = "01";
    VQ7RCom = std::make_unique<STDComm>();
    VQ7RCom->setComMsgCheck(true);
    VQ7RCom->setEventsCheck(true);
    VQ7RCom->setTimeOut(300);
    VQ7RCom->setPort(Port);
    VQ7RCom->setBaudRate(Speed);
    VQ7RCom->setDataBit(Databit);
    VQ7RCom->setStopBit(Stopbit);
    VQ7RCom->setPality(Parity);
    VQ7RCom->setSelectProtocol(SelectProtocolFor(Protocol));
    FillRegAdr(Protocol);
    if (!VQ7RCom->PortOpen()) {
        *why = "port did not open";
        return false;
    }
    return true;
}

} // namespace jobstest
