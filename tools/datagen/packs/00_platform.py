"""Platform data: the mouse cursor the game loads from its working folder."""
import struct

from PIL import Image, ImageDraw

SIZE = 32
# An arrow pointing up-left; its tip is the hot spot (0, 0).
ARROW = [(0, 0), (0, 17), (4, 13), (7, 20), (10, 19), (7, 12), (12, 12)]


def arrow_image():
    img = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.polygon(ARROW, fill=(255, 255, 255, 255), outline=(0, 0, 0, 255))
    return img


def cursor_file(img, hot_x, hot_y):
    """A .cur file with one 32-bit BMP image (alpha, and an all-zero AND mask)."""
    w, h = img.size
    px = img.load()
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for y in range(h - 1, -1, -1):  # bottom-up
        for x in range(w):
            r, g, b, a = px[x, y]
            colour += bytes((b, g, r, a))
    mask_stride = ((w + 31) // 32) * 4
    mask = bytes(mask_stride * h)
    image = header + bytes(colour) + mask
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, hot_x, hot_y, len(image), 6 + 16)
    return directory + entry + image


def build(ctx):
    ctx.binary("cursor.cur", cursor_file(arrow_image(), 0, 0))
