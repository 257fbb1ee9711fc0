#!/usr/bin/env python3
"""Writes the hand-chosen seeds of the fuzz targets as seed-<name> files into
each target's corpus folder: the window's into fuzz/corpus/<target>/, and
each device library's, from its tests/NAME/fuzz/seeds.py (a function
write_seeds(write)), into tests/NAME/fuzz/corpus/<target>/. The rest of each
corpus is a minimised set from earlier runs (fuzz/run.sh never writes into
these folders)."""
import importlib.util
import math
import pathlib
import struct

here = pathlib.Path(__file__).resolve().parent


def writer(corpus):
    """write(target, name, data) into the corpus folder CORPUS."""
    def write(target, name, data):
        folder = corpus / target
        folder.mkdir(parents=True, exist_ok=True)
        (folder / ("seed-" + name)).write_bytes(data)
    return write


write = writer(here / "corpus")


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


# --- each device library's own targets ---------------------------------------------

for script in sorted(here.parent.glob("tests/*/fuzz/seeds.py")):
    found = importlib.util.spec_from_file_location("seeds_of_" + script.parent.parent.name, script)
    library = importlib.util.module_from_spec(found)
    found.loader.exec_module(library)
    library.write_seeds(writer(script.parent / "corpus"))
