"""The ELM327 library's fuzz seeds (fuzz/seeds.py calls write_seeds with the
writer of corpus/ beside this file)."""


def write_seeds(write):
    # The line parser: a piece size, then the adapter's bytes.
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
