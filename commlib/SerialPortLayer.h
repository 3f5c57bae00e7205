// The serial port under STDComm: the handful of operations the communication
// object needs of a port, kept small so that a Windows layer can stand beside the
// POSIX one.
#pragma once

#include "CommStop.h"
#include "tavrelcomm_export.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

class TAVRELCOMM_EXPORT SerialPortLayer
{
public:
    enum Handshake { NoHandshake = 0, XonXoff = 1, RtsCts = 2, RtsCtsXonXoff = 3 };

    struct LineSettings
    {
        int baud = 9600;
        char parity = 'E'; // 'N', 'E' or 'O'
        int dataBits = 7;
        int stopBits = 1;
    };

    virtual ~SerialPortLayer() = default;

    // Port number as in COMn; 0 is accepted and names no device.
    virtual void setCommPort(int number) = 0;
    virtual int commPort() const = 0;
    virtual void setSettings(const LineSettings &settings) = 0;
    virtual void setHandshaking(Handshake handshake) = 0;
    virtual Handshake handshaking() const = 0;

    // Opens the device; false with a reason in errorString() when it cannot.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The device went away while open (adapter pulled, peer of a pseudo-terminal
    // closed). The port stays nominally open, moves nothing, and a new open()
    // tries the device again.
    virtual bool vanished() const = 0;
    virtual QString errorString() const = 0;
    // A device without modem lines (a pseudo-terminal) reports CTS held.
    virtual bool ctsHolding() const = 0;
    virtual intptr_t commId() const = 0;

    // Bytes received and not yet read, those the device holds included; reads nothing.
    virtual int inBufferCount() = 0;
    virtual int outBufferCount() = 0;
    virtual void clearInput() = 0;
    virtual void clearOutput() = 0;
    // Reads up to maxBytes (all when maxBytes <= 0) of what has been received.
    virtual QByteArray read(int maxBytes) = 0;
    // Queues bytes and starts sending them; false when the port is closed or gone.
    virtual bool write(const QByteArray &bytes) = 0;
    // The next received byte, or -1 when none has been taken from the device yet. A
    // receive loop takes bytes with this and waits with waitForInput when it says -1,
    // so that a reply costs one wait and one read per chunk the line delivers.
    virtual int takeByte()
    {
        if (inBufferCount() == 0)
            return -1;
        const QByteArray one = read(1);
        return one.isEmpty() ? -1 : uint8_t(one.at(0));
    }
    // Blocks until input is waiting or timeoutMs has passed (never spins).
    // Returns false at the time-out and when the device has vanished.
    virtual bool waitForInput(int timeoutMs) = 0;
    // The same to the microsecond where the layer can; this default may wait up to a
    // millisecond longer, never shorter.
    virtual bool waitForInputMicros(int64_t timeoutUs)
    {
        return waitForInput(int((std::max<int64_t>(timeoutUs, 0) + 999) / 1000));
    }
    // A descriptor that, once readable, ends waitForInput and waitForInputMicros early
    // (the operator's stop); -1 for none. Returns whether this layer watches it: waits on
    // a layer that does not are made in short slices and the stop looked for between them.
    virtual bool setWakeDescriptor(int fd)
    {
        (void)fd;
        return false;
    }
    // Blocks until all queued output has left or timeoutMs has passed.
    virtual bool waitForOutputDrained(int timeoutMs) = 0;
    // Sleeps timeUs without looking at the line, ended early by stop (when given) once it
    // is asked for. Every pause of a transaction goes through here, so that a port whose
    // time is not the system's (a test's simulated line) moves its own clock instead.
    virtual void pauseMicros(int64_t timeUs, const CommStop *stop)
    {
        if (stop)
            stop->sleepMicros(timeUs);
        else
            std::this_thread::sleep_for(std::chrono::microseconds(std::max<int64_t>(timeUs, 0)));
    }
};

// Device path that COMn names: TAVRELCOMM_COMn, then key Ports/COMn of the
// library's settings, then the platform default.
TAVRELCOMM_EXPORT QString tavrelDevicePathForPort(int number);

TAVRELCOMM_EXPORT std::unique_ptr<SerialPortLayer> createSystemSerialPort();
