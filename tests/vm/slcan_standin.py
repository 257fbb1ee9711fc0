#!/usr/bin/env python3
"""Stand-in for a serial-line CAN adapter (the slcan protocol) on a pseudo-terminal.

It opens a pseudo-terminal and plays the adapter at its far end: the kernel's
slcan driver is attached to the terminal (slcand), and whatever the driver
writes (commands "C\\r", "S6\\r", "O\\r", frames such as "t7DF3020100\\r") is
recorded here byte for byte.

    slcan_standin.py --record FILE [--tty-file FILE] [--send-fifo FIFO]
                     [--state-file FILE] [--paused] [--ack]

  --record FILE     every byte read from the terminal is appended to FILE and
                    flushed at once (FILE is truncated at start)
  --tty-file FILE   the terminal's path (e.g. /dev/pts/3) is written to FILE
                    once the stand-in is ready; it is also printed on stdout
  --send-fifo FIFO  a FIFO (made if absent): bytes written to it are passed to
                    the driver as if the adapter had sent them, e.g.
                    "t1232AABB\\r" arrives on the interface as a received frame
  --state-file FILE "reading" or "paused" (and a newline) is written to FILE
                    whenever the stand-in starts or stops reading, once it
                    has: a caller that paused it waits for "paused"
  --paused          start without reading the terminal
  --ack             answer every command line the driver sends with "\\r"

Signals: SIGUSR1 stops reading the terminal (the driver's writes back up until
its transmit queue is full and a send gets ENOBUFS), SIGUSR2 reads again,
SIGTERM or SIGINT end it (exit status 0).

Typical use (inside the VM, as root):

    slcan_standin.py --record rec --tty-file tty & sp=$!
    while [ ! -s tty ]; do sleep 0.1; done
    slcand "$(cat tty)" slcan0           # creates slcan0
    ip link set slcan0 type can bitrate 500000 && ip link set slcan0 up
    cansend slcan0 7DF#020100            # rec now holds C\\r S6\\r O\\r t7DF3020100\\r
    kill $sp
"""

import argparse
import errno
import os
import select
import signal
import stat
import sys
import tty


def main():
    parser = argparse.ArgumentParser(description="slcan adapter stand-in on a pseudo-terminal")
    parser.add_argument("--record", required=True)
    parser.add_argument("--tty-file")
    parser.add_argument("--send-fifo")
    parser.add_argument("--state-file")
    parser.add_argument("--paused", action="store_true")
    parser.add_argument("--ack", action="store_true")
    args = parser.parse_args()

    master, slave = os.openpty()
    tty.setraw(slave)
    path = os.ttyname(slave)
    # The slave stays open here too, so the terminal survives the driver's
    # side being closed and reopened.

    record = open(args.record, "wb", buffering=0)

    fifo = None
    if args.send_fifo:
        if not os.path.exists(args.send_fifo):
            os.mkfifo(args.send_fifo)
        elif not stat.S_ISFIFO(os.stat(args.send_fifo).st_mode):
            sys.exit("slcan_standin: %s is not a FIFO" % args.send_fifo)
        # Opened read-write so that it never reports end of file.
        fifo = os.open(args.send_fifo, os.O_RDWR | os.O_NONBLOCK)

    state = {"reading": not args.paused, "running": True}
    wake_r, wake_w = os.pipe()
    os.set_blocking(wake_w, False)

    def on_signal(signum, _frame):
        if signum == signal.SIGUSR1:
            state["reading"] = False
        elif signum == signal.SIGUSR2:
            state["reading"] = True
        else:
            state["running"] = False
        try:
            os.write(wake_w, b"x")
        except OSError:
            pass

    for s in (signal.SIGUSR1, signal.SIGUSR2, signal.SIGTERM, signal.SIGINT):
        signal.signal(s, on_signal)

    if args.tty_file:
        tmp = args.tty_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(path + "\n")
        os.replace(tmp, args.tty_file)
    print(path, flush=True)

    def report(reading):
        if args.state_file:
            tmp = args.state_file + ".tmp"
            with open(tmp, "w") as f:
                f.write("reading\n" if reading else "paused\n")
            os.replace(tmp, args.state_file)

    line = b""
    reported = None
    while state["running"]:
        if state["reading"] != reported:
            reported = state["reading"]
            report(reported)
        watch = [wake_r]
        if state["reading"]:
            watch.append(master)
        if fifo is not None:
            watch.append(fifo)
        try:
            ready, _, _ = select.select(watch, [], [])
        except InterruptedError:
            continue
        if wake_r in ready:
            os.read(wake_r, 64)
        if master in ready and state["reading"]:
            try:
                data = os.read(master, 4096)
            except OSError as e:
                if e.errno == errno.EIO:  # no one holds the terminal just now
                    data = b""
                else:
                    raise
            if data:
                record.write(data)
                if args.ack:
                    line += data
                    while b"\r" in line:
                        _, line = line.split(b"\r", 1)
                        os.write(master, b"\r")
        if fifo is not None and fifo in ready:
            try:
                data = os.read(fifo, 4096)
            except BlockingIOError:
                data = b""
            if data:
                os.write(master, data)
    record.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
