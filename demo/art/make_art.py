#!/usr/bin/python3
# Makes the demo game's pictures: the meadow's tile set and water autotile, the characters'
# sheets and their shadow. Run from this folder: /usr/bin/python3 make_art.py
# Output (below Data/ of the built game): MapChip/Meadow.png, MapChip/Water.png,
# CharaChip/Hero.png, CharaChip/Villager.png, CharaChip/Shadow.png.
import os
import random
from PIL import Image, ImageDraw

T = 32
random.seed(7)
os.makedirs("MapChip", exist_ok=True)
os.makedirs("CharaChip", exist_ok=True)


def grass(d, x0, y0):
    d.rectangle([x0, y0, x0 + T - 1, y0 + T - 1], fill=(92, 164, 72, 255))
    for _ in range(14):
        x, y = x0 + random.randrange(T), y0 + random.randrange(2, T)
        d.line([x, y, x, y - 2], fill=(64, 132, 52, 255))


# The base tile set: 8 chips across, 4 rows.
base = Image.new("RGBA", (8 * T, 4 * T), (0, 0, 0, 0))
d = ImageDraw.Draw(base)
grass(d, 0, 0)                                                     # 0 grass
d.rectangle([T, 0, 2 * T - 1, T - 1], fill=(128, 128, 136, 255))   # 1 wall
for row in range(4):
    y = row * 8
    off = 0 if row % 2 == 0 else 8
    for bx in range(-8, T, 16):
        d.rectangle([T + max(0, bx + off), y, T + min(T - 1, bx + off + 14), y + 6], fill=(150, 150, 160, 255))
d.rectangle([2 * T, 0, 3 * T - 1, T - 1], fill=(60, 110, 200, 255))  # 2 water (still)
grass(d, 3 * T, 0)                                                   # 3 flowers
for fx, fy, c in [(6, 8, (240, 80, 90)), (20, 6, (250, 220, 70)), (12, 20, (240, 240, 250)), (25, 24, (240, 80, 90))]:
    d.ellipse([3 * T + fx - 2, fy - 2, 3 * T + fx + 2, fy + 2], fill=c + (255,))
# 4 tree top (drawn above the characters), 5 trunk.
d.ellipse([4 * T + 1, 2, 5 * T - 2, T + 6], fill=(40, 120, 50, 255))
d.ellipse([4 * T + 6, 5, 5 * T - 10, 18], fill=(70, 150, 70, 255))
grass(d, 5 * T, 0)
d.ellipse([5 * T + 1, -14, 6 * T - 2, 16], fill=(40, 120, 50, 255))
d.rectangle([5 * T + 12, 14, 5 * T + 19, T - 3], fill=(110, 72, 40, 255))
# 6 sign, 7 chest (transparent around: event graphics over grass).
d.rectangle([6 * T + 14, 14, 6 * T + 17, T - 2], fill=(110, 72, 40, 255))
d.rectangle([6 * T + 4, 4, 7 * T - 5, 17], fill=(190, 150, 90, 255), outline=(110, 72, 40, 255))
d.rectangle([7 * T + 4, 10, 8 * T - 5, T - 4], fill=(170, 100, 40, 255), outline=(90, 50, 20, 255))
d.rectangle([7 * T + 4, 10, 8 * T - 5, 16], fill=(200, 130, 50, 255), outline=(90, 50, 20, 255))
d.rectangle([7 * T + 14, 14, 7 * T + 17, 19], fill=(240, 210, 80, 255))
base.save("MapChip/Meadow.png", optimize=True)

# The water autotile: 3 animation frames across, 5 pattern rows of 32 x 32 blocks. Each quarter
# of a cell is taken from the block of its pattern: 0 alone, 1 joined above or below, 2 joined
# left or right, 3 joined both ways but not across the corner, 4 joined all round.
water = Image.new("RGBA", (3 * T, 5 * T), (0, 0, 0, 0))
d = ImageDraw.Draw(water)
shore = (216, 196, 132, 255)
for f in range(3):
    for p in range(5):
        x0, y0 = f * T, p * T
        d.rectangle([x0, y0, x0 + T - 1, y0 + T - 1], fill=(56, 108, 204, 255))
        for k in range(3):
            wx = x0 + (k * 11 + f * 4) % (T - 6)
            wy = y0 + 6 + k * 9
            d.line([wx, wy, wx + 5, wy], fill=(150, 190, 240, 255))
        e = 3
        if p in (0, 1):   # open left and right
            d.rectangle([x0, y0, x0 + e - 1, y0 + T - 1], fill=shore)
            d.rectangle([x0 + T - e, y0, x0 + T - 1, y0 + T - 1], fill=shore)
        if p in (0, 2):   # open above and below
            d.rectangle([x0, y0, x0 + T - 1, y0 + e - 1], fill=shore)
            d.rectangle([x0, y0 + T - e, x0 + T - 1, y0 + T - 1], fill=shore)
        if p == 3:        # only the corners
            for cx, cy in [(x0, y0), (x0 + T - e, y0), (x0, y0 + T - e), (x0 + T - e, y0 + T - e)]:
                d.rectangle([cx, cy, cx + e - 1, cy + e - 1], fill=shore)
water.save("MapChip/Water.png", optimize=True)


# Character sheets of 32 x 48 cells: three walking patterns; the left block faces down, left,
# right, up, the right block down-left, down-right, up-left, up-right.
def character(path, shirt, hair):
    img = Image.new("RGBA", (6 * 32, 4 * 48), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    facings = [(0, 1), (-1, 0), (1, 0), (0, -1), (-1, 1), (1, 1), (-1, -1), (1, -1)]
    for i, (fx, fy) in enumerate(facings):
        block, row = divmod(i, 4)
        for pat in range(3):
            x0, y0 = (block * 3 + pat) * 32, row * 48
            step = (pat - 1) * 3
            cx = x0 + 16
            d.rectangle([cx - 6 + step, y0 + 38, cx - 2 + step, y0 + 46], fill=(60, 60, 90, 255))   # legs
            d.rectangle([cx + 2 - step, y0 + 38, cx + 6 - step, y0 + 46], fill=(60, 60, 90, 255))
            d.rounded_rectangle([cx - 9, y0 + 22, cx + 9, y0 + 40], radius=4, fill=shirt + (255,))  # body
            d.ellipse([cx - 9, y0 + 4, cx + 9, y0 + 24], fill=(246, 210, 170, 255))                 # head
            if fy < 0:
                d.chord([cx - 9, y0 + 3, cx + 9, y0 + 24], 150, 390, fill=hair + (255,))
            else:
                d.chord([cx - 9, y0 + 3, cx + 9, y0 + 21], 180, 360, fill=hair + (255,))
                for ex in ([-4, 4] if fx == 0 else [4 * fx]):
                    d.rectangle([cx + ex + 2 * fx - 1, y0 + 14, cx + ex + 2 * fx, y0 + 16], fill=(30, 30, 40, 255))
    img.save(path, optimize=True)


character("CharaChip/Hero.png", (60, 110, 200), (120, 70, 30))
character("CharaChip/Villager.png", (200, 90, 60), (40, 40, 40))

# Shadows: one soft ellipse per cell, 6 x 4 cells of 32 x 16.
shadow = Image.new("RGBA", (6 * 32, 4 * 16), (0, 0, 0, 0))
d = ImageDraw.Draw(shadow)
for r in range(4):
    for c in range(6):
        d.ellipse([c * 32 + 6, r * 16 + 5, c * 32 + 25, r * 16 + 14], fill=(0, 0, 0, 90))
shadow.save("CharaChip/Shadow.png", optimize=True)
