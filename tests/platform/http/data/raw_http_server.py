#!/usr/bin/python3
"""Loopback HTTP server that answers with faulty or unusual framing, for the HTTP layer's tests.

usage: raw_http_server.py

Every request is read up to the end of its head (and its Content-Length body); the answer depends
on the path:
  /chunked          a whole chunked body "hello, world" (with its last, empty chunk)
  /chunked-cut      a chunked body cut inside its second chunk, then the connection closes
  /chunked-noend    whole chunks but no last, empty chunk before the close
  /chunked-cut-boundary  the first chunk, then the close
  /chunked-cut-last the last chunk without the empty line after it, then the close
  /chunked-cut-close     like /chunked-cut, with Connection: close
  /chunked-badsize  a size line "zz" after the first chunk
  /chunked-badend   "5\r\nhello\r\nZZ\r\n": a size line "ZZ" after the first chunk, then the close
  /chunked-nocrlf   a chunk whose data runs on into the next size line, without its line end
  /chunked-overflow a size line of 17 hexadecimal digits, beyond 63 bits
  /close            "to the close" without a length or chunking, then the connection closes
  /short            Content-Length 100 but only 40 bytes before the close
  /endless          200 without a length, bytes for ever until the client goes away
  /endless-chunked  the same in chunks
After an endless answer ends, the server prints "SENT <path> <bytes>" on stdout (bytes of body
written to the socket). Prints 'READY <port>' once it listens on 127.0.0.1. Stops on SIGTERM."""
import signal, socket, sys, threading

PIECE = b"0123456789abcdef" * 4096   # 64 KB


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        got = conn.recv(65536)
        if not got:
            return None, b""
        data += got
    head, rest = data.split(b"\r\n\r\n", 1)
    lines = head.split(b"\r\n")
    length = 0
    for line in lines[1:]:
        k, _, v = line.partition(b":")
        if k.strip().lower() == b"content-length":
            length = int(v.strip())
    while len(rest) < length:
        got = conn.recv(65536)
        if not got:
            break
        rest += got
    return lines[0].split(b" ")[1].decode("latin-1"), rest


def endless(conn, path, chunked):
    sent = 0
    # A small send buffer, so what was sent is close to what the client took in.
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 65536)
    try:
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                     + (b"Transfer-Encoding: chunked\r\n" if chunked else b"Connection: close\r\n") + b"\r\n")
        while True:
            if chunked:
                conn.sendall(b"%x\r\n" % len(PIECE) + PIECE + b"\r\n")
            else:
                conn.sendall(PIECE)
            sent += len(PIECE)
    except OSError:
        pass
    print(f"SENT {path} {sent}", flush=True)


def serve(conn):
    with conn:
        while True:
            path, _ = read_head(conn)
            if path is None:
                return
            if path == "/chunked":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                             b"7\r\nhello, \r\n5\r\nworld\r\n0\r\n\r\n")
                continue
            if path == "/chunked-cut":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                             b"7\r\nhello, \r\n10\r\nwor")
            elif path == "/chunked-noend":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                             b"7\r\nhello, \r\n5\r\nworld\r\n")
            elif path == "/chunked-badsize":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                             b"7\r\nhello, \r\nzz\r\nworld\r\n0\r\n\r\n")
            elif path == "/chunked-cut-last":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                             b"7\r\nhello, \r\n5\r\nworld\r\n0\r\n")
            elif path == "/chunked-badend":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                             b"5\r\nhello\r\nZZ\r\n")
            elif path == "/chunked-nocrlf":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                             b"5\r\nhelloXX0\r\n\r\n")
            elif path == "/chunked-overflow":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                             b"5\r\nhello\r\n10000000000000005\r\nworld\r\n0\r\n\r\n")
            elif path == "/chunked-cut-close":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
                             b"Connection: close\r\n\r\n7\r\nhello, \r\n10\r\nwor")
            elif path == "/chunked-cut-boundary":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
                             b"Connection: close\r\n\r\n7\r\nhello, \r\n")
            elif path == "/close":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"
                             b"hello, world")
            elif path == "/short":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\n"
                             + b"x" * 40)
            elif path == "/endless":
                endless(conn, path, False)
            elif path == "/endless-chunked":
                endless(conn, path, True)
            else:
                conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                continue
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return


signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)


def accept_loop():
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


threading.Thread(target=accept_loop, daemon=True).start()
print(f"READY {listener.getsockname()[1]}", flush=True)
signal.sigwait({signal.SIGTERM, signal.SIGINT})
