"""Result screen data: every image, effect, sound and movie the result scene
loads, and the notice shown for a song without its own notice.png.

Layout on the 1280x720 screen: the logo at (20, 10); the upper window at
(179, 60) holds the title (centred at y 90), the difficulty (stretched over
(240, 140)-(522, 215)), the high score line (y 160) and the score label at
(240, 220) beside the score digits from (600, 225); the lower window at
(179, 360) holds the judgement counts (labels from x 210, counts at x 655,
rows y 390 to 590), the rank at (790, 440), the new-record mark at (680, 290)
and the full-combo / all-fantastic mark at (785, 580). In the rating phase
the notice (520x260) sits at (190, 390) and the rating label at (768, 445),
the rating frame animation (360x200) at (730, 410) and the change marks near (910, 425).
The auto-play and replay marks sit at (850, 40); the operation texts at
(360, 680); the touch guides are full-screen overlays marking the touch
areas of each phase.
"""
import math

import numpy as np
from PIL import Image, ImageDraw

import datagen_lib

R = "data\\image\\result\\"
SR = datagen_lib.SAMPLE_RATE
RANKS = [("sss", "SSS", (255, 215, 60)), ("ss", "SS", (255, 190, 60)), ("s", "S", (255, 160, 60)),
         ("aaa", "AAA", (240, 90, 200)), ("aa", "AA", (200, 90, 230)), ("a", "A", (150, 100, 240)),
         ("b", "B", (70, 150, 240)), ("c", "C", (70, 200, 160)), ("d", "D", (150, 150, 150)),
         ("---", "---", (110, 110, 120))]
DIFFICULTIES = [("easy", "EASY", (70, 190, 90)), ("standard", "STANDARD", (60, 140, 230)),
                ("expert", "EXPERT", (230, 120, 40)), ("ultimate", "ULTIMATE", (200, 50, 170))]


def font(size):
    return datagen_lib.label_font(size)


def centred(d, box, text, size, fill, stroke=0, stroke_fill=(0, 0, 0, 255)):
    f = font(size)
    x1, y1, x2, y2 = box
    w = d.textlength(text, font=f)
    d.text(((x1 + x2 - w) / 2, (y1 + y2 - size) / 2 - size * 0.1), text, font=f, fill=fill,
           stroke_width=stroke, stroke_fill=stroke_fill)


def tag(d, xy, text, fill=(255, 255, 255, 150)):
    d.text(xy, text, font=font(10), fill=fill)


def panel(w, h, fill, outline, radius=22, width=4):
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([0, 0, w - 1, h - 1], radius=radius, fill=fill, outline=outline,
                        width=width)
    return img, d


def badge(w, h, text, colour, size, name):
    """A rounded badge with its text; the file name in a corner."""
    img, d = panel(w, h, colour + (235,), (255, 255, 255, 255), radius=h // 3, width=3)
    centred(d, (0, 0, w, h), text, size, (255, 255, 255, 255), stroke=2,
            stroke_fill=tuple(c // 3 for c in colour) + (255,))
    tag(d, (8, 2), name)
    return img


# ---- images ----------------------------------------------------------------------------------


def _windows(ctx):
    img, d = panel(922, 290, (18, 24, 52, 215), (120, 170, 255, 255))
    tag(d, (14, 6), "window1")
    ctx.image(R + "window1.png", 922, 290, img=img)
    img, d = panel(922, 300, (18, 24, 52, 215), (120, 170, 255, 255))
    tag(d, (14, 6), "window2")
    ctx.image(R + "window2.png", 922, 300, img=img)
    img, d = panel(922, 300, (10, 14, 30, 180), (90, 120, 200, 255))
    tag(d, (14, 6), "window2_cover")
    ctx.image(R + "window2_cover.png", 922, 300, img=img)

    logo = Image.new("RGBA", (300, 48), (0, 0, 0, 0))
    d = ImageDraw.Draw(logo)
    d.text((6, 2), "RESULT", font=font(38), fill=(255, 255, 255, 255), stroke_width=3,
           stroke_fill=(30, 60, 160, 255))
    tag(d, (200, 34), "logo")
    ctx.image(R + "logo.png", 300, 48, img=logo)

    score = Image.new("RGBA", (340, 80), (0, 0, 0, 0))
    d = ImageDraw.Draw(score)
    d.rounded_rectangle([0, 8, 339, 75], radius=14, fill=(40, 60, 120, 200),
                        outline=(255, 255, 255, 180), width=2)
    d.text((14, 22), "SCORE", font=font(32), fill=(255, 230, 120, 255))
    tag(d, (270, 62), "score")
    ctx.image(R + "score.png", 340, 80, img=score)


def _operation_texts(ctx):
    for name, text in (("operation_text_result_1.png", "Enter: 次へ"),
                       ("operation_text_result_2.png", "L: 楽曲ページを開く    Enter: 選曲へ戻る")):
        img = Image.new("RGBA", (560, 36), (0, 0, 0, 0))
        d = ImageDraw.Draw(img)
        d.rounded_rectangle([0, 0, 559, 35], radius=12, fill=(0, 0, 0, 150))
        centred(d, (0, 0, 560, 36), text, 20, (255, 255, 255, 255))
        tag(d, (6, 22), name[:-4], fill=(255, 255, 255, 90))
        ctx.image(R + name, 560, 36, img=img)


def _marks(ctx):
    # Drawn at (680, 290) just under the score digits: the badge fills the lower part.
    record = Image.new("RGBA", (200, 60), (0, 0, 0, 0))
    record.paste(badge(200, 34, "NEW RECORD", (230, 60, 60), 20, "newrecoad"), (0, 25))
    ctx.image(R + "newrecoad.png", 200, 60, img=record)
    ctx.image(R + "all_fantastic.png", 300, 64,
              img=badge(300, 64, "ALL FANTASTIC", (240, 170, 30), 28, "all_fantastic"))
    ctx.image(R + "fullcombo.png", 300, 64,
              img=badge(300, 64, "FULL COMBO", (40, 160, 230), 30, "fullcombo"))
    ctx.image(R + "replay.png", 220, 56, img=badge(220, 56, "REPLAY", (60, 170, 110), 28, "replay"))
    ctx.image(R + "autoplay.png", 220, 56,
              img=badge(220, 56, "AUTO PLAY", (150, 90, 210), 26, "autoplay"))
    rating = Image.new("RGBA", (300, 60), (0, 0, 0, 0))
    d = ImageDraw.Draw(rating)
    d.text((4, 8), "RATING", font=font(36), fill=(255, 255, 255, 255), stroke_width=2,
           stroke_fill=(236, 97, 97, 255))
    tag(d, (230, 44), "rating")
    ctx.image(R + "rating.png", 300, 60, img=rating)


def _ranks(ctx):
    for name, text, colour in RANKS:
        img = Image.new("RGBA", (230, 130), (0, 0, 0, 0))
        d = ImageDraw.Draw(img)
        d.ellipse([4, 4, 225, 125], fill=tuple(c // 4 for c in colour) + (170,),
                  outline=colour + (255,), width=5)
        size = 84 if len(text) == 1 else (70 if len(text) == 2 else 56)
        centred(d, (0, 0, 230, 130), text, size, colour + (255,), stroke=4,
                stroke_fill=(255, 255, 255, 255))
        tag(d, (92, 112), "%s.png" % name)
        ctx.image(R + "clearrank\\%s.png" % name, 230, 130, img=img)


def _difficulties(ctx):
    for name, text, colour in DIFFICULTIES:
        ctx.image(R + "difficult\\%s.png" % name, 282, 75,
                  img=badge(282, 75, text, colour, 34, name))


def _touch_guides(ctx):
    guides = [("touch_guide_result_1.png", [((495, 670, 778, 720), "Enter")]),
              ("touch_guide_result_2.png", [((183, 670, 496, 720), "L"),
                                            ((781, 670, 1098, 720), "Enter")])]
    for name, areas in guides:
        img = Image.new("RGBA", (1280, 720), (0, 0, 0, 0))
        d = ImageDraw.Draw(img)
        for (x1, y1, x2, y2), key in areas:
            d.rounded_rectangle([x1, y1, x2 - 1, y2 - 1], radius=10, fill=(255, 255, 255, 60),
                                outline=(255, 255, 255, 200), width=2)
            centred(d, (x1, y1, x2, y2), "タッチ: " + key, 18, (255, 255, 255, 230))
        tag(d, (4, 4), name[:-4])
        ctx.image(R + name, 1280, 720, img=img)


def _notice(ctx):
    img, d = panel(520, 260, (40, 40, 60, 240), (200, 200, 220, 255), radius=16)
    centred(d, (0, 60, 520, 140), "NO NOTICE", 44, (230, 230, 240, 255))
    centred(d, (0, 140, 520, 200), "この曲のお知らせはありません", 22, (200, 200, 210, 255))
    tag(d, (10, 6), "notice_404")
    ctx.image(R + "notice_404.png", 520, 260, img=img)


# ---- effects ----------------------------------------------------------------------------------


def _arrow(img, i, frames, colour, up, label):
    w, h = img.size
    d = ImageDraw.Draw(img)
    t = (i % frames) / frames
    shift = int(math.sin(t * 2 * math.pi) * 8) * (-1 if up else 1)
    cx = w // 2
    if up:
        pts = [(cx, 10 + shift), (w - 14, h // 2 + shift), (cx + 18, h // 2 + shift),
               (cx + 18, h - 12 + shift), (cx - 18, h - 12 + shift), (cx - 18, h // 2 + shift),
               (14, h // 2 + shift)]
    else:
        pts = [(cx, h - 10 + shift), (w - 14, h // 2 + shift), (cx + 18, h // 2 + shift),
               (cx + 18, 12 + shift), (cx - 18, 12 + shift), (cx - 18, h // 2 + shift),
               (14, h // 2 + shift)]
    d.polygon(pts, fill=colour + (230,), outline=(255, 255, 255, 255))
    tag(d, (2, 2), "%s %d" % (label, i))


def _stay(img, i, frames):
    w, h = img.size
    d = ImageDraw.Draw(img)
    a = 150 + int(100 * abs(math.sin(i / frames * math.pi)))
    d.rounded_rectangle([8, h // 2 - 14, w - 30, h // 2 + 14], radius=6, fill=(240, 200, 60, a))
    d.polygon([(w - 34, h // 2 - 30), (w - 4, h // 2), (w - 34, h // 2 + 30)],
              fill=(240, 200, 60, a))
    tag(d, (2, 2), "stay %d" % i)


def _rating_frame(img, i, frames):
    w, h = img.size
    d = ImageDraw.Draw(img)
    glow = int(120 + 100 * abs(math.sin(i / frames * math.pi)))
    d.rounded_rectangle([3, 3, w - 4, h - 4], radius=20, outline=(236, 97, 97, glow), width=6)
    d.rounded_rectangle([12, 12, w - 13, h - 13], radius=14, outline=(255, 255, 255, 90), width=2)
    tag(d, (18, h - 22), "rating_frame %d" % i)


def _effects(ctx):
    ctx.effect("result\\up", 16, 4, 4, 120, 140,
               draw=lambda img, i: _arrow(img, i, 16, (240, 80, 80), True, "up"))
    ctx.effect("result\\down", 16, 4, 4, 120, 140,
               draw=lambda img, i: _arrow(img, i, 16, (80, 130, 240), False, "down"))
    ctx.effect("result\\stay", 16, 4, 4, 160, 100, draw=lambda img, i: _stay(img, i, 16))
    ctx.effect("result\\rating_frame", 20, 4, 5, 360, 200,
               draw=lambda img, i: _rating_frame(img, i, 20))


# ---- sounds -----------------------------------------------------------------------------------


def _noise_roll(seconds):
    rng = np.random.default_rng(7)
    n = int(SR * seconds)
    t = np.arange(n) / SR
    hits = (np.sin(2 * math.pi * 24 * t) > 0.6).astype(float)  # 24 strokes a second
    return 0.35 * rng.uniform(-1, 1, n) * (0.4 + 0.6 * hits)


def _chord(pitches, seconds, volume=0.25, decay=2.0):
    n = int(SR * seconds)
    t = np.arange(n) / SR
    out = np.zeros(n)
    for p in pitches:
        f = 440.0 * 2 ** ((p - 69) / 12)
        out += np.sin(2 * math.pi * f * t) + 0.3 * np.sin(4 * math.pi * f * t)
    return volume / len(pitches) * np.exp(-t * decay) * np.minimum(1, t * 200) * out


def _cheer(seconds, brightness):
    """Crowd noise: filtered noise swelling and fading, brighter for a better rank."""
    rng = np.random.default_rng(int(brightness * 10))
    n = int(SR * seconds)
    noise = rng.uniform(-1, 1, n)
    k = max(1, int(12 / brightness))
    smooth = np.convolve(noise, np.ones(k) / k, mode="same")
    t = np.arange(n) / SR
    env = np.minimum(1, t * 3) * np.minimum(1, (seconds - t) * 1.5)
    return 0.5 * env * smooth


def _sounds(ctx):
    se = "data\\se\\result\\"
    ctx.sound(se + "drum-roll.ogg", _noise_roll(2.0))
    ctx.tone(se + "choice.ogg", freq=1320.0, seconds=0.2)
    ctx.sound(se + "roll-finish.ogg", _chord([60, 64, 67, 72], 1.2, 0.5))
    ctx.sound(se + "roll-finish-D.ogg", _chord([48, 51, 55], 1.2, 0.5))
    ctx.sound(se + "rankS-SS-SSS.ogg", _cheer(3.0, 3.0))
    ctx.sound(se + "rankAAA-AA-A-B.ogg", _cheer(2.5, 2.0))
    ctx.sound(se + "rankC-D.ogg", _cheer(1.5, 1.0))
    ctx.melody(se + "rating_up.ogg", [(0, 0.5, 72), (0.5, 0.5, 76), (1, 1, 79)], bpm=240)
    ctx.melody(se + "rating_down.ogg", [(0, 0.5, 67), (0.5, 0.5, 63), (1, 1, 60)], bpm=240)
    ctx.tone(se + "rating_base.ogg", freq=988.0, seconds=0.25)
    # The result music: a calm loop of eight bars.
    notes = []
    for bar, (root, third, fifth) in enumerate([(60, 64, 67), (57, 60, 64), (53, 57, 60),
                                                 (55, 59, 62)] * 2):
        for beat in range(4):
            notes.append((bar * 4 + beat, 1, [root, third, fifth, third][beat] + 12))
        notes.append((bar * 4, 4, root - 12))
    ctx.melody("data\\bgm\\result.ogg", notes, bpm=110, seconds=8 * 4 * 60 / 110)


def build(ctx):
    _windows(ctx)
    _operation_texts(ctx)
    _marks(ctx)
    _ranks(ctx)
    _difficulties(ctx)
    _touch_guides(ctx)
    _notice(ctx)
    _effects(ctx)
    _sounds(ctx)
    ctx.movie("data\\movie\\result\\back.mp4", 1280, 720, 6, label="result back.mp4",
              colour=(20, 30, 70), corner=True)
