#!/usr/bin/python3
# Makes the picture sheets of the map-drawing tests: every cell (or every pixel, for the panorama
# and fog) has a colour of its own, given by the formulas below, which the tests repeat to know
# what each drawn pixel must show. Run from this folder: /usr/bin/python3 make_sheets.py
from PIL import Image


def sheet(name, cols, rows, cw, ch, colour, transparent=()):
    img = Image.new("RGBA", (cols * cw, rows * ch), (0, 0, 0, 0))
    px = img.load()
    for cy in range(rows):
        for cx in range(cols):
            if (cx, cy) in transparent:
                continue
            c = colour(cx, cy) + (255,)
            for y in range(cy * ch, (cy + 1) * ch):
                for x in range(cx * cw, (cx + 1) * cw):
                    px[x, y] = c
    img.save(name, optimize=True)


def pixels(name, w, h, colour):
    img = Image.new("RGBA", (w, h))
    img.putdata([colour(x, y) + (255,) for y in range(h) for x in range(w)])
    img.save(name, optimize=True)


# Base tile set of 16-pixel tiles, 8 across and 4 down; tile 31 is fully transparent.
sheet("tiles16.png", 8, 4, 16, 16, lambda x, y: (20 + x * 29, 20 + y * 29, 60), transparent={(7, 3)})
# A base image twice as wide as it should be: 16 across, 2 down.
sheet("wide16.png", 16, 2, 16, 16, lambda x, y: (20 + x * 13, 200, 20 + y * 100))
# Autotiles: 3 frames and 1 frame of 16-pixel blocks, 5 pattern rows, in 8-pixel quarters.
sheet("auto16.png", 6, 10, 8, 8, lambda x, y: (10 + x * 40, 10 + y * 24, 200))
sheet("still16.png", 2, 10, 8, 8, lambda x, y: (10 + x * 40, 10 + y * 24, 120))
# Character sheets of 24 x 32 cells, four rows: kind 0 (6 across), kind 1 "T" (8), kind 2 "TX" (12).
chip = lambda x, y: (30 + x * 18, 30 + y * 50, 90)
sheet("Hero.png", 6, 4, 24, 32, chip)
sheet("HeroT.png", 8, 4, 24, 32, chip)
sheet("HeroTX.png", 12, 4, 24, 32, chip)
sheet("Hero$.png", 1, 1, 24, 32, lambda x, y: (250, 240, 10))
# Shadows: 6 across, 4 down, cells of 16 x 8.
sheet("Shadow.png", 6, 4, 16, 8, lambda x, y: (40 + x * 20, 200 - y * 30, 30))
# An overlay the size of Hero.png whose cells show only their top 4 rows, and one of another size.
img = Image.new("RGBA", (144, 128), (0, 0, 0, 0))
for cy in range(4):
    for cx in range(6):
        for y in range(cy * 32, cy * 32 + 4):
            for x in range(cx * 24, cx * 24 + 24):
                img.putpixel((x, y), (240, 30 + cx * 30, 30 + cy * 60, 255))
img.save("Hat.png", optimize=True)
sheet("HatWide.png", 6, 4, 25, 32, chip)
# Panorama and fog: every pixel its own colour.
pixels("Sky.png", 80, 60, lambda x, y: (x * 3, y * 4, 77))
pixels("Fog.png", 80, 60, lambda x, y: (200, x * 3, y * 4))
pixels("Small.png", 40, 30, lambda x, y: (x * 3, y * 4, 11))
