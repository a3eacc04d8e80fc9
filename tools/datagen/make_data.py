#!/usr/bin/python3
"""Makes the sample data pack: the working folder the game runs in.

Every file the game loads is made here from nothing: labelled placeholder
images, tones and melodies, short movies, fonts from Debian packages, our own
charts, info.data and config. Each module in packs/ adds the data of one part
of the game through the helpers of datagen_lib.

usage: make_data.py --out DIR [--tools DIR]
  --tools: folder holding our own writers (archive and font-data writers)
"""
import argparse
import fcntl
import hashlib
import importlib
import pathlib
import shutil
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import datagen_lib  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--tools", default="")
    ap.add_argument("--only", default="", help="comma-separated pack names")
    ap.add_argument("--once", action="store_true",
                    help="make the pack only if no complete one is there (several processes may ask)")
    args = ap.parse_args()
    if args.once:
        out = pathlib.Path(args.out)
        out.parent.mkdir(parents=True, exist_ok=True)
        # The marker names the generator's sources, so a changed generator
        # makes the pack again from nothing.
        here = pathlib.Path(__file__).resolve().parent
        digest = hashlib.sha1()
        for f in sorted(here.rglob("*.py")):
            digest.update(f.read_bytes())
        stamp = digest.hexdigest() + "\n"
        marker = out / ".complete"
        with open(str(out) + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if marker.exists() and marker.read_text() == stamp:
                return
            if out.exists():
                shutil.rmtree(out)
            build(args)
            marker.write_text(stamp)
        return
    build(args)


def build(args):
    ctx = datagen_lib.Context(pathlib.Path(args.out), pathlib.Path(args.tools) if args.tools else None)
    packs_dir = pathlib.Path(__file__).resolve().parent / "packs"
    names = sorted(p.stem for p in packs_dir.glob("*.py") if not p.stem.startswith("_"))
    if args.only:
        wanted = set(args.only.split(","))
        names = [n for n in names if n in wanted]
    # Packs are built in name order; a pack that needs another's files names itself after it.
    for name in names:
        mod = importlib.import_module("packs." + name)
        mod.build(ctx)
    ctx.finish()
    print("data pack: %d files in %s" % (ctx.count, ctx.root))


if __name__ == "__main__":
    main()
