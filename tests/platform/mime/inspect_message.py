#!/usr/bin/python3
"""Reads one message file with Python's email package (an independent parser) and prints what the
tests check as JSON: the part tree, each part's type, charset, transfer encoding, file name,
Content-ID and decoded text, the raw and decoded top-level headers, parser defects, and whether
every line ends in CR LF and fits in 998 octets."""
import email, email.policy, json, sys

raw = open(sys.argv[1], "rb").read()
msg = email.message_from_bytes(raw, policy=email.policy.default)

lines = raw.split(b"\r\n")
bare_lf = any(b"\n" in l for l in lines)
bare_cr = any(b"\r" in l for l in lines)
longest = max((len(l) for l in lines), default=0)


def tree(part):
    if part.is_multipart():
        return part.get_content_type() + "(" + ",".join(tree(p) for p in part.iter_parts()) + ")"
    return part.get_content_type()


parts = []
for p in msg.walk():
    if p.is_multipart():
        continue
    entry = {
        "type": p.get_content_type(),
        "charset": p.get_param("charset") or "",
        "cte": (p.get("Content-Transfer-Encoding") or "").lower(),
        "filename": p.get_filename() or "",
        "cid": (p.get("Content-ID") or "").strip(),
        "disposition": p.get_content_disposition() or "",
    }
    payload = p.get_payload(decode=True) or b""
    entry["size"] = len(payload)
    if p.get_content_maintype() == "text":
        entry["text"] = payload.decode(entry["charset"] or "us-ascii", errors="replace")
    parts.append(entry)

raw_headers = {}
head = raw.split(b"\r\n\r\n", 1)[0]
for line in head.replace(b"\r\n ", b" ").replace(b"\r\n\t", b"\t").split(b"\r\n"):
    if b":" in line:
        k, v = line.split(b":", 1)
        raw_headers.setdefault(k.decode("latin-1").lower(), v.strip().decode("latin-1"))

def addresses(name):
    h = msg[name]
    return [[a.display_name, a.addr_spec] for a in h.addresses] if h is not None else []


def groups(name):
    h = msg[name]
    if h is None:
        return []
    return [[g.display_name or "", [[a.display_name, a.addr_spec] for a in g.addresses]] for g in h.groups]


print(json.dumps({
    "to_addresses": addresses("to"),
    "to_groups": groups("to"),
    "from_addresses": addresses("from"),
    "tree": tree(msg),
    "parts": parts,
    "raw": raw_headers,
    "subject": str(msg["subject"] or ""),
    "to": str(msg["to"] or ""),
    "from": str(msg["from"] or ""),
    "defects": [type(d).__name__ for p in msg.walk() for d in p.defects] + [type(d).__name__ for d in msg.defects],
    "crlf_only": not bare_lf and not bare_cr,
    "longest_line": longest,
}, ensure_ascii=False))
