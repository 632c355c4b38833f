#!/usr/bin/env python3
"""Checks what people and bindings read about the error codes against codes.json.

codes.json is written by the build from the one table of codes. This holds
three texts to it:
- the header's prose: for each verifying function, the codes its comment
  names (argument codes, its "Codes:" list, the envelope codes where it says
  so, and "internal", which every result may carry) are exactly the codes
  whose exports name that function, and each "(with ...)" names the code's
  member;
- the README: the table of codes (order, "returned by", meaning) and the
  sentence naming the codes that carry a member;
- the conformance vectors: every failure they expect is a code its export can
  answer, carrying exactly the code's member, and every code an export can
  answer is expected by some case ("internal" aside: no input provokes it).

Usage: check_codes.py CODES_JSON HEADER README VECTORS_DIR
"""

import json
import pathlib
import re
import sys

SHORT_EXPORTS = {
    "policy": "zorvane_policy_apply",
    "release": "zorvane_release_verify",
    "update": "zorvane_update_verify",
    "attestation": "zorvane_attestation_verify",
}
VERIFYING = list(SHORT_EXPORTS.values())


class Problems:
    def __init__(self):
        self.found = []

    def add(self, where, what):
        self.found.append(f"{where}: {what}")


def quoted(text):
    return re.findall(r'"([^"]*)"', text)


def comment_blocks(header):
    """Each verifying function's comment, and the header's opening comment."""
    opening = header[header.index("/*"):header.index("*/")]
    blocks = {}
    for name in VERIFYING:
        at = re.search(r"\b%s\(" % name, header)
        if at is None:
            raise SystemExit(f"the header declares no {name}")
        end = header.rindex("*/", 0, at.start())
        blocks[name] = flowed(header[header.rindex("/*", 0, end):end])
    return flowed(opening), blocks


def flowed(comment):
    """A comment's text with the line breaks and leading stars gone."""
    return " ".join(re.sub(r"\n\s*\*", " ", comment).split())


def header_codes(opening, block, problems, where):
    """The codes a function's comment names, and the members its "(with ...)" name."""
    envelope = re.search(r"Envelope codes,[^:]*:(.*?); then", opening, re.S)
    if envelope is None:
        problems.add("header", 'the opening comment has no "Envelope codes ...: ...; then" sentence')
        return set(), {}
    # Every result may carry "internal": the opening comment says so once for all.
    always = {"internal"} if re.search(r'may also carry\s+"internal"', opening) else set()
    before, sep, codes_part = block.partition("Codes:")
    if not sep:
        problems.add(where, 'no "Codes:" list')
        return set(), {}
    arguments = before.partition("Success:")[0]
    members = dict(re.findall(r'"([a-z_]+)"\s+\(with\s+"([a-z_]+)"\)', codes_part))
    listed = quoted(re.sub(r'\(with\s+"[a-z_]+"\)', "", codes_part))
    names = set(quoted(arguments)) | set(listed) | always
    if "the envelope codes" in codes_part:
        names |= set(quoted(envelope.group(1)))
    return names, members


def check_header(codes, header, problems):
    opening, blocks = comment_blocks(header)
    known = {entry["code"] for entry in codes}
    for export, block in blocks.items():
        where = f"header, {export}"
        named, members = header_codes(opening, block, problems, where)
        want = {entry["code"] for entry in codes if export in entry["exports"]}
        for code in sorted(named - known):
            problems.add(where, f'names "{code}", which is not a code')
        for code in sorted(want - named):
            problems.add(where, f'does not name "{code}"')
        for code in sorted((named & known) - want):
            problems.add(where, f'names "{code}", which codes.json does not give this export')
        want_members = {e["code"]: e["member"]["name"] for e in codes if export in e["exports"] and e["member"]}
        if members != want_members:
            problems.add(where, f"names the members {members}, codes.json {want_members}")


def check_readme(codes, readme, problems):
    section = readme.partition("\n## Error codes\n")[2].partition("\n## ")[0]
    rows = [row for row in re.findall(r"^\| ([a-z_]+) \| ([^|]+) \| (.+) \|$", section, re.M) if row[0] != "code"]
    if [code for code, _, _ in rows] != [entry["code"] for entry in codes]:
        problems.add("README", f"the table lists {[r[0] for r in rows]}, codes.json {[e['code'] for e in codes]}")
    by_code = {entry["code"]: entry for entry in codes}
    for code, returned_by, meaning in rows:
        entry = by_code.get(code)
        if entry is None:
            continue
        words = [w.strip() for w in returned_by.split(",")]
        exports = VERIFYING if words == ["all four"] else [SHORT_EXPORTS.get(w, w) for w in words]
        if sorted(exports) != sorted(entry["exports"]):
            problems.add("README", f"{code} is returned by {returned_by.strip()!r}, codes.json {entry['exports']}")
        if meaning.replace("`", "").strip() != entry["meaning"]:
            problems.add("README", f"{code} means {meaning.strip()!r}, codes.json {entry['meaning']!r}")
    sentence = re.search(r"codes carry one more member:(.*?)\.\n\n", readme, re.S)
    members = dict(re.findall(r'`([a-z_]+)` \("([a-z_]+)"\)', sentence.group(1))) if sentence else {}
    want = {e["code"]: e["member"]["name"] for e in codes if e["member"]}
    if members != want:
        problems.add("README", f"the codes that carry a member are given as {members}, codes.json {want}")


def check_vectors(codes, vectors, problems):
    by_code = {entry["code"]: entry for entry in codes}
    answered = set()
    files = sorted(vectors.glob("*.json"))
    for path in files:
        if path.name == "codes.json":
            continue
        for case in json.loads(path.read_text(encoding="utf-8"))["cases"]:
            if case["export"] not in VERIFYING:
                continue
            where = f"{path.name} / {case['name']}"
            result = json.loads(case["expected"])
            if result.get("ok") is not False:
                continue
            code = result.get("error")
            entry = by_code.get(code)
            if entry is None or case["export"] not in entry["exports"]:
                problems.add(where, f"expects {code!r}, which codes.json does not give {case['export']}")
                continue
            answered.add((code, case["export"]))
            extra = {name: value for name, value in result.items() if name not in ("error", "ok")}
            member = entry["member"]
            want = [member["name"]] if member else []
            if sorted(extra) != want:
                problems.add(where, f"{code} carries {sorted(extra)}, codes.json {want}")
            elif member:
                kind = str if member["type"] == "string" else int
                if not isinstance(extra[member["name"]], kind) or isinstance(extra[member["name"]], bool):
                    problems.add(where, f"{member['name']} is not of the type {member['type']}")
    if not files:
        problems.add(str(vectors), "no vector files")
    for entry in codes:
        for export in entry["exports"]:
            if entry["code"] != "internal" and (entry["code"], export) not in answered:
                problems.add("vectors", f"no case expects {entry['code']} from {export}")


def main(argv):
    if len(argv) != 5:
        raise SystemExit(__doc__)
    codes = json.loads(pathlib.Path(argv[1]).read_text(encoding="utf-8"))["codes"]
    problems = Problems()
    check_header(codes, pathlib.Path(argv[2]).read_text(encoding="utf-8"), problems)
    check_readme(codes, pathlib.Path(argv[3]).read_text(encoding="utf-8"), problems)
    check_vectors(codes, pathlib.Path(argv[4]), problems)
    for problem in problems.found:
        print(problem, file=sys.stderr)
    if problems.found:
        return 1
    print(f"{len(codes)} codes: the header, the README and the vectors agree with codes.json")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
