"""Title screen data: the background movie, the title image, the menu buttons,
the logo and its animation, the title's sounds and music, and the updater of
our own with its update list.

Layout on the 1280x720 screen: the title image is stretched to (250, 40)-(1036, 388)
(786x348); the first three buttons of a row stand at x 65, 450 and 835, y 515
(360x96 each, 25 pixels apart), the fourth (end, back) at (1030, 630) (220x70);
the logo fills (1030, 0)-(1330, 90), and its animation is drawn at (1030, 0) at
scale 0.3, so both are 1000x300 images; the part beyond the screen's right edge
(x 1280, the last sixth of the image) is left empty. The line asking for Enter is
drawn by the game at (380, 545).

The updater (tools/updater/update.py) is shipped as data\\update\\Update.exe with its
update list data\\update\\Update.bat; with our archive writer at hand the folder is
shipped as the archive data\\update.kpd, as the game's own data ships it.
"""
import pathlib
import shutil
import struct
import subprocess

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

import datagen_lib

REPO = pathlib.Path(__file__).resolve().parents[3]
UPDATER = REPO / "tools" / "updater" / "update.py"
T = "data\\image\\title\\"
BUTTONS = [("start", "START", False), ("account", "ACCOUNT", False),
           ("setting", "SETTING", False), ("end", "END", True),
           ("newaccount", "NEW ACCOUNT", False), ("login", "LOGIN", False),
           ("accountsetting", "ACCOUNT SETTING", False), ("back", "BACK", True)]
BIG_BUTTON = (360, 96)
SMALL_BUTTON = (220, 70)
LOGO = (1000, 300)
LOGO_VISIBLE = 830  # the logo's drawn part; the rest lies beyond the screen's edge
LOGO_FRAMES = 16


def _font(size):
    return datagen_lib.label_font(size)


def _title_image():
    w, h = 786, 348
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([6, 6, w - 7, h - 7], radius=40, fill=(16, 20, 48, 150),
                        outline=(190, 210, 255, 220), width=4)
    glow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    g = ImageDraw.Draw(glow)
    f = _font(150)
    text = "Lumavale"
    tw = g.textlength(text, font=f)
    g.text(((w - tw) / 2, 40), text, font=f, fill=(120, 170, 255, 255))
    glow = glow.filter(ImageFilter.GaussianBlur(12))
    img.alpha_composite(glow)
    d = ImageDraw.Draw(img)
    d.text(((w - tw) / 2, 40), text, font=f, fill=(255, 255, 255, 255), stroke_width=4,
           stroke_fill=(40, 60, 140, 255))
    sub = "ルマヴェル  -  rhythm game"
    fs = _font(34)
    sw = d.textlength(sub, font=fs)
    d.text(((w - sw) / 2, 236), sub, font=fs, fill=(230, 236, 255, 255), stroke_width=2,
           stroke_fill=(20, 30, 80, 255))
    fl = _font(14)
    d.text((24, h - 30), "title.png 786x348", font=fl, fill=(200, 210, 240, 200))
    return img


def _button(w, h, label, on):
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    if on:
        fill, outline, text = (255, 168, 60, 245), (255, 246, 200, 255), (255, 255, 255, 255)
    else:
        fill, outline, text = (30, 40, 80, 215), (150, 170, 230, 255), (220, 228, 255, 255)
    d.rounded_rectangle([2, 2, w - 3, h - 3], radius=h // 2 - 4, fill=fill, outline=outline,
                        width=4 if on else 3)
    size = 40 if h > 80 else 30
    if len(label) > 10:
        size = int(size * 0.75)
    f = _font(size)
    tw = d.textlength(label, font=f)
    d.text(((w - tw) / 2, (h - size) / 2 - 4), label, font=f, fill=text, stroke_width=2,
           stroke_fill=(20, 20, 50, 255))
    return img


def _logo(progress=1.0):
    """The logo at `progress` (0..1) of its entrance: it rises and fades in."""
    w, h = LOGO
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    t = max(0.0, min(1.0, progress))
    ease = 1 - (1 - t) ** 3
    alpha = int(255 * ease)
    dy = int((1 - ease) * 60)
    d = ImageDraw.Draw(img)
    # A disc mark and the name, all within the drawn part.
    cx, cy, r = 140, 150 + dy, 105
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=(255, 120, 170, alpha),
              outline=(255, 255, 255, alpha), width=10)
    d.polygon([(cx - 35, cy - 55), (cx - 35, cy + 55), (cx + 60, cy)],
              fill=(255, 255, 255, alpha))
    f = _font(150)
    d.text((275, 55 + dy), "mirelan", font=f, fill=(255, 255, 255, alpha), stroke_width=6,
           stroke_fill=(180, 50, 110, alpha))
    d.text((282, 240 + dy), "mirelan logo 1000x300", font=_font(22),
           fill=(255, 230, 240, int(alpha * 0.8)))
    return img


def _dds_a4r4g4b4(ctx, gp, img):
    """A 16-bit DDS (A4R4G4B4): a quarter of the 32-bit sheet's size."""
    img = img.convert("RGBA")
    w, h = img.size
    a = np.asarray(img, dtype=np.uint16)
    q = (a + 8) // 17  # 0..15
    v = (q[:, :, 3] << 12) | (q[:, :, 0] << 8) | (q[:, :, 1] << 4) | q[:, :, 2]
    header = struct.pack("<4sIIIIIII44s", b"DDS ", 124, 0x1 | 0x2 | 0x4 | 0x1000 | 0x8, h, w,
                         w * 2, 0, 1, b"\0" * 44)
    pf = struct.pack("<IIIIIIII", 32, 0x41, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000)
    caps = struct.pack("<IIIII", 0x1000, 0, 0, 0, 0)
    ctx.binary(gp, header + pf + caps + v.astype("<u2").tobytes())


def _logo_animation(ctx):
    cw, ch = LOGO
    across, down = 4, LOGO_FRAMES // 4
    ctx.text("data\\ef\\title\\mirelan.data",
             "%d\n%d\n%d\n%d\n%d\n" % (cw, ch, across, down, LOGO_FRAMES))
    sheet = Image.new("RGBA", (across * cw, down * ch), (0, 0, 0, 0))
    for i in range(LOGO_FRAMES):
        cell = _logo((i + 1) / LOGO_FRAMES)
        ImageDraw.Draw(cell).text((LOGO_VISIBLE - 90, 8), "frame %d" % i, font=_font(16),
                                  fill=(255, 255, 255, 160))
        sheet.paste(cell, ((i % across) * cw, (i // across) * ch))
    _dds_a4r4g4b4(ctx, "data\\ef\\title\\mirelan.dds", sheet)


def _images(ctx):
    ctx.image(T + "title.png", 786, 348, img=_title_image())
    for name, label, small in BUTTONS:
        w, h = SMALL_BUTTON if small else BIG_BUTTON
        ctx.image("%sselect_button\\%s_off.png" % (T, name), w, h, img=_button(w, h, label, False))
        ctx.image("%sselect_button\\%s_on.png" % (T, name), w, h, img=_button(w, h, label, True))
    ctx.image(T + "mirelan.png", *LOGO, img=_logo())
    _logo_animation(ctx)


def _movie(ctx):
    """A slow band of light over deep blue; the label sits in the bottom-left corner,
    clear of the title and the buttons."""
    gp = "data\\movie\\title\\back.mp4"
    dst = ctx.path(gp)
    font = next((f for f in datagen_lib.LABEL_FONTS if pathlib.Path(f).exists()), None)
    # The bands are overlays: drawbox would place them once and leave them standing.
    vf = ("[0][1]overlay=x='mod(t*90,W+200)-200':y=0:shortest=1[a];"
          "[a][2]overlay=x='W-mod(t*50,W+120)':y=0:shortest=1")
    if font:
        vf += (",drawtext=fontfile=%s:text='title back.mp4':fontcolor=white@0.6:fontsize=20"
               ":x=16:y=h-th-12" % font)
    ctx.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             "color=c=0x1c245c:s=1280x720:d=8:r=30",
             "-f", "lavfi", "-i", "color=c=0x5060c0@0.25:s=200x720:r=30,format=rgba",
             "-f", "lavfi", "-i", "color=c=0x8090ff@0.12:s=120x720:r=30,format=rgba",
             "-filter_complex", vf, "-c:v", "libx264",
             "-pix_fmt", "yuv420p", "-an", str(dst)])
    ctx.wrote()


def _sounds(ctx):
    ctx.tone("data\\se\\select\\select.ogg", freq=990.0, seconds=0.08)
    ctx.tone("data\\se\\select\\choice.ogg", freq=1480.0, seconds=0.16)
    # choice2: the start of a play, two rising notes.
    ctx.melody("data\\se\\select\\choice2.ogg", [(0, 0.25, 84), (0.25, 0.5, 91)], bpm=240,
               seconds=0.45, volume=0.45)
    # The title music: eight bars that loop.
    chords = [(57, 60, 64), (53, 57, 60), (48, 52, 55), (55, 59, 62)]
    notes = []
    for bar in range(8):
        root = chords[bar % 4]
        for beat in range(4):
            notes.append((bar * 4 + beat, 1.0, root[0] - 12))
            notes.append((bar * 4 + beat + 0.5, 0.5, root[(beat + 1) % 3]))
        melody = [72, 76, 79, 76] if bar % 2 == 0 else [74, 72, 71, 67]
        for k, pitch in enumerate(melody):
            notes.append((bar * 4 + k, 0.9, pitch))
    ctx.melody("data\\bgm\\title.ogg", notes, bpm=120, seconds=16.0, volume=0.22)


UPDATE_LIST = """# Lumavale update list: read by the updater (Update.exe /a) once the game has
# ended. One instruction a line; "restart" starts the game again.
# The sample data is always up to date: there is nothing to apply.
"""


def _updater(ctx):
    ctx.copy(str(UPDATER), "data\\update\\Update.exe")
    ctx.path("data\\update\\Update.exe").chmod(0o755)
    ctx.text("data\\update\\Update.bat", UPDATE_LIST)
    ctx.text("data\\update\\VersionID.txt", "update-sample-1.02\n")
    if not ctx.tools:
        print("15_title: no --tools; data\\update stays a plain folder")
        return
    src = ctx.root / "data" / "update"
    out = ctx.root / "data" / "update.kpd"
    subprocess.run([ctx.tool("kpdwriter"), str(src), str(out)], check=True)
    shutil.rmtree(src)
    ctx.wrote()


def build(ctx):
    _images(ctx)
    _movie(ctx)
    _sounds(ctx)
    _updater(ctx)
