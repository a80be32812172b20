#!/usr/bin/env python3
"""Loopback web server for the latency bench: every answer waits a fixed time before its status line.

  delay_server.py serve --hosts 127.0.0.2,127.0.0.3 --delay-ms 100 --base 1700000000 --log FILE
      Listens on each address, all on one free port, and prints "port N" once every listener is up.
      GET /pNNN answers 200 with Last-Modified at base + NNN hours and a short body; anything else
      404. Every answer closes its connection. For each request it appends one line to the log,
      flushed before the answer is written:  ADDRESS START_NS END_NS PATH
      START is when the connection was accepted, END when the answer is about to be written
      (monotonic clock). A client that waits for one answer before it connects again can never
      show two overlapping requests, however fast it is. Runs until killed.

  delay_server.py overlap --log FILE --skip K --count N
      Reads N log lines after the first K and prints "requests R hosts H per_host_max P overall_max O":
      the most requests that were open at once on one address, and on all of them together.
"""

import argparse
import asyncio
import collections
import email.utils
import errno
import sys
import time

HEAD_LIMIT = 64 * 1024


def answer_for(path, base):
    name = path.split("?", 1)[0]
    if name.startswith("/p") and name[2:].isdigit():
        n = int(name[2:])
        stamp = email.utils.formatdate(base + n * 3600, usegmt=True)
        body = f"page {n}\n".encode()
        head = ("HTTP/1.1 200 OK\r\n"
                f"Last-Modified: {stamp}\r\n"
                "Content-Type: text/plain\r\n"
                f"Content-Length: {len(body)}\r\n"
                "Connection: close\r\n\r\n")
        return head.encode() + body
    body = b"not found\n"
    return (b"HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n"
            b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body)) + body


class Server:
    def __init__(self, delay, base, log):
        self.delay = delay
        self.base = base
        self.log = log

    async def handle(self, reader, writer):
        start = time.monotonic_ns()
        address = writer.get_extra_info("sockname")[0]
        try:
            head = await reader.readuntil(b"\r\n\r\n")
            parts = head.split(b"\r\n", 1)[0].split()
            path = parts[1].decode("latin-1") if len(parts) >= 2 else "/"
            await asyncio.sleep(self.delay)
            # Logged before the answer leaves, so no later request of the same client can start
            # before this one has ended.
            self.log.write(f"{address} {start} {time.monotonic_ns()} {path}\n")
            self.log.flush()
            writer.write(answer_for(path, self.base))
            await writer.drain()
        except (OSError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
            pass  # the client went away
        finally:
            writer.close()


async def listen_all(server, hosts):
    # The first address picks a free port; the others take the same one. A port that another
    # program holds on one of them means starting again on another.
    for _ in range(20):
        listeners = []
        try:
            port = 0
            for host in hosts:
                listener = await asyncio.start_server(server.handle, host, port, backlog=1024,
                                                      limit=HEAD_LIMIT, reuse_address=True)
                listeners.append(listener)
                port = listener.sockets[0].getsockname()[1]
            return port, listeners
        except OSError as e:
            for listener in listeners:
                listener.close()
            if e.errno != errno.EADDRINUSE:
                raise
    raise SystemExit("no port is free on every address")


async def serve(args):
    hosts = args.hosts.split(",")
    with open(args.log, "a", encoding="ascii") as log:
        server = Server(args.delay_ms / 1000.0, args.base, log)
        port, listeners = await listen_all(server, hosts)
        print(f"port {port}", flush=True)
        await asyncio.gather(*(listener.serve_forever() for listener in listeners))


def overlap(args):
    with open(args.log, encoding="ascii") as log:
        lines = log.read().splitlines()[args.skip:args.skip + args.count]
    events = collections.defaultdict(list)
    every = []
    for line in lines:
        address, start, end, _ = line.split(" ", 3)
        for kind, at in ((1, int(start)), (-1, int(end))):
            events[address].append((at, kind))
            every.append((at, kind))

    def most_open(timeline):
        # An end and a start at the same instant do not overlap: ends sort first.
        timeline.sort()
        open_now = most = 0
        for _, kind in timeline:
            open_now += kind
            most = max(most, open_now)
        return most

    per_host = max((most_open(t) for t in events.values()), default=0)
    print(f"requests {len(lines)} hosts {len(events)} per_host_max {per_host} overall_max {most_open(every)}")


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    s = commands.add_parser("serve")
    s.add_argument("--hosts", required=True)
    s.add_argument("--delay-ms", type=float, required=True)
    s.add_argument("--base", type=int, required=True)
    s.add_argument("--log", required=True)
    o = commands.add_parser("overlap")
    o.add_argument("--log", required=True)
    o.add_argument("--skip", type=int, default=0)
    o.add_argument("--count", type=int, required=True)
    args = parser.parse_args()
    if args.command == "serve":
        try:
            asyncio.run(serve(args))
        except KeyboardInterrupt:
            pass
    else:
        overlap(args)


if __name__ == "__main__":
    sys.exit(main())
