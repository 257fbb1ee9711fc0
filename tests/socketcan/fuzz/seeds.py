"""The real-bus library's fuzz seeds (fuzz/seeds.py calls write_seeds with
the writer of corpus/ beside this file)."""
import struct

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


# --- CAN error frames: items of a network byte and a can_frame -----------------------


def error_frame(network, classes, data):
    return bytes([network]) + struct.pack("<IB3x8s", 0x20000000 | classes, 8, bytes(data))


def write_seeds(write):
    # ZARVO_BUS: any bytes are the variable's value.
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

    # Netlink replies.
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

    # CAN error frames.
    write("error_frames", "bus-off", error_frame(1, 0x40, [0] * 8))
    write("error_frames", "controller-and-protocol",
          error_frame(2, 0x04 | 0x08, [0, 0x14, 0x08, 0x18, 0, 0, 0, 0]) + error_frame(1, 0x20, [0] * 8))
    # Each frame of every class: more numbers than the queue's 600 places.
    write("error_frames", "overfull-queue", error_frame(1, 0x1FF, [0xFF] * 8) * 120)
