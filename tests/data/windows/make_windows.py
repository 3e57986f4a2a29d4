# Makes the window-skin fixtures of the window tests: every cell one solid colour, so that a
# test can compute each pixel it expects. Run with Pillow: python3 make_windows.py
from PIL import Image


def cells(width, height, cw, ch, colour):
    img = Image.new("RGBA", (width, height))
    for y in range(0, height, ch):
        for x in range(0, width, cw):
            c = colour(x // cw, y // ch)
            for yy in range(y, y + ch):
                for xx in range(x, x + cw):
                    img.putpixel((xx, yy), c + (255,))
    return img


# Window frame: 3 x 3 cells of 8 pixels; cell k (row by row, 1..9) is (k x 20, 200 - k x 10, 40).
cells(24, 24, 8, 8, lambda x, y: ((3 * y + x + 1) * 20, 200 - (3 * y + x + 1) * 10, 40)).save("Window.png")
# Choice cursor: two frames of 3 x 3 cells of 4 pixels; frame f cell k is (250, f x 100 + k x 10, 0).
cells(12, 24, 4, 4, lambda x, y: (250, (y // 3) * 100 + (3 * (y % 3) + x + 1) * 10, 0)).save("Cursor.png")
# Wait cursor: two frames of 10 x 6 pixels stacked, the first red, the second blue.
cells(10, 12, 10, 6, lambda x, y: (255, 0, 0) if y == 0 else (0, 0, 255)).save("Pause.png")
