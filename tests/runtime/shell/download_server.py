#!/usr/bin/env python3
"""The web server of the download tests: HTTP and HTTPS on 127.0.0.1, on ports the system picks.

usage: download_server.py CERT KEY
Prints "HTTP_PORT HTTPS_PORT" once both listen, and ends when its standard input closes (the test
that started it ended, however it ended).

Paths (the first segment picks the answer, the rest is the file name):
  /ok/...      200 "hello, downloads\\n" with its length
  /nolen/...   200 without a length, the connection closed after the body
  /missing/... 404
  /long/...    announces 10 bytes, sends 100
  /big/...     5000 bytes without a length
  /zero/...    a body with a zero byte in it
  /slow/...    announces 1,000,000 bytes, sends 1,000 and then nothing for a minute
  /echo/...    "METHOD|Content-Type|User-Agent|path|body"
  http://...   (a proxy's request) "proxied " and the URL
  CONNECT      (a proxy's tunnel) to this server's own ports on 127.0.0.1 only
"""
import http.server
import os
import select
import socket
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def answer(self, status, body, length=True):
        self.send_response(status)
        if length is True:
            self.send_header("Content-Length", str(len(body)))
        elif length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        try:
            self.wfile.write(body)
            self.wfile.flush()
        except OSError:
            pass

    def do_GET(self):
        self.route(b"")

    def do_POST(self):
        self.route(self.rfile.read(int(self.headers.get("Content-Length") or 0)))

    def do_CONNECT(self):
        host, _, port = self.path.rpartition(":")
        if host not in ("localhost", "127.0.0.1") or int(port or 0) not in self.server.own_ports:
            return self.answer(403, b"")
        upstream = socket.create_connection(("127.0.0.1", int(port)))
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
        ends = [self.connection, upstream]
        try:
            while True:
                ready, _, _ = select.select(ends, [], [], 30)
                if not ready:
                    break
                for end in ready:
                    data = end.recv(65536)
                    if not data:
                        return
                    (upstream if end is self.connection else self.connection).sendall(data)
        except OSError:
            pass
        finally:
            upstream.close()

    def route(self, body):
        path = self.path
        if path.startswith("http://"):
            return self.answer(200, b"proxied " + path.encode())
        kind = path.split("?")[0].split("/")[1] if path.count("/") >= 1 else ""
        if kind == "ok":
            self.answer(200, b"hello, downloads\n")
        elif kind == "nolen":
            self.answer(200, b"no length given", length=None)
        elif kind == "long":
            self.answer(200, b"0123456789" * 10, length=10)
        elif kind == "big":
            self.answer(200, b"x" * 5000, length=None)
        elif kind == "zero":
            self.answer(200, b"before\0after")
        elif kind == "slow":
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            try:
                self.wfile.write(b"s" * 1000)
                self.wfile.flush()
                time.sleep(60)
            except OSError:
                pass
        elif kind == "echo":
            fields = [self.command, self.headers.get("Content-Type") or "", self.headers.get("User-Agent") or "", path]
            self.answer(200, "|".join(fields).encode("latin-1") + b"|" + body)
        else:
            self.answer(404, b"not here")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that gave up (an aborted download, a refused certificate)


def main():
    cert, key = sys.argv[1], sys.argv[2]
    plain = Server(("127.0.0.1", 0), Handler)
    secure = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    for server in (plain, secure):
        server.own_ports = (plain.server_address[1], secure.server_address[1])
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(plain.server_address[1], secure.server_address[1], flush=True)
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
