"""Helpers for the sample data pack generator.

Game paths are written as the game writes them ("data\\image\\x.png"); they
are stored with "/" under the pack's root. Texts the game reads are CP932.
"""
import concurrent.futures
import hashlib
import itertools
import math
import os
import pathlib
import shutil
import struct
import subprocess
import wave

import numpy as np
from PIL import Image, ImageDraw, ImageFont

LABEL_FONTS = [
    "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
]
SAMPLE_RATE = 44100


def game_path(p):
    return p.replace("\\", "/")


def colour_for(name):
    h = hashlib.sha1(name.encode("utf-8")).digest()
    return (60 + h[0] % 160, 60 + h[1] % 160, 60 + h[2] % 160)


def label_font(size):
    for f in LABEL_FONTS:
        if os.path.exists(f):
            return ImageFont.truetype(f, size)
    return ImageFont.load_default()


class Context:
    def __init__(self, root, tools):
        self.root = root
        self.tools = tools
        self.count = 0
        self.root.mkdir(parents=True, exist_ok=True)
        # The encoders (ffmpeg) take most of the time: they run beside the
        # generator, and a step that reads made files waits for them (settle).
        self._jobs = concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2)
        self._pending = []
        self._serial = itertools.count()

    def run(self, cmd):
        """Runs a command that writes one file of the pack, beside the generator."""
        self.later(lambda: subprocess.run(cmd, check=True))

    def later(self, job):
        self._pending.append(self._jobs.submit(job))

    def settle(self):
        """Waits for every file still being made; the first failure is raised."""
        pending, self._pending = self._pending, []
        for job in pending:
            job.result()

    # ---- files ----
    def path(self, gp):
        p = self.root / game_path(gp)
        p.parent.mkdir(parents=True, exist_ok=True)
        return p

    def wrote(self):
        self.count += 1

    def text(self, gp, content, encoding="cp932", newline="\r\n"):
        """A text file; lines end in CR LF as the game's own files do."""
        data = content.replace("\r\n", "\n").replace("\n", newline).encode(encoding)
        self.path(gp).write_bytes(data)
        self.wrote()

    def binary(self, gp, data):
        self.path(gp).write_bytes(data)
        self.wrote()

    def copy(self, src, gp):
        self.settle()  # the source may be still in the making
        shutil.copyfile(src, self.path(gp))
        self.wrote()

    # ---- images ----
    def placeholder(self, w, h, label, colour=None, alpha=False, shape="box"):
        """A PIL image: a coloured panel with a border and its label."""
        colour = colour or colour_for(label)
        img = Image.new("RGBA", (w, h), (0, 0, 0, 0) if alpha else colour + (255,))
        d = ImageDraw.Draw(img)
        if alpha:
            if shape == "circle":
                d.ellipse([1, 1, w - 2, h - 2], fill=colour + (220,), outline=(255, 255, 255, 255))
            else:
                d.rectangle([0, 0, w - 1, h - 1], fill=colour + (200,), outline=(255, 255, 255, 255))
        else:
            d.rectangle([0, 0, w - 1, h - 1], outline=(255, 255, 255, 255), width=max(1, min(w, h) // 60))
        size = max(8, min(h // 4, w // max(4, len(label) // 2 + 1), 28))
        if w >= 24 and h >= 12:
            f = label_font(size)
            tw = d.textlength(label, font=f)
            while size > 8 and tw > w - 6:  # a long label shrinks to stay inside its panel
                size -= 1
                f = label_font(size)
                tw = d.textlength(label, font=f)
            d.text(((w - tw) / 2, (h - size) / 2), label, font=f, fill=(255, 255, 255, 255),
                   stroke_width=1, stroke_fill=(0, 0, 0, 255))
        return img

    def image(self, gp, w, h, label=None, colour=None, alpha=False, shape="box", img=None):
        """A labelled placeholder image (PNG, JPEG by extension)."""
        label = label or "%s %dx%d" % (pathlib.PurePosixPath(game_path(gp)).name, w, h)
        img = img or self.placeholder(w, h, label, colour, alpha, shape)
        p = self.path(gp)
        if p.suffix.lower() in (".jpg", ".jpeg"):
            img.convert("RGB").save(p, quality=90)
        else:
            img.save(p)
        self.wrote()

    def dds(self, gp, img):
        """An uncompressed 32-bit DDS (BGRA) of a PIL image."""
        img = img.convert("RGBA")
        w, h = img.size
        b, g, r, a = 0, 0, 0, 0
        data = np.asarray(img, dtype=np.uint8)[:, :, [2, 1, 0, 3]].tobytes()
        header = struct.pack("<4sIIIIIII44s", b"DDS ", 124, 0x1 | 0x2 | 0x4 | 0x1000 | 0x8, h, w, w * 4, 0, 1, b"\0" * 44)
        pf = struct.pack("<IIIIIIII", 32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
        caps = struct.pack("<IIIII", 0x1000, 0, 0, 0, 0)
        self.binary(gp, header + pf + caps + data)

    def effect(self, name, frames, across, down, cw, ch, label=None, colour=None, draw=None):
        """An effect animation: data\\ef\\<name>.data (cell w, cell h, across, down, count)
        and data\\ef\\<name>.dds with numbered cells. `draw(img, i)` may paint a cell."""
        self.text("data\\ef\\%s.data" % name, "%d\n%d\n%d\n%d\n%d\n" % (cw, ch, across, down, frames))
        sheet = Image.new("RGBA", (across * cw, down * ch), (0, 0, 0, 0))
        base = label or pathlib.PurePosixPath(game_path(name)).name
        colour = colour or colour_for(name)
        for i in range(frames):
            if draw:
                cell = Image.new("RGBA", (cw, ch), (0, 0, 0, 0))
                draw(cell, i)
            else:
                t = i / max(1, frames - 1)
                c = tuple(int(v * (0.6 + 0.4 * t)) for v in colour)
                cell = self.placeholder(cw, ch, "%s %d" % (base, i), c, alpha=True, shape="circle")
            sheet.paste(cell, ((i % across) * cw, (i // across) * ch))
        self.dds("data\\ef\\%s.dds" % name, sheet)

    def number_image(self, gp, cw, ch, colour=(255, 255, 255)):
        """A number image: 11 cells across (0-9 and '-')."""
        img = Image.new("RGBA", (cw * 11, ch), (0, 0, 0, 0))
        d = ImageDraw.Draw(img)
        f = label_font(int(ch * 0.9))
        for i, c in enumerate("0123456789-"):
            tw = d.textlength(c, font=f)
            d.text((i * cw + (cw - tw) / 2, ch * 0.02), c, font=f, fill=colour + (255,),
                   stroke_width=max(1, ch // 20), stroke_fill=(0, 0, 0, 255))
        self.image(gp, cw * 11, ch, img=img)

    # ---- sound ----
    def wav(self, gp, samples, rate=SAMPLE_RATE):
        """Writes float samples (-1..1, mono or (n, 2)) as 16-bit WAV."""
        s = np.clip(np.asarray(samples, dtype=np.float64), -1, 1)
        if s.ndim == 1:
            s = np.stack([s, s], axis=1)
        p = self.path(gp)
        with wave.open(str(p), "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes((s * 32767).astype("<i2").tobytes())
        self.wrote()
        return p

    def encode(self, src_wav, gp, remove_source=False):
        """Encodes a WAV into the format of gp's extension (ogg, opus, mp3) with ffmpeg."""
        dst = self.path(gp)
        ext = dst.suffix.lower()
        codec = {".ogg": ["-c:a", "libvorbis", "-q:a", "3"], ".opus": ["-c:a", "libopus"],
                 ".mp3": ["-c:a", "libmp3lame", "-q:a", "5"], ".wav": ["-c:a", "pcm_s16le"]}[ext]
        cmd = ["ffmpeg", "-loglevel", "error", "-y", "-i", str(src_wav)] + codec + [str(dst)]

        def job():
            subprocess.run(cmd, check=True)
            if remove_source:
                pathlib.Path(src_wav).unlink()
        self.later(job)
        self.wrote()

    def tone(self, gp, freq=880.0, seconds=0.15, volume=0.5, kind="blip"):
        """A short sound effect: a decaying tone."""
        n = int(SAMPLE_RATE * seconds)
        t = np.arange(n) / SAMPLE_RATE
        env = np.exp(-t * (6.0 / seconds)) if kind == "blip" else np.minimum(1, (seconds - t) * 20)
        s = volume * env * np.sin(2 * math.pi * freq * t)
        self.sound(gp, s)

    def sound(self, gp, samples):
        """Any samples, written in the format of gp's extension."""
        if gp.lower().endswith(".wav"):
            self.wav(gp, samples)
            return
        tmp = self.root / (".tmp_sound_%d.wav" % next(self._serial))
        with wave.open(str(tmp), "wb") as w:
            s = np.clip(np.asarray(samples, dtype=np.float64), -1, 1)
            if s.ndim == 1:
                s = np.stack([s, s], axis=1)
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(SAMPLE_RATE)
            w.writeframes((s * 32767).astype("<i2").tobytes())
        self.encode(tmp, gp, remove_source=True)

    def melody(self, gp, notes, bpm=120.0, seconds=None, volume=0.4):
        """A melody: notes are (beat, length in beats, MIDI pitch); beats follow `bpm`."""
        beat = 60.0 / bpm
        end = max(b + l for b, l, _ in notes) * beat if notes else 1.0
        n = int(SAMPLE_RATE * (seconds if seconds else end + 0.5))
        s = np.zeros(n)
        for b, l, pitch in notes:
            start = int(b * beat * SAMPLE_RATE)
            length = int(l * beat * SAMPLE_RATE)
            if start >= n:
                continue
            length = min(length, n - start)
            t = np.arange(length) / SAMPLE_RATE
            f = 440.0 * 2 ** ((pitch - 69) / 12)
            env = np.exp(-t * 4)
            s[start:start + length] += volume * env * (np.sin(2 * math.pi * f * t) + 0.3 * np.sin(4 * math.pi * f * t))
        self.sound(gp, s)

    # ---- movies ----
    def movie(self, gp, w, h, seconds, label=None, colour=None, corner=False):
        """A short movie: a moving colour test pattern with the label (ffmpeg, H.264 in MP4).
        corner: the label sits small in the bottom-left corner, clear of the windows that
        screens draw over their background movie."""
        label = label or pathlib.PurePosixPath(game_path(gp)).name
        colour = colour or colour_for(label)
        dst = self.path(gp)
        hexc = "0x%02x%02x%02x" % colour
        font = next((f for f in LABEL_FONTS if os.path.exists(f)), None)
        # A small square runs along the bottom: motion shows the movie plays, and
        # nothing looks like a note falling down a lane.
        # (drawbox takes its place once, so the square is an overlay, which moves per frame.)
        side = max(2, h // 16)
        vf = "[0][1]overlay=x='mod(t*120,W)':y=H-H/12:shortest=1"
        if font:
            place = ("fontcolor=white@0.6:fontsize=20:x=16:y=h-th-12" if corner else
                     "fontcolor=white:fontsize=%d:x=(w-tw)/2:y=(h-th)/2" % max(12, h // 12))
            vf += ",drawtext=fontfile=%s:text='%s':%s" % (
                font, label.replace(":", "").replace("'", ""), place)
        self.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "color=c=%s:s=%dx%d:d=%g:r=30" % (hexc, w, h, seconds), "-f", "lavfi", "-i",
                  "color=c=white@0.35:s=%dx%d:r=30,format=rgba" % (side, side),
                  "-filter_complex", vf,
                  "-c:v", "libx264", "-pix_fmt", "yuv420p", "-an", str(dst)])
        self.wrote()

    # ---- our own tools ----
    def tool(self, name):
        self.settle()  # our writers pack files the encoders make
        if not self.tools:
            raise RuntimeError("--tools is needed for %s" % name)
        p = self.tools / name
        if not p.exists():
            raise RuntimeError("missing tool %s" % p)
        return str(p)

    def finish(self):
        try:
            self.settle()
        finally:
            self._jobs.shutdown(wait=True, cancel_futures=True)
            for tmp in self.root.glob(".tmp_sound*.wav"):
                tmp.unlink()
