"""Settings window data: the three tab pages and their lit versions, the
slider bar and knob, the skin thumbnails and the layout files that place the
tabs and buttons.

The layout files and the drawn buttons come from one table (PAGES below), so
every rectangle the game clicks is the button a person sees. Sliders, their
value labels and the skin thumbnail are drawn by the game at fixed places; the
pages leave those places free and put the captions beside them:

  sound page:   music bar at (310, 144), label centred on x 263; effects bar
                at (835, 144), label on x 790
  display page: skin bar at (290, 445), label on x 255; thumbnail in
                (100, 415)-(228, 487)
  system page:  note-speed bar at (855, 135), label on x 805; judge-timing bar
                at (855, 208), label on x 805

The sounds the window plays (data\\se\\engine\\choice.ogg and select.ogg, the
tap sounds data\\se\\game\\se<n>_A\\F_se.ogg) and the font "07ラノベPOP" come
from 10_system and 40_play.
"""
from PIL import Image, ImageDraw

import datagen_lib

FOLDER = "data\\image\\setting\\"
W, H = 1280, 720

SLIDER_W, SLIDER_H = 300, 20  # slider_base.png
KNOB_W, KNOB_H = 28, 44  # slider_top.png

TABS = [(40, 20, 280, 84, "サウンド"), (290, 20, 530, 84, "表示"), (540, 20, 780, 84, "システム")]
CLOSE = (1110, 20, 1250, 84, "閉じる")


def _row(x, y, w, h, gap, labels):
    return [(x + i * (w + gap), y, x + i * (w + gap) + w, y + h, t) for i, t in enumerate(labels)]


# Per page: captions (x, y, text, size), sliders (bar x, y, min text, max text),
# button rows (layout file, buttons (x1, y1, x2, y2, label), kind).
PAGES = [
    {
        "captions": [(60, 136, "BGM 音量", 26), (650, 136, "効果音", 26),
                     (60, 248, "タップ音", 26), (60, 408, "P-Fantastic の音", 26),
                     (60, 650, "F2 / Esc で閉じる", 18)],
        "sliders": [(310, 144, "0", "100"), (835, 144, "0", "100")],
        "rows": [
            ("button1_seno.csv", _row(60, 290, 210, 70, 20, ["タイプ 1", "タイプ 2", "タイプ 3",
                                                           "タイプ 4"]), "normal"),
            ("button1_ongen.csv", _row(60, 450, 310, 70, 20, ["Fantastic と同じ", "専用の音"]),
             "normal"),
        ],
    },
    {
        "captions": [(60, 110, "画面モード・ウィンドウサイズ", 26), (60, 240, "ノーツ予告", 26),
                     (60, 372, "スキン", 26), (60, 650, "F2 / Esc で閉じる", 18)],
        "sliders": [(290, 445, "1", "4")],
        "rows": [
            ("button2_windowsize.csv", _row(60, 150, 216, 70, 20, [
                "フルスクリーン", "1840×1035", "1600×900", "1280×720", "960×540"]), "normal"),
            ("button2_2.csv", _row(60, 280, 210, 70, 20, ["ON", "OFF"]), "normal"),
        ],
        "thumb": (100, 415, 228, 487),
    },
    {
        "captions": [(60, 110, "システム情報表示", 26), (600, 129, "ノーツ速度", 22),
                     (600, 202, "判定タイミング", 22), (600, 236, "(1 = 0.01 秒)", 16),
                     (60, 520, "ゲームを終了する (確認なし)", 22),
                     (60, 650, "F2 / Esc で閉じる", 18)],
        "sliders": [(855, 135, "10", "300"), (855, 208, "-100", "100")],
        "rows": [
            ("button3_info.csv", _row(60, 150, 210, 70, 20, ["表示する", "表示しない"]), "normal"),
            ("button3_end.csv", [(60, 560, 440, 640, "ゲーム終了")], "danger"),
        ],
    },
]

BUTTON_STYLE = {
    # kind: (off fill, off outline, off text), (on fill, on outline, on text)
    "normal": (((52, 62, 98, 255), (130, 142, 190, 255), (225, 230, 245, 255)),
               ((255, 186, 72, 255), (255, 238, 190, 255), (50, 30, 10, 255))),
    "danger": (((120, 36, 44, 255), (220, 120, 120, 255), (255, 235, 235, 255)),
               ((255, 90, 90, 255), (255, 220, 220, 255), (40, 0, 0, 255))),
}


def _text_centred(d, box, text, size, fill):
    f = datagen_lib.label_font(size)
    x1, y1, x2, y2 = box
    tw = d.textlength(text, font=f)
    d.text(((x1 + x2 - tw) / 2, (y1 + y2 - size) / 2 - 2), text, font=f, fill=fill)


def _button(d, box, label, kind, lit):
    fill, outline, text = BUTTON_STYLE[kind][1 if lit else 0]
    x1, y1, x2, y2 = box
    d.rounded_rectangle([x1, y1, x2 - 1, y2 - 1], radius=14, fill=fill, outline=outline, width=3)
    _text_centred(d, box, label, 24, text)


def _page(index, lit):
    """Page `index` (0..2); `lit` draws every button in its chosen look."""
    page = PAGES[index]
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([8, 8, W - 9, H - 9], radius=24, fill=(22, 28, 50, 238),
                        outline=(110, 130, 200, 255), width=3)
    d.line([(24, 92), (W - 25, 92)], fill=(110, 130, 200, 255), width=2)
    for i, (x1, y1, x2, y2, label) in enumerate(TABS):
        current = i == index
        d.rounded_rectangle([x1, y1, x2 - 1, y2 - 1], radius=12,
                            fill=(90, 120, 220, 255) if current else (38, 46, 76, 255),
                            outline=(200, 215, 255, 255) if current else (90, 100, 140, 255),
                            width=3)
        _text_centred(d, (x1, y1, x2, y2), label, 26,
                      (255, 255, 255, 255) if current else (150, 160, 190, 255))
    x1, y1, x2, y2, label = CLOSE
    d.rounded_rectangle([x1, y1, x2 - 1, y2 - 1], radius=12, fill=(70, 40, 60, 255),
                        outline=(230, 160, 190, 255), width=3)
    _text_centred(d, (x1, y1, x2, y2), label + " ×", 24, (255, 235, 240, 255))

    for x, y, text, size in page["captions"]:
        d.text((x, y), text, font=datagen_lib.label_font(size), fill=(235, 238, 250, 255))
    small = datagen_lib.label_font(14)
    for bx, by, low, high in page["sliders"]:
        # End values under the bar; the bar, knob and value are drawn by the game.
        d.text((bx - d.textlength(low, font=small) / 2, by + SLIDER_H + 14), low, font=small,
               fill=(160, 170, 200, 255))
        d.text((bx + SLIDER_W - d.textlength(high, font=small) / 2, by + SLIDER_H + 14), high,
               font=small, fill=(160, 170, 200, 255))
    for _, buttons, kind in page["rows"]:
        for x1, y1, x2, y2, label in buttons:
            _button(d, (x1, y1, x2, y2), label, kind, lit)
    if "thumb" in page:
        x1, y1, x2, y2 = page["thumb"]
        d.rectangle([x1 - 4, y1 - 4, x2 + 3, y2 + 3], outline=(200, 215, 255, 255), width=2)
    name = "setting_%d%s.png" % (index + 1, "_on" if lit else "")
    d.text((W - 24 - d.textlength(name, font=small), H - 34), name, font=small,
           fill=(120, 130, 170, 255))
    return img


def _layout_text(rects):
    return "".join("%d,%d,%d,%d\n" % (x1, y1, x2, y2) for x1, y1, x2, y2, *_ in rects)


def _slider_images(ctx):
    bar = Image.new("RGBA", (SLIDER_W, SLIDER_H), (0, 0, 0, 0))
    d = ImageDraw.Draw(bar)
    d.rounded_rectangle([0, 4, SLIDER_W - 1, SLIDER_H - 5], radius=6, fill=(70, 84, 130, 255),
                        outline=(170, 185, 230, 255), width=2)
    for i in range(11):
        x = round(i * (SLIDER_W - 1) / 10)
        d.line([(x, 0), (x, 3)], fill=(170, 185, 230, 255), width=1)
        d.line([(x, SLIDER_H - 4), (x, SLIDER_H - 1)], fill=(170, 185, 230, 255), width=1)
    ctx.image(FOLDER + "slider_base.png", SLIDER_W, SLIDER_H, img=bar)

    knob = Image.new("RGBA", (KNOB_W, KNOB_H), (0, 0, 0, 0))
    d = ImageDraw.Draw(knob)
    d.rounded_rectangle([1, 1, KNOB_W - 2, KNOB_H - 2], radius=8, fill=(250, 250, 255, 255),
                        outline=(255, 150, 50, 255), width=3)
    d.line([(KNOB_W // 2, 10), (KNOB_W // 2, KNOB_H - 11)], fill=(255, 150, 50, 255), width=2)
    ctx.image(FOLDER + "slider_top.png", KNOB_W, KNOB_H, img=knob)


def _thumbnails(ctx):
    colours = [(40, 110, 200), (200, 80, 120), (60, 160, 90), (150, 100, 200)]
    for n, colour in enumerate(colours, start=1):
        img = Image.new("RGBA", (256, 144), colour + (255,))
        d = ImageDraw.Draw(img)
        for k in range(5):  # lanes, as on the play screen
            x = 48 + k * 34
            d.rectangle([x, 0, x + 30, 143], fill=tuple(min(255, c + 40) for c in colour) + (255,))
        d.rectangle([0, 0, 255, 143], outline=(255, 255, 255, 255), width=3)
        _text_centred(d, (0, 0, 256, 144), "skin%02d" % n, 44, (255, 255, 255, 255))
        ctx.image(FOLDER + "skin_thumb\\skin%02d.png" % n, 256, 144, img=img)


def build(ctx):
    for i in range(3):
        for lit in (False, True):
            ctx.image(FOLDER + "setting_%d%s.png" % (i + 1, "_on" if lit else ""), W, H,
                      img=_page(i, lit))
        for layout, buttons, _ in PAGES[i]["rows"]:
            ctx.text(FOLDER + layout, _layout_text(buttons))
    ctx.text(FOLDER + "button_wallpaper.csv", _layout_text(TABS))
    ctx.text(FOLDER + "button_close.csv", _layout_text([CLOSE]))
    _slider_images(ctx)
    _thumbnails(ctx)
