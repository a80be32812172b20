#!/usr/bin/env python3
"""What one client run did to the servers, from their nginx access logs (one file per server).

Each line: $msec $request_time $connection $connection_requests $server_protocol $status $request_uri
($msec is when the answer was logged, $request_time how long before that its first byte came in).

A request counts as open from MARGIN ms before the server saw it until MARGIN ms after it answered:
the client had it in flight for about half a round trip on either side. With MARGIN under half the
shortest round trip, a request sent only after the previous answer arrived never overlaps it, and
requests sent together always do. A connection counts as open from its first request's opening to
its last one's end. Prints one line:

  requests R failed F protocols P conns C at_once A streams S

R requests in all, F of them not 200, P the protocols seen, C the most connections one server saw,
A the most connections open at once on one server, S the most requests open at once on one connection.
"""
import argparse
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
    parser.add_argument("logs", nargs="+")
    args = parser.parse_args()
    margin = args.margin_ms / 1000
    requests = failed = conns = at_once = streams = 0
    protocols = set()
    for path in args.logs:
        per_connection = {}
        with open(path) as log:
            for line in log:
                fields = line.split()
                if len(fields) < 7:
                    sys.exit(f"{path}: a line not in the bench's format: {line.strip()}")
                end, took = float(fields[0]), float(fields[1])
                connection, protocol, status = fields[2], fields[4], fields[5]
                requests += 1
                failed += status != "200"
                protocols.add(protocol)
                per_connection.setdefault(connection, []).append((end - took - margin, end + margin))
        if not per_connection:
            continue
        conns = max(conns, len(per_connection))
        at_once = max(at_once, most_at_once([(min(a for a, _ in s), max(b for _, b in s))
                                             for s in per_connection.values()]))
        streams = max(streams, max(most_at_once(s) for s in per_connection.values()))
    print(f"requests {requests} failed {failed} protocols {'+'.join(sorted(protocols)) or '-'} "
          f"conns {conns} at_once {at_once} streams {streams}")


if __name__ == "__main__":
    main()
