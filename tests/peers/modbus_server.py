#!/usr/bin/python3
"""A Modbus serial slave for the serial tests, served by pymodbus.

Usage: modbus_server.py PORT FRAMER UNIT [--holding START=V,V,...] [--input START=V,...]
                        [--served COUNT]

FRAMER is "rtu" or "ascii". Registers not given read 0 in the served range
0..COUNT-1 (COUNT 200 unless given; 0x200 serves registers 0x100 and up as
well); a read or write past it gets an exception reply. Only UNIT answers.
"""
import argparse
import logging
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartSerialServer
from pymodbus.transaction import ModbusAsciiFramer, ModbusRtuFramer


def block(given, served):
    values = [0] * served
    for item in given or []:
        start, _, data = item.partition("=")
        for i, v in enumerate(data.split(",")):
            values[int(start, 0) + i] = int(v, 0) & 0xFFFF
    # pymodbus addresses data blocks from 1 for register 0
    return ModbusSequentialDataBlock(1, values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port")
    parser.add_argument("framer", choices=["rtu", "ascii"])
    parser.add_argument("unit", type=int)
    parser.add_argument("--holding", action="append")
    parser.add_argument("--input", action="append")
    parser.add_argument("--served", type=lambda text: int(text, 0), default=200)
    args = parser.parse_args()

    logging.basicConfig(stream=sys.stderr, level=logging.ERROR)
    slave = ModbusSlaveContext(hr=block(args.holding, args.served), ir=block(args.input, args.served),
                               co=ModbusSequentialDataBlock(1, [0] * args.served),
                               di=ModbusSequentialDataBlock(1, [0] * args.served))
    context = ModbusServerContext(slaves={args.unit: slave}, single=False)
    framer = ModbusRtuFramer if args.framer == "rtu" else ModbusAsciiFramer
    StartSerialServer(context=context, framer=framer, port=args.port,
                      baudrate=9600, bytesize=8, parity="N", stopbits=1, timeout=0.05)


if __name__ == "__main__":
    main()
