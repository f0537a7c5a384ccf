#!/usr/bin/python3
"""A scripted OKTAV meter for the serial tests (pyserial).

Usage: oktav_meter.py PORT --address N [--fixed W1,W2,B1,B2]
                      [--param CODE=VALUE ...] [--fault MODE]

Request, eight bytes: the address plus 128 twice, the command 52 ("R", read)
or 43 ("C", write), the parameter code, a data word (low byte first) and the
check word A + 256*P + D + C modulo 65536 (low byte first), where A is the
address, P the parameter code, D the data word and C the command byte.
A request for another address, or with a wrong check word, gets no reply.

Reply, ten bytes: the two fixed words (low byte first), the two fixed bytes,
the parameter's word (low byte first) and the check word: the sum of the
reply's first four words modulo 65536, low byte first. A write stores its
data word in the parameter and answers with the new value. Parameters not
given read 0.

--fixed   the four fixed values (default 0,0,0,0); words may be negative.
--param   CODE=VALUE, both in any base Python reads (0x12=-5); repeatable.
--fault   short: only the first six reply bytes are sent;
          silent: no reply at all.
"""
import argparse
import serial


def word(value):
    return [value & 0xFF, (value >> 8) & 0xFF]


def reply_for(fixed, value):
    body = word(fixed[0]) + word(fixed[1]) + [fixed[2] & 0xFF, fixed[3] & 0xFF] + word(value)
    check = sum(body[k] + 256 * body[k + 1] for k in range(0, 8, 2)) & 0xFFFF
    return body + word(check)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port")
    parser.add_argument("--address", type=int, required=True)
    parser.add_argument("--fixed", default="0,0,0,0")
    parser.add_argument("--param", action="append", default=[])
    parser.add_argument("--fault", choices=["short", "silent"])
    args = parser.parse_args()

    fixed = [int(v, 0) for v in args.fixed.split(",")]
    params = {}
    for item in args.param:
        code, _, value = item.partition("=")
        params[int(code, 0)] = int(value, 0) & 0xFFFF
    mark = args.address + 128

    port = serial.Serial(args.port, 9600, timeout=0.05)
    buffer = bytearray()
    while True:
        buffer += port.read(64)
        while len(buffer) >= 8:
            if not (buffer[0] == buffer[1] and buffer[0] >= 0x80 and buffer[2] in (0x43, 0x52)):
                del buffer[0]
                continue
            frame, buffer = buffer[:8], buffer[8:]
            code, data, command = frame[3], frame[4] + 256 * frame[5], frame[2]
            expected = (args.address + 256 * code + data + command) & 0xFFFF
            if frame[0] != mark or frame[6] + 256 * frame[7] != expected or args.fault == "silent":
                continue
            if command == 0x43:
                params[code] = data
            reply = reply_for(fixed, params.get(code, 0))
            if args.fault == "short":
                reply = reply[:6]
            port.write(bytes(reply))


if __name__ == "__main__":
    main()
