#!/usr/bin/python3
"""A scripted HVT512C flow meter for the serial tests (pyserial).

Usage: hvt512c_meter.py PORT --address N --digits D [--fault MODE]

Request, fourteen bytes: seven bytes AA, then 07 02, the address, 01 00, the
sum of those five bytes modulo 256 and their XOR. A request for another
address, or with wrong check bytes, gets no reply.

Reply, 64 bytes: a 34-byte head, 24 data bytes, the sum of the data bytes
modulo 256, their XOR, and four closing bytes 16. The last eleven data bytes
carry D (22 decimal digits) as packed BCD, two digits per byte, high nibble
first; the first thirteen data bytes are 00 to 0C.

--fault   badcheck: the sum byte is off by one;
          short: only the first 40 reply bytes are sent;
          silent: no reply at all.
"""
import argparse
import serial

PREAMBLE = bytes([0xAA] * 7)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port")
    parser.add_argument("--address", type=int, required=True)
    parser.add_argument("--digits", required=True)
    parser.add_argument("--fault", choices=["badcheck", "short", "silent"])
    args = parser.parse_args()
    if len(args.digits) != 22 or not args.digits.isdigit():
        parser.error("--digits takes 22 decimal digits")

    data = list(range(13)) + list(bytes.fromhex(args.digits))
    check_sum, check_xor = sum(data) & 0xFF, 0
    for b in data:
        check_xor ^= b
    if args.fault == "badcheck":
        check_sum = (check_sum + 1) & 0xFF
    head = [0xFE] * 4 + [0x68, 0x20] + list(range(0x40, 0x40 + 28))
    reply = bytes(head + data + [check_sum, check_xor] + [0x16] * 4)
    if args.fault == "short":
        reply = reply[:40]

    port = serial.Serial(args.port, 9600, timeout=0.05)
    buffer = bytearray()
    while True:
        buffer += port.read(64)
        start = buffer.find(PREAMBLE)
        if start < 0:
            del buffer[:max(0, len(buffer) - 6)]
            continue
        del buffer[:start]
        while buffer.startswith(PREAMBLE + b"\xAA"):
            del buffer[0]
        if len(buffer) < 14:
            continue
        body, buffer = buffer[7:14], buffer[14:]
        fields = body[:5]
        s, x = sum(fields) & 0xFF, 0
        for b in fields:
            x ^= b
        good = (fields[0], fields[1], fields[3], fields[4]) == (0x07, 0x02, 0x01, 0x00)
        if good and fields[2] == args.address and body[5] == s and body[6] == x and args.fault != "silent":
            port.write(reply)


if __name__ == "__main__":
    main()
