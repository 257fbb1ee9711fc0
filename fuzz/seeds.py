#!/usr/bin/env python3
"""Writes the hand-chosen seeds of the fuzz targets into fuzz/corpus/<target>/
as seed-<name> files. The rest of each corpus is a minimised set from earlier
runs (fuzz/run.sh never writes into these folders)."""
import math
import pathlib
import struct

corpus = pathlib.Path(__file__).resolve().parent / "corpus"


def write(target, name, data):
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / ("seed-" + name)).write_bytes(data)


# --- HexTextToInt: any bytes are the text -------------------------------------------

for name, text in {
    "empty": b"",
    "zero": b"0",
    "all-ones": b"FFFFFFFF",
    "lower-case": b"deadbeef",
    "eight-digits": b"12345678",
    "ten-digits": b"1A2B3C4D5E",
    "twelve-digits": b"1A2B3C4D5E6F",
    "prefix": b"0x7E8",
    "blank-and-sign": b" -7e8",
    "not-hex": b"GHZ",
    "high-bytes": b"\xff\xfe41\x00a",
    "letters-after-digits": "5é7€".encode(),
    "ten-characters-fifteen-bytes": "ééééé12345".encode(),
    "cut-short-and-overlong": b"1\xe2\x822\xc0\x803\xed\xa0\x804",
}.items():
    write("hex_text_to_int", name, text)

# --- FormatMessageLine: 64-byte record, double time stamp, int32 number -------------


def record(flags=0, network=1, header_length=0, data_length=0, arbitration=0, data=b""):
    r = bytearray(64)
    struct.pack_into("<II", r, 0, flags, 0)
    r[26] = network
    r[31] = header_length
    r[32] = data_length
    struct.pack_into("<I", r, 36, arbitration)
    r[40:40 + len(data)] = data[:8]
    return bytes(r)


def line_input(rec, stamp, number):
    return rec + struct.pack("<d", stamp) + struct.pack("<i", number)


eight = bytes(range(0x11, 0x99, 0x11))
for name, data in {
    "can-answer": line_input(record(0, 1, 0, 8, 0x7E8, eight), 1.2345, 1),
    "extended-transmit": line_input(record(0x06, 2, 0, 3, 0x18DAF110, eight), 0.00004, 2),
    "remote-frame": line_input(record(0x08, 3, 0, 8, 0x123), -0.00004, 3),
    "header-form": line_input(record(0, 8, 3, 2, 0x00F16A68, b"\x01\x0d"), 12.5, 4),
    "lengths-beyond-record": line_input(record(0x0E, 4, 255, 255, 0xFFFFFFFF, eight), -1e300, -1),
    "unnamed-network": line_input(record(0, 200, 4, 9, 0xAABBCCDD, eight), 1e308, 2147483647),
    "nan": line_input(record(0x02, 9, 1, 1, 0x33, b"\x55"), math.nan, -2147483648),
    "infinity": line_input(record(0, 0), -math.inf, 0),
    "denormal": line_input(record(0, 7), 5e-324, 10),
    "stamp-tie": line_input(record(0, 1, 0, 2, 0x100, eight), 1.40625, 11),
    "stamp-negative-tie": line_input(record(0, 1), -0.03125, 12),
    "stamp-below-halfway": line_input(record(0, 2), 2.00005, 13),
    "stamp-large-tie": line_input(record(0, 1), 1099511627776.03125, 14),
}.items():
    write("format_message_line", name, data)

# --- Set 3G Settings ------------------------------------------------------------------

TESK, QCAN3, CLOSED, CLASSIC = 0, 1, 4, 6


def settings(size):
    # Distinct bytes everywhere, the default 500 kbit/s timing in can1.
    r = bytearray((i * 7 + 3) & 0xFF for i in range(size))
    r[0:12] = bytes([0, 1, 8, 0, 7, 4, 8, 1]) + struct.pack("<HH", 2, 0)
    return bytes(r)


def click(mode, get_result, set_result, texts):
    size = 40 if mode & 1 else 284
    data = bytes([mode, get_result & 0xFF, set_result & 0xFF]) + settings(size)
    for text in texts:
        data += struct.pack("<H", len(text)) + text
    return data


for name, data in {
    "tesk-sent": click(TESK, 1, 1, [b"7", b"4", b"8", b"1", b"2"]),
    "qcan3-sent": click(QCAN3, 1, 1, [b"1", b"2", b"3", b"4", b"300"]),
    "wide-values": click(TESK, 1, 1, [b"256", b"-1", b"+7", b"-0", b"65536"]),
    "range-limits": click(QCAN3, -1, 127, [b"2147483647", b"-2147483648", b"12", b"13", b"65535"]),
    "read-fails": click(TESK, 0, 1, [b"1", b"2", b"3", b"4", b"5"]),
    "write-fails": click(QCAN3, 1, 0, [b"1", b"2", b"3", b"4", b"5"]),
    "not-a-number": click(TESK, 1, 1, [b"N/A", b"N/A", b"N/A", b"N/A", b"N/A"]),
    "empty-box": click(QCAN3, 1, 1, [b"1", b"2", b"", b"4", b"5"]),
    "out-of-range": click(TESK, 1, 1, [b"1", b"2", b"3", b"4294967296", b"5"]),
    "long-text": click(TESK, 1, 1, [b"1", b"2", b"3", b"4", b"9" * 4000]),
    "not-utf8": click(QCAN3, 1, 1, [b"\xff1", b"2\x00", b"\xc3\xa9", b"\r\n4", b"5 "]),
    "port-closed": click(CLOSED, 1, 1, [b"1", b"2", b"3", b"4", b"5"]),
    "classic-device": click(CLASSIC, 1, 1, [b"1", b"2", b"3", b"4", b"5"]),
}.items():
    write("set_3g_settings", name, data)

# --- ZARVO_BUS: any bytes are the variable's value ----------------------------------

for name, text in {
    "one": b"can0",
    "two-bare": b"can0,can1",
    "named": b"HSCAN=can0,MSCAN=vcan1",
    "all-seven": b"a0,a1,a2,a3,a4,a5,a6",
    "identifiers": b"42=can2, 4 = slcan0 ,1=vcan0",
    "receive-list-names": b"hs can=can0,TESK_MSCAN1=can4,HSCAN3=can3",
    "longest-name": b"HSCAN=abcdefghijklmno",
    "name-too-long": b"HSCAN=abcdefghijklmnop",
    "no-break-space": b"HSCAN=can\xa00",
    "equals-in-name": b"1=a=b",
    "twice": b"HSCAN=can0,1=can1",
    "mixed": b"can0,MSCAN=can1",
    "not-can": b"J1708=can0",
    "empty-items": b" ,,",
    "utf8-name": "HSCAN=cän0".encode(),
}.items():
    write("bus_setting", name, text)

# --- netlink replies: a flags byte, then the datagram --------------------------------
# Port 4242, sequence 7, interface 3, as the target expects.

NLMSG_ERROR, NLMSG_DONE, RTM_NEWLINK = 2, 3, 16
NLM_F_MULTI = 2
IFLA_LINKINFO, IFLA_INFO_KIND, IFLA_INFO_DATA = 18, 1, 2
IFLA_CAN_BITTIMING, IFLA_CAN_BITTIMING_CONST, IFLA_CAN_CLOCK = 1, 2, 3
IFLA_CAN_CTRLMODE, IFLA_CAN_CTRLMODE_EXT, IFLA_CAN_CTRLMODE_SUPPORTED = 5, 17, 1
FROM_KERNEL, ACK_ASKED, FROM_PROCESS = 0, 2, 1


def padded(data):
    return data + b"\0" * (-len(data) % 4)


def attribute(kind, payload):
    return padded(struct.pack("<HH", 4 + len(payload), kind) + payload)


def message(kind, payload, flags=0, seq=7, pid=4242, length=None):
    return padded(struct.pack("<IHHII", 16 + len(payload) if length is None else length, kind, flags, seq, pid)
                  + payload)


def error(number, seq=7):
    return message(NLMSG_ERROR, struct.pack("<i", number) + struct.pack("<IHHII", 32, 16, 5, seq, 4242), seq=seq)


def link(index=3, flags=1, attributes=b""):
    return struct.pack("<BBHiII", 0, 0, 280, index, flags, 0) + attributes


def can_link_info():
    timing = struct.pack("<8I", 500000, 875, 125, 6, 7, 2, 1, 1)
    limits = b"sja1000".ljust(16, b"\0") + struct.pack("<8I", 1, 16, 1, 8, 4, 1, 64, 1)
    data = (attribute(IFLA_CAN_BITTIMING, timing) + attribute(IFLA_CAN_BITTIMING_CONST, limits)
            + attribute(IFLA_CAN_CLOCK, struct.pack("<I", 8000000))
            + attribute(IFLA_CAN_CTRLMODE, struct.pack("<II", 0, 4))
            + attribute(IFLA_CAN_CTRLMODE_EXT, attribute(IFLA_CAN_CTRLMODE_SUPPORTED, struct.pack("<I", 0x1DF))))
    return attribute(IFLA_LINKINFO, attribute(IFLA_INFO_KIND, b"can\0") + attribute(IFLA_INFO_DATA, data))


can_reply = message(RTM_NEWLINK, link(attributes=attribute(3, b"can0\0") + can_link_info()))
for name, data in {
    "acknowledgement": bytes([ACK_ASKED]) + error(0),
    "not-supported": bytes([ACK_ASKED]) + error(-95),
    "can-link": bytes([FROM_KERNEL]) + can_reply,
    "vcan-link": bytes([FROM_KERNEL]) + message(RTM_NEWLINK, link(attributes=attribute(
        IFLA_LINKINFO, attribute(IFLA_INFO_KIND, b"vcan"))), flags=0),
    "multi-part": bytes([FROM_KERNEL]) + message(RTM_NEWLINK, link(), flags=NLM_F_MULTI) + message(NLMSG_DONE, b"\0" * 4),
    "stale-then-answer": bytes([ACK_ASKED]) + error(-1, seq=6) + can_reply + error(0),
    "other-sender": bytes([FROM_PROCESS | ACK_ASKED]) + error(0),
    "unaligned-last": bytes([FROM_KERNEL]) + message(RTM_NEWLINK, link(attributes=b"x"))[:33],
    "short-error": bytes([ACK_ASKED]) + message(NLMSG_ERROR, b"\xff\xff"),
    "length-beyond": bytes([ACK_ASKED]) + message(NLMSG_ERROR, b"\0" * 20, length=4000),
}.items():
    write("netlink_reply", name, data)


# --- CAN error frames: items of a network byte and a can_frame -----------------------


def error_frame(network, classes, data):
    return bytes([network]) + struct.pack("<IB3x8s", 0x20000000 | classes, 8, bytes(data))


write("error_frames", "bus-off", error_frame(1, 0x40, [0] * 8))
write("error_frames", "controller-and-protocol",
      error_frame(2, 0x04 | 0x08, [0, 0x14, 0x08, 0x18, 0, 0, 0, 0]) + error_frame(1, 0x20, [0] * 8))
# Each frame of every class: more numbers than the queue's 600 places.
write("error_frames", "overfull-queue", error_frame(1, 0x1FF, [0xFF] * 8) * 120)


# --- the ELM327 library's line parser: a piece size, then the adapter's bytes -------

for name, text in {
    "reset": b"ATZ\r\r\rELM327 v1.5\r\r>",
    "answer-j1850": b"48 6B 10 41 0D 32 C9\r\r>",
    "answer-no-spaces-lf": b"486B10410D32C9\r\n\r\n>",
    "answer-can-29": b"18 DA F1 10 8 03 41 0D 32 00 00 00 00\r7E8803410D3200000000\r\r>",
    "failures": b"BUS INIT: ...ERROR\rUNABLE TO CONNECT\r<RX ERROR\rBUFFER FULL\r\r>",
    "damaged": b"48 6B 10 41 0D 32 00 <DATA ERROR\rSEARCHING...\rNO DATA\r\r>",
    "monitor-stopped": b"88 29 10 0A 01 5E\r88 29 10 0A 02\rSTOPPED\r\r>",
    "garbage": b"\x00\xff\x80\x13 zz@@!! \t\r?\r>>",
    "no-prompt": b"41 0D 32\r41 0C 1A F8",
}.items():
    for piece in (0, 3):
        write("elm_adapter_lines", name + ("-bytewise" if piece == 0 else "-pieces"), bytes([piece]) + text)


# --- the J1708 library's framing: a read size, a burst size, then the bus's bytes ---


def j1708(*parts):
    """MID and data bytes with their checksum."""
    return bytes(parts) + bytes([(-sum(parts)) % 256])


engine_speed, road_speed, request = j1708(128, 190, 0x70, 0x17), j1708(128, 84, 110), j1708(172, 0, 110)
for name, stream in {
    "one-message": request,
    "back-to-back": engine_speed + road_speed + request,
    "noise-between": road_speed + b"\x55\x55\x55" + request,
    "wrong-checksum": bytes([128, 84, 110, 0xBF]) + request,
    "half-a-message": bytes([128, 190, 0x70]) + road_speed,
    "checksum-zero": j1708(128, 100, 28) + road_speed,
    "longest": j1708(128, *range(1, 20)) + road_speed,
    "too-long": j1708(128, *range(1, 21)),
    "flood": road_speed * 100,
}.items():
    for piece, burst in ((0, 0), (3, 0), (1, 4)):
        write("j1708_bus_bytes", "%s-%d-%d" % (name, piece, burst), bytes([piece, burst]) + stream)
