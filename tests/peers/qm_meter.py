#!/usr/bin/python3
"""A scripted QM meter on a serial line, for the serial tests.

Usage:
  qm_meter.py PORT [--address N] [--check xor|sum|xor00]
              [--param ADDR:WIDTH:CODE ...] [--rd CODES] [--rr CODES[,CODES...]]
              [--fault MODE] [--fault-at N=MODE ...] [--kind-head XX]
              [--ready-file PATH]

PORT         serial device (the slave end of a pseudo-terminal in the tests).
--address    meter address, decimal (default 1); frames carry its hex digits,
             at least two ("01", "1A", "100").
--check      check code: xor (codes 11 and 13 without the tail), sum (additive,
             modulo 256; code 12 frame layouts), xor00 (XOR with the characters
             "00" between check code and CR, as code 13 sends and expects).
--param      a parameter: register address (4 hex digits), width in bytes
             (1, 2, 4 or 8) and its value code (2 x width hex digits, as sent).
             Repeatable; the order given is the meter's register order.
--rd         hex digits of the RD reply's data part (default: none).
--rr         hex digits of the RR reply's data part. Commas split the reply into
             parts: every part but the last ends with LF, and the meter sends the
             next part only when it receives a lone LF as the poll for it.
--kind-head  two characters of a meter-kind code: every request must carry them
             after its command and data (before the check code), every reply
             carries them after its data; the check code covers them. A request
             without them gets "**".

Requests (after "@", the address digits, before the check code and CR):
  RD, RR              the data above.
  RE AAAA NN          NN bytes of parameters from address AAAA, in register
                      order; "**" when AAAA is not a parameter or NN runs past
                      the table.
  W<width>AAAA<code>  (xor, xor00) or W AAAA 0 <width> <code> (sum): store the
                      code; W3, W4 and W5<code> are commands of address 0000.
                      Reply "##".
A frame for another address is ignored. A frame with a wrong check code, or a
command the meter does not know, gets "**".

Faults (--fault for every reply, --fault-at N=MODE for the N-th request
counted from 1; LF polls are not counted):
  badcheck   the reply's check code is off by one
  silence    no reply at all
  partial    the first half of the reply, without its terminator
  error      "**" in place of the reply
  stray      three stray bytes (no CR, no LF) before the reply
  trailing   three stray bytes after the reply's terminator (late garbage)

--ready-file PATH is created once the port is open and its input flushed; a
test waits for it before its first request.
"""
import argparse
import sys

import serial


def check_code(body, kind):
    """Check characters of a frame body (everything after "@")."""
    value = 0
    for ch in body.encode("ascii"):
        value = (value + ch) & 0xFF if kind == "sum" else value ^ ch
    return "%02X" % value


def frame(address, body, kind, terminator=b"\r"):
    text = address + body
    tail = check_code(text, kind) + ("00" if kind == "xor00" else "")
    return b"@" + (text + tail).encode("ascii") + terminator


class Meter:
    def __init__(self, args):
        self.kind = args.check
        self.address = "%02X" % args.address if args.address < 16 else "%X" % args.address
        self.params = []  # [address, width, code]
        for item in args.param or []:
            addr, width, code = item.split(":")
            self.params.append([int(addr, 16), int(width), code.upper()])
        self.rd = (args.rd or "").upper()
        self.rr_parts = (args.rr or "").upper().split(",")
        self.pending_parts = []
        self.fault_all = args.fault
        self.fault_at = {}
        for item in args.fault_at or []:
            n, _, mode = item.partition("=")
            self.fault_at[int(n)] = mode
        self.requests = 0
        self.head = args.kind_head or ""

    def frame(self, body, terminator=b"\r"):
        return frame(self.address, body + self.head, self.kind, terminator)

    def reply_body(self, request):
        """The reply body (address + echo + data) for a checked request body."""
        cmd = request[len(self.address):]
        if cmd == "RD":
            return "RD" + self.rd
        if cmd == "RR":
            self.pending_parts = ["RR" + p for p in self.rr_parts[1:]]
            return "RR" + self.rr_parts[0]
        if cmd.startswith("RE") and len(cmd) == 8:
            data = self.read_block(int(cmd[2:6], 16), int(cmd[6:8], 16))
            return None if data is None else "RE" + data
        if cmd.startswith("W"):
            return "##" if self.write(cmd[1:]) else None
        return None

    def read_block(self, start, count):
        index = next((i for i, p in enumerate(self.params) if p[0] == start), None)
        if index is None:
            return None
        data = ""
        while len(data) < 2 * count:
            if index >= len(self.params):
                return None
            data += self.params[index][2]
            index += 1
        return data[: 2 * count]

    def write(self, rest):
        if rest in ("3", "4") or (rest.startswith("5") and len(rest) == 5):
            return True  # commands of address 0000
        if self.kind == "sum":
            addr, width, code = rest[0:4], rest[5:6], rest[6:]
        else:
            width, addr, code = rest[0:1], rest[1:5], rest[5:]
        for p in self.params:
            if p[0] == int(addr, 16) and str(p[1]) == width and len(code) == 2 * p[1]:
                p[2] = code
                return True
        return False

    def answer(self, raw):
        """Reply bytes for one request line (without its CR), or None."""
        text = raw.decode("ascii", "replace")
        if not text.startswith("@"):
            return None
        body = text[1:]
        if self.kind == "xor00":
            if not body.endswith("00"):
                return self.frame("**")
            body = body[:-2]
        content, code = body[:-2], body[-2:]
        if not content.startswith(self.address) or content[len(self.address):][:1] not in ("R", "W"):
            return None  # another meter's frame
        self.requests += 1
        fault = self.fault_at.get(self.requests, self.fault_all)
        if code != check_code(content, self.kind) or not content.endswith(self.head):
            reply_body = "**"
        else:
            reply_body = self.reply_body(content[: len(content) - len(self.head)]) or "**"
        if fault == "error":
            reply_body = "**"
            self.pending_parts = []
        terminator = b"\n" if self.pending_parts else b"\r"
        return self.faulty(self.frame(reply_body, terminator), fault)

    def next_part(self):
        if not self.pending_parts:
            return None
        body = self.pending_parts.pop(0)
        terminator = b"\n" if self.pending_parts else b"\r"
        return self.frame(body, terminator)

    @staticmethod
    def faulty(reply, fault):
        if fault == "silence":
            return b""
        if fault == "badcheck":
            tail = 5 if reply[-3:-1] == b"00" and len(reply) > 8 else 3
            at = len(reply) - tail
            digit = reply[at:at + 1]
            swapped = b"0" if digit != b"0" else b"1"
            return reply[:at] + swapped + reply[at + 1:]
        if fault == "partial":
            return reply[: len(reply) // 2]
        if fault == "stray":
            return b"\x00\xff#" + reply
        if fault == "trailing":
            return reply + b"\x00\xff#"
        return reply


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("port")
    parser.add_argument("--address", type=int, default=1)
    parser.add_argument("--check", choices=["xor", "sum", "xor00"], default="xor")
    parser.add_argument("--param", action="append")
    parser.add_argument("--rd")
    parser.add_argument("--rr")
    parser.add_argument("--fault", choices=["badcheck", "silence", "partial", "error", "stray", "trailing"])
    parser.add_argument("--fault-at", action="append")
    parser.add_argument("--kind-head")
    parser.add_argument("--ready-file")
    args = parser.parse_args()

    meter = Meter(args)
    port = serial.Serial(args.port, 9600, timeout=0.05)
    port.reset_input_buffer()
    if args.ready_file:
        with open(args.ready_file, "w") as ready:
            ready.write("ready\n")

    line = b""
    while True:
        chunk = port.read(64)
        for byte in chunk:
            ch = bytes([byte])
            if ch == b"\n" and not line:
                part = meter.next_part()  # the poll for the next part
                if part:
                    port.write(part)
                continue
            if ch == b"\r":
                meter.pending_parts = []
                reply = meter.answer(line)
                line = b""
                if reply:
                    port.write(reply)
                continue
            line += ch


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
