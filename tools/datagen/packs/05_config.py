"""config\\system.ini with the default settings, written as the game's own
rewrite writes it: sections in order, key=value lines, CP932, CR LF."""

# (section, [(key, value), ...]) in the order the rewrite writes them.
DEFAULTS = [
    ("startup", [("window_mode", "window"), ("window_sizeX", "1280"), ("window_sizeY", "720")]),
    ("system", [("fpsmode", "2"), ("memorymode", "1"), ("delaytiming", "0.0"),
                ("SystemInfomation", "1"), ("videoQuality", "1")]),
    ("volume", [("bgm", "50"), ("se", "45")]),
    ("game", [("skin", "1"), ("barWidth", "500"), ("noticeNote", "1"), ("seNo", "1"),
              ("SePfFChange", "0")]),
]


def ini_text():
    lines = []
    for section, keys in DEFAULTS:
        lines.append("[%s]" % section)
        lines.extend("%s=%s" % kv for kv in keys)
    return "\n".join(lines) + "\n"


def build(ctx):
    ctx.text("config\\system.ini", ini_text())
