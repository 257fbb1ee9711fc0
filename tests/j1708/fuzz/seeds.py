"""The J1708 library's fuzz seeds (fuzz/seeds.py calls write_seeds with the
writer of corpus/ beside this file)."""


def j1708(*parts):
    """MID and data bytes with their checksum."""
    return bytes(parts) + bytes([(-sum(parts)) % 256])


def write_seeds(write):
    # The framing: a read size, a burst size, then the bus's bytes.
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
