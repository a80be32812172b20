#!/usr/bin/python3
"""Fetches a list of pages with libcurl under the limits koushin keeps, as its yardstick.

At most TRANSFERS requests in flight in all, at most PER_SERVER at once on one server (scheme, host
and port) and one connection per server, kept from page to page (HTTP/1.1), or the server's pages as
streams on that one connection (HTTP/2 over TLS, asked by ALPN). Waiting pages start in list order.
Every answer must be 200; the exit status is 1 otherwise.
Usage: same_limits.py --http 1.1|2 --per-server N [--transfers 32] LIST (one address a line)
"""
import argparse
import sys
import urllib.parse

import pycurl


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--http", choices=["1.1", "2"], required=True)
    parser.add_argument("--per-server", type=int, required=True)
    parser.add_argument("--transfers", type=int, default=32)
    parser.add_argument("list")
    args = parser.parse_args()
    with open(args.list) as f:
        urls = [line.strip() for line in f if line.strip()]

    multi = pycurl.CurlMulti()
    multi.setopt(pycurl.M_MAX_HOST_CONNECTIONS, 1)
    if args.http == "2":
        multi.setopt(pycurl.M_MAX_CONCURRENT_STREAMS, args.per_server)
    version = pycurl.CURL_HTTP_VERSION_2TLS if args.http == "2" else pycurl.CURL_HTTP_VERSION_1_1

    def server(url):
        parts = urllib.parse.urlsplit(url)
        return parts.scheme, parts.hostname, parts.port

    waiting = list(range(len(urls)))
    on_server = {}
    in_flight = {}
    failures = []

    def start_waiting():
        """Starts what the limits allow, in list order; says how many."""
        started = i = 0
        while len(in_flight) < args.transfers and i < len(waiting):
            page = waiting[i]
            key = server(urls[page])
            if on_server.get(key, 0) >= args.per_server:
                i += 1
                continue
            del waiting[i]
            handle = pycurl.Curl()
            handle.setopt(pycurl.URL, urls[page])
            handle.setopt(pycurl.HTTP_VERSION, version)
            handle.setopt(pycurl.PIPEWAIT, 1)  # wait for the server's connection rather than open another
            handle.setopt(pycurl.NOSIGNAL, 1)
            handle.setopt(pycurl.WRITEFUNCTION, lambda data: None)
            multi.add_handle(handle)
            on_server[key] = on_server.get(key, 0) + 1
            in_flight[handle] = page
            started += 1
        return started

    def finish(handle, error):
        page = in_flight.pop(handle)
        on_server[server(urls[page])] -= 1
        status = handle.getinfo(pycurl.RESPONSE_CODE)
        if error or status != 200:
            failures.append(f"{urls[page]}: {error or status}")
        multi.remove_handle(handle)
        handle.close()

    start_waiting()
    while in_flight:
        while multi.perform()[0] == pycurl.E_CALL_MULTI_PERFORM:
            pass
        while True:
            _, done, failed = multi.info_read()
            for handle in done:
                finish(handle, None)
            for handle, _, message in failed:
                finish(handle, message)
            if not done and not failed:
                break
        if start_waiting() or not in_flight:
            continue
        wait = multi.timeout()  # ms; -1: none set
        if wait != 0:
            multi.select(1.0 if wait < 0 else min(wait / 1000, 1.0))
    if failures:
        sys.exit("\n".join(failures[:5]))


if __name__ == "__main__":
    main()
