#!/usr/bin/env python3
"""Fails when a text of the plug-in has no finished English translation.

Runs lupdate over the sources into a copy of the committed .ts file: a text
without a translation then shows up as "unfinished", a translation whose text
is gone as "vanished" or "obsolete". Every finished translation must also keep
the %N placeholders and the HTML markup of its source.
"""

import argparse
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

PLACEHOLDER = re.compile(r"%L?\d+")
TAG = re.compile(r"<[^>]*>")


def problems_of(ts_file):
    problems = []
    for context in ET.parse(ts_file).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            translation = message.find("translation")
            where = f"{name}: {source!r}"
            state = translation.get("type") if translation is not None else "missing"
            text = (translation.text or "") if translation is not None else ""
            if state:
                problems.append(f"{where} is {state}")
            elif not text.strip():
                problems.append(f"{where} has an empty translation")
            else:
                if sorted(PLACEHOLDER.findall(source)) != sorted(PLACEHOLDER.findall(text)):
                    problems.append(f"{where}: the translation {text!r} changes the placeholders")
                if TAG.findall(source) != TAG.findall(text):
                    problems.append(f"{where}: the translation {text!r} changes the markup")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("--sources", required=True, help="directory scanned for texts")
    parser.add_argument("--ts", required=True, help="the committed translation")
    parser.add_argument("--work-dir", required=True)
    args = parser.parse_args()

    work = Path(args.work_dir)
    work.mkdir(parents=True, exist_ok=True)
    updated = work / Path(args.ts).name
    shutil.copyfile(args.ts, updated)
    # The same options that wrote the committed file.
    options = ["-locations", "none", "-extensions", "cpp,h,ui"]
    subprocess.run([args.lupdate, "-silent", *options, args.sources, "-ts", str(updated)],
                   check=True)

    problems = problems_of(updated)
    if problems:
        print(f"{args.ts} does not translate the sources in {args.sources}:")
        for problem in problems:
            print("  " + problem)
        print("Update it with: lupdate " + " ".join(options + [args.sources, "-ts", args.ts]))
        print("and give every entry a finished translation.")
        return 1
    print(f"{args.ts} translates every text in {args.sources}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
