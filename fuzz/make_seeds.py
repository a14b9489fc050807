#!/usr/bin/env python3
"""Writes the seed corpus of the box parser fuzzer into corpus/box (run from this folder)."""
import os
import struct
import zlib


def frame(body: bytes) -> bytes:
    head = struct.pack('<I', len(body) + 8) + body
    return head + struct.pack('<I', zlib.crc32(head) & 0xFFFFFFFF)


def text_key(name: str) -> bytes:
    b = name.encode()
    return bytes([1, len(b)]) + b


def int_key(n: int) -> bytes:
    return bytes([0]) + struct.pack('<I', n)


def f64(x: float) -> bytes:
    return struct.pack('<d', x)


def text(s: str) -> bytes:
    b = s.encode()
    return struct.pack('<I', len(b)) + b


VALUES = {
    'null': bytes([0]),
    'int': bytes([1]) + f64(3),
    'double': bytes([2]) + f64(0.55),
    'bool': bytes([3, 1]),
    'text': bytes([4]) + text('dracula'),
    'bytes': bytes([5]) + struct.pack('<I', 3) + b'\x00\xff\x10',
    'ints': bytes([6]) + struct.pack('<I', 2) + f64(1) + f64(-2),
    'doubles': bytes([7]) + struct.pack('<I', 2) + f64(0.5) + f64(1.0),
    'bools': bytes([8]) + struct.pack('<I', 2) + b'\x01\x00',
    'texts': bytes([9]) + struct.pack('<I', 2) + text('a') + text('ü'),
    'list': bytes([10]) + struct.pack('<I', 3) + bytes([1]) + f64(1) + bytes([0]) + bytes([10]) + struct.pack('<I', 0),
    'map': bytes([11]) + struct.pack('<I', 2) + bytes([4]) + text('k') + bytes([3, 0]) + bytes([1]) + f64(2) + bytes([0]),
    'local': bytes([16]) + f64(1700000000123),
    'bigint': bytes([17, 5]) + b'-1234',
    'utc': bytes([18]) + f64(1700000000123) + bytes([1]),
}

seeds = {
    'empty': b'',
    'worked-example': frame(text_key('pinned') + bytes([3, 1])) + frame(text_key('pinned')),
    'all-types': b''.join(frame(text_key(k) + v) for k, v in VALUES.items()),
    'integer-keys': frame(int_key(0) + VALUES['int']) + frame(int_key(4294967295) + VALUES['text']),
    'torn-tail': frame(text_key('opacity') + VALUES['double']) + frame(text_key('pinned') + bytes([3, 1]))[:7],
    'bad-checksum': frame(text_key('a') + VALUES['bool'])[:-1] + b'\x00' + frame(text_key('b') + VALUES['bool']),
    'short-length': struct.pack('<I', 5) + b'\x00' * 8,
    'unknown-type': frame(text_key('x') + bytes([12])),
    'huge-count': frame(text_key('x') + bytes([10]) + struct.pack('<I', 0xFFFFFFFF)),
    'bad-utf8': frame(bytes([1, 2, 0xC3, 0x28]) + bytes([0])),
    'deep-list': frame(text_key('x') + (bytes([10]) + struct.pack('<I', 1)) * 20 + bytes([0])),
    'resync-after-huge-length': struct.pack('<I', 0xFFFFFFFF) + frame(text_key('a') + VALUES['bool'])
    + frame(text_key('b') + bytes([4]) + text('x' * 2000)),
    'unknown-type-between': frame(text_key('a') + VALUES['bool']) + frame(text_key('a') + bytes([99]))
    + frame(text_key('b') + VALUES['int']),
}

os.makedirs('corpus/box', exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join('corpus/box', name), 'wb') as f:
        f.write(data)
