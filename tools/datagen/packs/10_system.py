"""System data: the fonts under font\\, the dialog and notice images, the
loading, touch and connecting animations, the dialog sounds and the data
version files logged at start.

Image sizes follow the dialog layout on the 1280x720 screen: the window at
(207, 134) is centred (866x452), buttons at (290, 460), (692, 460) and
(489, 460) are centred on x 441, 843 and 640 (302 wide), the text-entry frame
at (307, 365) is centred (666 wide), the loading animation at (553, 274) is
centred (174x172) and the connecting animation at (960, 0) fills the top-right
corner (320 wide).
"""
import pathlib

from PIL import Image, ImageDraw

import datagen_lib

# Game name -> (Debian font, family name the game asks for or None to keep the font's own).
FONTS = [
    ("font\\ラノベPOP.otf", "/usr/share/fonts/truetype/motoya-l-maruberi/MTLmr3m.ttf", "07ラノベPOP"),
    ("font\\GN-Kin-iro_SansSerif.ttf", "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
     "GN-きんいろサンセリフ"),
    ("font\\DSEG7ClassicMini-Regular.ttf",
     "/usr/share/fonts/truetype/dseg/DSEG7ClassicMini-Regular.ttf", None),
    ("font\\DSEG14ClassicMini-Regular.ttf",
     "/usr/share/fonts/truetype/dseg/DSEG14ClassicMini-Regular.ttf", None),
]

# Data folders that carry a version file (data\<x>\VersionID.txt).
VERSIONED = ["image", "se", "ef"]
VERSION = "sample-1.02"


def _renamed_font(src, dst, family):
    """Copies a font with its family names replaced (Windows English and Japanese records)."""
    from fontTools.ttLib import TTFont

    font = TTFont(src, lazy=False)
    name = font["name"]
    sub = "Regular"
    full = family  # a regular face's full name is its family name
    ps = "".join(ch for ch in family.encode("ascii", "ignore").decode() if ch.isalnum()) or "Font"
    # Every name that could carry the old family goes, on every platform.
    for name_id in (1, 3, 4, 6, 16, 17, 18, 21, 22):
        name.removeNames(nameID=name_id)
    for lang in (0x409, 0x411):
        name.setName(family, 1, 3, 1, lang)
        name.setName(sub, 2, 3, 1, lang)
        name.setName(full, 4, 3, 1, lang)
        name.setName(family, 16, 3, 1, lang)
    name.setName(ps + "-" + sub, 6, 3, 1, 0x409)
    name.setName("%s;%s" % (ps, VERSION), 3, 3, 1, 0x409)
    font.save(str(dst))


def _fonts(ctx):
    for game_path, src, family in FONTS:
        if not pathlib.Path(src).exists():
            print("10_system: %s is missing; %s not made" % (src, game_path))
            continue
        if family is None:
            ctx.copy(src, game_path)
            continue
        _renamed_font(src, ctx.path(game_path), family)
        ctx.wrote()


def _panel(w, h, fill, outline, label, radius=18, text=(40, 40, 40, 255), label_size=None):
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([0, 0, w - 1, h - 1], radius=radius, fill=fill, outline=outline, width=4)
    if label:
        f = datagen_lib.label_font(label_size or max(10, min(22, h // 3)))
        tw = d.textlength(label, font=f)
        d.text(((w - tw) / 2, 6), label, font=f, fill=text)
    return img


def _images(ctx):
    base = "data\\image\\system\\"
    filt = Image.new("RGBA", (1280, 720), (0, 0, 0, 150))
    ctx.image(base + "HideFilter.png", 1280, 720, img=filt)
    ctx.image(base + "infomation_window.png", 866, 452,
              img=_panel(866, 452, (250, 247, 235, 255), (90, 110, 170, 255), "infomation_window"))
    ctx.image(base + "infomation_window_input.png", 866, 452,
              img=_panel(866, 452, (240, 247, 250, 255), (70, 140, 170, 255),
                         "infomation_window_input"))
    buttons = [("Button1_off.png", (210, 214, 226, 255), (120, 124, 140, 255)),
               ("Button1_on.png", (255, 214, 120, 255), (230, 120, 40, 255)),
               ("Button2_off.png", (210, 214, 226, 255), (120, 124, 140, 255)),
               ("Button2_on.png", (150, 210, 255, 255), (40, 110, 220, 255))]
    for name, fill, outline in buttons:
        # The button's text is drawn by the game over the middle; the label sits in a corner.
        img = _panel(302, 70, fill, outline, None, radius=24)
        d = ImageDraw.Draw(img)
        d.text((10, 4), name[:-4], font=datagen_lib.label_font(11), fill=(60, 60, 60, 255))
        ctx.image(base + name, 302, 70, img=img)
    ctx.image(base + "progress_front.png", 666, 44,
              img=_panel(666, 44, (120, 200, 120, 255), (40, 120, 40, 255), None, radius=8))
    # The entered text is drawn in white over this frame: keep it dark.
    back = _panel(666, 44, (40, 44, 64, 255), (150, 150, 190, 255), None, radius=8)
    ImageDraw.Draw(back).text((560, 2), "progress_back", font=datagen_lib.label_font(11),
                              fill=(110, 110, 140, 255))
    ctx.image(base + "progress_back.png", 666, 44, img=back)
    notice = Image.new("RGBA", (1280, 720), (0, 0, 0, 0))
    box = _panel(640, 120, (30, 30, 40, 230), (255, 200, 80, 255), None)
    d = ImageDraw.Draw(box)
    f = datagen_lib.label_font(30)
    msg = "マウスは使用できません"
    d.text(((640 - d.textlength(msg, font=f)) / 2, 24), msg, font=f, fill=(255, 255, 255, 255))
    small = datagen_lib.label_font(14)
    sub = "mouse_unavailable_info (keys or touch)"
    d.text(((640 - d.textlength(sub, font=small)) / 2, 80), sub, font=small,
           fill=(200, 200, 200, 255))
    notice.paste(box, (320, 300))
    ctx.image(base + "mouse_unavailable_info.png", 1280, 720, img=notice)


def _spinner_cell(w, h, i, count, colour, label):
    """One frame of a turning ring of dots, labelled with its frame number."""
    import math

    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    cx, cy = w / 2, h / 2 - 8
    r = min(w, h) * 0.3
    for k in range(12):
        a = 2 * math.pi * k / 12
        lit = (k - i * 12 // count) % 12
        alpha = 255 - lit * 18
        x, y = cx + r * math.sin(a), cy - r * math.cos(a)
        d.ellipse([x - 7, y - 7, x + 7, y + 7], fill=colour + (max(40, alpha),))
    f = datagen_lib.label_font(13)
    t = "%s %d" % (label, i)
    d.text(((w - d.textlength(t, font=f)) / 2, h - 20), t, font=f, fill=colour + (255,))
    return img


def _effects(ctx):
    # The loading animation turns over the white fade: dark dots.
    ctx.effect("system\\loading", 27, 9, 3, 174, 172, draw=lambda img, i: img.paste(
        _spinner_cell(174, 172, i, 27, (50, 70, 140), "loading")))

    def ring(img, i, frames, colour, label):
        w, h = img.size
        d = ImageDraw.Draw(img)
        t = i / max(1, frames - 1)
        r = 8 + t * (w / 2 - 10)
        a = int(230 * (1 - t * 0.8))
        d.ellipse([w / 2 - r, h / 2 - r, w / 2 + r, h / 2 + r], outline=colour + (a,), width=5)
        d.text((4, 2), "%s %d" % (label, i), font=datagen_lib.label_font(10), fill=colour + (a,))

    ctx.effect("system\\touch_single", 10, 5, 2, 128, 128,
               draw=lambda img, i: ring(img, i, 10, (255, 230, 120), "touch_single"))

    def hold(img, i):
        w, h = img.size
        d = ImageDraw.Draw(img)
        r = 30 + 6 * (i % 4)
        d.ellipse([w / 2 - r, h / 2 - r, w / 2 + r, h / 2 + r], fill=(120, 200, 255, 90),
                  outline=(200, 240, 255, 200), width=3)
        d.text((4, 2), "touch_long %d" % i, font=datagen_lib.label_font(10),
               fill=(200, 240, 255, 220))

    ctx.effect("system\\touch_long", 8, 4, 2, 96, 96, draw=hold)

    def conn(img, i):
        w, h = img.size
        d = ImageDraw.Draw(img)
        d.rounded_rectangle([8, 8, w - 9, h - 9], radius=14, fill=(20, 30, 60, 200),
                            outline=(120, 180, 255, 255), width=2)
        f = datagen_lib.label_font(20)
        text = "通信中" + "." * (i % 4)
        d.text((70, 26), text, font=f, fill=(255, 255, 255, 255))
        for k in range(3):
            x = 30 + k * 10
            on = (i // 2) % 3 == k
            d.ellipse([x - 4, 36, x + 4, 44], fill=(255, 255, 255, 255 if on else 80))
        d.text((w - 100, h - 22), "connecting %d" % i, font=datagen_lib.label_font(10),
               fill=(160, 190, 230, 255))

    ctx.effect("system\\connecting", 12, 4, 3, 320, 80, draw=conn)


def _sounds(ctx):
    ctx.tone("data\\se\\engine\\choice.ogg", freq=1320.0, seconds=0.18)
    ctx.tone("data\\se\\engine\\select.ogg", freq=880.0, seconds=0.08)


def _versions(ctx):
    for folder in VERSIONED:
        ctx.text("data\\%s\\VersionID.txt" % folder, "%s-%s\n" % (folder, VERSION))


def build(ctx):
    _fonts(ctx)
    _images(ctx)
    _effects(ctx)
    _sounds(ctx)
    _versions(ctx)
