"""Song-selection data: every image of the selection screen (windows, panels,
marks, rank images in three sizes, the tutorial pages and the touch guides),
the background movie, the genre music and the selection sounds.

The songs, jackets, genre lists and the tutorial charts come from 30_songs;
the speed panel's judge-frame animation (data\\ef\\judgeframe) and the default
player icon from 40_play; the fonts from 10_system.

Layout on the 1280x720 screen (top-left corners): the centre jacket window
(490, 110) 300x300 with the small ones 200x200 at y 200 every 220 pixels; the
song window (162, 430) 956x70; the difficulty windows (180 + 236 d, 500)
226x150 with their blinking frame 12 pixels larger on each side; the detail
window (830, 20) 450 wide; the player window (0, 0); the information window
(1124, 430) 156x44 with the side help at (1129, 485) and (1129, 640); the
bottom help at y 684; the speed panel 266x720 sliding in from the right; the
small ranking panel (10, 20) 470x400 and the ranking window (0, -20).
"""
from PIL import Image, ImageDraw

import datagen_lib

S = "data\\image\\select\\"
DIFFICULTIES = [("easy", "EASY", (70, 190, 90)), ("standard", "STANDARD", (60, 140, 230)),
                ("expert", "EXPERT", (230, 120, 40)), ("ultimate", "ULTIMATE", (200, 50, 170))]
RANKS = [("sss", "SSS", (255, 210, 60)), ("ss", "SS", (255, 190, 80)), ("s", "S", (255, 170, 90)),
         ("aaa", "AAA", (120, 210, 255)), ("aa", "AA", (110, 190, 240)),
         ("a", "A", (100, 170, 225)), ("b", "B", (130, 200, 130)), ("c", "C", (170, 170, 170)),
         ("d", "D", (150, 120, 120)), ("---", "---", (110, 110, 110))]
# Rank image sizes: the small panel, the difficulty windows, the ranking window.
RANK_SIZES = {"clearrank": (90, 36), "clearrank_small": (80, 30), "clearrank_middle": (130, 60)}


def font(size):
    return datagen_lib.label_font(size)


def centred(d, cx, y, text, size, fill, stroke=0, stroke_fill=(0, 0, 0, 255)):
    f = font(size)
    w = d.textlength(text, font=f)
    d.text((cx - w / 2, y), text, font=f, fill=fill, stroke_width=stroke, stroke_fill=stroke_fill)


def tag(d, xy, text, fill=(150, 150, 150, 255)):
    """The file name in small print, so a screenshot shows what is drawn where."""
    d.text(xy, text.replace("\\", "/"), font=font(10), fill=fill)


def panel(w, h, fill, outline, radius=16, width=3, name=None, name_at=None):
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([0, 0, w - 1, h - 1], radius=radius, fill=fill, outline=outline,
                        width=width)
    if name:
        tag(d, name_at or (radius // 2 + 4, h - 13), name)
    return img


def label_plate(w, h, text, colour, name, text_size=None, fill_alpha=235):
    img = panel(w, h, colour + (fill_alpha,), (255, 255, 255, 255), radius=min(12, h // 3),
                width=2)
    d = ImageDraw.Draw(img)
    size = text_size or max(10, min(h - 12, 26))
    centred(d, w / 2, (h - size) / 2 - 2, text, size, (255, 255, 255, 255), 2, (0, 0, 0, 200))
    if not text:  # a plate the game writes on keeps its name small in the corner
        tag(d, (4, 1), name, (255, 255, 255, 160))
    return img


def frame_only(w, h, colour, width, name, radius=18):
    """A glowing frame drawn over a window: no tag, it would lie over the window's texts."""
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    for k in range(width):
        a = int(255 * (1 - k / width) ** 0.7)
        d.rounded_rectangle([k, k, w - 1 - k, h - 1 - k], radius=max(2, radius - k),
                            outline=colour + (a,), width=1)
    return img


# ---- windows ------------------------------------------------------------------------------------


def jacket_windows(ctx):
    thumb = panel(300, 300, (250, 250, 255, 255), (70, 90, 160, 255), radius=20, width=4,
                  name="thumb_window.png")
    ctx.image(S + "thumb_window.png", 300, 300, img=thumb)
    ctx.image(S + "thumb_window_frame.png", 300, 300,
              img=frame_only(300, 300, (255, 220, 90), 14, "thumb_window_frame.png", 22))
    ctx.image(S + "jacket_window.png", 300, 300,
              img=panel(300, 300, (240, 240, 250, 255), (90, 90, 140, 255), name="jacket_window"))
    ctx.image(S + "jacket_window_frame.png", 300, 300,
              img=frame_only(300, 300, (255, 255, 255), 10, "jacket_window_frame"))
    ctx.image(S + "jacket_window_small.png", 200, 200,
              img=panel(200, 200, (235, 238, 250, 255), (70, 90, 160, 255), radius=14,
                        name="jacket_window_small.png"))
    ctx.image(S + "thumbnail.jpg", 300, 300, label="thumbnail.jpg")


def song_window():
    w, h = 956, 70
    img = panel(w, h, (250, 250, 245, 240), (60, 110, 210, 255), radius=20, width=4)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([8, 6, w - 9, h - 7], radius=16, outline=(170, 200, 250, 255), width=1)
    tag(d, (18, h - 15), "songwindow.png")
    return img


def detail_window(h, name):
    w = 450
    img = panel(w, h, (20, 40, 90, 215), (140, 180, 255, 255), radius=14, width=3)
    tag(ImageDraw.Draw(img), (w - 120, h - 14), name, (170, 190, 230, 255))
    return img


def user_info():
    """The player window: the game draws the icon at (11, 78)-(99, 166), the name
    at (120, 84) and the rating at (120, 130); its top stays clear for the title."""
    w, h = 470, 182
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([-20, 68, w - 1, h - 6], radius=20, fill=(250, 250, 245, 235),
                        outline=(60, 110, 210, 255), width=4)
    d.rectangle([9, 76, 101, 168], outline=(120, 120, 120, 255), width=2)
    d.line([(118, 122), (w - 30, 122)], fill=(190, 200, 220, 255), width=2)
    tag(d, (w - 130, h - 22), "select_userinfo.png")
    return img


def info_window():
    """The plate of the movie setting at (1124, 430); the side help below stays clear."""
    w, h = 156, 44
    img = panel(w, h, (245, 248, 255, 240), (60, 110, 210, 255), radius=12, width=3)
    tag(ImageDraw.Draw(img), (w - 80, h - 13), "infowindow.png")
    return img


def side_help(name, rows, h, top):
    """Help beside the touch areas: one row per key, at the area's place."""
    w = 150
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    for y1, y2, key, text in rows:
        y1, y2 = max(0, y1 - top), min(h - 1, y2 - top - 2)
        d.rounded_rectangle([0, y1, w - 1, y2], radius=8, fill=(30, 50, 110, 220),
                            outline=(180, 200, 255, 255), width=2)
        d.rounded_rectangle([6, y1 + 5, 44, y2 - 5], radius=6, fill=(255, 255, 255, 255))
        centred(d, 25, y1 + (y2 - y1) / 2 - 9, key, 15, (30, 50, 110, 255))
        d.text((52, y1 + (y2 - y1) / 2 - 9), text, font=font(15), fill=(255, 255, 255, 255))
    tag(d, (w - 112, h - 11), name, (200, 210, 240, 255))
    return img


def bottom_help(w, items, name):
    h = 36
    img = panel(w, h, (10, 20, 50, 200), (150, 180, 255, 255), radius=12, width=2)
    d = ImageDraw.Draw(img)
    x = 14
    f = font(16)
    for key, text in items:
        kw = d.textlength(key, font=f) + 14
        d.rounded_rectangle([x, 6, x + kw, 29], radius=6, fill=(255, 255, 255, 255))
        d.text((x + 7, 8), key, font=f, fill=(20, 30, 80, 255))
        x += kw + 6
        d.text((x, 8), text, font=f, fill=(255, 255, 255, 255))
        x += d.textlength(text, font=f) + 22
    tag(d, (w - 140, 1), name, (150, 170, 220, 255))
    return img


def heading(text, name):
    w, h = 300, 44
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([0, 4, w - 1, h - 1], radius=10, fill=(60, 110, 210, 230),
                        outline=(255, 255, 255, 255), width=2)
    d.text((16, 9), text, font=font(24), fill=(255, 255, 255, 255), stroke_width=1,
           stroke_fill=(0, 0, 40, 255))
    tag(d, (w - 130, h - 13), name, (210, 225, 255, 255))
    return img


# ---- difficulty windows and marks -----------------------------------------------------------------


def difficulty_window(colour, name, null=False):
    w, h = 226, 150
    fill = (225, 225, 230, 235) if null else tuple(min(255, c + 150) for c in colour) + (240,)
    img = panel(w, h, fill, (140, 140, 150, 255) if null else colour + (255,), radius=14, width=4)
    d = ImageDraw.Draw(img)
    d.line([(12, 46), (w - 12, 46)], fill=(255, 255, 255, 200), width=2)
    tag(d, (12, h - 14), name, (110, 110, 120, 255))
    return img


def rank_mark(w, h, text, colour, name):
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([0, 0, w - 1, h - 1], radius=h // 3, fill=colour + (230,),
                        outline=(255, 255, 255, 255), width=2)
    size = int(h * 0.62)
    centred(d, w / 2, (h - size) / 2 - 3, text, size, (255, 255, 255, 255), 2, (60, 40, 0, 255))
    return img


def speed_window():
    w, h = 266, 720
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([0, -20, w + 20, h + 20], radius=24, fill=(12, 20, 44, 255),
                        outline=(120, 170, 255, 255), width=4)
    # The lane the preview note falls down, and the judgement line under the judge frame.
    d.rectangle([75, 0, 205, 650], fill=(40, 60, 110, 255))
    d.line([(75, 575), (205, 575)], fill=(255, 255, 255, 255), width=3)
    centred(d, 140, 14, "SPEED", 22, (200, 220, 255, 255))
    centred(d, 140, 40, "↑ / ↓", 18, (200, 220, 255, 255))
    tag(d, (10, 700), "speedtuningwindow.png", (150, 170, 220, 255))
    return img


def note_blue():
    size, scale = 130, 4
    big = size * scale
    img = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.ellipse([8, 8, big - 8, big - 8], fill=(255, 255, 255, 255))
    d.ellipse([44, 44, big - 44, big - 44], fill=(40, 120, 255, 255))
    d.ellipse([big * 0.3, big * 0.22, big * 0.7, big * 0.45], fill=(150, 200, 255, 170))
    return img.resize((size, size), Image.LANCZOS)


# ---- rankings -----------------------------------------------------------------------------------------


def ranking_window():
    img = Image.new("RGBA", (1280, 720), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    # Drawn at y -20: the panel spans 90..690 of the screen.
    d.rounded_rectangle([120, 110, 1160, 710], radius=26, fill=(248, 248, 255, 255),
                        outline=(60, 110, 210, 255), width=5)
    d.rounded_rectangle([300, 124, 980, 170], radius=14, fill=(220, 232, 255, 255))
    d.text((150, 128), "RANKING", font=font(20), fill=(60, 110, 210, 255))
    tag(d, (140, 690), "ranking\\window.png")
    return img


def ranking_mini():
    w, h = 470, 400
    img = panel(w, h, (248, 248, 255, 255), (60, 110, 210, 255), radius=18, width=4)
    d = ImageDraw.Draw(img)
    centred(d, w / 2, 12, "RANKING TOP 3", 22, (40, 70, 150, 255))
    for r in range(3):
        y = 125 + 95 * r - 20 - 32
        d.rounded_rectangle([16, y, w - 16, y + 88], radius=12, outline=(190, 200, 230, 255),
                            width=2)
    tag(d, (w - 150, h - 14), "ranking\\windowmini.png")
    return img


def medal(size, text, colour, name):
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.ellipse([1, 1, size - 2, size - 2], fill=colour + (255,), outline=(255, 255, 255, 255),
              width=max(2, size // 20))
    centred(d, size / 2, size * 0.2, text, int(size * 0.5), (255, 255, 255, 255), 2,
            (70, 40, 0, 255))
    if size >= 80:
        tag(d, (size * 0.2, size - 16), name, (255, 255, 255, 200))
    return img


def touch_icon(size, name):
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([1, 1, size - 2, size - 2], radius=size // 4, fill=(255, 140, 60, 240),
                        outline=(255, 255, 255, 255), width=2)
    # A fingertip: a round pad with a ring around it.
    c = size / 2
    d.ellipse([c - size * 0.16, c - size * 0.16, c + size * 0.16, c + size * 0.16],
              fill=(255, 255, 255, 255))
    d.ellipse([c - size * 0.32, c - size * 0.32, c + size * 0.32, c + size * 0.32],
              outline=(255, 255, 255, 255), width=2)
    return img


# ---- tutorial pages and touch guides ----------------------------------------------------------------


TUTORIAL = [
    ("ようこそ、ルマヴェルへ！",
     ["ジャンルを選び、曲を選び、難易度を選んで遊びます。",
      "← → で選び、Enter で決定、Esc で戻ります。"]),
    ("曲と難易度",
     ["曲の画面では A でオートプレイ、M でムービーの切り替え。",
      "難易度の画面では R でランキング、N と H で自分のリプレイ。"]),
    ("スピード",
     ["↑ ↓ でノーツの速さを変えてから Enter で始まります。",
      "F2 でいつでも設定を開けます。"]),
    ("チュートリアル",
     ["最初にチュートリアル譜面で遊んでみましょう。",
      "キーボードは D F J K で叩きます。",
      "5レーンは Space も、3レーンは D/F・Space・J/K で叩きます。"]),
]


def tutorial_page(index):
    title, lines = TUTORIAL[index]
    img = Image.new("RGBA", (1280, 720), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, 1279, 719], fill=(5, 10, 30, 200))
    d.rounded_rectangle([190, 110, 1090, 600], radius=30, fill=(250, 250, 245, 255),
                        outline=(60, 110, 210, 255), width=6)
    centred(d, 640, 150, title, 44, (30, 60, 150, 255))
    for i, line in enumerate(lines):
        centred(d, 640, 270 + i * 70, line, 26, (40, 40, 60, 255))
    centred(d, 640, 520, "%d / 4" % (index + 1), 22, (120, 130, 160, 255))
    d.rounded_rectangle([495, 670, 777, 719], radius=16, fill=(255, 200, 80, 255),
                        outline=(255, 255, 255, 255), width=3)
    centred(d, 636, 680, "Enter", 26, (60, 40, 0, 255))
    tag(d, (200, 580), "tutorial_%d.png" % (index + 1))
    return img


# Touch areas per state (as the scene registers them) and what they stand for.
GUIDES = {
    "touch_guide_select_1.png": [(0, 118, 88, 186, "F6"), (0, 188, 88, 412, "←"),
                                 (1190, 188, 1280, 412, "→"), (300, 640, 972, 720, "Enter")],
    "touch_guide_select_2.png": [(0, 118, 88, 186, "Back"), (0, 188, 88, 412, "←"),
                                 (1190, 188, 1280, 412, "→"), (300, 640, 972, 720, "Enter"),
                                 (1125, 626, 1280, 663, "A"), (1125, 666, 1280, 705, "F2")],
    "touch_guide_select_3.png": [(0, 118, 88, 186, "Back"), (0, 188, 88, 412, "←"),
                                 (1190, 188, 1280, 412, "→"), (300, 640, 972, 720, "Enter"),
                                 (1125, 478, 1280, 514, "R"), (1125, 517, 1280, 569, "H"),
                                 (1125, 572, 1280, 623, "N"), (1125, 626, 1280, 663, "A"),
                                 (1125, 666, 1280, 705, "F2")],
    "touch_guide_select_4.png": [(0, 118, 88, 186, "Back"), (337, 0, 945, 96, "↑"),
                                 (337, 188, 945, 420, "Enter"), (337, 625, 945, 720, "↓")],
    "touch_guide_select_5.png": [(495, 670, 778, 720, "Enter")],
    "touch_guide_select_ranking_1.png": [(0, 118, 88, 186, "Back"), (61, 192, 150, 279, "↑"),
                                         (61, 507, 150, 598, "↓"),
                                         (1009, 630, 1280, 700, "Enter")],
}


def touch_guide(name, areas):
    img = Image.new("RGBA", (1280, 720), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    for x1, y1, x2, y2, key in areas:
        d.rectangle([x1, y1, x2 - 1, y2 - 1], fill=(255, 255, 255, 40),
                    outline=(255, 255, 255, 190), width=3)
        size = 20 if y2 - y1 < 60 else 26
        centred(d, (x1 + x2) / 2, (y1 + y2) / 2 - size / 2 - 2, key, size, (255, 255, 255, 230),
                2, (0, 0, 0, 200))
    tag(d, (4, 4), name, (255, 255, 255, 200))
    return img


def hide_filter():
    return Image.new("RGBA", (1280, 720), (8, 10, 28, 235))


# ---- the pack ------------------------------------------------------------------------------------------


def images(ctx):
    jacket_windows(ctx)
    ctx.image(S + "songwindow.png", 956, 70, img=song_window())
    ctx.image(S + "autoplay.png", 200, 40,
              img=label_plate(200, 40, "AUTO PLAY", (230, 120, 40), "autoplay.png", 22))
    ctx.image(S + "nameinput_window.png", 866, 452,
              img=panel(866, 452, (250, 247, 235, 255), (90, 110, 170, 255),
                        name="nameinput_window.png"))
    ctx.image(S + "hidefilter.png", 1280, 720, img=hide_filter())
    ctx.image(S + "notes_design.png", 110, 34,
              img=label_plate(110, 34, "Notes Design", (90, 140, 230), "notes_design", 15))
    ctx.image(S + "5line.png", 50, 24, img=label_plate(50, 24, "5 LINE", (200, 60, 140), "", 12))
    ctx.image(S + "infowindow.png", 156, 44, img=info_window())
    ctx.image(S + "select_userinfo.png", 470, 182, img=user_info())
    ctx.image(S + "difficult_window_frame.png", 250, 174,
              img=frame_only(250, 174, (255, 220, 90), 12, "difficult_window_frame.png"))
    ctx.image(S + "speedtuning.png", 236, 80,
              img=label_plate(236, 80, "", (250, 250, 245), "speedtuning.png", fill_alpha=245))
    ctx.image(S + "speedtuningwindow.png", 266, 720, img=speed_window())
    ctx.image(S + "notes_blue.png", 130, 130, img=note_blue())
    ctx.image(S + "operation_text_1.png", 560, 36,
              img=bottom_help(560, [("←→", "ジャンル"), ("Enter", "決定"), ("F6", "タイトルへ")],
                              "operation_text_1.png"))
    ctx.image(S + "operation_text_2.png", 560, 36,
              img=bottom_help(560, [("←→", "選択"), ("Enter", "決定"), ("Esc", "戻る"),
                                    ("M", "ムービー")], "operation_text_2.png"))
    ctx.image(S + "operation_text_3.png", 734, 36,
              img=bottom_help(734, [("↑↓", "スピード"), ("Enter", "プレイ開始"), ("Esc", "戻る")],
                              "operation_text_3.png"))
    ctx.image(S + "operation_text_side1.png", 150, 70,
              img=side_help("operation_text_side1", [(626, 663, "A", "オート"),
                                                     (666, 705, "F2", "設定")], 70, 640))
    ctx.image(S + "operation_text_side2.png", 150, 140,
              img=side_help("operation_text_side2", [(485, 514, "R", "ランキング"),
                                                     (517, 569, "H", "ハイスコア"),
                                                     (572, 623, "N", "最新")], 140, 485))
    ctx.image(S + "title_selectgenre.png", 300, 44,
              img=heading("GENRE SELECT", "title_selectgenre.png"))
    ctx.image(S + "title_selectmusic.png", 300, 44,
              img=heading("MUSIC SELECT", "title_selectmusic.png"))
    ctx.image(S + "detalis_window_1.png", 450, 66, img=detail_window(66, "detalis_window_1.png"))
    ctx.image(S + "detalis_window_2.png", 450, 110, img=detail_window(110, "detalis_window_2.png"))

    for file, label, colour in DIFFICULTIES:
        ctx.image(S + "difficult_window\\%s.png" % file, 226, 150,
                  img=difficulty_window(colour, "difficult_window\\%s.png" % file))
        ctx.image(S + "difficult\\%s.png" % file, 150, 36,
                  img=label_plate(150, 36, label, colour, "difficult\\%s.png" % file, 20))
    ctx.image(S + "difficult_window\\null.png", 226, 150,
              img=difficulty_window((150, 150, 150), "difficult_window\\null.png", null=True))

    marks = [("let's_play", "LET'S PLAY", (90, 150, 230)), ("failed", "FAILED", (120, 120, 130)),
             ("clear", "CLEAR", (60, 180, 90)), ("full_combo", "FULL COMBO", (240, 150, 40)),
             ("all_fantastic", "ALL FANTASTIC", (220, 70, 180))]
    for file, text, colour in marks:
        ctx.image(S + "songinfo\\%s.png" % file, 200, 30,
                  img=label_plate(200, 30, text, colour, "songinfo\\%s.png" % file, 17))
    for folder, (w, h) in RANK_SIZES.items():
        for file, text, colour in RANKS:
            ctx.image(S + "%s\\%s.png" % (folder, file), w, h,
                      img=rank_mark(w, h, text, colour, "%s\\%s" % (folder, file)))

    R = S + "ranking\\"
    ctx.image(R + "window.png", 1280, 720, img=ranking_window())
    ctx.image(R + "windowmini.png", 470, 400, img=ranking_mini())
    ctx.image(R + "operation_text_ranking_1.png", 772, 36,
              img=bottom_help(772, [("↑↓", "選択"), ("Enter", "リプレイを見る"), ("Esc", "戻る")],
                              "operation_text_ranking_1.png"))
    ctx.image(R + "select.png", 1000, 150,
              img=frame_only(1000, 150, (255, 200, 60), 10, "ranking\\select.png", 24))
    medals = [("1", (235, 185, 40)), ("2", (170, 175, 190)), ("3", (190, 120, 70))]
    for n, colour in medals:
        ctx.image(R + "rank%s.png" % n, 120, 120, img=medal(120, n, colour, "rank%s.png" % n))
        ctx.image(R + "rank%smini.png" % n, 44, 44, img=medal(44, n, colour, ""))
    ctx.image(R + "rankxmini.png", 44, 44, img=medal(44, "-", (130, 130, 140), ""))
    ctx.image(R + "touchicon_ranking_1.png", 50, 50, img=touch_icon(50, "touchicon_ranking_1"))
    ctx.image(R + "touchicon_ranking_2.png", 36, 36, img=touch_icon(36, "touchicon_ranking_2"))

    for i in range(4):
        ctx.image(S + "tutorial_%d.png" % (i + 1), 1280, 720, img=tutorial_page(i))
    for name, areas in GUIDES.items():
        ctx.image(S + name, 1280, 720, img=touch_guide(name, areas))


def movie(ctx):
    ctx.movie("data\\movie\\select\\back.mp4", 1280, 720, 6, label="select back.mp4",
              colour=(22, 34, 70), corner=True)


def sounds(ctx):
    # A calm loop in C major: two bars of chords with a small melody on top.
    notes = []
    chords = [(0, (48, 60, 64, 67)), (4, (45, 57, 60, 64)), (8, (41, 57, 60, 65)),
              (12, (43, 55, 59, 62))]
    for beat, pitches in chords:
        for p in pitches:
            notes.append((beat, 4, p))
    melody = [72, 74, 76, 79, 76, 74, 72, 69, 71, 72, 74, 71, 72, 76, 79, 77]
    for i, p in enumerate(melody):
        notes.append((i, 1, p))
    ctx.melody("data\\bgm\\select.ogg", notes, bpm=100.0, seconds=9.6, volume=0.25)
    ctx.tone("data\\se\\select\\select.ogg", freq=990.0, seconds=0.07)
    ctx.tone("data\\se\\select\\choice.ogg", freq=1480.0, seconds=0.16)
    ctx.melody("data\\se\\select\\choice2.ogg", [(0, 0.5, 76), (0.5, 0.5, 79), (1, 1.5, 84)],
               bpm=360.0, volume=0.4)


def build(ctx):
    images(ctx)
    movie(ctx)
    sounds(ctx)
