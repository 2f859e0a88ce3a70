#!/usr/bin/env python3
"""Checks on what the stand-in platform received and on the program's queue file, for
program_e2e.sh. Standard library only.

  events.py match COND...   stored events (the platform's GET /_control/events, on standard input)
                            that meet every condition: KEY=VALUE (equal) or KEY~TEXT (contains);
                            KEY is a member of the event, dotted for a deeper one
                            (rawPayload.headers.S). Prints how many match and the first one's
                            summary; status 0 when one does.
  events.py queue FILE      the records of an offline queue file: how many, and their ids
                            (status 0 when there is at least one).
"""
import json
import sys


def member(event, key):
    value = event
    for part in key.split("."):
        if not isinstance(value, dict) or part not in value:
            return None
        value = value[part]
    return value


def meets(event, condition):
    if "~" in condition and ("=" not in condition or condition.index("~") < condition.index("=")):
        key, text = condition.split("~", 1)
        value = member(event, key)
        return isinstance(value, str) and text in value
    key, text = condition.split("=", 1)
    value = member(event, key)
    return value is not None and (value if isinstance(value, str) else json.dumps(value)) == text


def summary(event):
    keys = ["eventSourceKind", "eventSourceContext", "docPath", "windowTitle", "title", "eventId"]
    return ", ".join(f"{k}={event[k]!r}" for k in keys if k in event)


def match(conditions):
    stored = json.load(sys.stdin)
    found = [s["event"] for s in stored if all(meets(s["event"], c) for c in conditions)]
    if found:
        print(f"{len(found)} of {len(stored)} events match: {summary(found[0])}")
        return 0
    kinds = ", ".join(sorted({s["event"].get("eventSourceKind", "?") for s in stored}))
    print(f"none of {len(stored)} events match ({kinds or 'no events'})")
    return 1


def queue(path):
    try:
        with open(path, encoding="utf-8") as f:
            records = json.load(f)
    except FileNotFoundError:
        records = []
    print(f"{len(records)} queued: " + " ".join(str(r.get("id")) for r in records))
    return 0 if records else 1


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "match":
        sys.exit(match(sys.argv[2:]))
    if len(sys.argv) == 3 and sys.argv[1] == "queue":
        sys.exit(queue(sys.argv[2]))
    sys.exit(__doc__)
