#!/usr/bin/python3
"""A small HTTPS server that misbehaves on purpose, for the online client's tests.

    /usr/bin/python3 tls_server.py --dir D --cert KIND --reply KIND [--answer TEXT]

Makes a CA of its own (D/ca.pem) and a server certificate signed by it, listens
on a free loopback port and prints "READY <port>". Every connection gets the
same reply. It stops by itself after --lifetime seconds (default 120), and
every reply stops sending after 60 s or 2 GiB.

Certificates (--cert):
    ip          subjectAltName IP:127.0.0.1
    otherhost   subjectAltName DNS:other.example
    localhost   subjectAltName DNS:localhost
    cnonly      subject CN=localhost and no subjectAltName
Replies (--reply):
    answer      the bytes of --answer, then close
    web         a short 200 answer
    hugeheader  one header line of 100 MiB
    manyheaders some 1 MiB of short header lines
    endless     a chunked body that never ends
    bigbody     a body of 17 MiB with its Content-Length
    bigchunk    one chunk of 17 MiB
    announced   a Content-Length of 17 MiB, then silence
    trickle     a chunked body, one byte every 0.2 s, never ending
    slowheader  a whole short answer, one byte every 0.2 s from its second line on,
                for --slow seconds
    slowbody    a whole answer whose body comes one byte every 0.2 s for --slow seconds
    pause       the header and part of the body, 15 s of silence, then the rest
    slowread    reads the request's body slowly for --slow seconds, then the rest at
                once, and answers a short 200 (the client sends all along, the server
                is silent)
    redirect    302 to a second port of this server (the connection kept open a while),
                which answers 200 with no body to whatever comes
    silent      accept, then never speak (the TLS handshake never ends)
"""

import argparse
import datetime
import ipaddress
import os
import socket
import ssl
import sys
import threading
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

MIB = 1024 * 1024
SEND_SECONDS = 60
SEND_BYTES = 2048 * MIB


def make_certificates(folder, kind):
    now = datetime.datetime.now(datetime.timezone.utc)
    start, end = now - datetime.timedelta(days=1), now + datetime.timedelta(days=2)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "misbehaving test CA")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(start).not_valid_after(end)
          .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    subject = "localhost" if kind == "cnonly" else "server"
    builder = (x509.CertificateBuilder()
               .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, subject)]))
               .issuer_name(ca_name).public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(start).not_valid_after(end))
    if kind == "ip":
        builder = builder.add_extension(x509.SubjectAlternativeName(
            [x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
    elif kind in ("otherhost", "localhost"):
        name = "other.example" if kind == "otherhost" else "localhost"
        builder = builder.add_extension(x509.SubjectAlternativeName(
            [x509.DNSName(name)]), critical=False)
    cert = builder.sign(ca_key, hashes.SHA256())
    pem = serialization.Encoding.PEM
    with open(os.path.join(folder, "ca.pem"), "wb") as f:
        f.write(ca.public_bytes(pem))
    with open(os.path.join(folder, "server.pem"), "wb") as f:
        f.write(cert.public_bytes(pem))
    with open(os.path.join(folder, "server.key"), "wb") as f:
        f.write(key.private_bytes(pem, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data and len(data) < 65536:
        piece = conn.recv(65536)
        if not piece:
            break
        data += piece
    return data


def read_body_slowly(conn, request, seconds=5):
    head, _, body = request.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    left = length - len(body)
    slow_until = time.monotonic() + seconds
    tick = 0
    while left > 0:
        slow = time.monotonic() < slow_until
        # A recv gives one TLS record at most (16 KiB): 64 KiB per 0.05 s.
        piece = conn.recv(min(left, 1 << 20))
        if not piece:
            break
        left -= len(piece)
        tick += len(piece)
        if slow and tick >= 65536:
            tick = 0
            time.sleep(0.05)


class Sender:
    """Sends until the client gives up, or the send limits are reached."""

    def __init__(self, conn):
        self.conn = conn
        self.started = time.monotonic()
        self.sent = 0

    def more(self):
        return self.sent < SEND_BYTES and time.monotonic() - self.started < SEND_SECONDS

    def send(self, data):
        self.conn.sendall(data)
        self.sent += len(data)


TRICKLE_GAP = 0.2


def trickle(s, data, gap=TRICKLE_GAP):
    for i in range(len(data)):
        s.send(data[i:i + 1])
        time.sleep(gap)


def reply(conn, kind, answer, second_port=0, request=b"", slow=5):
    s = Sender(conn)
    block = b"a" * (256 * 1024)
    if kind == "answer":
        s.send(answer.encode("utf-8"))
    elif kind == "web":
        s.send(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
    elif kind == "hugeheader":
        s.send(b"HTTP/1.1 200 OK\r\nX-Filler: ")
        while s.sent < 100 * MIB and s.more():
            s.send(block)
        s.send(b"\r\nContent-Length: 2\r\n\r\nok")
    elif kind == "manyheaders":
        lines = b"".join(b"X-Filler-%05d: %s\r\n" % (i, b"a" * 48) for i in range(16384))
        s.send(b"HTTP/1.1 200 OK\r\n" + lines + b"Content-Length: 2\r\n\r\nok")
    elif kind == "endless":
        s.send(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
        chunk = b"%x\r\n%s\r\n" % (len(block), block)
        while s.more():
            s.send(chunk)
    elif kind in ("bigbody", "bigchunk"):
        size = 17 * MIB
        if kind == "bigbody":
            s.send(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size)
        else:
            s.send(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n%x\r\n" % size)
        while s.sent < size and s.more():
            s.send(block)
        if kind == "bigchunk":
            s.send(b"\r\n0\r\n\r\n")
    elif kind == "announced":
        s.send(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\nab" % (17 * MIB))
        time.sleep(SEND_SECONDS)
    elif kind == "slowheader":
        s.send(b"HTTP/1.1 200 OK\r\n")
        head = b"Content-Length: 5\r\nX-Filler: "
        tail = b"\r\n\r\nwhole"
        filler = max(1, int(slow / TRICKLE_GAP) - len(head) - len(tail))
        trickle(s, head + b"a" * filler + tail)
    elif kind == "slowbody":
        size = max(1, int(slow / TRICKLE_GAP))
        s.send(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % size)
        trickle(s, b"a" * size)
    elif kind == "pause":
        s.send(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nwh")
        time.sleep(15)
        s.send(b"ole")
    elif kind == "slowread":
        read_body_slowly(conn, request, slow)
        s.send(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
    elif kind == "redirect":
        s.send(b"HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:%d/moved\r\n"
               b"Content-Length: 0\r\n\r\n" % second_port)
        time.sleep(3)
    elif kind == "redirected":
        s.send(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    elif kind == "trickle":
        s.send(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
        while s.more():
            s.send(b"1\r\na\r\n")
            time.sleep(0.2)


def serve(conn, context, kind, answer, second_port=0, slow=5):
    try:
        if kind == "silent":
            time.sleep(SEND_SECONDS)
            return
        conn.settimeout(SEND_SECONDS)
        with context.wrap_socket(conn, server_side=True) as tls:
            request = read_request(tls)
            reply(tls, kind, answer, second_port, request, slow)
    except (OSError, ssl.SSLError):
        pass
    finally:
        conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--cert", default="ip",
                        choices=("ip", "otherhost", "localhost", "cnonly"))
    parser.add_argument("--reply", default="web")
    parser.add_argument("--answer", default="")
    parser.add_argument("--lifetime", type=float, default=120)
    parser.add_argument("--slow", type=float, default=5,
                        help="seconds the slow replies take")
    args = parser.parse_args()
    make_certificates(args.dir, args.cert)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.dir, "server.pem"),
                            os.path.join(args.dir, "server.key"))
    deadline = time.monotonic() + args.lifetime

    def listen():
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        listener.settimeout(1.0)
        return listener

    def accept(listener, kind, second_port=0):
        while time.monotonic() < deadline:
            try:
                conn, _ = listener.accept()
            except socket.timeout:
                continue
            threading.Thread(target=serve, daemon=True,
                             args=(conn, context, kind, args.answer, second_port,
                                   args.slow)).start()

    listener = listen()
    second_port = 0
    if args.reply == "redirect":
        second = listen()
        second_port = second.getsockname()[1]
        threading.Thread(target=accept, args=(second, "redirected"), daemon=True).start()
    print("READY %d" % listener.getsockname()[1], flush=True)
    accept(listener, args.reply, second_port)
    return 0


if __name__ == "__main__":
    sys.exit(main())
