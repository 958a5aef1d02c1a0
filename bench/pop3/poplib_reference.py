#!/usr/bin/python3
"""The reference side of bench_pop3: Python's poplib doing exactly the client's commands on one
session (USER, PASS, STAT, UIDL, then TOP n 0 and RETR n for every message, QUIT), timed from the
connection to the answer of QUIT.

usage: poplib_reference.py PORT USER PASSWORD TLS(0/1) CAFILE [FIRST_N]
Prints one line: messages retrieved, bytes retrieved (line ends counted as CR LF), header bytes,
seconds."""
import poplib, ssl, sys, time

port, user, password, tls, cafile = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4] == "1", sys.argv[5]
limit = int(sys.argv[6]) if len(sys.argv) > 6 else 0
poplib._MAXLINE = 1 << 20

t0 = time.perf_counter()
if tls:
    ctx = ssl.create_default_context(cafile=cafile)
    box = poplib.POP3_SSL("127.0.0.1", port, context=ctx, timeout=60)
else:
    box = poplib.POP3("127.0.0.1", port, timeout=60)
box.user(user)
box.pass_(password)
count, _size = box.stat()
uids = box.uidl()[1]
if len(uids) != count:
    sys.exit("UIDL listed %d of %d messages" % (len(uids), count))
n_last = count if limit <= 0 else min(limit, count)
messages = 0
total = 0
headers = 0
for n in range(1, n_last + 1):
    _resp, lines, _octets = box.top(n, 0)
    headers += sum(len(l) + 2 for l in lines)
    _resp, lines, _octets = box.retr(n)
    total += sum(len(l) + 2 for l in lines)
    messages += 1
box.quit()
elapsed = time.perf_counter() - t0
print(messages, total, headers, "%.6f" % elapsed)
