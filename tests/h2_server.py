#!/usr/bin/python3
"""HTTP/2 server over TLS for the tests: answers each path after a delay of its own, and logs what the
client does with its connections and streams.

Usage: h2_server.py CERT KEY (PEM files). Reads a JSON object on standard input:
  "max_streams": the SETTINGS_MAX_CONCURRENT_STREAMS it announces (default 100)
  "end_after": each connection ends once it has answered that many streams (default: never), by
  "end_how": "fin" (closes it), "rst" (resets the TCP connection), "goaway" (GOAWAY naming the last
             stream answered, sent with that answer, then closes) or "refuse" (answers later streams
             with RST_STREAM REFUSED_STREAM and keeps the connection)
  "misdirected": paths answered 421 on the first connection
  "pages": {path: {"delay": seconds before the header (default 0),
                   "status": the status code (default 200),
                   "headers": [[name, value], ...],
                   "body": bytes of body, sent slowly after the header (default 0)}}
A path not listed gets a 404 with no body. It offers only h2 by ALPN.
Prints "port N" once it listens, then one JSON list a line for each event, the last item the time in
seconds on a monotonic clock:
  ["open", connection, t]          a TLS connection was set up
  ["request", connection, stream, path, t]
  ["answer", connection, stream, t] its header went out
  ["end", connection, stream, t]    its body went out whole: the client read it to the end
  ["reset", connection, stream, t]  the client reset the stream
  ["close", connection, t]          the connection ended
Runs until it is killed.
"""

import asyncio
import json
import socket
import ssl
import struct
import sys
import time

import h2.config
import h2.connection
import h2.errors
import h2.events
import h2.exceptions
import h2.settings


def log(*event):
    print(json.dumps(list(event) + [time.monotonic()]), flush=True)


class Connection:
    def __init__(self, number, script, writer):
        self.number = number
        self.script = script
        self.writer = writer
        self.h2 = h2.connection.H2Connection(
            config=h2.config.H2Configuration(client_side=False, header_encoding="utf-8"))
        self.h2.local_settings = h2.settings.Settings(
            client=False,
            initial_values={h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: script.get("max_streams", 100)})
        self.tasks = {}
        self.answered = 0
        self.ended = False
        self.path_of = {}

    def flush(self):
        data = self.h2.data_to_send()
        if data:
            self.writer.write(data)

    async def answer(self, stream, page):
        try:
            if page is None:
                self.h2.send_headers(stream, [(":status", "404")], end_stream=True)
                self.flush()
                log("answer", self.number, stream)
                return
            await asyncio.sleep(page.get("delay", 0))
            if self.ended:
                return
            end_after = self.script.get("end_after")
            how = self.script.get("end_how")
            if how == "refuse" and end_after is not None and self.answered >= end_after:
                self.h2.reset_stream(stream, error_code=h2.errors.ErrorCodes.REFUSED_STREAM)
                self.flush()
                log("refused", self.number, stream)
                return
            body = page.get("body", 0)
            status = page.get("status", 200)
            if self.number == 1 and self.path_of.get(stream) in self.script.get("misdirected", []):
                status, body = 421, 0
            headers = [(":status", str(status))]
            headers += [(name.lower(), value) for name, value in page.get("headers", [])]
            self.h2.send_headers(stream, headers, end_stream=body == 0)
            self.answered += 1
            if how in ("fin", "rst", "goaway") and end_after is not None and self.answered >= end_after:
                log("answer", self.number, stream)
                await self.end(how, stream)
                return
            self.flush()
            log("answer", self.number, stream)
            sent = 0
            while sent < body:
                await asyncio.sleep(0.02)
                size = min(4096, body - sent, self.h2.local_flow_control_window(stream))
                if size <= 0:
                    continue
                sent += size
                self.h2.send_data(stream, b"x" * size, end_stream=sent == body)
                self.flush()
            if body:
                log("end", self.number, stream)
        except (h2.exceptions.StreamClosedError, h2.exceptions.ProtocolError, ConnectionError):
            pass
        finally:
            self.tasks.pop(stream, None)

    async def end(self, how, last_stream):
        self.ended = True
        if how == "goaway":
            self.h2.close_connection(last_stream_id=last_stream)
        self.flush()
        # The last answer goes out whole first; then the connection ends at once, without waiting
        # for the client's side of a TLS close.
        await self.writer.drain()
        sock = self.writer.get_extra_info("socket")
        if how == "rst":
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        else:
            sock.shutdown(socket.SHUT_RDWR)
        self.writer.transport.abort()
        log("ended", self.number, last_stream)

    def received(self, data):
        for event in self.h2.receive_data(data):
            if isinstance(event, h2.events.RequestReceived):
                path = dict(event.headers).get(":path", "")
                self.path_of[event.stream_id] = path
                log("request", self.number, event.stream_id, path)
                page = self.script.get("pages", {}).get(path)
                self.tasks[event.stream_id] = asyncio.ensure_future(self.answer(event.stream_id, page))
            elif isinstance(event, h2.events.StreamReset):
                log("reset", self.number, event.stream_id)
                task = self.tasks.pop(event.stream_id, None)
                if task:
                    task.cancel()
        self.flush()


async def serve(reader, writer, script, count):
    count[0] += 1
    connection = Connection(count[0], script, writer)
    log("open", connection.number)
    try:
        connection.h2.initiate_connection()
        connection.flush()
        while True:
            data = await reader.read(65536)
            if not data:
                break
            connection.received(data)
    except (ConnectionError, ssl.SSLError, h2.exceptions.ProtocolError):
        pass
    finally:
        for task in list(connection.tasks.values()):
            task.cancel()
        log("close", connection.number)
        writer.close()


async def main():
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(sys.argv[1], sys.argv[2])
    tls.set_alpn_protocols(["h2"])
    script = json.load(sys.stdin)
    count = [0]
    server = await asyncio.start_server(lambda r, w: serve(r, w, script, count), "127.0.0.1", 0, ssl=tls)
    print("port %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
