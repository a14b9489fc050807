#!/usr/bin/python3
"""A broken or hostile network camera on 127.0.0.1 for tests and benchmarks.

  hostile-camera.py MODE [--port N] [--delay SECONDS]

Prints "READY <port>" on standard output once it listens and "CONNECTED" for each connection, then serves
every connection in a thread of its own until its standard input closes. Every mode but the RTSP one answers
any HTTP request with 200 and a multipart/x-mixed-replace stream (boundary "cam") after --delay seconds:

  boundary-no-eol   "--cam" and then bytes without a line end, as fast as the reader takes them
  headers-no-end    a boundary line and then header bytes without a blank line, as fast as possible
  near-cap-parts    parts of 16 MiB less 1 KiB, each a JPEG start and filler, as fast as possible
  gigabyte-part     a part whose Content-Length says 1 GiB, and the 1 GiB, again and again
  part-no-end       a part without a length whose picture never ends, as fast as possible
  drip              the stream's headers, then one byte every 4 seconds
  fast              small valid parts as fast as possible (a camera that is merely quick)
  rtsp-drip         RTSP: the first request is answered one byte a second, without end
  rtsp-trickle      RTSP: serves --file (raw H.264 Annex B) for 2 s over interleaved TCP, then one tiny
                    RTP packet every 2 seconds
"""
import argparse
import socket
import struct
import sys
import threading
import time

CHUNK = b"x" * (1 << 20)
MIB = 1 << 20


def send_forever(conn, make_chunk):
    while True:
        conn.sendall(make_chunk())


def http_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        more = conn.recv(4096)
        if not more:
            raise ConnectionError
        data += more
    return data


def serve_http(conn, mode, delay):
    http_head(conn)
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=cam\r\n\r\n")
    time.sleep(delay)
    if mode == "boundary-no-eol":
        conn.sendall(b"--cam")
        send_forever(conn, lambda: CHUNK)
    elif mode == "headers-no-end":
        conn.sendall(b"--cam\r\nContent-Type: image/jpeg\r\nX-Junk: ")
        send_forever(conn, lambda: CHUNK)
    elif mode == "near-cap-parts":
        size = 16 * MIB - 1024
        body = b"\xff\xd8" + b"\x00" * (size - 2)
        part = b"--cam\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n" % size + body + b"\r\n"
        for _ in range(200):
            conn.sendall(part)
        send_forever(conn, lambda: part)
    elif mode == "gigabyte-part":
        while True:
            conn.sendall(b"--cam\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n" % (1 << 30))
            conn.sendall(b"\xff\xd8")
            for _ in range(1024 - 1):
                conn.sendall(CHUNK)
            conn.sendall(CHUNK[:-2] + b"\r\n")
    elif mode == "part-no-end":
        conn.sendall(b"--cam\r\nContent-Type: image/jpeg\r\n\r\n\xff\xd8")
        send_forever(conn, lambda: CHUNK)
    elif mode == "drip":
        while True:
            conn.sendall(b"-")
            time.sleep(4)
    elif mode == "fast":
        with open(FAST_PICTURE, "rb") as f:
            jpeg = f.read()
        part = b"--cam\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n" % len(jpeg) + jpeg + b"\r\n"
        batch = part * 16
        send_forever(conn, lambda: batch)


FAST_PICTURE = None


def rtsp_requests(conn):
    """Yields (method, headers dict, raw) for each request on the connection."""
    data = b""
    while True:
        while b"\r\n\r\n" not in data:
            more = conn.recv(4096)
            if not more:
                return
            data += more
        head, data = data.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                key, value = line.split(":", 1)
                headers[key.strip().lower()] = value.strip()
        yield lines[0].split(" ")[0], headers, head


def nal_units(stream):
    starts = []
    i = 0
    while True:
        i = stream.find(b"\x00\x00\x01", i)
        if i < 0:
            break
        starts.append(i + 3)
        i += 3
    for n, start in enumerate(starts):
        end = starts[n + 1] - 3 if n + 1 < len(starts) else len(stream)
        nal = stream[start:end].rstrip(b"\x00")
        if nal:
            yield nal


def serve_rtsp(conn, h264_path):
    with open(h264_path, "rb") as f:
        nals = list(nal_units(f.read()))
    sps = next(n for n in nals if n[0] & 0x1F == 7)
    pps = next(n for n in nals if n[0] & 0x1F == 8)
    import base64

    sdp = (
        "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=trickle\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=%s,%s\r\na=control:track1\r\n"
        % (base64.b64encode(sps).decode(), base64.b64encode(pps).decode())
    ).encode()
    for method, headers, _ in rtsp_requests(conn):
        cseq = headers.get("cseq", "0")
        if method == "OPTIONS":
            conn.sendall(
                b"RTSP/1.0 200 OK\r\nCSeq: %s\r\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n"
                % cseq.encode()
            )
        elif method == "DESCRIBE":
            conn.sendall(
                b"RTSP/1.0 200 OK\r\nCSeq: %s\r\nContent-Type: application/sdp\r\nContent-Length: %d\r\n\r\n"
                % (cseq.encode(), len(sdp))
                + sdp
            )
        elif method == "SETUP":
            conn.sendall(
                b"RTSP/1.0 200 OK\r\nCSeq: %s\r\nSession: 1234\r\n"
                b"Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n" % cseq.encode()
            )
        elif method == "PLAY":
            conn.sendall(b"RTSP/1.0 200 OK\r\nCSeq: %s\r\nSession: 1234\r\n\r\n" % cseq.encode())
            break
        else:
            conn.sendall(b"RTSP/1.0 200 OK\r\nCSeq: %s\r\n\r\n" % cseq.encode())
    sequence = 0
    timestamp = 0

    def rtp(payload, marker):
        nonlocal sequence
        header = struct.pack("!BBHII", 0x80, (0x80 if marker else 0) | 96, sequence & 0xFFFF, timestamp, 0x1234)
        sequence += 1
        packet = header + payload
        conn.sendall(b"$\x00" + struct.pack("!H", len(packet)) + packet)

    def send_nal(nal, marker):
        if len(nal) <= 1400:
            rtp(nal, marker)
            return
        head = nal[0]
        body = nal[1:]
        first = True
        while body:
            piece, body = body[:1400], body[1400:]
            fu_indicator = (head & 0xE0) | 28
            fu_header = (head & 0x1F) | (0x80 if first else 0) | (0x40 if not body else 0)
            rtp(bytes([fu_indicator, fu_header]) + piece, marker and not body)
            first = False

    # Two seconds of pictures at 25 a second, paced.
    started = time.monotonic()
    frame = 0
    for nal in nals:
        kind = nal[0] & 0x1F
        if kind in (1, 5):
            send_nal(nal, True)
            frame += 1
            timestamp += 3600
            wait = started + frame / 25 - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            if frame >= 50:
                break
        else:
            send_nal(nal, False)
    # Then a filler unit now and then: the connection lives, no picture comes.
    while True:
        time.sleep(2)
        timestamp += 180000
        rtp(bytes([12, 0xFF, 0xFF, 0x80]), False)


def main():
    global FAST_PICTURE
    parser = argparse.ArgumentParser()
    parser.add_argument("mode")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--file", default="")
    args = parser.parse_args()
    FAST_PICTURE = args.file

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(16)
    print("READY %d" % server.getsockname()[1], flush=True)

    def handle(conn):
        try:
            if args.mode == "rtsp-trickle":
                serve_rtsp(conn, args.file)
            elif args.mode == "rtsp-drip":
                http_head(conn)
                while True:
                    for byte in b"RTSP/1.0 200 OK\r\nX-Slow: ":
                        conn.sendall(bytes([byte]))
                        time.sleep(1)
            else:
                serve_http(conn, args.mode, args.delay)
        except (OSError, ConnectionError, StopIteration):
            pass
        finally:
            conn.close()

    def accept():
        while True:
            conn, _ = server.accept()
            print("CONNECTED", flush=True)
            threading.Thread(target=handle, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
