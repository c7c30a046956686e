#!/usr/bin/env python3
"""An HTTP proxy in front of the test S3 server that spoils the answers to object GETs on purpose.

Usage: fault_proxy.py UPSTREAM_PORT PORT_FILE LOG_FILE MODE COUNT

Listens on a free loopback port (written to PORT_FILE once it listens) and passes every request
to 127.0.0.1:UPSTREAM_PORT. The first COUNT GETs of an object (a path with no query; 0: all of
them) are spoilt by MODE:
  pass     nothing spoilt
  503      answered 503 Service Unavailable with S3's error document
  cut      the headers and half the body, then the connection reset (RST)
  short    the headers (the right Content-Length) and half the body, then closed cleanly
  stall    the headers and a quarter of the body, then nothing more
  corrupt  the whole body with one byte changed
  slow     the body at 64 KiB a second
Every request is logged to LOG_FILE as "METHOD PATH RANGE" (RANGE "-" when none)."""

import http.client
import socket
import socketserver
import struct
import sys
import threading
import time

upstream_port = int(sys.argv[1])
port_file, log_file, mode, count = sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
lock = threading.Lock()
spoilt = 0


def take_fault(method, path):
    global spoilt
    if mode == "pass" or method != "GET" or "?" in path:
        return False
    with lock:
        if count and spoilt >= count:
            return False
        spoilt += 1
        return True


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        while True:
            request_line = self.rfile.readline()
            if not request_line:
                return
            method, path, _ = request_line.decode("latin-1").split(" ", 2)
            headers = {}
            while True:
                line = self.rfile.readline().decode("latin-1")
                if line in ("\r\n", "\n", ""):
                    break
                name, value = line.split(":", 1)
                headers[name.strip().lower()] = value.strip()
            body = self.rfile.read(int(headers.get("content-length", "0"))) if "content-length" in headers else b""
            with lock, open(log_file, "a") as log:
                log.write("%s %s %s\n" % (method, path, headers.get("range", "-")))
            fault = take_fault(method, path)
            if fault and mode == "503":
                payload = (b'<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>SlowDown</Code>'
                           b"<Message>Please reduce your request rate.</Message></Error>")
                self.wfile.write(b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/xml\r\n"
                                 b"Content-Length: %d\r\n\r\n" % len(payload) + payload)
                self.wfile.flush()
                continue
            connection = http.client.HTTPConnection("127.0.0.1", upstream_port, timeout=30)
            forwarded = {k: v for k, v in headers.items() if k in ("range", "content-type", "content-length")}
            connection.request(method, path, body=body or None, headers=forwarded)
            response = connection.getresponse()
            payload = response.read() if method != "HEAD" else b""
            head = "HTTP/1.1 %d %s\r\n" % (response.status, response.reason)
            for name, value in response.getheaders():
                if name.lower() in ("content-length", "content-range", "etag", "content-type", "last-modified",
                                    "accept-ranges"):
                    head += "%s: %s\r\n" % (name, value)
            if method == "HEAD" or "content-length" not in (n.lower() for n, _ in response.getheaders()):
                if method != "HEAD":
                    head += "Content-Length: %d\r\n" % len(payload)
            connection.close()
            self.wfile.write((head + "\r\n").encode("latin-1"))
            if not fault:
                self.wfile.write(payload)
                self.wfile.flush()
                continue
            if mode == "corrupt":
                spoiled = bytearray(payload)
                if spoiled:
                    spoiled[len(spoiled) // 2] ^= 0xFF
                self.wfile.write(bytes(spoiled))
                self.wfile.flush()
                continue
            if mode == "slow":
                for at in range(0, len(payload), 8192):
                    self.wfile.write(payload[at:at + 8192])
                    self.wfile.flush()
                    time.sleep(8192 / 65536)
                continue
            part = payload[: len(payload) // (4 if mode == "stall" else 2)]
            self.wfile.write(part)
            self.wfile.flush()
            if mode == "cut":
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
                return
            if mode == "short":
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if mode == "stall":
                # Holds the connection open and silent until the client gives up on it.
                while self.connection.recv(1):
                    pass
                return


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
with open(port_file + ".new", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(port_file + ".new", port_file)
server.serve_forever()
