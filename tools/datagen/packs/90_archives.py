"""Data in the kit's own formats, made with our writers: the play scene's
score fonts as font-data files, and one song shipped as an archive.

Runs after the other packs: it packs the song folder that 30_songs made.
"""
import pathlib
import shutil
import subprocess

FONT = "/usr/share/fonts/truetype/motoya-l-maruberi/MTLmr3m.ttf"  # stands for "07ラノベPOP"
FONT_SIZES = [("data\\font\\Game-POP28.dft", 28), ("data\\font\\Game-POP17.dft", 17)]
ARCHIVED_SONGS = ["sample_five"]
REPO = pathlib.Path(__file__).resolve().parents[3]


def _characters():
    """ASCII, kana, full-width forms and punctuation, every kanji of the game's
    own texts and the common (JIS level 1) kanji."""
    chars = set(chr(c) for c in range(0x20, 0x7F))
    chars.update(chr(c) for c in range(0x3041, 0x3097))  # hiragana
    chars.update(chr(c) for c in range(0x30A1, 0x30FB))  # katakana
    chars.update(chr(c) for c in range(0xFF01, 0xFF5F))  # full-width forms
    chars.update("ー・、。「」『』（）【】〜…！？：％＆＋－×÷＝☆★♪→←↑↓○●◎")
    for folder in ("app", "play", "frontend", "online", "tools/datagen"):
        for path in (REPO / folder).rglob("*"):
            if path.suffix not in (".cpp", ".h", ".py") or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="ignore")
            chars.update(ch for ch in text if 0x4E00 <= ord(ch) <= 0x9FFF or 0x3000 <= ord(ch) <= 0x30FF)
    for lead in range(0x88, 0x99):  # JIS X 0208 level 1 in CP932: 0x889F to 0x9872
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
            try:
                ch = bytes([lead, trail]).decode("cp932")
            except UnicodeDecodeError:
                continue
            if 0x4E00 <= ord(ch) <= 0x9FFF:
                chars.add(ch)
    return "".join(sorted(chars))


def _fonts(ctx):
    if not pathlib.Path(FONT).exists():
        print("90_archives: %s is missing (fonts-motoya-l-maruberi); no font data made" % FONT)
        return
    chars = ctx.root / ".tmp_font_chars.txt"
    chars.write_text(_characters(), encoding="utf-8")
    try:
        for game_path, size in FONT_SIZES:
            out = ctx.path(game_path)
            subprocess.run([ctx.tool("dftwriter"), "--font", FONT, "--size", str(size),
                            "--format", "1", "--version", "1", "--pack", "--chars", str(chars),
                            str(out)], check=True, stdout=subprocess.DEVNULL)
            ctx.wrote()
    finally:
        chars.unlink()


def _songs(ctx):
    for folder in ARCHIVED_SONGS:
        src = ctx.root / "score" / folder
        if not src.is_dir():
            print("90_archives: score/%s does not exist yet; it is not packed" % folder)
            continue
        out = ctx.root / "score" / (folder + ".kpd")
        subprocess.run([ctx.tool("kpdwriter"), str(src), str(out)], check=True)
        shutil.rmtree(src)
        ctx.wrote()


def build(ctx):
    _fonts(ctx)
    _songs(ctx)
