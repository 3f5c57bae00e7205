// The one road from the program to the controller: every request goes through
// Sendcomm, which adapts station, command and register to the protocol in use and
// runs one transaction on the program's communication object.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class STDComm;

// The program's one communication object; created by the connection search.
extern thread_local std::unique_ptr<STDComm> VQ7RCom;

// address: the station as decimal text (strAdr); subAddress: empty as a rule;
// command: "03" read, "06" write, or a native command character; reg: the register
// code as RegAdr holds it for the protocol; data: the value text; tries: as a rule 3.
// Returns the reply frame, "" for no reply (and for any failure), or ESC for a check error.
QString Sendcomm(const QString &address, const QString &subAddress, const QString &command,
                 const QString &reg, const QString &data, int16_t tries);

// Runs before each transaction that the calling thread starts, until set again (nullptr:
// nothing): what that thread must hand on before it waits on the line.
void SetBeforeTransaction(std::function<void()> hook);

// SelectProtocol of the communication object for a protocol index.
int16_t SelectProtocolFor(int16_t protocol);
// Station field of the Modbus framings: the decimal station as two hex digits ("10" -> "0A").
QString ModbusStationField(const QString &address);
