#!/usr/bin/python3
"""Writes image fixtures and the pixels a reader must give for them.

usage: make_image_fixtures.py OUTDIR

For every case OUTDIR gets the image file and NAME.rgba (R, G, B, A bytes per pixel, rows top to
bottom), and manifest.txt lists "NAME FILE WIDTH HEIGHT TOLERANCE". Expected pixels are computed here
from the source samples by the readers' rules (16-bit samples keep their high byte, small gray depths
scale to 8 bits, colour keys give alpha 0), or for lossy JPEG by Pillow's own decoder. PNG, BMP, TGA
and DDS files are laid out here byte by byte; JPEG, TIFF, GIF and the reference PNG/BMP files come
from Pillow.
"""
import os
import random
import struct
import sys
import zlib

from PIL import Image

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
manifest = []
rng = random.Random(20)


def emit(name, filename, data, width, height, rgba, tolerance=0):
    if data is not None:
        with open(os.path.join(OUT, filename), "wb") as f:
            f.write(data)
    assert len(rgba) == width * height, name
    with open(os.path.join(OUT, name + ".rgba"), "wb") as f:
        f.write(bytes(c for px in rgba for c in px))
    manifest.append(f"{name} {filename} {width} {height} {tolerance}")


# ---- PNG, written with every filter type in turn ----

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


filter_start = [0]


def filter_rows(rows, bpp):
    # Each image starts with the next filter type, so every type also meets a first row.
    start = filter_start[0]
    filter_start[0] += 1
    out = bytearray()
    prior = bytes(len(rows[0])) if rows else b""
    for i, row in enumerate(rows):
        kind = (i + start) % 5
        out.append(kind)
        for x in range(len(row)):
            a = row[x - bpp] if x >= bpp else 0
            b = prior[x]
            c = prior[x - bpp] if x >= bpp else 0
            pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
            out.append((row[x] - pred) & 0xFF)
        prior = row
    return bytes(out)


def pack_row(samples, depth):
    """samples: flat list of sample values of one row."""
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out = bytearray()
    acc, n = 0, 0
    for s in samples:
        acc = (acc << depth) | s
        n += depth
        if n == 8:
            out.append(acc)
            acc, n = 0, 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


def png_file(width, height, depth, ctype, pixels, plte=None, trns=None, interlace=False, extra_chunks=b""):
    """pixels: rows of per-pixel sample tuples."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    bpp = max(1, depth * channels // 8)

    def encode(sub):
        rows = [pack_row([s for px in r for s in px], depth) for r in sub]
        return filter_rows(rows, bpp) if rows and rows[0] else b""

    if not interlace:
        raw = encode(pixels)
    else:
        raw = b""
        for sx, sy, dx, dy in [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
                               (0, 1, 1, 2)]:
            sub = [[pixels[y][x] for x in range(sx, width, dx)] for y in range(sy, height, dy)]
            if sub and sub[0]:
                raw += encode(sub)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, ctype, 0, 0, 1 if interlace else 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
    data += chunk(b"gAMA", struct.pack(">I", 45455)) + extra_chunks
    if plte is not None:
        data += chunk(b"PLTE", bytes(c for e in plte for c in e))
    if trns is not None:
        data += chunk(b"tRNS", trns)
    comp = zlib.compress(raw, 9)
    half = len(comp) // 2
    # Two IDAT chunks; the library's own decoder also takes a chunk between them, libpng does not.
    between = b"" if interlace else chunk(b"tEXt", b"Comment\x00split")
    data += chunk(b"IDAT", comp[:half]) + between + chunk(b"IDAT", comp[half:])
    return data + chunk(b"IEND", b"")


def high(v, depth):
    return v >> 8 if depth == 16 else v


def gray8(v, depth):
    return {1: 255, 2: 85, 4: 17}.get(depth, 1) * v if depth < 8 else high(v, depth)


W, H = 13, 7
for interlace in (False, True):
    tag = "_i" if interlace else ""
    for depth in (1, 2, 4, 8, 16):
        top = (1 << depth) - 1
        pix = [[(rng.randint(0, top),) for x in range(W)] for y in range(H)]
        key = pix[2][3][0]
        for keyed in (False, True):
            trns = struct.pack(">H", key) if keyed else None
            exp = []
            for row in pix:
                for (v,) in row:
                    g = gray8(v, depth)
                    raw = high(v, depth) if depth == 16 else v
                    k = high(key, depth) if depth == 16 else key
                    exp.append((g, g, g, 0 if keyed and raw == k else 255))
            name = f"png_gray{depth}{'_trns' if keyed else ''}{tag}"
            emit(name, name + ".png", png_file(W, H, depth, 0, pix, trns=trns, interlace=interlace), W, H, exp)
        # palette
        if depth <= 8:
            count = min(1 << depth, 200)
            plte = [(rng.randint(0, 255), rng.randint(0, 255), rng.randint(0, 255)) for _ in range(count)]
            ipix = [[(rng.randint(0, count - 1),) for x in range(W)] for y in range(H)]
            for keyed in (False, True):
                alphas = bytes(rng.randint(0, 255) for _ in range(max(1, count // 2)))
                exp = []
                for row in ipix:
                    for (i,) in row:
                        a = (alphas[i] if i < len(alphas) else 255) if keyed else 255
                        exp.append(plte[i] + (a,))
                name = f"png_pal{depth}{'_trns' if keyed else ''}{tag}"
                emit(name, name + ".png",
                     png_file(W, H, depth, 3, ipix, plte=plte, trns=alphas if keyed else None, interlace=interlace),
                     W, H, exp)
    for depth in (8, 16):
        top = (1 << depth) - 1
        rgb = [[tuple(rng.randint(0, top) for _ in range(3)) for x in range(W)] for y in range(H)]
        key = rgb[1][1]
        if depth == 16:  # a pixel whose high bytes match the key but low bytes differ
            rgb[4][5] = tuple((c & 0xFF00) | ((c + 1) & 0xFF) for c in key)
        for keyed in (False, True):
            exp = []
            for row in rgb:
                for px in row:
                    h8 = tuple(high(c, depth) for c in px)
                    hit = keyed and h8 == tuple(high(c, depth) for c in key)
                    exp.append(h8 + (0 if hit else 255,))
            name = f"png_rgb{depth}{'_trns' if keyed else ''}{tag}"
            emit(name, name + ".png",
                 png_file(W, H, depth, 2, rgb, trns=struct.pack(">HHH", *key) if keyed else None,
                          interlace=interlace), W, H, exp)
        ga = [[(rng.randint(0, top), rng.randint(0, top)) for x in range(W)] for y in range(H)]
        exp = [(high(g, depth),) * 3 + (high(a, depth),) for row in ga for (g, a) in row]
        name = f"png_gray_alpha{depth}{tag}"
        emit(name, name + ".png", png_file(W, H, depth, 4, ga, interlace=interlace), W, H, exp)
        rgba = [[tuple(rng.randint(0, top) for _ in range(4)) for x in range(W)] for y in range(H)]
        exp = [tuple(high(c, depth) for c in px) for row in rgba for px in row]
        name = f"png_rgba{depth}{tag}"
        emit(name, name + ".png", png_file(W, H, depth, 6, rgba, interlace=interlace), W, H, exp)

# A Pillow-written PNG as well.
im = Image.new("RGBA", (W, H))
im.putdata([tuple(rng.randint(0, 255) for _ in range(4)) for _ in range(W * H)])
im.save(os.path.join(OUT, "pil_rgba.png"))
emit("pil_rgba", "pil_rgba.png", None, W, H, list(im.getdata()))

# ---- BMP ----

def bmp_file(width, height, bits, rows_bottom_up, palette=None, compression=0, masks=None, top_down=False, data=None):
    pal = b""
    if palette is not None:
        pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    if masks is not None:
        pal = struct.pack("<III", *masks)
    if data is None:
        data = b"".join(rows_bottom_up)
    off = 14 + 40 + len(pal)
    hdr = b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, compression, len(data),
                       0, 0, 0, 0)
    return hdr + info + pal + data


def pad4(b):
    return b + bytes((-len(b)) % 4)


BW, BH = 11, 5
for bits in (1, 4, 8):
    n = 1 << bits
    pal = [(rng.randint(0, 255), rng.randint(0, 255), rng.randint(0, 255)) for _ in range(n)]
    idx = [[rng.randint(0, n - 1) for x in range(BW)] for y in range(BH)]
    rows = [pad4(pack_row(r, bits)) for r in idx]
    for top_down in (False, True):
        if top_down and bits < 8:
            continue
        stored = rows if top_down else rows[::-1]
        exp = [pal[i] + (255,) for r in idx for i in r]
        name = f"bmp_{bits}{'_topdown' if top_down else ''}"
        emit(name, name + ".bmp", bmp_file(BW, BH, bits, stored, palette=pal, top_down=top_down), BW, BH, exp)

rgb = [[tuple(rng.randint(0, 255) for _ in range(3)) for x in range(BW)] for y in range(BH)]
rows24 = [pad4(b"".join(bytes((b, g, r)) for (r, g, b) in row)) for row in rgb]
emit("bmp_24", "bmp_24.bmp", bmp_file(BW, BH, 24, rows24[::-1]), BW, BH, [p + (255,) for r in rgb for p in r])
rgba = [[tuple(rng.randint(0, 255) for _ in range(4)) for x in range(BW)] for y in range(BH)]
rows32 = [b"".join(bytes((b, g, r, a)) for (r, g, b, a) in row) for row in rgba]
for top_down in (False, True):
    name = f"bmp_32{'_topdown' if top_down else ''}"
    emit(name, name + ".bmp", bmp_file(BW, BH, 32, rows32 if top_down else rows32[::-1], top_down=top_down), BW, BH,
         [p for r in rgba for p in r])


def c5(v):  # the blit left-aligns narrow channels without widening them
    return v << 3




def scaled565(v):  # R5G6B5 has no dedicated loop into ARGB8: the generic rule scales to 0-255, truncated
    return ((v >> 11) * 255 // 31, ((v >> 5) & 63) * 255 // 63, (v & 31) * 255 // 31)


v16 = [[rng.randint(0, 0xFFFF) for x in range(BW)] for y in range(BH)]
rows16 = [pad4(b"".join(struct.pack("<H", v) for v in r)) for r in v16]
emit("bmp_16", "bmp_16.bmp", bmp_file(BW, BH, 16, rows16[::-1]), BW, BH,
     [(c5((v >> 10) & 31), c5((v >> 5) & 31), c5(v & 31), 255) for r in v16 for v in r])
emit("bmp_16_565", "bmp_16_565.bmp", bmp_file(BW, BH, 16, rows16[::-1], compression=3, masks=(0xF800, 0x07E0, 0x1F)),
     BW, BH, [scaled565(v) + (255,) for r in v16 for v in r])
emit("bmp_16_444", "bmp_16_444.bmp", bmp_file(BW, BH, 16, rows16[::-1], compression=3, masks=(0x0F00, 0x00F0, 0x0F)),
     BW, BH, [(((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17, 255) for r in v16 for v in r])
emit("bmp_32_fields", "bmp_32_fields.bmp",
     bmp_file(BW, BH, 32, rows32[::-1], compression=3, masks=(0xFF0000, 0xFF00, 0xFF)), BW, BH,
     [p[:3] + (255,) for r in rgba for p in r])

# RLE8 and RLE4 with runs, absolute runs, a delta and an end of line; bottom row first.
pal = [(rng.randint(0, 255), rng.randint(0, 255), rng.randint(0, 255)) for _ in range(256)]
rw, rh = 8, 4
grid = [[0] * rw for _ in range(rh)]  # rows top to bottom
rle = bytearray()
# bottom row (y = 3): run of 3 x 5, absolute 1 2 3, end of line
rle += bytes((3, 5, 0, 3, 1, 2, 3, 0, 0, 0))
grid[3][0:6] = [5, 5, 5, 1, 2, 3]
# row y = 2: delta right 2 and up 1 row -> lands on y = 1, column 2; run 2 x 9, end of line
rle += bytes((0, 2, 2, 1, 2, 9, 0, 0))
grid[1][2:4] = [9, 9]
# row y = 0: run 8 x 7, end of bitmap
rle += bytes((8, 7, 0, 1))
grid[0] = [7] * 8
emit("bmp_rle8", "bmp_rle8.bmp", bmp_file(rw, rh, 8, None, palette=pal, compression=1, data=bytes(rle)), rw, rh,
     [pal[i] + (255,) for r in grid for i in r])
grid4 = [[0] * rw for _ in range(rh)]
rle4 = bytearray()
rle4 += bytes((5, 0x12, 0, 3, 0xAB, 0xC0, 0, 0))  # 1 2 1 2 1, absolute a b c (padded to even), end of line
grid4[3][0:8] = [1, 2, 1, 2, 1, 10, 11, 12]
rle4 += bytes((4, 0x34, 0, 1))
grid4[2][0:4] = [3, 4, 3, 4]
emit("bmp_rle4", "bmp_rle4.bmp", bmp_file(rw, rh, 4, None, palette=pal[:16], compression=2, data=bytes(rle4)), rw,
     rh, [pal[i] + (255,) for r in grid4 for i in r])

# ---- TGA: types 1, 2, 9, 10 with every orientation ----

def tga_file(width, height, itype, depth, descriptor, body, cmap=None, cmap_first=0, ident=b"", footer=False):
    cm_len = len(cmap) if cmap else 0
    cm_size = depth if cmap else 0
    hdr = struct.pack("<BBBHHBHHHHBB", len(ident), 1 if cmap else 0, itype, cmap_first, cm_len, cm_size, 0, 0, width,
                      height, 8 if cmap else depth, descriptor)
    data = hdr + ident + (b"".join(cmap) if cmap else b"") + body
    if footer:
        data += struct.pack("<II", 0, 0) + b"TRUEVISION-XFILE.\x00"
    return data


def tga_rle(units):
    out = bytearray()
    i = 0
    while i < len(units):
        j = i
        while j < len(units) and j - i < 128 and units[j] == units[i]:
            j += 1
        if j - i >= 2:
            out.append(0x80 | (j - i - 1))
            out += units[i]
            i = j
        else:
            j = i
            while j < len(units) and j - i < 128 and (j + 1 >= len(units) or units[j + 1] != units[j]):
                j += 1
            j = max(j, i + 1)
            out.append(j - i - 1)
            out += b"".join(units[i:j])
            i = j
    return bytes(out)


TW, TH = 6, 4
for depth in (16, 24, 32):
    px = [[tuple(rng.randint(0, 255) for _ in range(4)) for x in range(TW)] for y in range(TH)]
    px[0][1] = px[0][2] = px[0][3] = px[0][0]  # runs for the RLE types
    if depth == 16:
        vals = [[rng.randint(0, 0xFFFF) for x in range(TW)] for y in range(TH)]
        unit = lambda y, x: struct.pack("<H", vals[y][x])
        want = lambda y, x: (c5((vals[y][x] >> 10) & 31), c5((vals[y][x] >> 5) & 31), c5(vals[y][x] & 31), 255)
    else:
        unit = lambda y, x: bytes((px[y][x][2], px[y][x][1], px[y][x][0]) + ((px[y][x][3],) if depth == 32 else ()))
        want = lambda y, x: px[y][x][:3] + ((px[y][x][3],) if depth == 32 else (255,))
    for desc in (0x00, 0x20, 0x10, 0x30):
        # stored order: rows bottom-up unless 0x20, pixels right-to-left when 0x10
        ys = range(TH) if desc & 0x20 else range(TH - 1, -1, -1)
        units = [unit(y, x) for y in ys for x in (range(TW - 1, -1, -1) if desc & 0x10 else range(TW))]
        exp = [want(y, x) for y in range(TH) for x in range(TW)]
        for itype in (2, 10):
            body = b"".join(units) if itype == 2 else tga_rle(units)
            name = f"tga_{itype}_{depth}_{desc:02x}"
            emit(name, name + ".tga", tga_file(TW, TH, itype, depth, desc, body, ident=b"id!", footer=itype == 10),
                 TW, TH, exp)
    if depth == 24:
        cmap = [bytes((rng.randint(0, 255), rng.randint(0, 255), rng.randint(0, 255))) for _ in range(20)]
        first = 10
        full = [b"\x00\x00\x00"] * 256
        for i, c in enumerate(cmap):
            full[first + i] = c
        idx = [[rng.choice([0, 5] + list(range(first, first + 20))) for x in range(TW)] for y in range(TH)]
        for itype in (1, 9):
            for desc in (0x00, 0x20, 0x10, 0x30):
                ys = range(TH) if desc & 0x20 else range(TH - 1, -1, -1)
                xs = range(TW - 1, -1, -1) if desc & 0x10 else range(TW)
                units = [bytes((idx[y][x],)) for y in ys for x in xs]
                body = b"".join(units) if itype == 1 else tga_rle(units)
                exp = [(full[idx[y][x]][2], full[idx[y][x]][1], full[idx[y][x]][0], 255) for y in range(TH)
                       for x in range(TW)]
                name = f"tga_{itype}_{desc:02x}"
                emit(name, name + ".tga", tga_file(TW, TH, itype, 24, desc, body, cmap=cmap, cmap_first=first), TW,
                     TH, exp)

# ---- DDS: uncompressed with mips, DXT1/3/5 blocks built here ----

def dds_header(width, height, pf_flags, fourcc=0, bits=0, masks=(0, 0, 0, 0), mips=0, pitch=0):
    flags = 0x100F | (0x20000 if mips else 0)
    caps = 0x401008 if mips else 0x1000
    h = struct.pack("<4sIIIIIII", b"DDS ", 124, flags, height, width, pitch, 0, mips)
    h += bytes(44)
    h += struct.pack("<II4sIIIII", 32, pf_flags, fourcc if isinstance(fourcc, bytes) else struct.pack("<I", fourcc),
                     bits, *masks)
    h += struct.pack("<IIIII", caps, 0, 0, 0, 0)
    return h


DW, DH = 8, 4
argb = [[tuple(rng.randint(0, 255) for _ in range(4)) for x in range(DW)] for y in range(DH)]
lvl0 = b"".join(bytes((b, g, r, a)) for row in argb for (r, g, b, a) in row)
lvl1 = bytes(rng.randint(0, 255) for _ in range(4 * 2 * 4))
lvl2 = bytes(rng.randint(0, 255) for _ in range(8))
lvl3 = bytes(rng.randint(0, 255) for _ in range(4))
emit("dds_argb_mips", "dds_argb_mips.dds",
     dds_header(DW, DH, 0x41, bits=32, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000), mips=4, pitch=DW * 4) + lvl0 + lvl1 +
     lvl2 + lvl3, DW, DH, [p for row in argb for p in row])
emit("dds_d3d21", "dds_d3d21.dds", dds_header(DW, DH, 0x4, fourcc=21) + lvl0, DW, DH, [p for row in argb for p in row])
rows565 = [[rng.randint(0, 0xFFFF) for x in range(DW)] for y in range(DH)]
emit("dds_565", "dds_565.dds",
     dds_header(DW, DH, 0x40, bits=16, masks=(0xF800, 0x07E0, 0x1F, 0)) + b"".join(
         struct.pack("<H", v) for r in rows565 for v in r), DW, DH,
     [scaled565(v) + (255,) for r in rows565 for v in r])


def rgb565(r, g, b):
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)


def expand565(v):  # block decoding scales to 0-255, truncated, as the generic rule does
    return scaled565(v)


# Blocks use only the two end colours (index 0 and 1), whose values need no rounding rule.
for kind in ("DXT1", "DXT3", "DXT5"):
    bw, bh = 8, 8
    blocks = b""
    exp = [[None] * bw for _ in range(bh)]
    for by in range(bh // 4):
        for bx in range(bw // 4):
            c0 = rgb565(rng.randint(128, 255), rng.randint(0, 255), rng.randint(0, 255))
            c1 = rgb565(rng.randint(0, 127), rng.randint(0, 255), rng.randint(0, 255))
            bitsel = [rng.randint(0, 1) for _ in range(16)]
            idx = sum(b << (2 * i) for i, b in enumerate(bitsel))
            colour = struct.pack("<HHI", c0, c1, idx)
            alphas = [255] * 16
            alpha_block = b""
            if kind == "DXT3":
                a4 = [rng.randint(0, 15) for _ in range(16)]
                alphas = [a * 17 for a in a4]
                alpha_block = struct.pack("<Q", sum(a << (4 * i) for i, a in enumerate(a4)))
            elif kind == "DXT5":
                a0, a1 = rng.randint(128, 255), rng.randint(0, 127)
                asel = [rng.randint(0, 1) for _ in range(16)]
                alphas = [a0 if s == 0 else a1 for s in asel]
                bits48 = sum(s << (3 * i) for i, s in enumerate(asel))
                alpha_block = bytes((a0, a1)) + bits48.to_bytes(6, "little")
            blocks += alpha_block + colour
            for i in range(16):
                y, x = by * 4 + i // 4, bx * 4 + i % 4
                exp[y][x] = expand565(c0 if bitsel[i] == 0 else c1) + (alphas[i],)
    name = "dds_" + kind.lower()
    emit(name, name + ".dds", dds_header(bw, bh, 0x4, fourcc=kind.encode()) + blocks, bw, bh,
         [p for r in exp for p in r])

# ---- JPEG, TIFF and GIF through Pillow ----

photo = Image.new("RGB", (40, 24))
photo.putdata([((x * 6) & 255, (y * 10) & 255, ((x + y) * 4) & 255) for y in range(24) for x in range(40)])
photo.save(os.path.join(OUT, "photo.jpg"), quality=92)
emit("jpeg_rgb", "photo.jpg", None, 40, 24, [p + (255,) for p in Image.open(os.path.join(OUT, "photo.jpg")).getdata()], 2)
photo.convert("L").save(os.path.join(OUT, "gray.jpg"), quality=92)
emit("jpeg_gray", "gray.jpg", None, 40, 24,
     [(v, v, v, 255) for v in Image.open(os.path.join(OUT, "gray.jpg")).getdata()], 2)
photo.save(os.path.join(OUT, "progressive.jpg"), quality=92, progressive=True)
emit("jpeg_progressive", "progressive.jpg", None, 40, 24,
     [p + (255,) for p in Image.open(os.path.join(OUT, "progressive.jpg")).getdata()], 2)

# CMYK with the Adobe marker: libjpeg delivers the stored (inverted) values c0..c3, which Pillow
# inverts back when it reads; the loader stores c2 x c3 / 255, c1 x c3 / 255, c0 x c3 / 255.
cmyk = Image.new("CMYK", (16, 16))
inks = [(0, 255, 255, 127), (200, 10, 30, 0), (0, 0, 0, 0), (50, 100, 150, 200)]
cmyk.putdata([inks[(y // 8) * 2 + x // 8] for y in range(16) for x in range(16)])
cmyk.save(os.path.join(OUT, "cmyk.jpg"), quality=95)
stored = [tuple(255 - v for v in px) for px in Image.open(os.path.join(OUT, "cmyk.jpg")).getdata()]
emit("jpeg_cmyk", "cmyk.jpg", None, 16, 16, [(c[0] * c[3] // 255, c[1] * c[3] // 255, c[2] * c[3] // 255, 255)
                                             for c in stored], 2)

tif = Image.new("RGB", (9, 10))
tif.putdata([tuple(rng.randint(0, 255) for _ in range(3)) for _ in range(90)])
for rps in (4, 3, 10):
    name = f"tiff_rps{rps}"
    tif.save(os.path.join(OUT, name + ".tif"), compression="tiff_lzw", tiffinfo={278: rps})
    emit(name, name + ".tif", None, 9, 10, [p + (255,) for p in tif.getdata()])

# Deflated, with alpha, in one strip; libtiff delivers colours multiplied by an alpha that is not,
# which leaves them as they are at 255 and makes them 0 at 0.
tifa = Image.new("RGBA", (11, 6))
tifa.putdata([tuple(rng.randint(0, 255) for _ in range(3)) + (rng.choice((0, 255)),) for _ in range(66)])
tifa.save(os.path.join(OUT, "tiff_deflate.tif"), compression="tiff_adobe_deflate")
emit("tiff_deflate_rgba", "tiff_deflate.tif", None, 11, 6, [p if p[3] else (0, 0, 0, 0) for p in tifa.getdata()])

# A strip wider than the widest texture of some devices: the graph splits it over several.
strip = Image.new("RGB", (9000, 2))
strip.putdata([((x * 7) & 255, (x >> 5) & 255, 90 + 60 * y) for y in range(2) for x in range(9000)])
strip.save(os.path.join(OUT, "strip.png"))
emit("png_strip", "strip.png", None, 9000, 2, [p + (255,) for p in strip.getdata()])

gif = Image.new("P", (7, 5))
gpal = [rng.randint(0, 255) for _ in range(16 * 3)]
gif.putpalette(gpal)
gidx = [rng.randint(0, 15) for _ in range(35)]
gif.putdata(gidx)
gif.save(os.path.join(OUT, "pic.gif"), transparency=3)
back = Image.open(os.path.join(OUT, "pic.gif"))  # Pillow may renumber the palette on saving
bpal, key = back.getpalette(), back.info.get("transparency")
emit("gif", "pic.gif", None, 7, 5,
     [(0, 0, 0, 0) if i == key else (bpal[i * 3], bpal[i * 3 + 1], bpal[i * 3 + 2], 255) for i in back.getdata()])

with open(os.path.join(OUT, "manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")
