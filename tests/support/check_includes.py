#!/usr/bin/python3
"""Every file includes only headers of libraries its target reaches.

Configures the project afresh in a folder of its own (tests, benchmarks and
tools included) with cmake --graphviz and reads what the configure wrote:
the target and include folders of every source (compile_commands.json), what
every target links (the graph) and the folders and headers each library of
ours holds (library_files.txt, from lumavale_library). A target reaches
itself, what it links and, through those, what they link PUBLIC or INTERFACE;
the system's libraries are found by their headers (SYSTEM_HEADERS).

Follows every include of every source, through the headers it includes, and
fails, naming the chain, when one is of a library the source's target does
not reach; so does a header of a library that includes one of a library its
own does not reach, and a header of the game that no library holds.
"""
import argparse
import json
import os
import re
import shlex
import sys

import check_link_graph

# Headers of the system's libraries: the start of the name as included, and
# the targets of which any one gives it.
SYSTEM_HEADERS = [
    ("SDL2/", {"SDL2::SDL2"}), ("SDL.h", {"SDL2::SDL2"}), ("SDL_", {"SDL2::SDL2"}),
    ("png.h", {"PNG::PNG"}), ("zlib.h", {"ZLIB::ZLIB"}), ("jpeglib.h", {"JPEG::JPEG"}),
    ("tiffio.h", {"TIFF::TIFF"}), ("tiff.h", {"TIFF::TIFF"}),
    ("ft2build.h", {"Freetype::Freetype"}), ("freetype/", {"Freetype::Freetype"}),
    ("cairo.h", {"PkgConfig::CAIRO"}), ("cairo/", {"PkgConfig::CAIRO"}),
    ("pixman.h", {"PkgConfig::PIXMAN"}), ("sndfile.h", {"PkgConfig::SNDFILE"}),
    ("libavformat/", {"PkgConfig::FFMPEG"}), ("libavcodec/", {"PkgConfig::FFMPEG"}),
    ("libavutil/", {"PkgConfig::FFMPEG"}), ("libswscale/", {"PkgConfig::FFMPEG"}),
    ("libswresample/", {"PkgConfig::FFMPEG"}),
    ("openssl/", {"OpenSSL::Crypto", "OpenSSL::SSL"}), ("tinyxml2.h", {"tinyxml2::tinyxml2"}),
    ("cpprest/", {"cpprestsdk::cpprest"}), ("pplx/", {"cpprestsdk::cpprest"}),
    ("boost/", {"cpprestsdk::cpprest"}),
    ("gtest/", {"GTest::gtest"}), ("gmock/", {"GTest::gmock"}),
    ("iconv.h", {"Iconv::Iconv"}),
]
# Folders of the game, where every header belongs to a library.
GAME_FOLDERS = ("kit", "app", "online", "play", "frontend", "entry")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
OBJECT = re.compile(r'(?:^|/)CMakeFiles/([^/]+)\.dir/')


def system_targets(name):
    for start, targets in SYSTEM_HEADERS:
        if name.startswith(start):
            return targets
    return None


def reach(graph, target):
    """Targets whose headers `target` may include: itself, what it links, and
    what those link PUBLIC or INTERFACE, on down."""
    seen = {target}
    todo = list(graph.get(target, {}))
    while todo:
        t = todo.pop()
        if t in seen:
            continue
        seen.add(t)
        todo.extend(n for n, kind in graph.get(t, {}).items() if kind != "private")
    return seen


def read_compile_commands(path):
    """[(source, target, [include folders])] of every compiled source."""
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    sources = []
    for e in entries:
        args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        target, dirs = None, []
        i = 0
        while i < len(args):
            a = args[i]
            for flag in ("-iquote", "-isystem", "-I"):
                if a == flag and i + 1 < len(args):
                    dirs.append(args[i + 1])
                    i += 1
                    break
                if a.startswith(flag) and len(a) > len(flag):
                    dirs.append(a[len(flag):])
                    break
            if a == "-o" and i + 1 < len(args):
                m = OBJECT.search(args[i + 1])
                if m:
                    target = m.group(1)
            i += 1
        if target:
            dirs = [os.path.normpath(os.path.join(e["directory"], d)) for d in dirs]
            sources.append((os.path.normpath(os.path.join(e["directory"], e["file"])), target, dirs))
    return sources


def read_library_files(path, source_root):
    """{library: [folders and headers it holds]}, as full paths."""
    holds = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if words:
                holds[words[0]] = [os.path.normpath(os.path.join(source_root, w)) for w in words[1:]]
    return holds


class Checker:
    def __init__(self, source_root, build_root, sources, holds, graph):
        self.root = os.path.normpath(source_root)
        self.build = os.path.normpath(build_root)
        self.sources = sources
        self.graph = graph
        self.reach = {}
        self.folders = {}   # folder -> library
        self.headers = {}   # header -> library
        for library, paths in holds.items():
            for p in paths:
                if p.endswith(".h"):
                    self.headers[p] = library
                else:
                    self.folders[p] = library
        # A header beside a source a target compiles (same name) is that target's too.
        self.compiled_by = {}
        for source, target, _ in sources:
            self.compiled_by.setdefault(os.path.splitext(source)[0], set()).add(target)
        self.problems = []
        self.text = {}

    def reached(self, target):
        if target not in self.reach:
            self.reach[target] = reach(self.graph, target)
        return self.reach[target]

    def owners(self, header):
        """The libraries a header of the project belongs to (none: it is the includer's)."""
        owners = set()
        if header in self.headers:
            owners.add(self.headers[header])
        else:
            folder = os.path.dirname(header)
            while folder.startswith(self.root) and folder != self.root:
                if folder in self.folders:
                    owners.add(self.folders[folder])
                    break
                folder = os.path.dirname(folder)
        owners |= self.compiled_by.get(os.path.splitext(header)[0], set())
        return owners

    def includes(self, path):
        if path not in self.text:
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    self.text[path] = INCLUDE.findall(f.read())
            except OSError:
                self.text[path] = []
        return self.text[path]

    def ours(self, path):
        return path.startswith(self.root + os.sep) or path.startswith(self.build + os.sep)

    def resolve(self, including, kind, name, dirs):
        folders = ([os.path.dirname(including)] if kind == '"' else []) + dirs
        for d in folders:
            candidate = os.path.normpath(os.path.join(d, name))
            if os.path.isfile(candidate):
                return candidate if self.ours(candidate) else None
        return None

    def rel(self, path):
        for base in (self.root, self.build):
            if path.startswith(base + os.sep):
                return os.path.relpath(path, base)
        return path

    def check(self, start, target, dirs, seen):
        """Follows the includes of `start` as compiled for `target`."""
        todo = [(start, [start])]
        while todo:
            path, chain = todo.pop()
            for kind, name in self.includes(path):
                header = self.resolve(path, kind, name, dirs)
                if header is None:
                    wanted = system_targets(name) if kind == "<" else None
                    if wanted and not wanted & self.reached(target):
                        self.problem(target, chain, "<%s>" % name, " or ".join(sorted(wanted)))
                    continue
                owners = self.owners(header)
                if owners and not owners & self.reached(target):
                    self.problem(target, chain + [header], None, " or ".join(sorted(owners)))
                    continue
                if header not in seen:
                    seen.add(header)
                    todo.append((header, chain + [header]))

    def problem(self, target, chain, system, library):
        through = [self.rel(p) for p in chain[1:]] + ([system] if system else [])
        self.problems.append("%s (%s) includes %s, a header of %s, which %s does not link"
                             % (self.rel(chain[0]), target, " -> ".join(through), library, target))

    def run(self):
        dirs_of = {}
        for source, target, dirs in self.sources:
            dirs_of.setdefault(target, dirs)
            self.check(source, target, dirs, {source})
        # Every header of a library, whoever includes it, as its library compiles it.
        for header in self.game_headers():
            owners = self.owners(header)
            if not owners:
                self.problems.append("%s is a header of the game no library holds" % self.rel(header))
                continue
            for library in sorted(owners):
                self.check(header, library, dirs_of.get(library, [self.root]), {header})
        return sorted(set(self.problems))

    def game_headers(self):
        found = set(self.headers)
        for top in GAME_FOLDERS:
            for folder, _, files in os.walk(os.path.join(self.root, top)):
                found.update(os.path.join(folder, f) for f in files if f.endswith(".h"))
        return sorted(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--source", required=True, help="the project to configure")
    parser.add_argument("--work", required=True, help="the folder to configure it in")
    args = parser.parse_args()
    dot = check_link_graph.graph_of_fresh_configure(args.cmake, args.source, args.work,
                                                    tests_and_benchmarks=True)
    with open(dot, encoding="utf-8") as f:
        graph = check_link_graph.all_links(f.read())
    sources = read_compile_commands(os.path.join(args.work, "compile_commands.json"))
    holds = read_library_files(os.path.join(args.work, "library_files.txt"), args.source)
    if not sources or not holds:
        sys.exit("check_includes: the configure named no sources or no libraries")
    problems = Checker(args.source, args.work, sources, holds, graph).run()
    for p in problems:
        print(p)
    if problems:
        sys.exit("check_includes: %d includes reach past their target's links" % len(problems))
    targets = {t for _, t, _ in sources}
    print("check_includes: %d sources of %d targets include only what their targets link"
          % (len(sources), len(targets)))


if __name__ == "__main__":
    main()
