#!/usr/bin/env python3
"""Writes the seed inputs of the fuzzers that need frames or binary layouts (run from fuzz/).

The text seeds (settings files, port names, timing texts, command lines) are kept as files;
this script makes the ones that carry check values.
"""
import os

STX, ETX = 0x02, 0x03


def nibbles(value, digits):
    return bytes(0x30 + ((value >> (4 * (digits - 1 - i))) & 0xF) for i in range(digits))


def crc(frame):
    c = 0x554D
    for b in frame[1:]:
        x = (b ^ c) & 0xFF
        x ^= (x << 4) & 0xFF
        c = ((x << 8) ^ (x << 3) ^ (x >> 4) ^ (c >> 8)) & 0xFFFF
    return c


def request(code, data=b"", head=b"01"):
    frame = bytes([STX]) + head + code + nibbles(len(data), 2) + data
    return frame + nibbles(crc(frame), 4) + bytes([ETX])


def write(folder, name, data):
    os.makedirs(os.path.join("seeds", folder), exist_ok=True)
    with open(os.path.join("seeds", folder, name), "wb") as f:
        f.write(data)


gi = bytes([STX]) + b"01GI00"
gi += nibbles(sum(gi[1:]), 4) + bytes([ETX])
requests = {
    "gi": gi,
    "gn": request(b"GN"),
    "gm_record": request(b"GM", nibbles(0x1000, 4) + b"01"),
    "gm_password": request(b"GM", nibbles(0x30B1, 4) + b"06"),
    "login": request(b"SL", b"3001" + bytes([0x50, 0x57, 0x5E, 0x65, 0x6C, 0x73])),
    "logout": request(b"SL", b"0000000000"),
    "sm_record": request(b"SM", nibbles(0x1003, 4) + nibbles(240, 4)),
    "st": request(b"ST", b"010224120000"),
    "gt": request(b"GT"),
    "ra": request(b"RA"),
    "ds": request(b"DS", b"00"),
}
for name, frame in requests.items():
    write("sim_requests", name, frame)
write("sim_requests", "two_frames_and_junk", b"xx" + requests["gi"] + requests["gn"][:9] + requests["gt"])

replies = {
    "gi": request(b"\x06I", b"CODE0001        MODEL-X         FW1.02      311201" + b"1" * 6, b"10"),
    "ge": request(b"\x06E", b"DSP-1.00    ", b"10"),
    "gn": request(b"\x06N", b"0230050" + nibbles(240, 3) + b"0000000000", b"10"),
    "gm": request(b"\x06M", nibbles(0x1234, 4), b"10"),
    "refusal": bytes([STX]) + b"10" + bytes([0x15]) + b"6" + b"00" + b"0000" + bytes([ETX]),
}
for name, frame in replies.items():
    write("device_replies", name, frame)

write("dates", "date_and_timer", bytes([0x07, 0xE8, 0x03, 0x0F, 23, 59]))
write("dates", "unset", bytes([0xFF] * 6) + b"12:30")
write("input_report", "plain", bytes([0x00, 0x31, 0x32, 0x33, 0x34]))
write("input_report", "counted", bytes([0x00, 0x33, 0x02, 0x31, 0x32, 0x00, 0x00, 0x00, 0x00]))

hello_a = bytes([ord("H"), 1, 0x6D, 0x0A, 0x05, 0x00, 0x00, 0x01, 5, 5, 5])
hello_b = bytes([ord("H"), 1, 0xB4, 0x04, 0x00, 0x55, 0x00, 0x01, 9, 9, 6])


def messages(end, *ms):
    return bytes([end]) + b"".join(bytes([len(m)]) + m for m in ms)


write("adapter_socket", "endpoint_a", messages(0, b"O" + bytes([0, 0x02, 0x30, 0x31, 0x47]),
                                               b"G", b"S" + bytes([0, 0xB0, 4, 0, 0, 3])))
write("adapter_socket", "endpoint_b", messages(1, b"O" + bytes([0, 0x34, 0x02, 0x30, 0x31, 0x47, 0, 0, 0]),
                                               b"S" + bytes([0, 0x80, 0x25, 0, 0, 3])))
write("adapter_socket", "host_a", messages(2, hello_a, b"F" + bytes([0, 0xB0, 4, 0, 0]),
                                           b"I" + bytes([0, 0x31, 0x32, 0x33, 0x34])))
write("adapter_socket", "host_b", messages(5, hello_b, b"E", b"F" + bytes(6),
                                           b"I" + bytes([0, 0x33, 0x02, 0x31, 0x32, 0, 0, 0, 0])))
