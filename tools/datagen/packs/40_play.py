"""Play screen data: every image, effect sheet, number image and sound the play
scene loads, the skin movies behind the play field and the default player icon.

Placeholders carry their file name, but what a player must read is drawn for
real: blue tap notes and red long-note heads (discs drawn stretched to the
note's square), judgement rings on the judgement line (y 650), lane guides
with their keys, the clear gauges (80x500, shown at y 133), the score digits
and the judgement words.

Layout on the 1280x720 screen: song window at (7, 6) with the jacket at
(18, 18)-(90, 90), the level at (163, 46), the artist strip at (100, 71) 165x20
and the title strip at (15, 103) 250x24; user window at (1000, 6) with the icon
at (1017, 22)-(1102, 107); the score label at (1048, 142) and its digits from
(1138, 140); lane keys at (270, 500); key help at (35, 600); gauges at x 220
and 980. The font-data files data\\font\\Game-POP28.dft and Game-POP17.dft come
from 90_archives.
"""
import math
import os
import pathlib

from PIL import Image, ImageDraw

import datagen_lib

G = "data\\image\\game\\"
JUDGE_Y = 650
LANE_KEY_ORIGIN = (270, 500)
LANES = {4: ([390, 560, 720, 890], ["D", "F", "J", "K"]),
         5: ([370, 505, 640, 775, 910], ["D", "F", "Space", "J", "K"])}
DIFFICULTY_COLOURS = [("Easy", "EASY", (70, 190, 90)), ("Standard", "STANDARD", (60, 140, 230)),
                      ("Expert", "EXPERT", (230, 120, 40)),
                      ("Ultimate", "ULTIMATE", (200, 50, 170))]
JUDGE_FRAMES = 30      # one beat of the judgement rings
STAR_FRAMES = 15       # every gauge star animation has this many frames
GAUGE_W, GAUGE_H = 80, 500
GAUGE_FILL = 434       # pixels of a full fill above the 33-pixel base
GAUGE_BASE = 33


def font(size):
    return datagen_lib.label_font(size)


def text_centred(d, cx, y, text, size, fill, stroke=0, stroke_fill=(0, 0, 0, 255)):
    f = font(size)
    w = d.textlength(text, font=f)
    d.text((cx - w / 2, y), text, font=f, fill=fill, stroke_width=stroke, stroke_fill=stroke_fill)


def small_label(d, xy, text, fill=(255, 255, 255, 200)):
    d.text(xy, text, font=font(10), fill=fill)


# ---- notes and the play field ------------------------------------------------------------


def note_disc(size, inner, rim, label):
    """A round note: a bright disc with a white rim and a highlight; the game stretches
    the image to the note's square (130 px on the judgement line, 55 at the top)."""
    scale = 4
    big = size * scale
    img = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.ellipse([2 * scale, 2 * scale, big - 2 * scale, big - 2 * scale], fill=rim + (255,))
    m = 12 * scale
    d.ellipse([m, m, big - m, big - m], fill=inner + (255,))
    hl = tuple(min(255, c + 90) for c in inner)
    d.ellipse([big * 0.3, big * 0.22, big * 0.7, big * 0.45], fill=hl + (160,))
    img = img.resize((size, size), Image.LANCZOS)
    d = ImageDraw.Draw(img)
    text_centred(d, size / 2, size * 0.6, label, 11, (255, 255, 255, 170))
    return img


def backlight(colour, label):
    """A lane light: strongest at the judgement line, fading upward and at the sides."""
    w, h = 120, 720
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    px = img.load()
    for y in range(h):
        v = (y / h) ** 1.6
        for x in range(w):
            side = 1.0 - abs((x + 0.5) / w * 2 - 1) ** 3
            a = int(255 * v * side * 0.85)
            px[x, y] = colour + (a,)
    d = ImageDraw.Draw(img)
    small_label(d, (4, 4), label)
    return img


def lane_keys(lanes):
    """The lane guide of 4 and 5 lanes, drawn at (270, 500): lane columns, the
    judgement line and each lane's key."""
    xs, keys = LANES[lanes]
    ox, oy = LANE_KEY_ORIGIN
    w, h = 740, 220
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    half = (600 // lanes) // 2
    for i, (x, key) in enumerate(zip(xs, keys)):
        cx = x - ox
        d.rectangle([cx - half + 2, 0, cx + half - 2, h - 1], fill=(20, 30, 60, 150))
        d.line([cx - half, 0, cx - half, h], fill=(200, 220, 255, 200), width=2)
        d.line([cx + half, 0, cx + half, h], fill=(200, 220, 255, 200), width=2)
        d.rounded_rectangle([cx - 34, 8, cx + 34, 40], radius=8, fill=(255, 255, 255, 230),
                            outline=(40, 60, 120, 255), width=2)
        text_centred(d, cx, 12, key, 20 if len(key) == 1 else 16, (20, 30, 80, 255))
    line_y = JUDGE_Y - oy
    d.rectangle([xs[0] - ox - half, line_y - 3, xs[-1] - ox + half, line_y + 3],
                fill=(255, 255, 255, 255))
    small_label(d, (4, h - 14), "%dline_key.png" % lanes)
    return img


def key_info():
    """The key help at (35, 600), one image for every chart: the keys of each lane count
    (3 lanes: D or F, Space, J or K)."""
    w, h = 230, 100
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([0, 0, w - 1, h - 1], radius=12, fill=(10, 20, 40, 190),
                        outline=(150, 190, 255, 255), width=2)
    f = font(15)
    for i, line in enumerate(["F7 : Restart    Esc : Back", "3 lanes : D/F  Space  J/K",
                              "4 lanes : D  F  J  K", "5 lanes : D  F  Space  J  K"]):
        d.text((12, 8 + i * 22), line, font=f, fill=(255, 255, 255, 255))
    return img


def touch_guide():
    img = Image.new("RGBA", (1280, 720), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    zones = [(180, 440, "D"), (450, 570, "F"), (570, 705, "Space"), (715, 835, "J"),
             (845, 1100, "K")]
    for x1, x2, key in zones:
        d.rectangle([x1, 400, x2, 719], outline=(255, 255, 255, 160), width=3,
                    fill=(255, 255, 255, 30))
        text_centred(d, (x1 + x2) / 2, 420, key, 22, (255, 255, 255, 200))
    for y1, y2, key in [(170, 212, "Esc"), (232, 270, "F7")]:
        d.rectangle([0, y1, 134, y2], outline=(255, 255, 255, 200), width=2,
                    fill=(30, 30, 30, 150))
        text_centred(d, 67, y1 + 8, key, 20, (255, 255, 255, 230))
    small_label(d, (4, 704), "touch_guide_game.png")
    return img


# ---- windows ---------------------------------------------------------------------------------


def song_window(name, title, colour):
    """The song window at (7, 6); the game draws the jacket, the level and the
    two strips over it in black."""
    w, h = 272, 132
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([0, 0, w - 1, h - 1], radius=14, fill=(250, 250, 245, 235),
                        outline=colour + (255,), width=4)
    d.rounded_rectangle([92, 8, w - 10, 36], radius=8, fill=colour + (255,))
    text_centred(d, (92 + w - 10) / 2, 10, title, 18, (255, 255, 255, 255))
    d.rectangle([10, 11, 84, 85], outline=(120, 120, 120, 255), width=1)  # jacket frame
    d.rectangle([92, 64, 260, 86], fill=(235, 235, 225, 255))             # artist strip
    d.rectangle([7, 96, 266, 122], fill=(235, 235, 225, 255))             # title strip
    small_label(d, (w - 130, h - 11), "songwindow_%s.png" % name.lower(), (150, 150, 150, 255))
    return img


def user_window():
    w, h = 272, 132
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([0, 0, w - 1, h - 1], radius=14, fill=(250, 250, 245, 235),
                        outline=(90, 110, 170, 255), width=4)
    # The icon is drawn before the window, at (17, 16)-(102, 101) of it: a hole shows it.
    d.rectangle([15, 14, 103, 102], fill=(0, 0, 0, 0), outline=(120, 120, 120, 255), width=1)
    small_label(d, (w - 90, h - 11), "userwindow.png", (150, 150, 150, 255))
    return img


def icon(label, colour, glyph):
    w = h = 100
    img = Image.new("RGBA", (w, h), colour + (255,))
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, w - 1, h - 1], outline=(255, 255, 255, 255), width=3)
    text_centred(d, w / 2, 18, glyph, 44, (255, 255, 255, 255), 2)
    text_centred(d, w / 2, 80, label, 11, (255, 255, 255, 255))
    return img


def score_label():
    w, h = 86, 28
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.text((2, 0), "SCORE", font=font(22), fill=(255, 230, 120, 255), stroke_width=2,
           stroke_fill=(60, 30, 0, 255))
    return img


# ---- gauges ------------------------------------------------------------------------------------


def gauge_fill(top, bottom, label, rainbow=False):
    """A fill of the 80x500 gauge: the game shows its bottom part."""
    img = Image.new("RGBA", (GAUGE_W, GAUGE_H), (0, 0, 0, 0))
    px = img.load()
    for y in range(GAUGE_H):
        t = y / (GAUGE_H - 1)
        if rainbow:
            hue = (y / 90.0) % 1.0
            c = hsv(hue, 0.75, 1.0)
        else:
            c = tuple(int(top[k] + (bottom[k] - top[k]) * t) for k in range(3))
        for x in range(12, GAUGE_W - 12):
            shade = 1.0 - 0.35 * abs((x - GAUGE_W / 2) / (GAUGE_W / 2 - 12))
            px[x, y] = tuple(int(v * shade) for v in c) + (235,)
    d = ImageDraw.Draw(img)
    for k, line in enumerate(label.split()):
        text_centred(d, GAUGE_W / 2, GAUGE_H - 30 + k * 11, line, 10, (255, 255, 255, 230))
    return img


def hsv(h, s, v):
    i = int(h * 6) % 6
    f = h * 6 - int(h * 6)
    p, q, t = v * (1 - s), v * (1 - s * f), v * (1 - s * (1 - f))
    r, g, b = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][i]
    return (int(r * 255), int(g * 255), int(b * 255))


def gauge_back():
    img = Image.new("RGBA", (GAUGE_W, GAUGE_H), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([8, 0, GAUGE_W - 9, GAUGE_H - 1], radius=10, fill=(10, 15, 30, 200))
    for k in range(1, 10):
        y = GAUGE_H - GAUGE_BASE - GAUGE_FILL * k // 10
        d.line([14, y, GAUGE_W - 15, y], fill=(90, 100, 130, 200), width=1)
    small_label(d, (12, GAUGE_H - 14), "gauge_back", (140, 150, 180, 255))
    return img


def gauge_front():
    """Frame over the gauge: a rim, the clear mark at the top of the fill and labels."""
    img = Image.new("RGBA", (GAUGE_W, GAUGE_H), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([8, 0, GAUGE_W - 9, GAUGE_H - 1], radius=10, outline=(230, 235, 255, 255),
                        width=4)
    full = GAUGE_H - GAUGE_BASE - GAUGE_FILL
    d.line([4, full, GAUGE_W - 5, full], fill=(255, 215, 60, 255), width=3)
    text_centred(d, GAUGE_W / 2, full - 20, "CLEAR", 13, (255, 230, 120, 255), 2)
    small_label(d, (14, 44), "front", (230, 235, 255, 200))
    return img


def star_cell(img, i, colour):
    """Sparkles rising through the gauge; cut with the same rectangle as the fill."""
    d = ImageDraw.Draw(img)
    rnd = [(13 + (k * 37) % 54, (k * 97) % GAUGE_H) for k in range(22)]
    for k, (x, y0) in enumerate(rnd):
        y = (y0 - i * GAUGE_H // STAR_FRAMES * 1 // 3) % GAUGE_H
        r = 2 + (k + i) % 3
        a = 140 + 100 * ((k + i) % 2)
        d.polygon([(x, y - r * 2), (x + r, y), (x, y + r * 2), (x - r, y)], fill=colour + (a,))
        d.ellipse([x - 1, y - 1, x + 1, y + 1], fill=(255, 255, 255, 255))


# ---- effects -------------------------------------------------------------------------------------


def ring_cell(img, i):
    """Judgement ring around the note's place on the line; brightest on the beat (frame 15)."""
    w, h = img.size
    d = ImageDraw.Draw(img)
    beat = 1.0 - abs(i - JUDGE_FRAMES // 2) / (JUDGE_FRAMES / 2)  # 0 .. 1 at the beat
    r = 65
    d.ellipse([w / 2 - r, h / 2 - r, w / 2 + r, h / 2 + r], outline=(255, 255, 255, 255), width=3)
    g = int(60 + 195 * beat)
    pulse = r - 5 - int(8 * beat)  # inside the ring: neighbouring lanes' frames overlap
    d.ellipse([w / 2 - pulse, h / 2 - pulse, w / 2 + pulse, h / 2 + pulse],
              outline=(120, 200, 255, g), width=2)
    d.line([0, h / 2, w, h / 2], fill=(255, 255, 255, 200), width=3)


def tap_cell(img, i, frames):
    w, h = img.size
    d = ImageDraw.Draw(img)
    t = i / max(1, frames - 1)
    r = 20 + t * (w / 2 - 22)
    a = int(255 * (1 - t))
    d.ellipse([w / 2 - r, h / 2 - r, w / 2 + r, h / 2 + r], outline=(255, 240, 150, a), width=6)
    for k in range(8):
        ang = 2 * math.pi * k / 8
        x1, y1 = w / 2 + math.cos(ang) * r * 0.5, h / 2 + math.sin(ang) * r * 0.5
        x2, y2 = w / 2 + math.cos(ang) * r * 0.95, h / 2 + math.sin(ang) * r * 0.95
        d.line([x1, y1, x2, y2], fill=(255, 255, 255, a), width=3)


def hold_cell(img, i, frames):
    """The light column over a held long note (shown from y 247 to the judgement line)."""
    w, h = img.size
    px = img.load()
    phase = i / frames
    for y in range(h):
        v = y / h
        wave = 0.75 + 0.25 * math.sin(2 * math.pi * (v * 3 - phase))
        for x in range(w):
            side = 1.0 - abs((x + 0.5) / w * 2 - 1) ** 2
            a = int(200 * v * side * wave)
            px[x, y] = (255, 140, 120, a)


def word_cell(img, i, frames, text, colour, size):
    """A judgement word; it settles from a little larger and fades at the end."""
    w, h = img.size
    d = ImageDraw.Draw(img)
    grow = max(0, 3 - i) * 2
    fade = 1.0 if i < frames - 5 else (frames - i) / 6
    text_centred(d, w / 2, (h - size) / 2 - grow - 4, text, size + grow,
                 colour + (int(255 * fade),), 3, (255, 255, 255, int(255 * fade)))


def banner_cell(img, i, frames, text, colour):
    """End-of-song banner, shown at (0, 0) scaled by 2 (over the upper two thirds)."""
    w, h = img.size
    d = ImageDraw.Draw(img)
    t = min(1.0, i / 8)
    fade = 1.0 if i < frames - 6 else (frames - i) / 7
    bw = int(w * t)
    d.rectangle([(w - bw) // 2, 140, (w + bw) // 2, 210], fill=(0, 0, 0, int(150 * fade)))
    text_centred(d, w / 2, 146, text, 44, colour + (int(255 * fade),), 3,
                 (255, 255, 255, int(255 * fade)))


def _images(ctx):
    ctx.image(G + "black.png", 1280, 720, img=Image.new("RGBA", (1280, 720), (0, 0, 0, 255)))
    ctx.image(G + "notes_blue.png", 130, 130,
              img=note_disc(130, (40, 120, 255), (235, 245, 255), "notes_blue"))
    ctx.image(G + "notes_red.png", 130, 130,
              img=note_disc(130, (240, 50, 60), (255, 235, 235), "notes_red"))
    ctx.image(G + "gauge_front.png", GAUGE_W, GAUGE_H, img=gauge_front())
    ctx.image(G + "gauge_back.png", GAUGE_W, GAUGE_H, img=gauge_back())
    ctx.image(G + "gauge_blue.png", GAUGE_W, GAUGE_H,
              img=gauge_fill((120, 200, 255), (20, 80, 220), "gauge blue"))
    ctx.image(G + "gauge_orange.png", GAUGE_W, GAUGE_H,
              img=gauge_fill((255, 210, 80), (240, 110, 20), "gauge orange"))
    ctx.image(G + "gauge_rainbow.png", GAUGE_W, GAUGE_H,
              img=gauge_fill(None, None, "gauge rainbow", rainbow=True))
    ctx.image(G + "score.png", 86, 28, img=score_label())
    for name, colour in [("fts", (255, 200, 60)), ("gre", (60, 200, 255)), ("bad", (120, 90, 255)),
                         ("normal", (220, 230, 255))]:
        ctx.image(G + "backlight_%s.png" % name, 120, 720,
                  img=backlight(colour, "backlight_" + name))
    for name, title, colour in DIFFICULTY_COLOURS:
        ctx.image(G + "songwindow_%s.png" % name.lower(), 272, 132,
                  img=song_window(name, title, colour))
    ctx.image(G + "userwindow.png", 272, 132, img=user_window())
    ctx.image(G + "4line_key.png", 740, 220, img=lane_keys(4))
    ctx.image(G + "5line_key.png", 740, 220, img=lane_keys(5))
    ctx.image(G + "keyinfo.png", 230, 100, img=key_info())
    ctx.image(G + "replayicon.png", 100, 100, img=icon("replayicon", (60, 150, 90), "R"))
    ctx.image(G + "autoicon.png", 100, 100, img=icon("autoicon", (200, 120, 40), "A"))
    ctx.image(G + "touch_guide_game.png", 1280, 720, img=touch_guide())
    ctx.image("data\\image\\user\\icon\\0001.png", 100, 100,
              img=icon("icon 0001", (70, 90, 160), "P"))
    ctx.number_image(G + "score_number.png", 19, 28, colour=(255, 255, 255))


def _effects(ctx):
    ctx.effect("tap", 12, 6, 2, 150, 150, draw=lambda img, i: tap_cell(img, i, 12))
    ctx.effect("tap_long", 10, 5, 2, 150, 202, draw=lambda img, i: hold_cell(img, i, 10))
    ctx.effect("judgeframe", JUDGE_FRAMES, 10, 3, 150, 150, draw=ring_cell)
    words = [("judge\\perfect", "P-", (255, 60, 0), 150, 30, 24),
             ("judge\\fantastic", "FANTASTIC", (255, 120, 0), 300, 80, 44),
             ("judge\\great", "GREAT", (0, 170, 255), 300, 80, 44),
             ("judge\\bad", "BAD", (60, 60, 230), 300, 80, 44),
             ("judge\\miss", "MISS", (120, 120, 120), 300, 80, 44)]
    for name, text, colour, cw, ch, size in words:
        ctx.effect(name, 20, 5, 4, cw, ch,
                   draw=lambda img, i, t=text, c=colour, s=size: word_cell(img, i, 20, t, c, s))
    for name, colour in [("gauge_bluestar", (200, 235, 255)), ("gauge_orangestar", (255, 245, 180)),
                         ("gauge_rainbowstar", (255, 255, 255))]:
        ctx.effect(name, STAR_FRAMES, 5, 3, GAUGE_W, GAUGE_H,
                   draw=lambda img, i, c=colour: star_cell(img, i, c))
    ctx.effect("allfantastic", 36, 6, 6, 640, 240,
               draw=lambda img, i: banner_cell(img, i, 36, "ALL FANTASTIC", (255, 150, 0)))
    ctx.effect("fullcombo", 36, 6, 6, 640, 240,
               draw=lambda img, i: banner_cell(img, i, 36, "FULL COMBO", (0, 160, 255)))


def _sounds(ctx):
    # Four tap-sound sets, each in two kinds, as the P-Fantastic setting picks
    # them: A ("the same as Fantastic") plays the Fantastic sound for a
    # P-Fantastic too; B gives the P-Fantastic a sound of its own.
    for number in range(1, 5):
        base = 660.0 * (1.0 + 0.12 * (number - 1))
        for kind in ("A", "B"):
            folder = "data\\se\\game\\se%d_%s\\" % (number, kind)
            ctx.tone(folder + "normal_tap.ogg", freq=base * 0.5, seconds=0.06, volume=0.3)
            ctx.tone(folder + "F_se.ogg", freq=base * 1.25, seconds=0.12, volume=0.45)
            if kind == "A":
                ctx.copy(ctx.path(folder + "F_se.ogg"), folder + "PF_se.ogg")
            else:
                ctx.tone(folder + "PF_se.ogg", freq=base * 2.0, seconds=0.12, volume=0.45)
            ctx.tone(folder + "G_se.ogg", freq=base, seconds=0.1, volume=0.4)
            ctx.tone(folder + "B_se.ogg", freq=base * 0.6, seconds=0.1, volume=0.35)
    ctx.melody("data\\se\\game\\allfantastic.mp3",
               [(0, 0.5, 72), (0.5, 0.5, 76), (1, 0.5, 79), (1.5, 2, 84), (1.5, 2, 88)], bpm=150)
    ctx.melody("data\\se\\game\\fullcombo.mp3",
               [(0, 0.5, 67), (0.5, 0.5, 72), (1, 2, 76), (1, 2, 79)], bpm=150)


SKINS = [(1, (20, 40, 90)), (2, (70, 20, 80)), (3, (10, 70, 60)), (4, (90, 50, 20))]


def _movies(ctx):
    """Skin movies: a slowly moving pattern with the play field (x 140..1140 of the
    1280 screen) darkened, 640x360 and stretched by the game."""
    label_font = next((f for f in datagen_lib.LABEL_FONTS if os.path.exists(f)), None)
    for number, colour in SKINS:
        gp = "data\\movie\\skin\\skin%02d.mp4" % number
        dst = ctx.path(gp)
        hexc = "0x%02x%02x%02x" % colour
        # The moving stripes are overlays: drawbox would place them once.
        vf = ("[0][1]overlay=x='mod(t*60,W)':y=0:shortest=1[a];"
              "[a][2]overlay=x='W-mod(t*40,W)':y=0:shortest=1,"
              "drawbox=x=70:y=0:w=500:h=ih:color=black@0.55:t=fill")
        if label_font:
            vf += (",drawtext=fontfile=%s:text='skin%02d.mp4':fontcolor=white@0.6:fontsize=12:"
                   "x=6:y=h-18" % (label_font, number))
        ctx.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "color=c=%s:s=640x360:d=4:r=30" % hexc,
                 "-f", "lavfi", "-i", "color=c=white@0.18:s=60x360:r=30,format=rgba",
                 "-f", "lavfi", "-i", "color=c=white@0.12:s=30x360:r=30,format=rgba",
                 "-filter_complex", vf,
                 "-c:v", "libx264", "-pix_fmt", "yuv420p", "-an", str(dst)])
        ctx.wrote()


def build(ctx):
    _images(ctx)
    _effects(ctx)
    _sounds(ctx)
    _movies(ctx)
