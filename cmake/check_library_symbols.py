#!/usr/bin/env python3
"""Checks the built libraries against the graph CMake declares: every symbol a library takes from
another of the program's libraries must come from one it builds on. A library that reaches up (a
utility calling the composition root, the core calling a backend) links today only by the luck of
the link order; this names it.

    check_library_symbols.py <library_graph.txt>

Each line of the graph file (written by CMake): <name>|<archive>|<direct dependencies, ";">.
"""
import subprocess
import sys


def read_graph(path):
    graph = {}
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            name, archive, deps = line.split("|")
            graph[name] = (archive, [d for d in deps.split(";") if d])
    return graph


def symbols(archive, *flags):
    out = subprocess.run(["nm", "-g", *flags, archive], capture_output=True, text=True, check=True)
    for line in out.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 2:
            kind, name = parts[-2], parts[-1]
            yield kind, name


def main():
    graph = read_graph(sys.argv[1])
    names = set(graph)

    def below(name, seen=None):
        seen = set() if seen is None else seen
        for dep in graph[name][1]:
            if dep in names and dep not in seen:
                seen.add(dep)
                below(dep, seen)
        return seen

    defined_in = {}
    for name, (archive, _) in graph.items():
        for kind, symbol in symbols(archive, "--defined-only"):
            # Weak definitions (inline functions, templates) may come from anywhere.
            if kind in "TDBRG":
                defined_in.setdefault(symbol, set()).add(name)
    failures = []
    for name, (archive, _) in sorted(graph.items()):
        allowed = below(name) | {name}
        for kind, symbol in symbols(archive, "--undefined-only"):
            owners = defined_in.get(symbol, set())
            if owners and not owners & allowed:
                failures.append(f"{name} uses {symbol} of {', '.join(sorted(owners))}")
    if failures:
        print("Libraries reach outside what they build on:")
        for failure in failures[:50]:
            print("  " + failure)
        if len(failures) > 50:
            print(f"  ... and {len(failures) - 50} more")
        return 1
    print(f"{len(graph)} libraries: each takes symbols only from the libraries it builds on")
    return 0


if __name__ == "__main__":
    sys.exit(main())
