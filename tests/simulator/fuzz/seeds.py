"""The simulated library's fuzz seeds (fuzz/seeds.py calls write_seeds with
the writer of corpus/ beside this file)."""

# --- the trace reader: a flags byte (1: loop, 2: the list can0,can1), then the file --


def write_seeds(write):
    candump = (b"(1735689600.000000) can0 0C9#0C80144D0000000D\n"
               b"(1735689600.010000) can1 18DAF110#021003\n"
               b"(1735689600.020000) can0 7DF#R\n(1735689600.020500) can0 7DF#R2\n"
               b"(1735689600.030000) can0 123#11.22.33\n")
    ours = (b"# (1735689600.000000) error 513: HS CAN receive error\n"
            b"(1735689600.000000) HSCAN 0C9#0C80144D0000000D\n"
            b"(1735689600.001000) J1850VPW 686AF1#010D\n(1735689600.002000) J1708 80#5400\n"
            b"(1735689600.003000) HSCAN2 7FF#\n(1735689600.004000) ISOKW2k #\n"
            b"# (1735689600.005000) lost: HS CAN: 73 frames lost, receive queue full\n")
    for name, (flags, text) in {
        "candump": (0, candump),
        "candump-mapped-looping": (3, candump),
        "our-forms": (0, ours),
        "our-forms-looping": (1, ours),
        "one-instant-looping": (1, b"(5.0) can0 001#\n(5.0) can0 002#"),
        "backwards-and-leaps": (0, b"(100.0) can0 001#\n(90.0) can0 002#\n(999999.0) can0 003#\n(999999.000001) x 004#\n"),
        "unplayable": (0, b"(1.5) can0 123##0011\n(1.5) can0 20000004#00\n(1.5) NET77 1#\n(1.5) DEVICE 1#\n"
                          b"(1.5) can0 123#001122334455667788\n(1.5) J1708 0102030405#\n(1.5) can0 123#01 T\n"),
        "cut": (0, b"(1735689600.0000"),
        "binary": (0, b"\x7fELF\x02\x01\x01\x00\x00\x00\n\xff\xfe(\x00\x13"),
        "long-line": (0, b"(1.0) can0 " + b"A" * 5000 + b"\n(2.0) can0 001#01\n"),
        "crlf-and-blanks": (1, b"(1.0)\tcan0  001#01 \r\n\r\n  \n(1.25) can0 002#\r\n"),
    }.items():
        write("trace_reader", name, bytes([flags]) + text)
