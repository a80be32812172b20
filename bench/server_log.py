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
  per_server K

R requests in all, F of them with a status not given by --ok (default 200), P the protocols seen,
C the most connections one server saw, A the most connections open at once on one server, S the most
requests open at once on one connection, B the bytes sent in all, M the most for one request, I when
the first request came in and L when the last answer was logged (seconds since 1970, the machine's
clock, no margin), T each status seen with its count (304:20,200:1), K how many servers saw how many
connections (1:98,2:2: 98 servers saw one connection and 2 saw two; servers that saw no request are
not counted).

With --split FILE, every server that saw more than one connection gets its connections written to
FILE (added to its end), one line each, in the order they opened: the server's log, the connection
(nginx's number), when its first request came in and its last answer went, in ms after the first
request of the run (on any server), its requests, their statuses with counts, and its first and last
page in the order the server saw them come in.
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
    parser.add_argument("--split", help="where to write the connections of servers that saw more than one")
    parser.add_argument("logs", nargs="+")
    args = parser.parse_args()
    margin = args.margin_ms / 1000
    ok = set(args.ok or ["200"])
    requests = failed = conns = at_once = streams = sent = most_sent = 0
    first = last = None
    protocols = set()
    statuses = collections.Counter()
    per_server = collections.Counter()
    split = []  # (path, connection, its requests as (came in, answered, status, page)) of servers with several
    for path in args.logs:
        per_connection = {}
        seen = {}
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
                seen.setdefault(connection, []).append((end - took, end, status, fields[7]))
        if not per_connection:
            continue
        per_server[len(per_connection)] += 1
        if len(per_connection) > 1:
            split += [(path, c, sorted(r)) for c, r in seen.items()]
        conns = max(conns, len(per_connection))
        at_once = max(at_once, most_at_once([(min(a for a, _ in s), max(b for _, b in s))
                                             for s in per_connection.values()]))
        streams = max(streams, max(most_at_once(s) for s in per_connection.values()))
    print(f"requests {requests} failed {failed} protocols {'+'.join(sorted(protocols)) or '-'} "
          f"conns {conns} at_once {at_once} streams {streams} bytes {sent} most_bytes {most_sent} "
          f"first {'-' if first is None else f'{first:.3f}'} last {'-' if last is None else f'{last:.3f}'} "
          f"statuses {','.join(f'{s}:{n}' for s, n in sorted(statuses.items())) or '-'} "
          f"per_server {','.join(f'{c}:{n}' for c, n in sorted(per_server.items())) or '-'}")
    if args.split and split:
        with open(args.split, "a") as out:
            for path, connection, seen in sorted(split, key=lambda c: (c[0], c[2][0][0])):
                came = collections.Counter(s for _, _, s, _ in seen)
                out.write(f"{path} connection {connection}: {(seen[0][0] - first) * 1000:.0f} to "
                          f"{(max(e for _, e, _, _ in seen) - first) * 1000:.0f} ms, {len(seen)} requests, "
                          f"{','.join(f'{s}:{n}' for s, n in sorted(came.items()))}, "
                          f"{seen[0][3]}{'' if len(seen) == 1 else ' .. ' + seen[-1][3]}\n")


if __name__ == "__main__":
    main()
