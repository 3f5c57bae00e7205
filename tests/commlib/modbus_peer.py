#!/usr/bin/python3
"""An independent Modbus slave for interoperability tests.

Creates two pseudo-terminals joined back to back, serves Debian's pymodbus
serial server on one and prints the other's path for the client. Holding
register 1 starts at 0x1234. Usage: modbus_peer.py rtu|ascii [station]
"""
import os
import select
import sys
import termios
import threading
import tty

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartSerialServer
from pymodbus.transaction import ModbusAsciiFramer, ModbusRtuFramer


def joined_ptys():
    m1, s1 = os.openpty()
    m2, s2 = os.openpty()
    for fd in (s1, s2):
        tty.setraw(fd)

    def relay():
        while True:
            ready, _, _ = select.select([m1, m2], [], [])
            for src in ready:
                try:
                    data = os.read(src, 4096)
                except OSError:
                    return
                os.write(m2 if src == m1 else m1, data)

    threading.Thread(target=relay, daemon=True).start()
    return os.ttyname(s1), os.ttyname(s2), (s1, s2)


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "rtu"
    station = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    server_path, client_path, keep = joined_ptys()
    # Without zero_mode, address N is held at index N + 1 of the block.
    values = [0] * 16
    values[2] = 0x1234
    slave = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, values))
    context = ModbusServerContext(slaves={station: slave}, single=False)
    # Pseudo-terminals refuse parity and 7 data bits; keep 8N1 on both ends.
    original = termios.tcsetattr

    def tolerant(fd, when, attrs):
        try:
            original(fd, when, attrs)
        except termios.error:
            pass

    termios.tcsetattr = tolerant
    print(client_path, flush=True)
    framer = ModbusRtuFramer if mode == "rtu" else ModbusAsciiFramer
    StartSerialServer(context=context, framer=framer, port=server_path, baudrate=9600,
                      bytesize=8, parity="N", stopbits=1, timeout=0.05)


if __name__ == "__main__":
    main()
