"""Every program that a test, a benchmark or dev.sh calls comes from a Debian
package that dev.sh installs (or from one every Debian machine has), so
./dev.sh test passes on a fresh machine.

The programs are gathered from the files themselves: the words at a command's
place in the shell scripts (here-documents left out), the string literals of
the C++ and Python tests that name a program, the programs any file looks
for (command -v, which, ...; one looked for must be installed), and absolute
paths of programs anywhere. Each is looked up as the system would find it, and its file's owner
(dpkg -S, links followed) must be in the closure of dev.sh's package lists
over Depends and Pre-Depends, or be Essential or of Priority required.
A program found only outside the packages' folders (a copy in /usr/local)
fails too, as does an absolute path that is not there: a fresh machine has
neither. (A program missing here fails its own test here.)
See docs/deliberate.md, B4.
    /usr/bin/python3 tests/packages_test.py SOURCE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

SOURCE = Path(sys.argv[1]).resolve()
PROGRAM_DIRS = ['/usr/bin', '/bin', '/usr/sbin', '/sbin']
# The project's own programs and the scratch names tests give their files.
OWN = re.compile(r'^(tilepad.*|make_glyphs|dev\.sh)$')
WORD = re.compile(r'^[A-Za-z][A-Za-z0-9_.+-]*$')


def dev_packages():
    text = (SOURCE / 'dev.sh').read_text()
    lists = re.findall(r'^[A-Z_]*PACKAGES=\(([^)]*)\)', text, re.M)
    if not lists:
        sys.exit('packages_test: no package lists in dev.sh')
    return sorted({p for body in lists for p in re.sub(r'#.*', '', body).split()})


def closure(packages):
    out = subprocess.run(['apt-cache', 'depends', '--recurse', '--no-recommends', '--no-suggests',
                          '--no-conflicts', '--no-breaks', '--no-replaces', '--no-enhances', *packages],
                         capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        sys.exit('packages_test: apt-cache depends failed: ' + out.stderr)
    names = set()
    for line in out.stdout.splitlines():
        if line and not line.startswith(' '):
            names.add(line.strip('<>').split(':')[0])
    return names


def everywhere():
    """Packages every Debian machine has: Essential, or Priority required."""
    out = subprocess.run(['dpkg-query', '-W', '-f', '${Package} ${Essential} ${Priority}\n'],
                         capture_output=True, text=True, check=True)
    return {f[0] for f in (line.split() for line in out.stdout.splitlines())
            if len(f) >= 3 and (f[1] == 'yes' or f[2] == 'required')}


def shell_words(path):
    """Words in command position of a shell script, outside here-documents."""
    words, ending = set(), None
    functions = set(re.findall(r'^\s*([A-Za-z_][A-Za-z0-9_]*)\s*\(\)', path.read_text(), re.M))
    for line in path.read_text().splitlines():
        if ending is not None:
            if line.strip() == ending:
                ending = None
            continue
        heredoc = re.search(r"<<-?\s*['\"]?([A-Za-z_]+)['\"]?", line)
        code = re.sub(r"(^|\s)#.*", '', line)
        code = re.sub(r"'[^']*'", "''", code)
        # A command starts a line or follows ; | & ( ` $( then do else and the
        # words that run another command.
        for m in re.finditer(r'(?:^|[;|&(`]|\$\(|\b(?:then|do|else|elif|if|while|until|exec|command|'
                             r'env(?:\s+-u\s+\S+)*|timeout\s+\S+|xargs|sudo|nohup|time|!)\s)\s*'
                             r'((?:[A-Za-z_][A-Za-z0-9_]*=\S*\s+)*)([A-Za-z/][A-Za-z0-9_./+-]*)', code):
            word = m.group(2)
            if code[m.end():m.end() + 1] == '=':
                continue  # an assignment
            if word.startswith('/') and not re.match(r'^/(usr/)?s?bin/[A-Za-z0-9_.+-]+$', word):
                continue  # a file, not a program
            if word not in functions:
                words.add(word)
        # A program named by its path anywhere: convert=/usr/bin/convert.
        words.update(re.findall(r'(?<![\w.])(/(?:usr/)?s?bin/[A-Za-z0-9_.+-]*[A-Za-z0-9_+-])', code))
        if heredoc:
            ending = heredoc.group(1)
    return words


LOOKS = [r'command\s+-v\s+"?([A-Za-z][A-Za-z0-9_.+-]*)', r'type\s+-[aPp]+\s+"?([A-Za-z][A-Za-z0-9_.+-]*)',
         r'shutil\.which\(\s*["\']([A-Za-z][A-Za-z0-9_.+-]*)', r'(?:^|[;|&(]|\$\()\s*which\s+"?([A-Za-z][A-Za-z0-9_.+-]*)',
         r'OnPath\("([A-Za-z][A-Za-z0-9_.+-]*)"\)',
         r'for\s+tool\s+in\s+([A-Za-z0-9 _.+$/-]*?)\s*;\s*do']


def without_heredocs(text):
    lines, ending = [], None
    for line in text.splitlines():
        if ending is not None:
            if line.strip() == ending:
                ending = None
            continue
        lines.append(line)
        heredoc = re.search(r"<<-?\s*['\"]?([A-Za-z_]+)['\"]?", line)
        if heredoc:
            ending = heredoc.group(1)
    return '\n'.join(lines)


def looked_for(path):
    """Programs a file looks for before it calls them: a test that looks for
    one wants it, so it must be there."""
    # Comments left out: their words are prose.
    text = path.read_text()
    if path.suffix == '.sh':
        text = without_heredocs(text)
    text = re.sub(r'(^|\s)(#|//).*', '', text, flags=re.M)
    found = set()
    for pattern in LOOKS:
        for m in re.findall(pattern, text, re.M):
            found.update(w for w in m.split() if WORD.match(w))
    return found


def literal_words(path):
    """String literals of C++ and Python that stand where a program's name
    does: an element of a list (an argv) or an argument, a word or a path."""
    text = path.read_text()
    found = re.findall(r'[\[{(,]\s*"([^"\\\n]*)"', text) + re.findall(r"[\[{(,]\s*'([^'\\\n]*)'", text)
    found += re.findall(r'["\'](/(?:usr/)?s?bin/[A-Za-z0-9_.+-]+)["\']', text)
    return {w for w in found if WORD.match(w) or re.match(r'^/(usr/)?s?bin/[A-Za-z0-9_.+-]+$', w)}


def owner(path):
    for p in dict.fromkeys([path, os.path.realpath(path)]):
        out = subprocess.run(['dpkg', '-S', p], capture_output=True, text=True)
        for line in out.stdout.splitlines():
            if not line.startswith('diversion by') and ': ' in line:
                return line.split(': ')[0].split(',')[0].split(':')[0].strip()
    return None


def main():
    files = [SOURCE / 'dev.sh', SOURCE / '.ci' / 'run']
    for folder in ('tests', 'bench'):
        files += sorted(p for p in (SOURCE / folder).rglob('*') if p.is_file() and p.suffix in ('.sh', '.py', '.cpp', '.h'))
    asked = {}  # program -> the files that call it
    shell_builtins = set(subprocess.run(['bash', '-c', 'compgen -b; compgen -k'], capture_output=True,
                                        text=True).stdout.split())
    for f in files:
        is_shell = f.suffix == '.sh' or f.name in ('dev.sh', 'run')
        words = shell_words(f) if is_shell else literal_words(f)
        for w in words:
            if OWN.match(os.path.basename(w)) or w in shell_builtins:
                continue
            asked.setdefault(w, set()).add(str(f.relative_to(SOURCE)))

    allowed = closure(dev_packages()) | everywhere()
    faults, found = [], []
    for f in files:
        # dev.sh looks for sudo to use it where there is one; the tests' looks are wants.
        if not str(f.relative_to(SOURCE)).startswith(('tests/', 'bench/')):
            continue
        for word in sorted(looked_for(f)):
            if not OWN.match(word) and word not in shell_builtins and not shutil.which(word):
                faults.append(f'{f.relative_to(SOURCE)} looks for {word}, which is not installed: '
                              'no package of dev.sh brings it')
            else:
                asked.setdefault(word, set()).add(str(f.relative_to(SOURCE)))
    for word in sorted(asked):
        where = ', '.join(sorted(asked[word]))
        if word.startswith('/'):
            if not os.path.exists(word):
                faults.append(f'{word} ({where}) is not installed, and no package of dev.sh brings it')
                continue
            paths = [word]
        elif '/' in word:
            continue  # the project's own scripts
        else:
            paths = [os.path.join(d, word) for d in PROGRAM_DIRS if os.access(os.path.join(d, word), os.X_OK)]
            on_path = shutil.which(word)
            if on_path and not paths:
                faults.append(f'{word} ({where}) is {on_path}, which no Debian package installs')
                continue
            if not paths:
                continue  # a word that names no program here is not a call
        owners = {owner(p) for p in paths} - {None}
        if not owners:
            faults.append(f'{word} ({where}): {paths[0]} belongs to no Debian package')
        elif not owners & allowed:
            faults.append(f'{word} ({where}) comes from {", ".join(sorted(owners))}, which dev.sh does not install')
        else:
            found.append(f'{word}: {", ".join(sorted(owners & allowed))}')
    print('packages_test: the programs called and their packages:')
    for line in found:
        print('  ' + line)
    if faults:
        for line in faults:
            print('packages_test: ' + line, file=sys.stderr)
        sys.exit(1)


main()
