#!/usr/bin/python3
"""The game's libraries link one way.

Configures the project afresh in a folder of its own with cmake --graphviz
(tests and benchmarks left out) and fails, naming the circle, when libraries
of our own (the targets named luma*) link in one. Given a .dot file instead,
it only reads that. Prints the links among our libraries.
"""
import argparse
import os
import re
import subprocess
import sys

NODE = re.compile(r'^\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]*)"', re.M)
EDGE = re.compile(r'^\s*"(node\d+)"\s*->\s*"(node\d+)"(?:\s*\[\s*style\s*=\s*(\w+))?', re.M)
# cmake --graphviz draws a PUBLIC link solid, an INTERFACE one dashed, a PRIVATE one dotted.
KINDS = {"": "public", "solid": "public", "dashed": "interface", "dotted": "private"}


def all_links(dot_text):
    """{target: {linked target: "public" | "interface" | "private"}} of every target."""
    labels = dict(NODE.findall(dot_text))
    graph = {}
    for a, b, style in EDGE.findall(dot_text):
        source, target = labels[a], labels[b]
        graph.setdefault(source, {})[target] = KINDS.get(style, "public")
        graph.setdefault(target, {})
    return graph


def our_links(dot_text):
    graph = {}
    for source, targets in all_links(dot_text).items():
        if source.startswith("luma"):
            graph[source] = {t for t in targets if t.startswith("luma")}
    return graph


def find_circle(graph):
    """A list of targets that link round to the first, or None."""
    done = set()
    path = []

    def visit(node):
        path.append(node)
        for target in sorted(graph[node]):
            if target in path:
                return path[path.index(target):] + [target]
            if target not in done:
                circle = visit(target)
                if circle:
                    return circle
        path.pop()
        done.add(node)
        return None

    for node in sorted(graph):
        if node not in done:
            circle = visit(node)
            if circle:
                return circle
    return None


def graph_of_fresh_configure(cmake, source, work, tests_and_benchmarks=False):
    """Configures `source` in `work` and gives the graph file written (and
    compile_commands.json beside it)."""
    os.makedirs(work, exist_ok=True)
    # One graph file, not one per target.
    with open(os.path.join(work, "CMakeGraphVizOptions.cmake"), "w") as options:
        options.write("set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\n"
                      "set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n")
    dot = os.path.join(work, "links.dot")
    on = "ON" if tests_and_benchmarks else "OFF"
    run = subprocess.run(
        [cmake, "-S", source, "-B", work, "-DLUMAVALE_TESTS=" + on, "-DLUMAVALE_BENCH=" + on,
         "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", "--graphviz=" + dot],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0:
        sys.stdout.write(run.stdout)
        sys.exit("%s: the configure failed" % os.path.basename(sys.argv[0]))
    return dot


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dot", nargs="?", help="a graph cmake --graphviz wrote")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--source", help="the project to configure")
    parser.add_argument("--work", help="the folder to configure it in")
    args = parser.parse_args()
    if args.dot:
        dot = args.dot
    elif args.source and args.work:
        dot = graph_of_fresh_configure(args.cmake, args.source, args.work)
    else:
        parser.error("give a .dot file, or --source and --work")
    with open(dot, encoding="utf-8") as f:
        graph = our_links(f.read())
    for source in sorted(graph):
        if graph[source]:
            print(source, "->", " ".join(sorted(graph[source])))
    if not graph:
        sys.exit("check_link_graph: no library of ours in " + dot)
    circle = find_circle(graph)
    if circle:
        sys.exit("check_link_graph: our libraries link in a circle: " + " -> ".join(circle))
    print("check_link_graph: %d libraries of ours, no circle" % len(graph))


if __name__ == "__main__":
    main()
