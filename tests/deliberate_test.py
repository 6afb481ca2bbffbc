"""Every entry of docs/deliberate.md is pointed at from its place in the code
("See docs/deliberate.md, ID." in a comment, several ids with commas), and
every such pointer names an entry that exists.
    /usr/bin/python3 tests/deliberate_test.py SOURCE_DIR
"""
import re
import subprocess
import sys
from pathlib import Path

SOURCE = Path(sys.argv[1]).resolve()
CODE = re.compile(r'(\.(cpp|h|js|py|sh|html|cmake)|CMakeLists\.txt|/dev\.sh|/\.ci/run)$')
POINTER = re.compile(r'(?i:see) docs/deliberate\.md,((?:\s*(?:and\s+)?[A-Z]{1,2}[0-9]+[a-z]?\s*[,.;]?)+)')

entries = re.findall(r'^\|\s*([A-Z]{1,2}[0-9]+[a-z]?)\s*\|', (SOURCE / 'docs/deliberate.md').read_text(), re.M)
duplicates = sorted({e for e in entries if entries.count(e) > 1})

listed = subprocess.run(['git', '-C', str(SOURCE), 'ls-files', '-co', '--exclude-standard'],
                        capture_output=True, text=True)
paths = listed.stdout.split() if listed.returncode == 0 else [str(p.relative_to(SOURCE)) for p in SOURCE.rglob('*')]
pointed = {}  # id -> where
for rel in paths:
    path = SOURCE / rel
    if not CODE.search('/' + rel) or not path.is_file() or rel.startswith('tests/deliberate_test'):
        continue
    # A pointer may run on over the comment's next line.
    text = re.sub(r'\n[ \t]*(?://|#|\*|<!--)?[ \t]*', ' ', path.read_text(errors='replace'))
    for m in POINTER.finditer(text):
        for entry in re.findall(r'[A-Z]{1,2}[0-9]+[a-z]?', m.group(1)):
            pointed.setdefault(entry, []).append(rel)

faults = [f'{e} is an entry twice' for e in duplicates]
faults += [f'{e} has no "See docs/deliberate.md, {e}." at its place in the code' for e in entries if e not in pointed]
faults += [f'{", ".join(sorted(set(where)))} points at {e}, which docs/deliberate.md does not have'
           for e, where in sorted(pointed.items()) if e not in entries]
for fault in faults:
    print('deliberate_test: ' + fault, file=sys.stderr)
if faults:
    sys.exit(1)
print(f'deliberate_test: all {len(entries)} entries are pointed at from the code, and every pointer names one')
