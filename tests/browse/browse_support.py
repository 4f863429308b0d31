"""Fixture archives made by the built gca and a running `gca browse` for the
browse suites (the API without a browser, and the page in Chromium)."""
import http.client
import json
import os
import random
import select
import signal
import struct
import subprocess
import time
import urllib.parse
import zlib
from pathlib import Path

GCA = os.environ.get("GCA_TOOL", "build/native/gca")
PASSPHRASE = "秘密の合言葉"


def gca(*args, env=None, check=True):
    run = subprocess.run([GCA, *map(str, args)], capture_output=True, env=env, timeout=120)
    if check and run.returncode != 0:
        raise AssertionError(f"gca {' '.join(map(str, args))}: {run.stderr.decode()}")
    return run.stdout


def cat(archive, name, env=None):
    """The member's bytes as gca cat gives them: the reference."""
    return gca("cat", archive, name, env=env)


def write_tree(root, files):
    for name, data in files.items():
        path = Path(root, name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


def create(archive, root, *options, env=None):
    names = sorted(os.listdir(root))
    gca("create", archive, "-q", "-C", root, *names, *options, env=env)
    return archive


def damage(archive, member):
    """Garbles coded bytes of one member (a single block) so that only its
    CRC-32 or its decoder can tell: the member's data start where the packed
    sizes of the members before it end, after the header."""
    info = json.loads(gca("info", "--json", archive))
    listing = json.loads(gca("list", "--json", archive))
    at = info["data_area_start"]
    for entry in listing["members"]:
        if entry["name"] == member:
            break
        at += entry["packed_size"]
    else:
        raise AssertionError(f"no member {member}")
    data = bytearray(Path(archive).read_bytes())
    for i in range(at + 40, at + 80):
        data[i] ^= 0x5A
    Path(archive).write_bytes(bytes(data))


def png(width, height, colour):
    """A PNG of one colour with a diagonal stripe (zlib and CRC-32 from Python)."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b""
    for y in range(height):
        row = bytearray()
        for x in range(width):
            row += bytes((255, 255, 255)) if abs(x - y) < 2 else bytes(colour)
        rows += b"\0" + bytes(row)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


def bmp(width, height, colour):
    """A 24-bit BMP of one colour (rows padded to four bytes)."""
    stride = (width * 3 + 3) & ~3
    pixels = (bytes(reversed(colour)) * width).ljust(stride, b"\0") * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def gif(width, height, colour):
    """A GIF of one colour: each pixel a 9-bit code, a clear code before the
    table would grow, so no compression is needed."""
    palette = bytes(colour) + bytes((0, 0, 0)) * 255
    codes, count = [], 0
    for _ in range(width * height):
        if count % 200 == 0:
            codes.append(256)  # clear
        codes.append(0)
        count += 1
    codes.append(257)  # end
    bits, nbits, out = 0, 0, bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += 9
        while nbits >= 8:
            out.append(bits & 255)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 255)
    blocks = b"".join(bytes((len(out[i:i + 255]),)) + bytes(out[i:i + 255]) for i in range(0, len(out), 255))
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + palette
            + b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x08" + blocks + b"\0;")


def wav(seconds=1.0, rate=8000, pitch=440):
    """A mono 16-bit WAV of a sine tone."""
    import math
    frames = int(seconds * rate)
    samples = b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * pitch * i / rate)))
                       for i in range(frames))
    return (b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVEfmt "
            + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data"
            + struct.pack("<I", len(samples)) + samples)


def random_bytes(n, seed):
    return random.Random(seed).randbytes(n)


def text_bytes(n, seed):
    rng = random.Random(seed)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"block", b"border", b"range"]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words) + (b"\n" if rng.random() < 0.1 else b" ")
    return bytes(out[:n])


class Browse:
    """gca browse ARCHIVE running until stop(); the URL it prints, its token."""

    def __init__(self, archive, *options, env=None):
        self.process = subprocess.Popen([GCA, "browse", str(archive), *options],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        line = self._line()
        if " at http://" not in line:
            self.process.kill()
            raise AssertionError(f"gca browse printed {line!r}: {self.process.stderr.read().decode()}")
        self.url = line.rsplit(" ", 1)[1]
        parts = urllib.parse.urlsplit(self.url)
        self.host, self.port = parts.hostname, parts.port
        self.token = urllib.parse.parse_qs(parts.query)["token"][0]

    def _line(self):
        ready, _, _ = select.select([self.process.stdout], [], [], 60)
        if not ready:
            self.process.kill()
            raise AssertionError("gca browse printed no URL within a minute")
        return self.process.stdout.readline().decode().strip()

    def request(self, path, token=True, headers=None, method="GET", host=None):
        """(status, headers, body) of one request on a connection of its own."""
        if token:
            path += ("&" if "?" in path else "?") + "token=" + self.token
        connection = http.client.HTTPConnection(self.host, self.port, timeout=60)
        try:
            connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            connection.putheader("Host", f"{self.host}:{self.port}" if host is None else host)
            for key, value in (headers or {}).items():
                connection.putheader(key, value)
            connection.endheaders()
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def json(self, path):
        status, _, body = self.request(path)
        assert status == 200, (path, status, body)
        return json.loads(body)

    def member(self, name, first=None, last=None):
        headers = {} if first is None else {"Range": f"bytes={first}-{'' if last is None else last}"}
        return self.request("/api/member/" + urllib.parse.quote(name), headers=headers)

    def stop(self, sig=signal.SIGINT):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            return self.process.wait(60)
        finally:
            self.process.stdout.close()
            self.process.stderr.close()
