#!/usr/bin/python3
"""Loopback HTTP server for bench_http: GET or POST /bytes/<n> answers n bytes of text (numbered
lines, as a web service's answer or a CSV file would be, sent in 1 MB pieces from one buffer, so
that the server is not what limits the speed). Prints 'READY <port>'; stops on SIGTERM."""
import signal, threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PIECE = b"".join(b"%07d;name%07d@example.com\n" % (i, i) for i in range(32768))[:1 << 20]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self):
        n = int(self.headers.get("Content-Length") or 0)
        if n:
            self.rfile.read(n)
        try:
            size = int(self.path.rsplit("/", 1)[1])
        except ValueError:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        view = memoryview(PIECE)
        while size > 0:
            k = min(size, len(PIECE))
            self.wfile.write(view[:k])
            size -= k

    do_GET = do_POST = answer


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
threading.Thread(target=server.serve_forever, daemon=True).start()
print(f"READY {server.server_address[1]}", flush=True)
signal.sigwait({signal.SIGTERM, signal.SIGINT})
