#!/usr/bin/env python3
"""What one client run did to the servers, from their nginx access logs (one file per server).

Each line: $msec $request_time $connection $connection_requests $server_protocol $status $bytes_sent
$request_uri ($msec is when the answer was logged, $request_time how long before that its first byte
came in, $bytes_sent what the server wrote for that request: header and body).

A request counts as open from MARGIN ms before the server saw it until MARGIN ms after it answered:
the client had it in flight for about half a round trip on either side. With MARGIN under half the
shortest round trip, a request sent only after the previous answer arrived never overlaps it, and
requests sent together always do. A connection counts as open from its first request's opening to
its last one's end. Prints one line:

  requests R failed F protocols P conns C at_once A streams S bytes B most_bytes M first I last L statuses T

R requests in all, F of them with a status not given by --ok (default 200), P the protocols seen,
C the most connections one server saw, A the most connections open at once on one server, S the most
requests open at once on one connection, B the bytes sent in all, M the most for one request, I when
the first request came in and L when the last answer was logged (seconds since 1970, the machine's
clock, no margin), T each status seen with its count (304:20,200:1).
"""
import argparse
import collections
import sys


def most_at_once(spans):
    """The most spans open at the same moment; one ending where another starts is not an overlap."""
    events = sorted([(a, 1) for a, _ in spans] + [(b, -1) for _, b in spans], key=lambda e: (e[0], e[1]))
    top = now = 0
    for _, step in events:
        now += step
        top = max(top, now)
    return top


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--margin-ms", type=float, required=True)
    parser.add_argument("--ok", action="append", help="a status that is no failure (default 200)")
    parser.add_argument("logs", nargs="+")
    args = parser.parse_args()
    margin = args.margin_ms / 1000
    ok = set(args.ok or ["200"])
    requests = failed = conns = at_once = streams = sent = most_sent = 0
    first = last = None
    protocols = set()
    statuses = collections.Counter()
    for path in args.logs:
        per_connection = {}
        with open(path) as log:
            for line in log:
                fields = line.split()
                if len(fields) < 8:
                    sys.exit(f"{path}: a line not in the bench's format: {line.strip()}")
                end, took = float(fields[0]), float(fields[1])
                connection, protocol, status, size = fields[2], fields[4], fields[5], int(fields[6])
                requests += 1
                failed += status not in ok
                protocols.add(protocol)
                statuses[status] += 1
                sent += size
                most_sent = max(most_sent, size)
                first = end - took if first is None else min(first, end - took)
                last = end if last is None else max(last, end)
                per_connection.setdefault(connection, []).append((end - took - margin, end + margin))
        if not per_connection:
            continue
        conns = max(conns, len(per_connection))
        at_once = max(at_once, most_at_once([(min(a for a, _ in s), max(b for _, b in s))
                                             for s in per_connection.values()]))
        streams = max(streams, max(most_at_once(s) for s in per_connection.values()))
    print(f"requests {requests} failed {failed} protocols {'+'.join(sorted(protocols)) or '-'} "
          f"conns {conns} at_once {at_once} streams {streams} bytes {sent} most_bytes {most_sent} "
          f"first {'-' if first is None else f'{first:.3f}'} last {'-' if last is None else f'{last:.3f}'} "
          f"statuses {','.join(f'{s}:{n}' for s, n in sorted(statuses.items())) or '-'}")


if __name__ == "__main__":
    main()
