// The system's port behind a layer that passes every call on: a test or a bench overrides
// the calls it counts or times and leaves the rest as they are.
#pragma once

#include "SerialPortLayer.h"

#include <memory>

// Hands each SerialPortLayer call straight to a port made by createSystemSerialPort(), with the
// same arguments and the same result, and keeps no state of its own beside that port. A derived
// class overrides the calls it wants to count, time or alter, and reaches the real port through
// port(); the calls it leaves alone still go to the same object, so both ways act on one open
// port.
class ForwardingPort : public SerialPortLayer
{
public:
    void setCommPort(int number) override { m_port->setCommPort(number); }
    int commPort() const override { return m_port->commPort(); }
    void setSettings(const LineSettings &settings) override { m_port->setSettings(settings); }
    void setHandshaking(Handshake handshake) override { m_port->setHandshaking(handshake); }
    Handshake handshaking() const override { return m_port->handshaking(); }
    bool open() override { return m_port->open(); }
    void close() override { m_port->close(); }
    bool isOpen() const override { return m_port->isOpen(); }
    bool vanished() const override { return m_port->vanished(); }
    QString errorString() const override { return m_port->errorString(); }
    bool ctsHolding() const override { return m_port->ctsHolding(); }
    intptr_t commId() const override { return m_port->commId(); }
    int inBufferCount() override { return m_port->inBufferCount(); }
    int outBufferCount() override { return m_port->outBufferCount(); }
    void clearInput() override { m_port->clearInput(); }
    void clearOutput() override { m_port->clearOutput(); }
    QByteArray read(int maxBytes) override { return m_port->read(maxBytes); }
    bool write(const QByteArray &bytes) override { return m_port->write(bytes); }
    int takeByte() override { return m_port->takeByte(); }
    bool waitForInput(int timeoutMs) override { return m_port->waitForInput(timeoutMs); }
    bool waitForInputMicros(int64_t timeoutUs) override { return m_port->waitForInputMicros(timeoutUs); }
    bool setWakeDescriptor(int fd) override { return m_port->setWakeDescriptor(fd); }
    bool waitForOutputDrained(int timeoutMs) override { return m_port->waitForOutputDrained(timeoutMs); }

protected:
    // An override calls the real port through this. Calling its own method of the same name
    // instead would come back to the override and never end.
    SerialPortLayer &port() { return *m_port; }

private:
    // Made together with the layer and owned by it, so the reference from port() holds no longer
    // than the layer itself.
    std::unique_ptr<SerialPortLayer> m_port = createSystemSerialPort();
};
