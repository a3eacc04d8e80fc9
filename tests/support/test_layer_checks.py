"""The layer checks (check_link_graph.py, check_includes.py) on small fixtures."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import check_includes  # noqa: E402
import check_link_graph  # noqa: E402

CMAKE = os.environ.get("LUMAVALE_CMAKE", "cmake")


def rotations_of(circle):
    """A circle [a, b, c, a] as the set of its rotations, to compare any start."""
    ring = circle[:-1]
    return {tuple(ring[i:] + ring[:i]) for i in range(len(ring))}


class FindCircle(unittest.TestCase):
    CASES = [
        # (what, graph, the circle or None)
        ("three libraries in a circle", {"a": {"b"}, "b": {"c"}, "c": {"a"}}, ["a", "b", "c", "a"]),
        ("a circle entered from outside it", {"x": {"a"}, "a": {"b"}, "b": {"c"}, "c": {"a"}},
         ["a", "b", "c", "a"]),
        ("a circle reached after a finished branch",
         {"a": {"b", "c"}, "b": set(), "c": {"d"}, "d": {"e"}, "e": {"c"}}, ["c", "d", "e", "c"]),
        ("two libraries", {"a": {"b"}, "b": {"a"}}, ["a", "b", "a"]),
        ("a library linking itself", {"a": {"a"}}, ["a", "a"]),
        ("a diamond", {"a": {"b", "c"}, "b": {"d"}, "c": {"d"}, "d": set()}, None),
        ("a chain", {"a": {"b"}, "b": {"c"}, "c": {"d"}, "d": set()}, None),
    ]

    def test_cases(self):
        for what, graph, circle in self.CASES:
            with self.subTest(what):
                found = check_link_graph.find_circle(graph)
                if circle is None:
                    self.assertIsNone(found)
                else:
                    self.assertIsNotNone(found)
                    self.assertEqual(found[0], found[-1])
                    self.assertIn(tuple(found[:-1]), rotations_of(circle))

    def test_reads_the_kind_of_every_link(self):
        dot = textwrap.dedent("""\
            digraph "x" {
            "node0" [ label = "lumaa", shape = octagon ];
            "node1" [ label = "lumab", shape = octagon ];
            "node2" [ label = "SDL2::SDL2", shape = septagon ];
            "node3" [ label = "lumac", shape = pentagon ];
            "node0" -> "node1"  // lumaa -> lumab
            "node1" -> "node2" [ style = dotted ] // lumab -> SDL2::SDL2
            "node3" -> "node0" [ style = dashed ] // lumac -> lumaa
            }
            """)
        self.assertEqual(check_link_graph.all_links(dot), {
            "lumaa": {"lumab": "public"}, "lumab": {"SDL2::SDL2": "private"},
            "lumac": {"lumaa": "interface"}, "SDL2::SDL2": {}})
        self.assertEqual(check_link_graph.our_links(dot),
                         {"lumaa": {"lumab"}, "lumab": set(), "lumac": {"lumaa"}})


class Tree:
    """Files of a small project in a temporary folder."""

    def __init__(self, files):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        for name, text in files.items():
            self.write(name, text)

    def write(self, name, text):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(textwrap.dedent(text))

    def path(self, name):
        return os.path.join(self.root, name)

    def close(self):
        self.dir.cleanup()


# A game in miniature: the kit's core, the frame (app/), a piece below the
# scenes in a folder of theirs (play/chart), the scenes over it, the entry on
# top, a writer that compiles one source of app/ itself, and a test program.
HOLDS = {
    "lumakit_core": ["kit/core", "kit/KitCore.h"],
    "lumaapp": ["app"],
    "lumascenebase": ["play/chart"],
    "lumascenes": ["play"],
    "lumaentry": ["entry"],
}
LINKS = {
    "lumakit_core": {"OpenSSL::Crypto": "private"},
    "lumaapp": {"lumakit_core": "public", "ZLIB::ZLIB": "private"},
    "lumascenebase": {"lumaapp": "public"},
    "lumascenes": {"lumascenebase": "public", "lumaapp": "public"},
    "lumaentry": {"lumascenes": "public"},
    "lumaformats_writers": {},
    "test_app": {"lumaapp": "private"},
}
FILES = {
    "kit/KitCore.h": "#pragma once\n",
    "kit/core/Core.cpp": '#include "kit/KitCore.h"\n#include <openssl/evp.h>\n',
    "app/System.h": '#pragma once\n#include "kit/KitCore.h"\n#include <vector>\n',
    "app/System.cpp": '#include "app/System.h"\n',
    "app/ArchiveKey.h": "#pragma once\n",
    "app/ArchiveKey.cpp": '#include "app/ArchiveKey.h"\n',
    "entry/GameMain.h": '#pragma once\n#include "play/SceneGame.h"\n',
    "entry/GameMain.cpp": '#include "entry/GameMain.h"\n',
    "play/SceneGame.h": '#pragma once\n#include "app/System.h"\n#include "play/chart/Chart.h"\n',
    "play/chart/Chart.h": '#pragma once\n#include "app/System.h"\n',
    "play/chart/Chart.cpp": '#include "play/chart/Chart.h"\n',
    "play/SceneGame.cpp": '#include "play/SceneGame.h"\n',
    "tools/Writer.cpp": '#include "app/ArchiveKey.h"\n',
    "tests/support/Fixture.h": '#pragma once\n#include "app/System.h"\n',
    "tests/app/SystemTest.cpp": '#include "support/Fixture.h"\n',
}
SOURCES = [
    ("kit/core/Core.cpp", "lumakit_core"), ("app/System.cpp", "lumaapp"),
    ("app/ArchiveKey.cpp", "lumaapp"), ("entry/GameMain.cpp", "lumaentry"),
    ("play/SceneGame.cpp", "lumascenes"), ("play/chart/Chart.cpp", "lumascenebase"),
    ("tools/Writer.cpp", "lumaformats_writers"),
    ("app/ArchiveKey.cpp", "lumaformats_writers"), ("tests/app/SystemTest.cpp", "test_app"),
]


class Includes(unittest.TestCase):
    def problems(self, changes):
        """What the check finds in the miniature game with `changes` made to its files."""
        files = dict(FILES)
        files.update(changes)
        tree = Tree(files)
        self.addCleanup(tree.close)
        build = tree.path("build")
        os.makedirs(build)
        sources = []
        for name, target in SOURCES:
            dirs = [tree.root, os.path.join(build, "generated")]
            if target.startswith("test_"):
                dirs.append(tree.path("tests"))
            sources.append((tree.path(name), target, dirs))
        holds = {lib: [tree.path(p) for p in paths] for lib, paths in HOLDS.items()}
        return check_includes.Checker(tree.root, build, sources, holds, LINKS).run()

    def test_the_miniature_is_clean(self):
        self.assertEqual(self.problems({}), [])

    CASES = [
        # (what, changed files, what the problem names, or None)
        ("the frame including a scene (the System.cpp probe)",
         {"app/System.cpp": '#include "app/System.h"\n#include "play/SceneGame.h"\n'},
         "app/System.cpp (lumaapp) includes play/SceneGame.h, a header of lumascenes, "
         "which lumaapp does not link"),
        ("a scene including the frame, and the kit through it",
         {"play/SceneGame.cpp": '#include "app/System.h"\n#include "kit/KitCore.h"\n'}, None),
        ("the frame including the entry",
         {"app/System.cpp": '#include "entry/GameMain.h"\n'},
         "app/System.cpp (lumaapp) includes entry/GameMain.h, a header of lumaentry"),
        ("a piece below the scenes including a scene of the folder around its own",
         {"play/chart/Chart.cpp": '#include "play/chart/Chart.h"\n#include "play/SceneGame.h"\n'},
         "play/chart/Chart.cpp (lumascenebase) includes play/SceneGame.h, a header of lumascenes, "
         "which lumascenebase does not link"),
        ("a system library a library below links PRIVATE",
         {"app/System.cpp": "#include <openssl/evp.h>\n"},
         "app/System.cpp (lumaapp) includes <openssl/evp.h>, a header of OpenSSL::Crypto or "
         "OpenSSL::SSL"),
        ("a system library a linked library links PRIVATE",
         {"play/SceneGame.cpp": "#include <zlib.h>\n"},
         "play/SceneGame.cpp (lumascenes) includes <zlib.h>, a header of ZLIB::ZLIB"),
        ("a system library of its own", {"app/System.cpp": "#include <zlib.h>\n"}, None),
        ("a scene through a header of the test's own",
         {"tests/support/Fixture.h": '#pragma once\n#include "play/SceneGame.h"\n'},
         "tests/app/SystemTest.cpp (test_app) includes tests/support/Fixture.h -> "
         "play/SceneGame.h, a header of lumascenes, which test_app does not link"),
        ("a writer including a header of app/ beside its own source",
         {"tools/Writer.cpp": '#include "app/System.h"\n'},
         "tools/Writer.cpp (lumaformats_writers) includes app/System.h, a header of lumaapp"),
        ("a header of the frame no source includes",
         {"app/Unused.h": '#pragma once\n#include "play/SceneGame.h"\n'},
         "app/Unused.h (lumaapp) includes play/SceneGame.h, a header of lumascenes"),
        ("a header of the game no library holds",
         {"kit/Stray.h": "#pragma once\n"}, "kit/Stray.h is a header of the game no library holds"),
    ]

    def test_cases(self):
        for what, changes, named in self.CASES:
            with self.subTest(what):
                problems = self.problems(changes)
                if named is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(named, problems[0])


def run_check(script, source, work):
    return subprocess.run(
        [sys.executable, os.path.join(HERE, script), "--cmake", CMAKE, "--source", source,
         "--work", work], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class FreshConfigure(unittest.TestCase):
    """Both checks on a project of three libraries that CMake configures."""

    PROJECT = """\
        cmake_minimum_required(VERSION 3.25)
        project(fixture CXX)
        option(LUMAVALE_TESTS "" ON)
        option(LUMAVALE_BENCH "" ON)
        foreach(lib a b c)
          add_library(luma${lib} STATIC ${lib}/${lib}.cpp)
          target_include_directories(luma${lib} PUBLIC ${CMAKE_SOURCE_DIR})
        endforeach()
        file(WRITE ${CMAKE_BINARY_DIR}/library_files.txt "lumaa a\\nlumab b\\nlumac c\\n")
        target_link_libraries(lumab PUBLIC lumaa)
        target_link_libraries(lumac PUBLIC lumab)
        """

    def configure(self, extra, files):
        tree = Tree(dict(files, **{"CMakeLists.txt": self.PROJECT + extra}))
        self.addCleanup(tree.close)
        return tree

    FILES = {"a/a.cpp": '#include "a/a.h"\n', "a/a.h": "#pragma once\n",
             "b/b.cpp": '#include "a/a.h"\n', "c/c.cpp": '#include "b/b.h"\n',
             "b/b.h": "#pragma once\n"}

    def test_a_three_library_circle_fails_the_link_check(self):
        tree = self.configure("target_link_libraries(lumaa PUBLIC lumac)\n", self.FILES)
        run = run_check("check_link_graph.py", tree.root, tree.path("build"))
        self.assertNotEqual(run.returncode, 0, run.stdout)
        self.assertIn("link in a circle: lumaa -> lumac -> lumab -> lumaa", run.stdout)

    def test_one_way_links_pass_both_checks(self):
        tree = self.configure("", self.FILES)
        for script in ("check_link_graph.py", "check_includes.py"):
            with self.subTest(script):
                run = run_check(script, tree.root, tree.path("build-" + script))
                self.assertEqual(run.returncode, 0, run.stdout)

    def test_an_include_of_a_library_above_fails_the_include_check(self):
        tree = self.configure("", dict(self.FILES, **{"a/a.cpp": '#include "b/b.h"\n'}))
        run = run_check("check_includes.py", tree.root, tree.path("build"))
        self.assertNotEqual(run.returncode, 0, run.stdout)
        self.assertIn("a/a.cpp (lumaa) includes b/b.h, a header of lumab, which lumaa does not link",
                      run.stdout)


if __name__ == "__main__":
    unittest.main()
