#!/usr/bin/python3
# Makes the demo game's other pictures: the village's tile set and the path autotile, more people,
# the window skin and cursors, the icons, the title and ending pictures, the panorama and the fog.
# Run from this folder: /usr/bin/python3 make_assets.py (make_art.py makes the meadow's).
import math
import os
import random
from PIL import Image, ImageDraw

T = 32
random.seed(11)
for folder in ("MapChip", "CharaChip", "Picture", "System", "BasicData"):
    os.makedirs(folder, exist_ok=True)

# A small block font of our own (5 x 7 cells) for the titles drawn into pictures.
GLYPHS = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    " ": ["00000"] * 7,
}


def text(d, x, y, s, scale, fill, shadow=None):
    for ch in s:
        rows = GLYPHS[ch]
        for r, row in enumerate(rows):
            for c, bit in enumerate(row):
                if bit == "1":
                    if shadow:
                        d.rectangle([x + c * scale + 3, y + r * scale + 3, x + (c + 1) * scale + 2, y + (r + 1) * scale + 2], fill=shadow)
                    d.rectangle([x + c * scale, y + r * scale, x + (c + 1) * scale - 1, y + (r + 1) * scale - 1], fill=fill)
        x += 6 * scale


def text_width(s, scale):
    return len(s) * 6 * scale - scale


def sky(size, top, bottom):
    """A picture filled with a vertical gradient from colour `top` to colour `bottom`."""
    img = Image.new("RGBA", size)
    d = ImageDraw.Draw(img)
    for yy in range(size[1]):
        t = yy / size[1]
        d.line([0, yy, size[0], yy], fill=tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,))
    return img, d


def grass(d, x0, y0, base=(92, 164, 72), dark=(64, 132, 52)):
    d.rectangle([x0, y0, x0 + T - 1, y0 + T - 1], fill=base + (255,))
    for _ in range(14):
        x, y = x0 + random.randrange(T), y0 + random.randrange(2, T)
        d.line([x, y, x, y - 2], fill=dark + (255,))


# The village's tile set: 8 chips across, 3 rows.
# 0 grass, 1 cobbles, 2 house wall, 3 roof, 4 door, 5 fence, 6 save crystal, 7 well,
# 8 floor boards, 9 flower bed, 10 window wall, 11 roof ridge, 12 stone wall, 13 lamp, 14 crate, 15 bush,
# 16 chest, 17 open chest, 18 sign
village = Image.new("RGBA", (8 * T, 3 * T), (0, 0, 0, 0))
d = ImageDraw.Draw(village)


def cell(n):
    return (n % 8) * T, (n // 8) * T


x, y = cell(0)
grass(d, x, y)
x, y = cell(1)
d.rectangle([x, y, x + T - 1, y + T - 1], fill=(170, 160, 140, 255))
for r in range(4):
    for c in range(4):
        ox = x + c * 8 + (4 if r % 2 else 0)
        d.rounded_rectangle([ox % (x + T) if ox < x + T else ox - T, y + r * 8 + 1, min(x + T - 1, ox + 6), y + r * 8 + 6], radius=2, fill=(196, 186, 164, 255))
x, y = cell(2)
d.rectangle([x, y, x + T - 1, y + T - 1], fill=(222, 200, 160, 255))
for bx in (x + 2, x + 29):
    d.rectangle([bx, y, bx + 1, y + T - 1], fill=(130, 90, 50, 255))
d.rectangle([x, y + T - 3, x + T - 1, y + T - 1], fill=(130, 90, 50, 255))
x, y = cell(3)
for r in range(4):
    d.rectangle([x, y + r * 8, x + T - 1, y + r * 8 + 7], fill=(170 - r * 8, 60, 50, 255))
    d.line([x, y + r * 8 + 7, x + T - 1, y + r * 8 + 7], fill=(110, 40, 35, 255))
x, y = cell(4)
d.rectangle([x, y, x + T - 1, y + T - 1], fill=(222, 200, 160, 255))
d.rectangle([x + 6, y + 4, x + 25, y + T - 1], fill=(120, 76, 40, 255), outline=(80, 50, 25, 255))
d.ellipse([x + 20, y + 17, x + 22, y + 19], fill=(240, 210, 80, 255))
x, y = cell(5)
grass(d, x, y)
for px in (x + 4, x + 26):
    d.rectangle([px, y + 8, px + 3, y + 28], fill=(150, 105, 60, 255))
d.rectangle([x, y + 12, x + T - 1, y + 15], fill=(170, 120, 70, 255))
d.rectangle([x, y + 21, x + T - 1, y + 24], fill=(170, 120, 70, 255))
x, y = cell(6)
d.ellipse([x + 6, y + 22, x + 25, y + 30], fill=(0, 0, 0, 70))
d.polygon([(x + 16, y + 1), (x + 25, y + 14), (x + 16, y + 27), (x + 7, y + 14)], fill=(110, 200, 250, 255), outline=(40, 100, 180, 255))
d.polygon([(x + 16, y + 4), (x + 21, y + 13), (x + 16, y + 13)], fill=(220, 245, 255, 255))
x, y = cell(7)
grass(d, x, y)
d.ellipse([x + 3, y + 6, x + 28, y + 29], fill=(130, 130, 140, 255), outline=(90, 90, 100, 255))
d.ellipse([x + 8, y + 11, x + 23, y + 24], fill=(40, 70, 140, 255))
x, y = cell(8)
d.rectangle([x, y, x + T - 1, y + T - 1], fill=(176, 128, 80, 255))
for r in range(4):
    d.line([x, y + r * 8 + 7, x + T - 1, y + r * 8 + 7], fill=(130, 90, 55, 255))
x, y = cell(9)
grass(d, x, y)
for _ in range(9):
    fx, fy = x + random.randrange(4, T - 4), y + random.randrange(4, T - 4)
    d.ellipse([fx - 2, fy - 2, fx + 2, fy + 2], fill=random.choice([(240, 90, 120), (250, 200, 60), (180, 120, 240)]) + (255,))
x, y = cell(10)
d.rectangle([x, y, x + T - 1, y + T - 1], fill=(222, 200, 160, 255))
d.rectangle([x + 8, y + 6, x + 23, y + 21], fill=(250, 230, 140, 255), outline=(90, 60, 30, 255))
d.line([x + 16, y + 6, x + 16, y + 21], fill=(90, 60, 30, 255))
d.line([x + 8, y + 13, x + 23, y + 13], fill=(90, 60, 30, 255))
x, y = cell(11)
grass(d, x, y)
d.rectangle([x, y + 16, x + T - 1, y + T - 1], fill=(170, 60, 50, 255))
d.polygon([(x, y + 16), (x + 16, y + 4), (x + T - 1, y + 16)], fill=(140, 45, 40, 255))
x, y = cell(12)
d.rectangle([x, y, x + T - 1, y + T - 1], fill=(120, 120, 128, 255))
for r in range(4):
    off = 0 if r % 2 == 0 else 8
    for bx in range(-8, T, 16):
        d.rectangle([x + max(0, bx + off), y + r * 8, x + min(T - 1, bx + off + 14), y + r * 8 + 6], fill=(146, 146, 156, 255))
x, y = cell(13)
grass(d, x, y)
d.rectangle([x + 14, y + 8, x + 17, y + T - 2], fill=(60, 60, 70, 255))
d.rectangle([x + 10, y + 1, x + 21, y + 10], fill=(250, 220, 120, 255), outline=(60, 60, 70, 255))
x, y = cell(14)
grass(d, x, y)
d.rectangle([x + 3, y + 6, x + 28, y + 29], fill=(170, 120, 60, 255), outline=(100, 65, 30, 255))
d.line([x + 3, y + 6, x + 28, y + 29], fill=(100, 65, 30, 255))
d.line([x + 28, y + 6, x + 3, y + 29], fill=(100, 65, 30, 255))
x, y = cell(15)
grass(d, x, y)
d.ellipse([x + 1, y + 4, x + 30, y + 30], fill=(50, 130, 60, 255))
d.ellipse([x + 7, y + 8, x + 18, y + 16], fill=(80, 160, 80, 255))
x, y = cell(16)
d.rectangle([x + 4, y + 10, x + 27, y + 28], fill=(170, 100, 40, 255), outline=(90, 50, 20, 255))
d.rectangle([x + 4, y + 10, x + 27, y + 16], fill=(200, 130, 50, 255), outline=(90, 50, 20, 255))
d.rectangle([x + 14, y + 14, x + 17, y + 19], fill=(240, 210, 80, 255))
x, y = cell(17)
d.rectangle([x + 4, y + 14, x + 27, y + 28], fill=(170, 100, 40, 255), outline=(90, 50, 20, 255))
d.rectangle([x + 6, y + 16, x + 25, y + 20], fill=(40, 20, 10, 255))
d.rectangle([x + 4, y + 4, x + 27, y + 12], fill=(200, 130, 50, 255), outline=(90, 50, 20, 255))
x, y = cell(18)
d.rectangle([x + 14, y + 14, x + 17, y + T - 2], fill=(110, 72, 40, 255))
d.rectangle([x + 3, y + 4, x + 28, y + 17], fill=(190, 150, 90, 255), outline=(110, 72, 40, 255))
d.line([x + 7, y + 9, x + 24, y + 9], fill=(110, 72, 40, 255))
d.line([x + 7, y + 13, x + 20, y + 13], fill=(110, 72, 40, 255))
village.save("MapChip/Village.png", optimize=True)


# The path autotile, one frame of the five quarter patterns (0 alone, 1 joined above or below,
# 2 joined left or right, 3 joined both ways but not across the corner, 4 joined all round).
path = Image.new("RGBA", (T, 5 * T), (0, 0, 0, 0))
d = ImageDraw.Draw(path)
for p in range(5):
    y0 = p * T
    grass(d, 0, y0)
    inset = 5
    left = inset if p in (0, 1) else 0
    right = T - 1 - (inset if p in (0, 1) else 0)
    top = inset if p in (0, 2) else 0
    bottom = T - 1 - (inset if p in (0, 2) else 0)
    d.rectangle([left, y0 + top, right, y0 + bottom], fill=(196, 164, 112, 255))
    if p == 3:
        for cx, cy in [(0, 0), (T - inset, 0), (0, T - inset), (T - inset, T - inset)]:
            d.rectangle([cx, y0 + cy, cx + inset - 1, y0 + cy + inset - 1], fill=(92, 164, 72, 255))
    for _ in range(6):
        px, py = random.randrange(left + 1, right), random.randrange(top + 1, bottom)
        d.point([px, y0 + py], fill=(160, 128, 84, 255))
path.save("MapChip/Path.png", optimize=True)


# People: 32 x 48 cells, three walking patterns; the left block faces down, left, right, up, the
# right block the diagonals.
def person(file, coat, hair, skin=(246, 210, 170), hat=None, robe=False):
    img = Image.new("RGBA", (6 * 32, 4 * 48), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    facings = [(0, 1), (-1, 0), (1, 0), (0, -1), (-1, 1), (1, 1), (-1, -1), (1, -1)]
    for i, (fx, fy) in enumerate(facings):
        block, row = divmod(i, 4)
        for pat in range(3):
            x0, y0 = (block * 3 + pat) * 32, row * 48
            step = (pat - 1) * 3
            cx = x0 + 16
            if robe:
                d.polygon([(cx - 8, y0 + 24), (cx + 8, y0 + 24), (cx + 11 + step // 2, y0 + 46), (cx - 11 + step // 2, y0 + 46)], fill=coat + (255,))
            else:
                d.rectangle([cx - 6 + step, y0 + 37, cx - 2 + step, y0 + 46], fill=(80, 60, 50, 255))
                d.rectangle([cx + 2 - step, y0 + 37, cx + 6 - step, y0 + 46], fill=(80, 60, 50, 255))
                d.rounded_rectangle([cx - 9, y0 + 22, cx + 9, y0 + 39], radius=5, fill=coat + (255,))
            d.ellipse([cx - 8, y0 + 6, cx + 8, y0 + 24], fill=skin + (255,))
            if fy < 0:
                d.chord([cx - 9, y0 + 4, cx + 9, y0 + 25], 140, 400, fill=hair + (255,))
            else:
                d.chord([cx - 9, y0 + 4, cx + 9, y0 + 19], 180, 360, fill=hair + (255,))
                for ex in ([-4, 3] if fx == 0 else [4 * fx]):
                    d.rectangle([cx + ex + 2 * fx, y0 + 14, cx + ex + 2 * fx + 1, y0 + 16], fill=(30, 30, 40, 255))
            if hat:
                d.rectangle([cx - 11, y0 + 7, cx + 11, y0 + 9], fill=hat + (255,))
                d.rectangle([cx - 7, y0 + 0, cx + 7, y0 + 8], fill=hat + (255,))
    img.save(file, optimize=True)


person("CharaChip/Elder.png", (110, 80, 150), (220, 220, 225), robe=True)
person("CharaChip/Child.png", (240, 190, 60), (160, 90, 40))
person("CharaChip/Guard.png", (90, 100, 110), (60, 40, 30), hat=(70, 80, 90))
person("CharaChip/Mira.png", (60, 160, 120), (200, 60, 50))

# The shrine at the meadow's end: a standing stone with a glowing rune, the same in every cell
# but for the glow, which pulses along the walking patterns.
shrine = Image.new("RGBA", (6 * 32, 4 * 48), (0, 0, 0, 0))
d = ImageDraw.Draw(shrine)
for row in range(4):
    for col in range(6):
        x0, y0 = col * 32, row * 48
        d.ellipse([x0 + 4, y0 + 40, x0 + 27, y0 + 47], fill=(0, 0, 0, 80))
        d.polygon([(x0 + 8, y0 + 44), (x0 + 10, y0 + 8), (x0 + 16, y0 + 2), (x0 + 22, y0 + 8), (x0 + 24, y0 + 44)],
                  fill=(140, 140, 150, 255), outline=(80, 80, 90, 255))
        glow = (120 + 60 * (col % 3), 220, 255, 255)
        d.line([x0 + 16, y0 + 14, x0 + 16, y0 + 32], fill=glow, width=2)
        d.line([x0 + 11, y0 + 20, x0 + 21, y0 + 20], fill=glow, width=2)
shrine.save("CharaChip/Shrine.png", optimize=True)


# The choice window's frame (nine parts of 16 x 16), its cursor (nine parts, two frames stacked)
# and the message window's wait cursor (four frames of 16 x 16 stacked).
def frame(d, x0, y0, w, h, fill, edge, light):
    d.rounded_rectangle([x0, y0, x0 + w - 1, y0 + h - 1], radius=6, fill=fill, outline=edge, width=2)
    d.rounded_rectangle([x0 + 3, y0 + 3, x0 + w - 4, y0 + h - 4], radius=4, outline=light, width=1)


skin = Image.new("RGBA", (48, 48), (0, 0, 0, 0))
frame(ImageDraw.Draw(skin), 0, 0, 48, 48, (20, 30, 80, 220), (230, 230, 245, 255), (110, 130, 200, 255))
skin.save("System/Window.png", optimize=True)

cursor = Image.new("RGBA", (24, 48), (0, 0, 0, 0))
d = ImageDraw.Draw(cursor)
for f in range(2):
    glow = 120 + 80 * f
    d.rounded_rectangle([0, f * 24, 23, f * 24 + 23], radius=5, fill=(255, 255, 255, 40 + 30 * f), outline=(255, 240, 160, glow), width=2)
cursor.save("System/Cursor.png", optimize=True)

wait = Image.new("RGBA", (16, 64), (0, 0, 0, 0))
d = ImageDraw.Draw(wait)
for f in range(4):
    dy = [0, 2, 3, 2][f]
    d.polygon([(3, f * 16 + 4 + dy), (13, f * 16 + 4 + dy), (8, f * 16 + 11 + dy)], fill=(255, 240, 160, 255), outline=(120, 90, 30, 255))
wait.save("System/WaitCursor.png", optimize=True)

# Icons for the text's icon codes: 1 coin, 2 herb, 3 key, 4 heart, 5 star, 6 crystal.
icons = {
    1: lambda d: (d.ellipse([3, 3, 20, 20], fill=(240, 200, 60, 255), outline=(150, 110, 20, 255)), d.text((9, 6), "G", fill=(150, 110, 20, 255))),
    2: lambda d: (d.line([11, 21, 11, 8], fill=(60, 120, 40, 255), width=2), d.ellipse([4, 4, 12, 12], fill=(90, 180, 70, 255)), d.ellipse([11, 2, 19, 10], fill=(90, 180, 70, 255))),
    3: lambda d: (d.ellipse([2, 6, 11, 15], outline=(230, 190, 60, 255), width=3), d.line([10, 11, 21, 11], fill=(230, 190, 60, 255), width=3), d.line([18, 11, 18, 16], fill=(230, 190, 60, 255), width=2)),
    4: lambda d: (d.ellipse([2, 4, 12, 14], fill=(230, 60, 80, 255)), d.ellipse([11, 4, 21, 14], fill=(230, 60, 80, 255)), d.polygon([(3, 11), (20, 11), (11.5, 21)], fill=(230, 60, 80, 255))),
    5: lambda d: d.polygon([(11.5 + 10 * math.cos(math.radians(90 + 36 * k)) * (1 if k % 2 == 0 else 0.45), 12 - 10 * math.sin(math.radians(90 + 36 * k)) * (1 if k % 2 == 0 else 0.45)) for k in range(10)], fill=(250, 220, 80, 255), outline=(170, 130, 20, 255)),
    6: lambda d: d.polygon([(12, 1), (20, 11), (12, 22), (4, 11)], fill=(110, 200, 250, 255), outline=(40, 100, 180, 255)),
}
for n, draw in icons.items():
    icon = Image.new("RGBA", (24, 24), (0, 0, 0, 0))
    draw(ImageDraw.Draw(icon))
    icon.save("BasicData/icon%03d.png" % n, optimize=True)


# Title picture: an evening sky over hills, the village's roofs and the game's name.
W, H = 640, 480
title, d = sky((W, H), (40, 60, 140), (220, 150, 100))
for _ in range(60):
    sx, sy = random.randrange(W), random.randrange(H // 3)
    d.point([sx, sy], fill=(255, 255, 230, 255))
d.ellipse([470, 230, 560, 320], fill=(255, 210, 120, 255))
for k, (base, color) in enumerate([(330, (60, 100, 70)), (360, (50, 120, 60)), (400, (40, 100, 50))]):
    pts = [(0, H)]
    for xx in range(0, W + 16, 16):
        pts.append((xx, base + int(18 * math.sin(xx / (60 + 20 * k) + k))))
    pts.append((W, H))
    d.polygon(pts, fill=color + (255,))
for hx in (90, 170, 250):
    d.rectangle([hx, 350, hx + 50, 390], fill=(222, 200, 160, 255))
    d.polygon([(hx - 6, 352), (hx + 25, 322), (hx + 56, 352)], fill=(160, 55, 45, 255))
    d.rectangle([hx + 20, 368, hx + 30, 390], fill=(120, 76, 40, 255))
name1, name2 = "VUZOR DEMO", "THE MEADOW"
text(d, (W - text_width(name1, 7)) // 2, 70, name1, 7, (255, 245, 220, 255), (40, 30, 60, 255))
text(d, (W - text_width(name2, 5)) // 2, 140, name2, 5, (255, 220, 150, 255), (40, 30, 60, 255))
title.save("Picture/Title.png", optimize=True)

# The ending picture: the same evening turned to night, with "THE END".
end, d = sky((W, H), (10, 12, 40), (40, 42, 90))
for _ in range(160):
    sx, sy = random.randrange(W), random.randrange(H)
    b = random.randrange(150, 256)
    d.point([sx, sy], fill=(b, b, int(b * 0.9), 255))
d.ellipse([80, 60, 150, 130], fill=(245, 240, 210, 255))
d.ellipse([98, 52, 168, 122], fill=(int(10 + 30 * 0.1), int(12 + 30 * 0.1), int(40 + 50 * 0.1), 255))
msg = "THE END"
text(d, (W - text_width(msg, 9)) // 2, 200, msg, 9, (255, 240, 200, 255), (0, 0, 0, 255))
end.save("Picture/TheEnd.png", optimize=True)

# The field's panorama: far mountains under a dusk sky, 640 x 480, tiling across. The map shows it
# through its empty cells at the top, so the mountains stand in the upper half.
pano, d = sky((W, H), (40, 50, 120), (150, 120, 150))
for k, (amp, base, color) in enumerate([(90, 150, (100, 100, 150)), (60, 190, (70, 80, 120)), (30, 240, (50, 60, 90))]):
    pts = [(0, H)]
    for xx in range(0, W + 8, 8):
        # Whole periods across the width, so the panorama joins itself when it wraps.
        pts.append((xx, base - int(amp * abs(math.sin(xx * math.pi * (2 + k) / W)))))
    pts.append((W, H))
    d.polygon(pts, fill=color + (255,))
    if k == 0:
        for xx in range(0, W, 8):
            top = base - int(amp * abs(math.sin(xx * math.pi * 2 / W)))
            if top < base - amp * 0.8:
                d.line([xx, top, xx + 6, top + 4], fill=(235, 235, 250, 255), width=3)
pano.save("Picture/Panorama.png", optimize=True)

# Fog: soft white clouds on transparency, made at 320 x 240 of wrapped blobs, so that it tiles both
# ways, and doubled to the screen's 640 x 480 (the fog is drawn as one screen-sized layer).
F, G = 320, 240
alpha = [[0.0] * F for _ in range(G)]
blobs = [(random.randrange(F), random.randrange(G), random.randrange(24, 60), random.uniform(0.3, 0.7)) for _ in range(26)]
for by in range(G):
    row = alpha[by]
    for bx in range(F):
        a = 0.0
        for (cx, cy, r, s) in blobs:
            dx = min(abs(bx - cx), F - abs(bx - cx))
            dy = min(abs(by - cy), G - abs(by - cy))
            q = (dx * dx + dy * dy) / (r * r)
            if q < 1.0:
                a += s * (1.0 - q) ** 2
        row[bx] = min(a, 1.0)
small = Image.new("RGBA", (F, G))
small.putdata([(235, 240, 255, int(150 * alpha[yy][xx])) for yy in range(G) for xx in range(F)])
# Scaled as three by three copies, so the edges blend with the opposite side.
tiles = Image.new("RGBA", (3 * F, 3 * G))
for ty in range(3):
    for tx in range(3):
        tiles.paste(small, (tx * F, ty * G))
fog = tiles.resize((6 * F, 6 * G), Image.BILINEAR).crop((2 * F, 2 * G, 4 * F, 4 * G))
fog.save("Picture/Fog.png", optimize=True)

# The message window's backdrop, drawn by the game as a window picture from this nine-part image.
backdrop = Image.new("RGBA", (48, 48), (0, 0, 0, 0))
frame(ImageDraw.Draw(backdrop), 0, 0, 48, 48, (10, 20, 60, 200), (230, 230, 245, 255), (90, 110, 190, 255))
backdrop.save("System/MessageBack.png", optimize=True)
