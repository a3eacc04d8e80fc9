"""Songs of our own: charts, info.data, music, movie, jacket and notice image
per song under score\\, the genre lists and the placeholder charts.

Each song has one master note list. The charts of every difficulty take a
subset of it and the music plays all of it (plus a quiet click on every beat),
so every chart note sounds in the music at its own time: sync can be heard.
Times follow the game's chart clock: 9600 ticks a measure, tempo events on
channel 03 (hex tempo) and 08 (indexed #BPMxx), and the n-th freeze of a chart
lasting #STOPnn / 192 whole measures. The music starts at the channel-01
event of measure 1.
"""
import math
import random

import numpy as np
from PIL import Image, ImageDraw

import datagen_lib

SR = 44100
TPM = 9600            # ticks per measure
SLOTS = 16            # grid of a measure's data lines
SLOT = TPM // SLOTS
MUSIC_TICK = TPM      # channel 01 at the start of measure 1
DIFFICULTIES = [("EASY", "1_Easy.bms"), ("STANDARD", "2_Standard.bms"),
                ("EXPERT", "3_Expert.bms"), ("ULTIMATE", "4_Ultimate.bms")]
LANE_CHANNELS = {3: [0x12, 0x14, 0x18], 4: [0x12, 0x13, 0x15, 0x18],
                 5: [0x12, 0x13, 0x14, 0x15, 0x18]}
SCALE = [60, 62, 64, 67, 69, 72, 74, 76, 79, 81]  # C major pentatonic
CHORDS = [(48, (60, 64, 67)), (45, (57, 60, 64)), (41, (57, 60, 65)), (43, (59, 62, 67))]
GENRE_ORIGINAL = "オリジナル"
GENRE_TEMPO = "テンポ変化"
GENRE_LONG = "ロングノーツ"


class TempoMap:
    """The game's tick <-> time model of one chart."""

    def __init__(self, bpm, changes=(), freezes=()):
        self.events = [(0, float(int(bpm)))] + sorted((t, float(b)) for t, b in changes)
        self.freezes = sorted(freezes)  # (tick, measures)

    def plain(self, tick):
        """Seconds at `tick` through the tempo events only."""
        tempo = self.events[0][1]
        seconds, prev = 0.0, 0
        for t, b in self.events:
            if tick < t:
                break
            seconds += (t - prev) / (tempo / 60.0) / 2400.0
            tempo, prev = b, t
        return seconds + (tick - prev) / (tempo / 60.0) / 2400.0

    def freeze_seconds(self, tick, measures):
        return self.plain(tick + measures * TPM) - self.plain(tick)

    def chart_time(self, tick):
        """Play time at which the chart reaches `tick`: a freeze at s holds every tick after s."""
        return self.plain(tick) + sum(self.freeze_seconds(s, m) for s, m in self.freezes if s < tick)

    def music_time(self, tick):
        return self.chart_time(tick) - self.chart_time(MUSIC_TICK)


class Song:
    def __init__(self, folder, title, artist, detail, lanes, bpm, measures, seed, levels,
                 genres, priority, designer, charts=(0, 1, 2, 3), changes=(), indexed=(),
                 freezes=(), holds=False, titlefont="", tutorial=False):
        self.folder, self.title, self.artist, self.detail = folder, title, artist, detail
        self.lanes, self.bpm, self.measures, self.seed = lanes, bpm, measures, seed
        self.levels, self.genres, self.priority, self.designer = levels, genres, priority, designer
        self.charts, self.holds, self.titlefont, self.tutorial = charts, holds, titlefont, tutorial
        self.changes = list(changes)    # (measure, hex tempo) on channel 03
        self.indexed = list(indexed)    # (measure, index, tempo) on channel 08 with #BPMxx
        self.freezes = list(freezes)    # (measure, whole measures) on channel 09 with #STOPnn
        tempo_changes = [(m * TPM, b) for m, b in self.changes] + \
                        [(m * TPM, b) for m, _, b in self.indexed]
        self.tempo = TempoMap(bpm, tempo_changes, [(m * TPM, n) for m, n in self.freezes])
        self.taps, self.longs = self.compose()

    # ---- the master note list ----
    def compose(self):
        """Taps (tick, lane, pitch, level) and holds (tick, end, lane, pitch, level);
        `level` is the easiest difficulty that plays the note."""
        rng = random.Random(self.seed)
        taps, longs = [], []
        busy_until = [0] * self.lanes
        lane = 0
        first, last = 2, self.measures - 2
        for m in range(first, last):
            base = m * TPM
            if self.tutorial:
                for beat in range(4):
                    lane = (m * 4 + beat) % self.lanes
                    taps.append((base + beat * 4 * SLOT, lane, self.pitch_of(lane, rng), 0))
                continue
            if self.holds and m % 2 == 0:
                lane = rng.randrange(self.lanes)
                length = rng.choice([4, 6, 8])
                level = 0 if m % 4 == 0 else 1
                end = base + length * SLOT
                longs.append((base, end, lane, self.pitch_of(lane, rng), level))
                busy_until[lane] = end
            for slot in range(SLOTS):
                tick = base + slot * SLOT
                if slot % 8 == 0:
                    level = 0
                elif slot % 4 == 0:
                    level = 1
                elif slot % 2 == 0:
                    level = 2 if rng.random() < 0.8 else None
                else:
                    level = 3 if rng.random() < 0.35 else None
                if level is None:
                    continue
                # The lanes wander over the whole width; a lane further right sounds higher.
                step = rng.choice([-2, -1, -1, 1, 1, 2])
                lane = lane + step
                if lane < 0 or lane >= self.lanes:
                    lane = lane - 2 * step
                lane = max(0, min(self.lanes - 1, lane))
                if busy_until[lane] >= tick:
                    lane = next((l for l in range(self.lanes) if busy_until[l] < tick), None)
                    if lane is None:
                        lane = 0
                        continue
                taps.append((tick, lane, self.pitch_of(lane, rng), level))
                if slot == 0 and rng.random() < 0.6:  # a chord on the downbeat
                    other = (lane + 1 + rng.randrange(self.lanes - 1)) % self.lanes
                    if busy_until[other] < tick:
                        taps.append((tick, other, self.pitch_of(other, rng), 2))
            if self.holds and m % 2 == 1 and rng.random() < 0.7:
                lane = rng.randrange(self.lanes)
                start = base + 8 * SLOT
                end = start + 6 * SLOT
                clash = any(t[1] == lane and start <= t[0] <= end for t in taps)
                if not clash and busy_until[lane] < start:
                    longs.append((start, end, lane, self.pitch_of(lane, rng), 2))
                    busy_until[lane] = end
        return taps, longs

    def pitch_of(self, lane, rng):
        centre = lane * (len(SCALE) - 2) // max(1, self.lanes - 1)
        return SCALE[min(len(SCALE) - 1, centre + rng.randrange(2))]

    # ---- charts ----
    def chart_text(self, difficulty):
        name, _ = DIFFICULTIES[difficulty]
        h = ["#PLAYER 1", "#GENRE %s" % ",".join(self.genres), "#TITLE %s" % self.title,
             "#ARTIST %s" % self.artist, "#BPM %d" % self.bpm,
             "#PLAYLEVEL %d" % self.levels[difficulty], "#RANK 2", "#VOLWAV 85", "#TOTAL 300",
             "#DIFFICULT %s" % name, "#LINE %d" % self.lanes, "#WAV01 music.ogg",
             "#TIMING 0", "#DETALI %s" % self.detail, "#DESIGNER %s" % self.designer]
        if self.titlefont:
            h.append("#TITLEFONT %s" % self.titlefont)
        for _, index, tempo in self.indexed:
            h.append("#BPM%02X %s" % (index, ("%g" % tempo)))
        for n, (_, measures) in enumerate(self.freezes, start=1):
            h.append("#STOP%02d %d" % (n, measures * 192))
        lines = ["#00101:01"]
        cells = {}  # (measure, channel) -> list of pairs

        def put(tick, channel, value="01"):
            m, slot = divmod(tick, TPM)
            row = cells.setdefault((m, channel), ["00"] * SLOTS)
            row[slot // SLOT] = value

        channels = LANE_CHANNELS[self.lanes]
        for tick, lane, _, level in self.taps:
            if level <= difficulty:
                put(tick, channels[lane])
        for tick, end, lane, _, level in self.longs:
            if level <= difficulty:
                put(tick, channels[lane] + 0x40)
                put(end, channels[lane] + 0x40)
        for m, tempo in self.changes:
            put(m * TPM, 0x03, "%02X" % tempo)
        for m, index, _ in self.indexed:
            put(m * TPM, 0x08, "%02X" % index)
        for n, (m, _) in enumerate(self.freezes, start=1):
            put(m * TPM, 0x09, "%02X" % n)
        for (m, channel) in sorted(cells):
            lines.append("#%03d%02X:%s" % (m, channel, "".join(cells[(m, channel)])))
        lines.append("#%03d11:00" % (self.measures - 1))  # the chart runs to its last measure
        return "\n".join(h) + "\n\n" + "\n".join(lines) + "\n"

    # ---- music ----
    def end_tick(self):
        return self.measures * TPM

    def music(self):
        t = self.tempo
        length = t.music_time(self.end_tick()) + 2.0
        n = int(SR * length)
        out = np.zeros(n)

        def add(at, samples):
            start = int(round(at * SR))
            if start < 0 or start >= n:
                return
            end = min(n, start + len(samples))
            out[start:end] += samples[:end - start]

        def tone(freq, seconds, decay, volume, harmonics=(1.0, 0.35, 0.12)):
            tt = np.arange(int(seconds * SR)) / SR
            wave = sum(a * np.sin(2 * math.pi * freq * (k + 1) * tt) for k, a in enumerate(harmonics))
            env = np.exp(-tt * decay) * np.minimum(1.0, tt * 400)
            return volume * env * wave

        def hz(pitch):
            return 440.0 * 2 ** ((pitch - 69) / 12)

        # A click on every beat of chart time, louder on the measure start; freezes hold still.
        for beat_tick in range(MUSIC_TICK, self.end_tick() + 1, TPM // 4):
            accent = beat_tick % TPM == 0
            add(t.music_time(beat_tick), tone(1760.0 if accent else 1320.0, 0.04, 90, 0.18 if accent else 0.1))
        # Bass and a soft chord per measure.
        for m in range(1, self.measures):
            root, chord = CHORDS[m % len(CHORDS)]
            at = t.music_time(m * TPM)
            span = t.music_time((m + 1) * TPM) - at
            add(at, tone(hz(root - 12), min(span, 1.6), 2.0, 0.22, (1.0, 0.5)))
            for p in chord:
                add(at, tone(hz(p), min(span, 1.2), 2.5, 0.035, (1.0,)))
        # The notes of the charts: a pluck each, a sustained tone for a hold.
        for tick, _, pitch, _ in self.taps:
            add(t.music_time(tick), tone(hz(pitch), 0.35, 7.0, 0.3))
        for tick, end, _, pitch, _ in self.longs:
            dur = t.music_time(end) - t.music_time(tick)
            sus = tone(hz(pitch), dur + 0.2, 0.6, 0.22)
            fade = np.ones(len(sus))
            tail = min(len(sus), int(0.2 * SR))
            fade[len(sus) - tail:] = np.linspace(1.0, 0.0, tail)
            add(t.music_time(tick), sus * fade)
            add(t.music_time(end), tone(hz(pitch + 12), 0.25, 10.0, 0.2))
        # A freeze sounds as a held chord over the time the chart stands still.
        for s, measures in self.tempo.freezes:
            at = t.chart_time(s) - t.chart_time(MUSIC_TICK)
            dur = t.freeze_seconds(s, measures)
            for p in (60, 64, 67, 72):
                add(at, tone(hz(p), dur, 0.8, 0.06, (1.0, 0.2)))
        peak = np.max(np.abs(out)) or 1.0
        return out * (0.9 / peak), length

    # ---- info.data ----
    def info_data(self, hook):
        lines = ["#Youtube-v", "#Youtube-Format-Movie-High 0", "#Youtube-Format-Movie-Low 0",
                 "#Youtube-Format-Music 0", "#Jacket-URL",
                 "#TITLE %s" % self.title, "#ARTIST %s" % self.artist, "#DETALI %s" % self.detail,
                 "#TIMING 0", "#SABITIME %.2f-%.2f" % hook, "#VOLUME 80"]
        if self.genres:
            lines.append("#GENRE %s" % ",".join(self.genres))
        lines += ["#UseLocal", "#Jacket-Path jacket.png", "#MOVIE movie.mp4",
                  "#SKIPTIME 0.00-%.2f" % self.tempo.music_time(2 * TPM)]
        if self.tutorial:
            lines.append("#TUTORIAL")
        lines += ["#LocalMusic music.ogg",
                  "#LINK https://lumavale.example/songs/%s" % self.folder,
                  "#PRIORITY %d" % self.priority]
        return "\n".join(lines) + "\n"

    def jacket(self, size):
        """A square cover: a gradient and the song's lanes as falling notes."""
        top = datagen_lib.colour_for(self.folder)
        bottom = tuple(c // 3 for c in top)
        img = Image.new("RGBA", (size, size))
        d = ImageDraw.Draw(img)
        for y in range(size):
            k = y / (size - 1)
            d.line([(0, y), (size, y)], fill=tuple(int(a + (b - a) * k) for a, b in zip(top, bottom)) + (255,))
        lane_w = size // (self.lanes + 2)
        rng = random.Random(self.seed)
        overlay = Image.new("RGBA", (size, size), (0, 0, 0, 0))
        o = ImageDraw.Draw(overlay)
        for lane in range(self.lanes):
            x = lane_w * (lane + 1)
            o.rectangle([x + 4, 0, x + lane_w - 4, size], fill=(255, 255, 255, 40))
            for _ in range(4):
                y = rng.randrange(size - 30)
                o.rounded_rectangle([x + 8, y, x + lane_w - 8, y + 16], 6, fill=(255, 255, 255, 200))
        # No title or artist on the cover: the game writes them beside every
        # jacket it shows, and shrunk to a small jacket they would be there twice.
        img = Image.alpha_composite(img, overlay)
        return img.convert("RGB")

    def build(self, ctx):
        base = "score\\%s\\" % self.folder
        for d in self.charts:
            ctx.text(base + DIFFICULTIES[d][1], self.chart_text(d))
        samples, length = self.music()
        ctx.sound(base + "music.ogg", samples)
        t = self.tempo
        hook_from = t.music_time(min(6, self.measures - 4) * TPM)
        hook_to = t.music_time(min(14, self.measures - 2) * TPM)
        ctx.text(base + "info.data", self.info_data((hook_from, hook_to)))
        ctx.image(base + "jacket.png", 512, 512, img=self.jacket(512))
        ctx.image(base + "notice.png", 520, 260, label="%s - %s" % (self.title, self.artist))
        ctx.movie(base + "movie.mp4", 640, 360, math.ceil(length), label=self.title)


SONGS = [
    Song("sample_three", "Triad Breeze", "Lumavale Sound Team", "3レーンのやさしい練習曲。",
         lanes=3, bpm=120, measures=20, seed=3, levels=(2, 4, 7, 9),
         genres=[GENRE_ORIGINAL], priority=100, designer="Lumavale", charts=(0, 1, 2),
         titlefont="POP"),
    Song("sample_four", "Stop & Go", "Lumavale Sound Team", "変わるテンポと一時停止の曲。",
         lanes=4, bpm=140, measures=22, seed=4, levels=(3, 6, 9, 12),
         genres=[GENRE_ORIGINAL, GENRE_TEMPO], priority=200, designer="Lumavale",
         changes=[(7, 0xAA)], indexed=[(13, 0x01, 140), (17, 0x02, 96.5)], freezes=[(11, 1)]),
    Song("sample_five", "Long Note Lullaby", "Lumavale Sound Team", "5レーンとロングノーツの曲。",
         lanes=5, bpm=150, measures=22, seed=5, levels=(3, 6, 10, 13),
         genres=[GENRE_ORIGINAL, GENRE_LONG], priority=300, designer="Lumavale", holds=True),
    # The tutorials the selection starts (keys and touch): one EASY chart each.
    Song("T000002", "チュートリアル", "Lumavale", "キーボードで遊ぶ練習です。",
         lanes=4, bpm=100, measures=10, seed=2, levels=(1, 1, 1, 1), genres=[],
         priority=99999, designer="Lumavale", charts=(0,), tutorial=True),
    Song("T000003", "チュートリアル (タッチ)", "Lumavale", "タッチで遊ぶ練習です。",
         lanes=4, bpm=100, measures=10, seed=6, levels=(1, 1, 1, 1), genres=[],
         priority=99999, designer="Lumavale", charts=(0,), tutorial=True),
]

PLACEHOLDERS = [("dummy_Easy.bms", "EASY"), ("dummy_Standard.bms", "STANDARD"),
                ("dummy_Expert.bms", "EXPERT"), ("dummy_Ultimate.bms", "ULTIMATE")]


def build(ctx):
    for song in SONGS:
        song.build(ctx)
    ctx.text("data\\score\\Genre.pkm", "\n".join([GENRE_ORIGINAL, GENRE_TEMPO, GENRE_LONG]) + "\n")
    ctx.text("data\\score\\Recommend.pkm", "Stop & Go\nLong Note Lullaby\n")
    # Stand-ins for the difficulties a song has no chart of: shown, never played.
    for name, difficulty in PLACEHOLDERS:
        ctx.text("data\\bms\\dummy\\" + name,
                 "#PLAYER 1\n#TITLE ---\n#ARTIST ---\n#BPM 120\n#PLAYLEVEL 0\n"
                 "#DIFFICULT %s\n#LINE 5\n" % difficulty)
