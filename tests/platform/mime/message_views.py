#!/usr/bin/python3
"""Reads message files with Python's email package (an independent parser) and prints, as one
JSON object per file name, the views the mailbox windows read: Message-ID, Subject, the first
addresses of From and To, the Date, every header, the first text/plain and text/html leaves,
all text leaves joined, the decoded body, the failed and delayed recipients of a delivery
report (its delivery-status part wherever it stands) and the X-Failed-Recipients addresses. The rules are the ones MessageView documents; only the parsing is Python's."""
import email, email.errors, email.header, email.policy, email.utils, json, sys


def crlf(s):
    return s.replace("\r\n", "\n").replace("\r", "\n").replace("\n", "\r\n")


def decode_bytes(b, charset):
    if charset:
        try:
            return b.decode(charset)
        except (LookupError, UnicodeDecodeError):
            pass
    try:
        return b.decode("utf-8")
    except UnicodeDecodeError:
        return b.decode("cp1252", errors="replace")


def part_text(part):
    return crlf(decode_bytes(part.get_payload(decode=True) or b"", part.get_param("charset")))


def recipient(value):
    v = str(value or "")
    if ";" in v:
        v = v.split(";", 1)[1]
    v = v.strip()
    if v.startswith("<") and v.endswith(">"):
        v = v[1:-1].strip()
    return v


def first_address(value):
    if value is None:
        return ""
    for _name, addr in email.utils.getaddresses([str(value)]):
        if addr:
            return addr
    return ""


def header_address(msg, raw, name):
    # The structured parser gives up on some real servers' headers ("From: mailer-daemon@"): the
    # plain address parser reads those.
    try:
        return first_address(msg.get(name))
    except (IndexError, ValueError, email.errors.HeaderParseError):
        old = email.message_from_bytes(raw, policy=email.policy.compat32)
        return first_address(old.get(name))


def raw_headers(raw):
    # The header lines as written, each decoded word by word: no parsing of the structure.
    old = email.message_from_bytes(raw, policy=email.policy.compat32)
    out = []
    for k, v in old.items():
        text = str(email.header.make_header(email.header.decode_header(v))) if isinstance(v, str) else str(v)
        out.append([k, " ".join(text.split())])
    return out


def views(path):
    raw = open(path, "rb").read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    out = {"plain": "", "html": "", "text_leaves": [], "failed": [], "delayed": []}
    state = {"plain": False, "html": False, "dsn": False}

    FAILED = {"failed", "failure", "fail", "expired", "expire", "undeliverable", "undelivered", "bounced",
              "bounce", "rejected", "permanent-failure", "abandoned"}
    DELAYED = {"delayed", "delay", "deferred", "transient-failure"}

    def add_once(key, who):
        if who.lower() not in (s.lower() for s in out[key]):
            out[key].append(who)

    def read_dsn(part):
        state["dsn"] = True
        for blk in part.get_payload():
            if not (blk.get("final-recipient") or blk.get("original-recipient") or blk.get("action")):
                continue
            action = str(blk.get("action") or "").split("(")[0].split(";")[0].strip().lower()
            who = recipient(blk.get("final-recipient")) or recipient(blk.get("original-recipient"))
            if not who:
                continue
            status = str(blk.get("status") or "").strip()
            if action in FAILED or (not action and status.startswith("5.")):
                add_once("failed", who)
            elif action in DELAYED:
                add_once("delayed", who)

    attached = []

    def walk(part):
        ctype = part.get_content_type()
        if part.get_content_maintype() == "multipart":
            for sub in part.iter_parts():
                walk(sub)
            return
        if ctype in ("message/delivery-status", "message/global-delivery-status"):
            read_dsn(part)
            return
        if ctype in ("message/rfc822", "message/global", "message/news"):
            attached.append(part)
            return
        if part.get_content_maintype() == "message":
            return       # an attached message is not looked into
        if part.get_content_maintype() != "text":
            return
        t = part_text(part)
        out["text_leaves"].append(t)
        if ctype == "text/plain" and not state["plain"]:
            out["plain"], state["plain"] = t, True
        elif ctype == "text/html" and not state["html"]:
            out["html"], state["html"] = t, True

    def walk_attached(part, depth):
        if depth > 4:
            return
        if part.get_content_maintype() == "multipart":
            for sub in part.iter_parts():
                walk_attached(sub, depth)
        elif part.get_content_type() in ("message/delivery-status", "message/global-delivery-status"):
            read_dsn(part)
        elif part.get_content_maintype() == "message":
            for inner in part.get_payload():
                walk_attached(inner, depth + 1)

    walk(msg)
    if not state["dsn"]:
        for part in attached:
            walk_attached(part, 0)
    if msg.is_multipart():
        sep = raw.find(b"\r\n\r\n")
        decoded = crlf(decode_bytes(raw[sep + 4:], None)) if sep >= 0 else ""
    else:
        decoded = part_text(msg)
    header_failed = []
    for value in msg.get_all("x-failed-recipients") or []:
        for _name, addr in email.utils.getaddresses([str(value)]):
            if addr and addr.lower() not in (s.lower() for s in header_failed):
                header_failed.append(addr)
    mid = str(msg.get("message-id") or "").strip()
    if mid.startswith("<") and mid.endswith(">"):
        mid = mid[1:-1]
    date = msg.get("date")
    dt = getattr(date, "datetime", None) if date is not None else None
    return {
        "messageId": mid,
        "subject": str(msg.get("subject") or ""),
        "fromEmail": header_address(msg, raw, "from"),
        "toEmail": header_address(msg, raw, "to"),
        "date": int(dt.timestamp()) if dt is not None else None,
        "headers": raw_headers(raw),
        "plainText": out["plain"],
        "htmlText": out["html"],
        "text": "\r\n".join(out["text_leaves"]),
        "decodedBody": decoded,
        "body": out["plain"] or decoded,
        "deliveryFailed": (out["failed"] or header_failed or [""])[0],
        "deliveryDelayed": (out["delayed"] or [""])[0],
        "failedRecipients": out["failed"],
        "delayedRecipients": out["delayed"],
        "failedHeader": header_failed,
        "hasDeliveryStatus": state["dsn"],
    }


print(json.dumps({p.rsplit("/", 1)[-1]: views(p) for p in sys.argv[1:]}))
