#!/usr/bin/env python3
"""Writes the code-page test vectors under tests/data/codepages/ from Python's codecs.

Run once; the output is committed. Each file lists, per code page:
  d CODE UNIT [windows]   the code-page code decodes to the UTF-16 unit
  d CODE -                the code does not decode (invalid or unassigned)
  e UNIT CODE             the unit encodes to the code
Lines marked "windows" are places where Windows' tables differ from Python's codec; they give
Windows' value and are written from the list below, not from Python.
"""
import os
import sys

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '../../tests/data/codepages')

PAGES = {
    932: ('cp932', lambda b: 0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC),
    936: ('cp936', lambda b: 0x81 <= b <= 0xFE),
    949: ('cp949', lambda b: 0x81 <= b <= 0xFE),
    950: ('cp950', lambda b: 0x81 <= b <= 0xFE),
    1252: ('cp1252', lambda b: False),
    28605: ('iso8859_15', lambda b: False),
}

# Where Windows differs from Python: single bytes, and the first and last code of each
# end-user-defined range (mapped to consecutive private-use units).
WINDOWS = {
    936: [(0x80, 0x20AC), (0xFF, 0xF8F5), (0xAAA1, 0xE000), (0xAFFE, 0xE233), (0xF8A1, 0xE234),
          (0xFEFE, 0xE4C5), (0xA140, 0xE4C6), (0xA7A0, 0xE765)],
    949: [(0x80, 0x0080), (0xFF, 0xF8F7), (0xC9A1, 0xE000), (0xC9FE, 0xE05D), (0xFEA1, 0xE05E),
          (0xFEFE, 0xE0BB)],
    950: [(0x80, 0x0080), (0xFF, 0xF8F8), (0xFA40, 0xE000), (0xFEFE, 0xE310), (0x8E40, 0xE311),
          (0xA0FE, 0xEEB7), (0x8140, 0xEEB8), (0x8DFE, 0xF6B0)],
    1252: [(0x81, 0x0081), (0x8D, 0x008D), (0x8F, 0x008F), (0x90, 0x0090), (0x9D, 0x009D)],
}
# End-user-defined rows of Windows (lead bytes, trail-byte ranges): undecodable in Python.
EUDC = {
    936: [((0xAA, 0xAF), [(0xA1, 0xFE)]), ((0xF8, 0xFE), [(0xA1, 0xFE)]), ((0xA1, 0xA7), [(0x40, 0x7E), (0x80, 0xA0)])],
    949: [((0xC9, 0xC9), [(0xA1, 0xFE)]), ((0xFE, 0xFE), [(0xA1, 0xFE)])],
    950: [((0xFA, 0xFE), [(0x40, 0x7E), (0xA1, 0xFE)]), ((0x8E, 0xA0), [(0x40, 0x7E), (0xA1, 0xFE)]),
          ((0x81, 0x8D), [(0x40, 0x7E), (0xA1, 0xFE)])],
}


def in_eudc(cp, c):
    for (lo, hi), trails in EUDC.get(cp, []):
        if lo <= c >> 8 <= hi and any(a <= (c & 0xFF) <= b for a, b in trails):
            return True
    return False


# Windows encodes the NEC-selected IBM extensions of 932 (rows 0xED, 0xEE) as the IBM extensions
# (0xFA-0xFC) that decode to the same character; Python keeps the NEC-selected codes.
def windows_encoding(cp, codec, code):
    if cp == 932 and 0xED40 <= code <= 0xEEFC:
        unit = decode(codec, code)
        for c in range(0xFA40, 0xFC4C):
            if decode(codec, c) == unit:
                return c
    return None


# Python and glibc disagree here and neither is known to be Windows: left out of the vectors.
SKIP = {950: lambda c: 0xC6A1 <= c <= 0xC8FE}


def decode(codec, code):
    b = bytes([code]) if code < 256 else bytes([code >> 8, code & 0xFF])
    try:
        s = b.decode(codec)
    except UnicodeDecodeError:
        return None
    u = s.encode('utf-16-le')
    return u[0] | u[1] << 8 if len(u) == 2 else None


def main():
    os.makedirs(OUT, exist_ok=True)
    for cp, (codec, is_lead) in PAGES.items():
        windows = dict(WINDOWS.get(cp, []))
        skip = SKIP.get(cp, lambda c: False)
        lines = []
        singles = [b for b in range(256) if not is_lead(b)]
        for b in singles[::2] + [b for b in windows if b < 256]:
            if b in windows:
                continue
            u = decode(codec, b)
            lines.append('d %04x %s' % (b, '%04x' % u if u is not None else '-'))
        doubles = [c for c in range(0x8100, 0x10000) if is_lead(c >> 8) and not skip(c) and c not in windows]
        valid = [c for c in doubles if decode(codec, c) is not None]
        invalid = [c for c in doubles if decode(codec, c) is None and 0x40 <= (c & 0xFF) and not in_eudc(cp, c)]
        for c in valid[:: max(1, len(valid) // 200)]:
            lines.append('d %04x %04x' % (c, decode(codec, c)))
        for c in invalid[:: max(1, len(invalid) // 20)]:
            lines.append('d %04x -' % c)
        for code, unit in sorted(windows.items()):
            lines.append('d %04x %04x windows' % (code, unit))
        # Encoding: units whose Python encoding is a single character of this page.
        units = sorted({int(l.split()[2], 16) for l in lines if l.split()[2] != '-' and not l.endswith('windows')})
        for u in units[::2]:
            try:
                e = chr(u).encode(codec)
            except UnicodeEncodeError:
                continue
            code = e[0] if len(e) == 1 else e[0] << 8 | e[1]
            win = windows_encoding(cp, codec, code)
            if win is not None:
                lines.append('e %04x %04x windows' % (u, win))
            else:
                lines.append('e %04x %04x' % (u, code))
        with open(os.path.join(OUT, 'cp%d.txt' % cp), 'w') as f:
            f.write('# Code page %d: vectors from Python\'s %s codec; "windows" lines give Windows\' value\n'
                    % (cp, codec))
            f.write('\n'.join(lines) + '\n')


main()
