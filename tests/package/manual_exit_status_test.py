#!/usr/bin/python3
"""The manual page's EXIT STATUS says what the README's "Exit status" says: the same statuses,
each with the same causes in the same words, and the same note after them (the picture that
cannot be read). Markup aside (roff's font changes, Markdown's table and code marks), the texts
must be alike word for word, so that a cause named in one and not the other shows.

Usage: manual_exit_status_test.py README MANUAL_PAGE"""

import re
import sys


def words(text):
    """The text without markup, its spaces made one."""
    text = re.sub(r"\\f[BIRP]", "", text).replace("\\-", "-").replace("`", "")
    return " ".join(text.split())


def readme_statuses(path):
    """{status: causes} from the README's table, and the paragraph after the table."""
    with open(path, encoding="utf-8") as readme:
        section = readme.read().split("\n## Exit status\n", 1)[1].split("\n## ", 1)[0]
    rows = [line for line in section.splitlines() if line.startswith("| ")]
    statuses = {}
    for row in rows[1:]:
        status, causes = row.strip("| ").split(" | ", 1)
        statuses[words(status)] = words(causes)
    paragraphs = [part for part in section.split("\n\n") if part.strip()
                  and not part.lstrip().startswith("|")]
    return statuses, [words(part) for part in paragraphs]


def manual_statuses(path):
    """{status: causes} from the manual page's tagged paragraphs, and its plain ones."""
    with open(path, encoding="utf-8") as manual:
        section = manual.read().split("\n.SH EXIT STATUS\n", 1)[1].split("\n.SH ", 1)[0]
    statuses, paragraphs = {}, []
    for entry in re.split(r"^\.(?=TP|PP)", section, flags=re.M):
        lines = [line for line in entry.splitlines() if line]
        if not lines:
            continue
        if lines[0] == "TP":
            tag = re.sub(r"^\.B ", "", lines[1])
            statuses[words(tag)] = words(" ".join(lines[2:]))
        elif lines[0] == "PP":
            paragraphs.append(words(" ".join(lines[1:])))
    return statuses, paragraphs


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    readme, readme_notes = readme_statuses(sys.argv[1])
    manual, manual_notes = manual_statuses(sys.argv[2])
    failed = False
    for status in sorted(set(readme) | set(manual)):
        if readme.get(status) == manual.get(status):
            print(f"ok: status {status}")
            continue
        print(f"FAILED: status {status}\n  README:      {readme.get(status)}\n"
              f"  manual page: {manual.get(status)}")
        failed = True
    if readme_notes != manual_notes:
        print(f"FAILED: the notes after the statuses\n  README:      {readme_notes}\n"
              f"  manual page: {manual_notes}")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
