#!/usr/bin/env python3
"""Loopback HTTP server for the HttpClient tests: answers with exactly the bytes it is told.

Reads a script on standard input: a JSON list of answers, the n-th for the n-th connection and the
last one again for any further connection. Each answer is an object with
  "send": the bytes to write, as a string of code points 0-255; "{port}" stands for the port
  "delay": seconds to wait before writing anything
  "drip": true to write them one byte a second
  "then": "close" (the default), "hold" (say nothing more until the client goes),
          "flood" (body bytes without end) or "chunked" (body chunks without end)
With "--tls CERT KEY" it speaks https with that certificate and key (PEM files).
Prints "port N" once it listens, then, for each request it reads, one line: the JSON list of the
request's head lines. It runs until it is killed.
"""

import json
import socket
import ssl
import sys
import threading
import time


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    head = data.split(b"\r\n\r\n", 1)[0]
    return head.decode("latin-1").split("\r\n")


def record(lines, lock):
    # Printed before answering, so the request is on record by the time the client has its answer.
    with lock:
        print(json.dumps(lines), flush=True)


def answer(conn, script, port, lock, tls):
    try:
        if tls:
            # In this thread, so a client that refuses the certificate holds up no one else.
            conn = tls.wrap_socket(conn, server_side=True)
        record(read_head(conn), lock)
        data = script.get("send", "").replace("{port}", str(port)).encode("latin-1")
        time.sleep(script.get("delay", 0))
        if script.get("drip"):
            for i in range(len(data)):
                conn.sendall(data[i:i + 1])
                time.sleep(1)
        else:
            conn.sendall(data)
        then = script.get("then", "close")
        if then == "hold":
            while conn.recv(4096):
                pass
        elif then == "flood":
            chunk = b"x" * 65536
            while True:
                conn.sendall(chunk)
        elif then == "chunked":
            chunk = b"10000\r\n" + b"x" * 65536 + b"\r\n"
            while True:
                conn.sendall(chunk)
    except OSError:
        pass  # the client hung up, which is how most of these end
    finally:
        conn.close()


def main():
    tls = None
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(sys.argv[2], sys.argv[3])
    answers = json.load(sys.stdin)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    port = listener.getsockname()[1]
    print(f"port {port}", flush=True)
    lock = threading.Lock()
    served = 0
    while True:
        conn, _ = listener.accept()
        script = answers[min(served, len(answers) - 1)]
        served += 1
        threading.Thread(target=answer, args=(conn, script, port, lock, tls), daemon=True).start()


if __name__ == "__main__":
    main()
