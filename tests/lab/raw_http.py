"""Requests written byte for byte, over a real socket, for the servers' refusals."""
import socket

FORM_TYPE = "application/x-www-form-urlencoded"


def exchange(port, head, body=b""):
    """Sends one request as it is written (head: lines of text) and returns (status, headers, body)."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as conn:
        conn.sendall(("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body)
        conn.shutdown(socket.SHUT_WR)
        answer = b""
        while chunk := conn.recv(65536):
            answer += chunk
    top, _, content = answer.partition(b"\r\n\r\n")
    lines = top.decode("latin-1").split("\r\n")
    headers = dict(line.split(": ", 1) for line in lines[1:])
    return int(lines[0].split()[1]), headers, content


def post(port, *, host="{own}", origin="http://{own}", referer=None, content_type=FORM_TYPE,
         length="{len}", body=b"hlv_count=9", path="/save", extra=()):
    """A POST written header by header: None leaves a header out; in the values {own} is
    127.0.0.1:port, {port} the port and {len} the body's length."""
    head = [f"POST {path} HTTP/1.1"]
    for name, value in (("Host", host), ("Origin", origin), ("Referer", referer),
                        ("Content-Type", content_type), ("Content-Length", length), *extra):
        if value is not None:
            head.append(f"{name}: " + value.format(own=f"127.0.0.1:{port}", port=port, len=len(body)))
    return exchange(port, head, body)
