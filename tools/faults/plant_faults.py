#!/usr/bin/env python3
"""Plants one-line faults in the C and C++ lines a change added or rewrote, several at once each in a
copy of the tree of its own, and tells which the tests catch.

    tools/faults/plant_faults.py RANGE [--jobs N] [--budget MINUTES] [--max N] [--seed S] ...

RANGE is what `git diff` takes: `A..B` (the lines B has that A had not, found again in the work
tree), or one commit `BASE` (BASE against the work tree: the commits since it and what is not
committed yet, new files included). Tests, benchmarks, fuzz targets and the writers of test
fixtures are left out. The faults (tools/faults/faultmaker.py): a comparison flipped or widened, a
negation or a clause of && or || dropped, a flag dropped from a | chain, an if made always true or
false, a failing call's check made and its result ignored, a constant off by one, a statement
removed, a one-line function's body emptied, a return made the default.

The build folder (build-test by default) is built once as it is, and the tests that cover the
faults run there once without one: those that fail already are left out, and each program's time
sets how long it may take with a fault before it counts as a hang. Then --jobs slots take the
faults, in a random order drawn from the seed, so that what a budget leaves out is a random part
of them. A slot is a copy of the work tree in BUILD/plant-faults/slots/N/tree (only the files that
differ are written again at the start of a run) with a build folder configured as BUILD is; the
compiler cache makes its first build mostly hits. The work tree and BUILD itself are never
written with a fault, and one run at a time uses BUILD.

For each fault the line is rewritten in the slot's copy; the test programs that depend on the
file (ninja's record of the headers each object read) are linked in the slot's build, in tiers,
and the tests of each tier run, each program whole in one process (a test that is not a
program's own through ctest), until one fails: first the programs with a test file named after
the file, then those of its test folder (the nearest of tests/ mirroring its folder), then every
other program that links it; with --whole the rest of the tests after them. A tier's programs are
linked, run and removed a few at a time, so that a slot holds its objects and little more. A
fault that does not build is counted apart. The file is put back after each fault, also on Ctrl-C, at the end of the
budget or on an error; a run killed outright leaves the slot's original in
BUILD/plant-faults/slots/N/backup, and the next run puts it back first.

What was planted and what came of it is printed as it comes, then a summary (caught, passed, did
not build, not run, and each fault that passed), and written to BUILD/plant-faults/report.json
and .tsv. The run ends by itself when every fault is judged or --budget runs out.
"""
import argparse
import fcntl
import fnmatch
import hashlib
import json
import os
import pwd
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultmaker  # noqa: E402

SOURCES = ('.c', '.cc', '.cpp', '.cxx', '.h', '.hh', '.hpp', '.hxx', '.inl', '.ipp')
# Not the code under test: tests and their fixture writers, benchmarks, fuzz targets.
LEFT_OUT = ('tests/*', 'bench/*', 'fuzz/*', 'tools/gamedata/*', 'tools/tavo/TavoWriter.*',
            'tools/tavo/TavoCoders.*', 'tools/faults/*')
TEST_ENV = {'ASAN_OPTIONS': 'detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0',
            'UBSAN_OPTIONS': 'print_stacktrace=1:halt_on_error=1'}


# The start of a build's error that is a test program failing to list its tests.
STARTS_NOT = 'does not start: '
# The start of a build's error that is a step of its own failing: a command it runs with a tool built
# from the tree (the demo game, the shader tables), which a fault in the tool makes fail.
STEP_FAILS = 'a build step fails: '
# How long a build that failed outside the code waits before its second try.
RETRY_SECONDS = 30
# A line of ninja's that starts a compile (CMake's description of it).
COMPILING = re.compile(r'^\[\d+/\d+\] Building \w+ object ')
# What the compiler or the linker says of the code itself.
SOURCE_ERROR = re.compile(r':\d+:\d+: error: |undefined reference to|multiple definition of')


class Stopped(Exception):
    """The run ends before its faults: a signal, the budget, or an error in a slot."""


class Stop:
    """Why the run ends early, seen by every slot and every command it waits on."""

    def __init__(self):
        self.reason = None
        self.deadline = None

    def set(self, reason):
        # Also from a signal handler: no lock, the first reason stays.
        if self.reason is None:
            self.reason = reason

    def check(self):
        """Raises Stopped once the run is to end."""
        if self.reason is None and self.deadline is not None and time.monotonic() >= self.deadline:
            self.set('budget')
        if self.reason is not None:
            raise Stopped(self.reason)

    def wait(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.check()
            time.sleep(min(0.5, max(0, end - time.monotonic())))


STOP = Stop()


def on_signal(signum, frame):
    # Each slot sees it at its next look and puts its file back; a second Ctrl-C changes nothing.
    STOP.set(signal.Signals(signum).name)


PRINTING = threading.Lock()


def say(text, error=False):
    """A line from any slot, whole."""
    with PRINTING:
        print(text, file=sys.stderr if error else sys.stdout, flush=True)


def git(root, *args):
    return subprocess.run(['git', *args], cwd=root, capture_output=True, text=True, check=True).stdout


# ---------------------------------------------------------------- the lines a change touched

HUNK = re.compile(r'^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@')


def hunks(diff_text):
    """{path: [(old_start, old_count, new_start, new_count)]} of a -U0 diff."""
    found, path = {}, None
    for line in diff_text.splitlines():
        if line.startswith('+++ '):
            path = line[6:] if line.startswith('+++ b/') else None
            if path is not None:
                found.setdefault(path, [])
        elif line.startswith('@@') and path is not None:
            m = HUNK.match(line)
            found[path].append((int(m.group(1)), int(m.group(2) or 1), int(m.group(3)), int(m.group(4) or 1)))
    return found


def moved_line(number, file_hunks):
    """Where line `number` of the old side of a diff is on its new side; None if rewritten."""
    shift = 0
    for old_start, old_count, new_start, new_count in file_hunks:
        if old_count and old_start <= number < old_start + old_count:
            return None
        if (old_start + old_count <= number) if old_count else (old_start < number):
            shift += new_count - old_count
    return number + shift


def changed_lines(root, change):
    """{path: set of work-tree line numbers} the change added or rewrote."""
    diff = ['diff', '-U0', '--no-color', '--no-ext-diff', '--diff-filter=AMR', '-M']
    if '..' in change:
        side = change.split('...' if '...' in change else '..', 1)[1] or 'HEAD'
        per_file = hunks(git(root, *diff, change))
        since = hunks(git(root, *diff, side))  # the later side against the work tree
        lines = {}
        for path, file_hunks in per_file.items():
            numbers = {n for _, _, s, c in file_hunks for n in range(s, s + c)}
            if path in since:
                numbers = {m for m in (moved_line(n, since[path]) for n in numbers) if m is not None}
            lines[path] = numbers
    else:
        lines = {path: {n for _, _, s, c in file_hunks for n in range(s, s + c)}
                 for path, file_hunks in hunks(git(root, *diff, change)).items()}
        for path in git(root, 'ls-files', '--others', '--exclude-standard').splitlines():
            with open(os.path.join(root, path), errors='replace') as f:
                lines[path] = set(range(1, len(f.read().split('\n')) + 1))
    return {p: n for p, n in lines.items() if n}


def wanted(path, only):
    if not path.endswith(SOURCES) or any(fnmatch.fnmatch(path, p) for p in LEFT_OUT):
        return False
    return not only or any(fnmatch.fnmatch(path, p) or p in path for p in only)


def plan(root, change, only, per_line, most, seed):
    """The faults to plant: at most `per_line` a line, kinds mixed, at most `most` in all."""
    rng = random.Random(seed)
    chosen = []
    for path, numbers in sorted(changed_lines(root, change).items()):
        # A file reached through a link is not planted: the fault would land where the link leads.
        real = os.path.join(os.path.realpath(root), path)
        if not wanted(path, only) or os.path.realpath(os.path.join(root, path)) != real:
            continue
        with open(os.path.join(root, path), encoding='utf-8', errors='surrogateescape') as f:
            text = f.read().split('\n')
        lines = faultmaker.lex_file(text)
        for number in sorted(numbers):
            if number > len(lines):
                continue
            faults = faultmaker.faults_of(lines[number - 1])
            rng.shuffle(faults)
            # One of each kind before a second of any.
            seen = {}
            ranked = []
            for f in faults:
                seen[f.kind] = seen.get(f.kind, 0) + 1
                ranked.append((seen[f.kind], len(ranked), f))
            for _, _, f in sorted(ranked, key=lambda r: r[:2])[:per_line]:
                chosen.append({'file': path, 'line': number, 'kind': f.kind, 'what': f.what,
                               'before': lines[number - 1].text, 'after': f.after})
    candidates = len(chosen)
    if most is not None and len(chosen) > most:
        chosen = rng.sample(chosen, most)
    chosen.sort(key=lambda m: (m['file'], m['line'], m['kind'], m['after']))
    return chosen, candidates


# ---------------------------------------------------------------- the build and its tests

def run(cmd, cwd, timeout=None, env=None):
    """A command in a process group of its own, so that a timeout, Ctrl-C or the end of the budget
    ends all of it."""
    proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, errors='replace', start_new_session=True)
    end = time.monotonic() + timeout if timeout else None
    try:
        while True:
            try:
                out, _ = proc.communicate(timeout=0.5)
                return proc.returncode, out, False
            except subprocess.TimeoutExpired:
                STOP.check()
                if end is not None and time.monotonic() > end:
                    kill_group(proc)
                    out, _ = proc.communicate()
                    return None, out, True
    except BaseException:
        kill_group(proc)
        proc.communicate()
        raise


def kill_group(proc):
    """Ends a process group: asked first, so that ninja ends the commands it started in groups of
    their own and a game ends as on a signal; then killed."""
    for sig, wait in ((signal.SIGTERM, 10), (signal.SIGKILL, None)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(wait)
            return
        except subprocess.TimeoutExpired:
            pass


# What is left free on the disk beside the slots: the tests' own files, and the others who share it.
ROOM_LEFT = 5 * 10**9

# What a slot's build folder takes from the one it copies: the build type, the compilers and their
# flags, and the project's own options.
CACHED_OPTION = re.compile(r'^((?:CMAKE_BUILD_TYPE|CMAKE_C_COMPILER|CMAKE_CXX_COMPILER|CMAKE_(?:C|CXX|EXE_LINKER)_FLAGS'
                           r'|VZ_\w+)):(\w+)=(.*)$')


class Build:
    """A build folder of a tree: which programs depend on a file, and which tests run them. A
    slot's build (`like` the build it copies) runs the tests that one lists, with its own paths."""

    def __init__(self, root, folder, jobs, like=None, env=None):
        self.root, self.folder, self.jobs, self.like = root, folder, jobs, like
        self.env = env  # the compiler cache's settings (compiler_cache), the same in every slot
        self.failing_programs = set()
        self.compiled = 0  # the objects the last build compiled
        if like is not None:
            # One pass over both prefixes, the longer first: the slot lies inside the build it copies.
            pairs = sorted(((like.folder, folder), (like.root, root)), key=lambda p: -len(p[0]))
            self.moves = dict(pairs)
            self.moving = re.compile('|'.join(re.escape(a) for a, _ in pairs) + r'(?=/|$|[^\w.-])')

    def here(self, text):
        """A path or a setting of the build it copies, as it is in this one."""
        if self.like is None:
            return text
        return self.moving.sub(lambda m: self.moves[m.group()], text)

    def configure(self):
        if os.path.exists(os.path.join(self.folder, 'build.ninja')):
            return
        if self.like is None:
            print(f'configuring {self.folder} as test.sh does', flush=True)
            options = ['-DCMAKE_BUILD_TYPE=Debug', '-DVZ_SANITIZE=ON', '-DVZ_BUILD_BENCH=OFF']
        else:
            with open(os.path.join(self.like.folder, 'CMakeCache.txt'), errors='replace') as f:
                options = [f'-D{m[1]}:{m[2]}={m[3]}' for m in map(CACHED_OPTION.match, f.read().splitlines()) if m]
        status, out, _ = run(['cmake', '-S', self.root, '-B', self.folder, '-G', 'Ninja', *options], self.root,
                             env=self.env)
        if status != 0:
            raise RuntimeError(f'configuring {self.folder} failed: ' + ' / '.join(out.strip().splitlines()[-4:]))

    def ninja(self, *args):
        return subprocess.run(['ninja', '-C', self.folder, *args], capture_output=True, text=True,
                              errors='replace', check=True).stdout

    def build(self, targets, timeout=None, jobs=None):
        """(ok, the first error) of building `targets` (all when empty)."""
        self.compiled = 0
        for attempt in (1, 2):
            status, out, timed_out = run(['ninja', '-C', self.folder, f'-j{jobs or self.jobs}', *targets],
                                         self.folder, timeout, env=self.env)
            lines = out.splitlines()
            self.compiled += sum(1 for l in lines if COMPILING.match(l))
            if status == 0:
                return True, ''
            if timed_out:
                return False, 'the build timed out'
            # The build's own steps that failed, apart from its compiles and links: the compiler's
            # words in what such a step prints are not on the code.
            steps = self.failed_steps(lines)
            errors = [l.strip() for l in lines if SOURCE_ERROR.search(l)]
            if errors and not steps:
                return False, errors[0]
            # A program built with the fault that fails as the build lists its tests.
            listing = [l for l in lines if 'Error running test executable' in l]
            if listing:
                failed = [l for l in lines if l.startswith('FAILED: ')]
                return False, STARTS_NOT + (failed[0][8:].split()[0] if failed else listing[0].strip())
            # A step that fails twice is the fault's, as a test would be; once may be the machine's.
            if steps and attempt == 2:
                return False, STEP_FAILS + steps[0]
            # Not the compiler's word on the code (a full disk, a killed linker): once more.
            if attempt == 1:
                say(f'the build failed outside the code; again in {RETRY_SECONDS} s: ' + ' / '.join(lines[-3:]))
                STOP.wait(RETRY_SECONDS)
        return False, ' / '.join([l.strip() for l in lines if l.strip() and not l.startswith('[')][-6:])

    def failed_steps(self, lines):
        """The outputs of the failed edges of a ninja run that are commands of the build's own
        (CMake's custom commands), not compiles or links."""
        steps = []
        for line in lines:
            if not line.startswith('FAILED: '):
                continue
            output = line[8:].split()[0] if line[8:].split() else ''
            query = subprocess.run(['ninja', '-C', self.folder, '-t', 'query', output], capture_output=True,
                                   text=True, errors='replace')
            rule = re.search(r'^\s+input: (\S+)', query.stdout, re.M)
            if rule and rule.group(1) == 'CUSTOM_COMMAND':
                steps.append(output)
        return steps

    def path(self, name):
        """A ninja path as an absolute one."""
        return os.path.normpath(os.path.join(self.folder, name))

    def learn(self):
        """The tests, the programs they run, and each object's sources and headers."""
        listing = subprocess.run(['ctest', '--show-only=json-v1'], cwd=self.folder, capture_output=True,
                                 text=True, check=True)
        self.tests = json.loads(listing.stdout)['tests']
        outputs = {}
        for line in self.ninja('-t', 'targets', 'all').splitlines():
            name, _, rule = line.rpartition(': ')
            outputs[self.path(name)] = (name, rule)
        # Each test: the number ctest gives it, and the programs of the build its command names.
        self.test_programs = []
        for number, test in enumerate(self.tests, 1):
            programs = {outputs[p][0] for p in map(os.path.normpath, test.get('command', []))
                        if p in outputs and 'LINKER' in outputs[p][1]}
            labels = next((p['value'] for p in test.get('properties', []) if p['name'] == 'LABELS'), [])
            self.test_programs.append((number, test['name'], programs, labels))
        self.programs = sorted({p for _, _, ps, _ in self.test_programs for p in ps})
        # The objects of the build, by path: what a slot compiles before its first fault.
        self.objects = {path: name for path, (name, rule) in outputs.items() if '_COMPILER__' in rule}
        # Every input of a program, through its libraries and the programs it is built after.
        self.inputs = {p: {self.path(i) for i in self.ninja('-t', 'inputs', p).split()} for p in self.programs}
        # The sources and headers each object was built from, as its compiler reported them.
        self.readers = {}
        obj = None
        for line in self.ninja('-t', 'deps').splitlines():
            if line and not line[0].isspace():
                obj = self.path(line.split(':', 1)[0])
            elif line.strip() and obj:
                self.readers.setdefault(self.path(line.strip()), set()).add(obj)

    def names(self, number):
        """The names a test goes by: ctest's, and the one its program gives it."""
        test = self.tests[number - 1]
        command = test.get('command', [])
        found = {test['name']}
        if len(command) >= 2 and command[1].startswith('--gtest_filter='):
            found.add(command[1].split('=', 1)[1])
        return found

    def dependents(self, source):
        """The test programs an edit of `source` rebuilds."""
        objects = self.readers.get(source, set()) | {source}
        return {p for p in self.programs if self.inputs[p] & objects}

    def own_tests(self, program):
        """The files of a program that are its tests (its sources under tests/)."""
        tests_dir = os.path.join(self.root, 'tests') + os.sep
        return {i for i in self.inputs[program] if i.startswith(tests_dir) and i.endswith(SOURCES)}


def cache_settings(program, env):
    """ccache's configuration as `env` makes it: {key: (where it was set, value)}."""
    shown = subprocess.run([program, '--show-config'], env=env, capture_output=True, text=True, errors='replace')
    return {m[2]: (m[1], m[3]) for m in re.finditer(r'^\((.*)\) (\w+) = (.*)$', shown.stdout, re.M)}


def compiler_cache(root, folder):
    """The environment the builds run in, so that a slot's compiles hit what the build it copies (and
    every slot before it) compiled: ccache's configuration of the account, found also when a run has
    a $HOME of its own, else a cache of the build folder's own, never an empty one of a private
    $HOME; paths under the folder of the tree and the build rewritten as relative (base_dir) and the
    compile's folder left out of the key (hash_dir), whatever the configuration says of them. None
    when the build uses no ccache."""
    program = ''
    cache = os.path.join(folder, 'CMakeCache.txt')
    if os.path.exists(cache):
        with open(cache, errors='replace') as f:
            found = re.search(r'^CCACHE_PROGRAM:\w+=(.*)$', f.read(), re.M)
        program = found.group(1).strip() if found else ''
    if not program or program.endswith('-NOTFOUND') or not os.access(program, os.X_OK):
        return None
    env = dict(os.environ)
    settings = cache_settings(program, env)
    if settings.get('cache_dir', ('default',))[0] == 'default' and 'CCACHE_CONFIGPATH' not in env:
        own = os.path.join(pwd.getpwuid(os.getuid()).pw_dir, '.config', 'ccache', 'ccache.conf')
        if os.path.isfile(own):
            env['CCACHE_CONFIGPATH'] = own
            settings = cache_settings(program, env)
    if settings.get('cache_dir', ('default',))[0] == 'default':
        env['CCACHE_DIR'] = os.path.join(folder, 'plant-faults', 'ccache')
        settings = cache_settings(program, env)
    base = settings.get('base_dir', ('', ''))[1]
    top = os.path.commonpath([os.path.realpath(root), os.path.realpath(folder)])
    if not base or os.path.commonpath([os.path.realpath(base), top]) != os.path.realpath(base):
        env['CCACHE_BASEDIR'] = top
    if settings.get('hash_dir', ('', 'true'))[1] != 'false':
        env['CCACHE_NOHASHDIR'] = '1'
    say(f'compiler cache: {settings.get("cache_dir", ("", "?"))[1]}, base folder {env.get("CCACHE_BASEDIR", base)}')
    return env


def named_after(test_file, stem):
    """Whether a test file is named after a source's stem: FileOpsTest.cpp (or its TestUtil.h)
    after FileOps, not after File."""
    return test_file.lower().startswith(stem.lower() + 'test')


def stages(build, source, whole, skipped_labels):
    """The groups of tests to run for a fault in `source`, nearest first: the programs whose tests
    are named after the file, those in its mirrored test folder, the other programs that link it,
    then (with `whole`) every other test. Each: (name, programs to build, test numbers)."""
    programs = build.dependents(source)
    stem = os.path.splitext(os.path.basename(source))[0]
    named = {p for p in programs if any(named_after(os.path.basename(t), stem) for t in build.own_tests(p))}
    # The test folder that mirrors the file's, or its nearest parent that exists (platform/src/ has
    # its tests in tests/platform/).
    tests = os.path.join(build.root, 'tests')
    mirrored = os.path.join(tests, os.path.relpath(os.path.dirname(source), build.root))
    while not os.path.isdir(mirrored) and os.path.dirname(mirrored).startswith(tests + os.sep):
        mirrored = os.path.dirname(mirrored)
    mirrored += os.sep
    folder = {p for p in programs if any(t.startswith(mirrored) for t in build.own_tests(p))} - named
    groups = [('named', named), ('folder', folder), ('linking', programs - named - folder)]
    result, taken = [], set()
    for name, group in groups:
        numbers = [n for n, _, ps, labels in build.test_programs
                   if ps & group and n not in taken and not set(labels) & skipped_labels]
        if numbers:
            result.append((name, sorted(group), numbers))
            taken.update(numbers)
    if whole:
        rest = [n for n, _, _, labels in build.test_programs if n not in taken and not set(labels) & skipped_labels]
        if rest:
            result.append(('whole', [], rest))
    return result


CTEST_FAILED = re.compile(r'^\s*\d+ - (.+?) \(([^)]*)\)\s*$')
GTEST_FAILED = re.compile(r'^\[  FAILED  \] ([^ ,]+)')
GTEST_RUN = re.compile(r'^\[ RUN      \] (\S+)')
GTEST_OK = re.compile(r'^\[       OK \] (\S+)')
SANITIZER = re.compile(r'(ERROR: \w+Sanitizer: [\w-]+|runtime error: .{0,80}|ERROR: LeakSanitizer)')


class Job:
    """One process of a test group: a test program run whole over the tests chosen from it (far
    cheaper than one process a test), or ctest over a test that is not a program's own."""

    def __init__(self, key, cmd, cwd, env, timeout, gtest):
        self.key, self.cmd, self.cwd, self.env, self.timeout, self.gtest = key, cmd, cwd, env, timeout, gtest
        self.tmp = env['TMPDIR']


def exactly(name):
    """A ctest -R pattern that matches `name` alone."""
    return '^' + ''.join('\\' + c if c in '^$.[]*+?|(){}\\' else c for c in name) + '$'


def jobs_for(build, numbers, args, durations, scratch):
    """The jobs that run the tests numbered `numbers` (in the listing of the build that `build`
    copies, or its own), the longest (by `durations`, the seconds each took without a fault) first."""
    base = dict(os.environ)
    for name, value in TEST_ENV.items():
        base.setdefault(name, value)
    listing = build.like or build
    programs, others = {}, []
    for n in numbers:
        test = listing.tests[n - 1]
        command = [build.here(c) for c in test.get('command', [])]
        if len(command) >= 2 and command[1].startswith('--gtest_filter=') and not command[0].endswith('.sh'):
            if os.path.basename(command[0]) in build.failing_programs:
                continue
            props = {p['name']: p['value'] for p in test.get('properties', [])}
            entry = programs.setdefault(command[0], ([build.here(v) for v in props.get('ENVIRONMENT', [])],
                                                     build.here(props.get('WORKING_DIRECTORY', listing.folder)), []))
            entry[2].append(command[1].split('=', 1)[1])
        else:
            others.append(test['name'])
    jobs = []
    for name in others:
        # One ctest a test, so that a long one (a game on a display of its own) holds one slot.
        env = dict(base, TMPDIR=tempfile.mkdtemp(prefix='ctest-', dir=scratch))
        cmd = ['ctest', '--timeout', str(args.test_timeout), '-R', exactly(name)]
        jobs.append(Job(name, cmd, build.folder, env, 0, False))
    for program, (variables, cwd, names) in sorted(programs.items()):
        env = dict(base, TMPDIR=tempfile.mkdtemp(prefix='whole-', dir=scratch))
        for pair in variables:
            name, value = pair.split('=', 1)
            env[name] = value
        key = os.path.basename(program)
        jobs.append(Job(key, [program, '--gtest_filter=' + ':'.join(names)], cwd, env, 0, True))
    for job in jobs:
        # Some times what it took without a fault, under the load of the moment, before it counts
        # as a hang.
        job.timeout = min(args.timeout, max(120, 5 * durations[job.key])) if job.key in durations else args.timeout
    return sorted(jobs, key=lambda j: -durations.get(j.key, 0))


def failures_in(job, out, status, timed_out, cut_short=False):
    """{test: how it failed} from what a job wrote; `cut_short` when it was ended at a failure."""
    failed = {}
    if not job.gtest:
        in_list = False
        for line in out.splitlines():
            if line.startswith('The following tests FAILED:'):
                in_list = True
            elif in_list:
                m = CTEST_FAILED.match(line)
                if m:
                    failed[m.group(1)] = m.group(2)
        if timed_out and not failed:
            failed[job.key] = f'over {job.timeout} s'
        elif status not in (0, None) and not failed and not timed_out:
            failed[job.key] = f'ctest status {status}'
        return failed
    running = None
    for line in out.splitlines():
        m = GTEST_RUN.match(line)
        if m:
            running = m.group(1)
            continue
        m = GTEST_OK.match(line)
        if m:
            running = None
            continue
        m = GTEST_FAILED.match(line)
        if m and '.' in m.group(1):
            failed.setdefault(m.group(1), 'failed')
            running = None
    sanitizer = SANITIZER.search(out)
    how = sanitizer.group(1) if sanitizer else None
    if timed_out:
        failed[running or f'{job.key} (after its tests)'] = f'over {job.timeout} s'
    elif status not in (0, None) and not cut_short and (running or not failed):
        failed[running or f'{job.key} at its end'] = how or f'status {status}'
    return failed


def run_jobs(jobs, parallel, stop):
    """Runs the jobs, `parallel` at once; with `stop`, all end at the first failure seen.
    ({test: how}, {job: seconds})."""
    pending, running, failed, seconds = list(jobs), [], {}, {}
    try:
        while pending or running:
            while pending and len(running) < parallel and not (stop and failed):
                job = pending.pop(0)
                out = tempfile.TemporaryFile(mode='w+', errors='replace')
                proc = subprocess.Popen(job.cmd, cwd=job.cwd, env=job.env, stdout=out, stderr=subprocess.STDOUT,
                                        start_new_session=True)
                running.append([job, proc, out, time.monotonic(), 0])
            time.sleep(0.25)
            STOP.check()
            for entry in list(running):
                job, proc, out, begun, read = entry
                status = proc.poll()
                over = status is None and time.monotonic() - begun > job.timeout
                cut_short = False
                if status is None and stop and job.gtest and not over:
                    # A failure seen in a running program ends it there.
                    out.seek(max(0, read - 16))
                    cut_short = '[  FAILED  ]' in out.read()
                    entry[4] = out.tell()
                if status is None and not over and not cut_short:
                    continue
                if status is None:
                    kill_group(proc)
                    proc.wait()
                seconds[job.key] = time.monotonic() - begun
                out.seek(0)
                failed.update(failures_in(job, out.read(), status, over, cut_short))
                out.close()
                running.remove(entry)
            if stop and failed:
                pending = []
                for job, proc, out, _, _ in running:
                    kill_group(proc)
                    proc.wait()
                    out.close()
                running = []
    finally:
        for job, proc, out, _, _ in running:
            kill_group(proc)
            proc.wait()
            out.close()
        for job in jobs:
            shutil.rmtree(job.tmp, ignore_errors=True)
    return failed, seconds


# ---------------------------------------------------------------- planting, safely

class Planter:
    """Writes a fault into a file of a tree and puts the file back, keeping a copy on disk meanwhile."""

    def __init__(self, root, keep, strict=True):
        self.root, self.keep, self.strict = root, keep, strict
        self.record = os.path.join(self.keep, 'planted.json')
        self.current = None

    def recover(self):
        """Puts back a file a killed run left planted. A file changed since is left as it is in the
        work tree (`strict`); in a slot's copy, which only this script writes, it is put back too."""
        if not os.path.exists(self.record):
            return
        with open(self.record) as f:
            left = json.load(f)
        path = os.path.join(self.root, left['file'])
        with open(path, 'rb') as f:
            now = hashlib.sha256(f.read()).hexdigest()
        if now == left['planted'] or not self.strict:
            shutil.copyfile(os.path.join(self.keep, 'original'), path)
            os.remove(os.path.join(self.keep, 'original'))
            say(f'put back {path}, left with a fault by a run that was stopped')
        else:
            say(f'{left["file"]} changed since a stopped run planted a fault in it: left as it is; '
                f'its original is in {self.keep}/original', error=True)
            sys.exit(2)
        os.remove(self.record)

    def plant(self, fault):
        path = os.path.join(self.root, fault['file'])
        if os.path.realpath(path) != os.path.join(os.path.realpath(self.root), fault['file']):
            raise RuntimeError(f'{path} is reached through a link: not written')
        with open(path, 'rb') as f:
            original = f.read()
        lines = original.split(b'\n')
        index = fault['line'] - 1
        before = fault['before'].encode('utf-8', 'surrogateescape')
        if lines[index].rstrip(b'\r') != before:
            raise RuntimeError(f'{path}:{fault["line"]} is no longer the line planned')
        ending = b'\r' if lines[index].endswith(b'\r') else b''
        lines[index] = fault['after'].encode('utf-8', 'surrogateescape') + ending
        planted = b'\n'.join(lines)
        os.makedirs(self.keep, exist_ok=True)
        with open(os.path.join(self.keep, 'original'), 'wb') as f:
            f.write(original)
        with open(self.record, 'w') as f:
            json.dump({'file': fault['file'], 'planted': hashlib.sha256(planted).hexdigest()}, f)
        self.current = (path, original)
        with open(path, 'wb') as f:
            f.write(planted)

    def restore(self):
        if self.current is None:
            return
        path, original = self.current
        # Written anew, not given its old time: the build must see the file as changed again.
        with open(path, 'wb') as f:
            f.write(original)
        self.current = None
        os.remove(self.record)
        os.remove(os.path.join(self.keep, 'original'))


# ---------------------------------------------------------------- slots: faults at once

def tree_files(root, skip):
    """The files of the work tree a copy holds: tracked or not ignored, as they are now; not the
    build folder's."""
    listed = git(root, 'ls-files', '-z', '--cached', '--others', '--exclude-standard').split('\0')
    skip = os.path.relpath(skip, root) + os.sep
    return sorted({f for f in listed if f and not f.startswith(skip)
                   and (os.path.isfile(os.path.join(root, f)) or os.path.islink(os.path.join(root, f)))})


def copy_tree(source, files, target, skip):
    """Makes `target` hold `files` of `source` as they are now. A file is written only where it
    differs, so that a slot's build rebuilds what changed and no more; a file that is no longer
    among them goes, but not under `skip` (the slot's build folder)."""
    for rel in files:
        src, dst = os.path.join(source, rel), os.path.join(target, rel)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        if os.path.islink(src):
            if not (os.path.islink(dst) and os.readlink(dst) == os.readlink(src)):
                if os.path.lexists(dst):
                    os.remove(dst)
                os.symlink(os.readlink(src), dst)
            continue
        with open(src, 'rb') as f:
            data = f.read()
        if os.path.islink(dst) or not os.path.isfile(dst):
            if os.path.lexists(dst):
                os.remove(dst)
        else:
            with open(dst, 'rb') as f:
                if f.read() == data:
                    data = None
        if data is not None:
            with open(dst, 'wb') as f:
                f.write(data)
        mode = os.stat(src).st_mode & 0o7777
        if os.stat(dst).st_mode & 0o7777 != mode:
            os.chmod(dst, mode)
    wanted = set(files)
    for folder, dirs, names in os.walk(target):
        dirs[:] = [d for d in dirs if os.path.join(folder, d) != skip]
        for name in names + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            path = os.path.join(folder, name)
            if os.path.relpath(path, target) not in wanted:
                os.remove(path)


def slot_paths(folder, number):
    """(its base, its tree, its backup) of slot `number` of a build folder."""
    base = os.path.join(folder, 'plant-faults', 'slots', str(number))
    return base, os.path.join(base, 'tree'), os.path.join(base, 'backup')


def folder_bytes(folder, leave_out=()):
    """What the files under `folder` take on disk, but those under `leave_out` or named in it."""
    total = 0
    for where, dirs, names in os.walk(folder):
        dirs[:] = [d for d in dirs if os.path.join(where, d) not in leave_out]
        for name in names:
            path = os.path.join(where, name)
            if path not in leave_out and not os.path.islink(path):
                total += os.lstat(path).st_blocks * 512
    return total


def room_needed(main, targets, count, batch):
    """The bytes `count` slots still need: each about what the build folder takes without its test
    programs, and the `batch` largest of `targets` (every program with --whole: `targets` empty),
    less what the slot holds already."""
    programs = {main.path(p) for p in main.programs}
    each = folder_bytes(main.folder, programs | {os.path.join(main.folder, 'plant-faults')})
    linked = {main.path(t) for t in targets} or programs
    sizes = sorted((os.lstat(p).st_blocks * 512 for p in linked if os.path.exists(p)), reverse=True)
    each += sum(sizes if not targets else sizes[:batch])
    return sum(max(0, each - folder_bytes(slot_paths(main.folder, n)[0])) for n in range(1, count + 1))


def hold(folder):
    """The lock of a build folder's plant-faults, held while a run lasts: a second run would put
    back the files the first has planted, and build in its slots. None when another run holds it."""
    os.makedirs(os.path.join(folder, 'plant-faults'), exist_ok=True)
    fd = os.open(os.path.join(folder, 'plant-faults', 'lock'), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        os.close(fd)
        return None
    return fd


def recover_left(root, folder):
    """Puts back the files a killed run left planted: in the work tree (a run of this script from
    before it had slots), and in every slot's copy."""
    Planter(root, os.path.join(folder, 'plant-faults', 'backup')).recover()
    number = 1
    while os.path.isdir(slot_paths(folder, number)[0]):
        _, tree, backup = slot_paths(folder, number)
        Planter(tree, backup, strict=False).recover()
        number += 1


class Slot:
    """A copy of the work tree and a build folder of its own, configured as the build it copies,
    where one fault at a time is planted."""

    def __init__(self, number, main, jobs):
        self.number = number
        self.ready = threading.Event()  # the first slot's compiles are in the cache
        base, tree, backup = slot_paths(main.folder, number)
        # The build folder where the work tree has it: the compiler cache (base_dir) then sees the
        # same relative paths, and the slot's first build is mostly hits.
        inside = os.path.relpath(main.folder, main.root)
        folder = os.path.join(tree, inside) if not inside.startswith('..') else os.path.join(base, 'build')
        self.build = Build(tree, folder, jobs, like=main, env=main.env)
        self.planter = Planter(tree, backup, strict=False)

    def prepare(self, files, targets, jobs=None):
        """The copy made like the work tree, configured, and the objects of `targets` compiled (with
        `jobs` at once): the programs are linked by each fault, which needs them linked again anyway."""
        self.planter.recover()
        copy_tree(self.build.like.root, files, self.build.root, self.build.folder)
        self.build.configure()
        main = self.build.like
        objects = sorted({main.objects[i] for p in targets for i in main.inputs[p] if i in main.objects})
        ok, error = self.build.build(objects if targets else [], jobs=jobs)
        if not ok:
            raise RuntimeError(f'slot {self.number} does not build without a fault: {error}')
        self.build.failing_programs = main.failing_programs


class Run:
    """What the slots share: the faults still to take, and how many are judged."""

    def __init__(self, order):
        self.waiting = list(order)
        self.lock = threading.Lock()
        self.judged = 0
        self.errors = []

    def take(self):
        with self.lock:
            return self.waiting.pop(0) if self.waiting else None


def work(slot, run_, context):
    """A slot's thread: prepares its copy, then judges faults until none is left or the run ends."""
    args, main, baseline_failed, durations, scratch, files, targets, total, first = context
    try:
        t0 = time.monotonic()
        # The first slot compiles alone, with every job: what it misses in the cache the others
        # then find there, instead of all compiling the same objects at once.
        if slot is not first:
            while not first.ready.wait(0.5):
                STOP.check()
        slot.prepare(files, targets, jobs=main.jobs if slot is first else None)
        slot.ready.set()
        say(f'slot {slot.number} ready in {time.monotonic() - t0:.0f} s, {slot.build.compiled} objects compiled: '
            f'{slot.build.folder}')
        while True:
            STOP.check()
            fault = run_.take()
            if fault is None:
                return
            t0 = time.monotonic()
            try:
                judge(fault, main, slot, args, baseline_failed, durations, scratch)
            except BaseException:
                for key in ('result', 'stage', 'caught_by', 'error', 'times'):
                    fault.pop(key, None)
                raise
            fault['seconds'] = round(time.monotonic() - t0, 1)
            with run_.lock:
                run_.judged += 1
                index = run_.judged
            show(fault, index, total)
    except Stopped:
        pass
    except Exception as e:  # noqa: BLE001 - ends the run, with the summary of what was judged
        run_.errors.append(f'slot {slot.number}: {type(e).__name__}: {e}')
        STOP.set('error')
    finally:
        slot.ready.set()  # the others go on (or see the stop) whatever became of this one


def batches(main, programs, numbers, size):
    """A tier's programs in groups of `size`, each with its tests: a slot links a group, runs it and
    removes it, so that it holds a few programs at a time and stops at the first that fails."""
    for at in range(0, len(programs), size):
        group = set(programs[at:at + size])
        yield sorted(group), [n for n in numbers if main.test_programs[n - 1][2] & group]


def judge(fault, main, slot, args, baseline_failed, durations, scratch):
    """Plants one fault in a slot and runs what covers it, tier by tier; fills in the fault's result."""
    groups = stages(main, os.path.join(main.root, fault['file']), args.whole, set(args.skip_label))
    fault['caught_by'], fault['stage'], fault['error'] = [], '', ''
    if not groups:
        fault['result'] = 'untested'
        return
    build = slot.build
    slot.planter.plant(fault)
    try:
        fault['times'] = []
        for name, programs, numbers in groups:
            times = {'stage': name, 'build': 0, 'compiled': 0, 'tests': 0}
            fault['times'].append(times)
            numbers = [n for n in numbers if n not in baseline_failed]
            # The whole tier builds everything and keeps it.
            parts = [([], numbers)] if name == 'whole' else batches(main, programs, numbers, 2 * build.jobs)
            for targets, tests in parts:
                try:
                    t0 = time.monotonic()
                    ok, error = build.build(targets, args.build_timeout)
                    times['build'] += round(time.monotonic() - t0, 1)
                    times['compiled'] += build.compiled
                    if not ok and error.startswith(STARTS_NOT):
                        fault['result'], fault['stage'] = 'caught', name
                        fault['caught_by'] = [f'{error[len(STARTS_NOT):]} (fails to list its tests)']
                        return
                    if not ok and error.startswith(STEP_FAILS):
                        fault['result'], fault['stage'] = 'caught', name
                        fault['caught_by'] = [f'{error[len(STEP_FAILS):]} (the build\'s step that makes it fails)']
                        return
                    if not ok:
                        fault['result'], fault['error'], fault['stage'] = 'no-compile', error, name
                        return
                    t0 = time.monotonic()
                    failed, _ = run_jobs(jobs_for(build, tests, args, durations, scratch), build.jobs, True)
                    times['tests'] += round(time.monotonic() - t0, 1)
                finally:
                    # Built with the fault: linked again at their next use whatever happens.
                    for program in targets:
                        if os.path.exists(build.path(program)):
                            os.remove(build.path(program))
                if failed:
                    fault['result'], fault['stage'] = 'caught', name
                    fault['caught_by'] = [f'{t} ({how})' for t, how in sorted(failed.items())]
                    return
            fault['stage'] = name
        fault['result'] = 'passed'
    finally:
        slot.planter.restore()


# ---------------------------------------------------------------- what came of it

SAID = {'caught': 'caught', 'passed': 'passed', 'no-compile': 'did not build', 'not run': 'not run',
        'untested': 'no test program links it'}


def show(fault, index, total):
    where = f'{fault["file"]}:{fault["line"]}'
    result = fault['result']
    if result == 'caught':
        tail = 'by ' + ', '.join(fault['caught_by'][:3]) + (' ...' if len(fault['caught_by']) > 3 else '')
    elif result == 'no-compile':
        tail = fault['error'][:200]
    elif result == 'passed':
        tail = f'through the {fault["stage"]} tests'
    else:
        tail = ''
    spent = ', '.join(f'{t["stage"]} {t["build"]:.0f}+{t.get("tests", 0):.0f}' for t in fault.get('times', []))
    compiled = sum(t.get('compiled', 0) for t in fault.get('times', []))
    say(f'[{index}/{total}] {result.upper()} {where} ({fault["kind"]}: {fault["what"]}) {tail}\n'
        f'    {fault["seconds"]:.0f} s (building + testing: {spent}; {compiled} objects compiled)\n'
        f'    - {fault["before"].strip()}\n    + {fault["after"].strip()}')


def write_report(path, summary, faults):
    with open(path + '.json', 'w') as f:
        json.dump({'summary': summary, 'faults': faults}, f, indent=1, ensure_ascii=False)
    with open(path + '.tsv', 'w') as f:
        f.write('result\tfile\tline\tkind\tfault\tcaught by\tbefore\tafter\tseconds\n')
        for m in faults:
            cells = [m['result'], m['file'], str(m['line']), m['kind'], m['what'],
                     '; '.join(m.get('caught_by', [])) or m.get('error', ''), m['before'].strip(),
                     m['after'].strip(), f'{m.get("seconds", 0):.1f}']
            f.write('\t'.join(c.replace('\t', ' ') for c in cells) + '\n')


def summary_text(summary, faults):
    """The end of a run: what was planted, what came of it, and each fault that passed."""
    sample = (f'a sample of {summary["sample"]} drawn with seed {summary["seed"]} (--max {summary["max"]})'
              if summary['max'] is not None and summary['sample'] < summary['candidates']
              else f'all of them, in an order drawn with seed {summary["seed"]}')
    counts = summary['counts']
    said = ', '.join(f'{SAID[k]} {counts.get(k, 0)}' for k in ('caught', 'passed', 'no-compile', 'not run'))
    if counts.get('untested'):
        said += f', {SAID["untested"]} {counts["untested"]}'
    ended = summary['ended']
    why = {'all judged': '', 'budget': f' (the budget of {summary["budget_minutes"]:g} minutes ran out)',
           'error': ' (an error ended the run)'}.get(ended, f' (stopped by {ended})')
    judged = len(faults) - counts.get('not run', 0)
    lines = [f'summary of {summary["range"]}: {summary["candidates"]} candidate faults (at most '
             f'{summary["per_line"]} a line); {sample}, in {summary["files"]} files',
             f'{said}{why}',
             f'{summary["jobs"]} at once, {judged} judged, {summary["seconds_per_fault"] / 60:.1f} min a fault, '
             f'{summary["seconds"] / 60:.0f} min in all']
    passed = [m for m in faults if m['result'] == 'passed']
    if passed:
        lines.append(f'passed every test run ({len(passed)}):')
        for m in passed:
            lines.append(f'  {m["file"]}:{m["line"]} ({m["kind"]}: {m["what"]}) through the {m["stage"]} tests\n'
                         f'      - {m["before"].strip()}\n      + {m["after"].strip()}')
    return '\n'.join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split('\n\n', 1)[1])
    parser.add_argument('range', nargs='?', help='A..B, or BASE for BASE against the work tree')
    parser.add_argument('--max', type=int, help='plant at most N faults, a sample drawn with the seed (default: all)')
    parser.add_argument('--seed', type=int, default=1, help='the sample, the order and the faults of a line (default 1)')
    parser.add_argument('--per-line', type=int, default=2, help='faults a line at most (default 2)')
    parser.add_argument('--only', action='append', default=[],
                        help='files matching PATTERN (a glob, or a part of the path); repeatable')
    parser.add_argument('--build', default='build-test', help='the build folder (default build-test)')
    parser.add_argument('--jobs', type=int, default=1, help='faults at once, each in a slot of its own (default 1)')
    parser.add_argument('--slot-jobs', type=int,
                        help='ninja jobs and test programs at once in each slot (default 4 / --jobs, at least 1)')
    parser.add_argument('--budget', type=float, metavar='MINUTES',
                        help='end with the summary after this many minutes; faults not judged by then are not run')
    parser.add_argument('--whole', action='store_true', help='run the whole test command for what the covering tests pass')
    parser.add_argument('--timeout', type=int, default=900,
                        help='seconds for one test program run whole (default 900; after the run without a fault, '
                             'five times what it took there, at least 120)')
    parser.add_argument('--test-timeout', type=int, default=300,
                        help='seconds for one test that is not a program\'s own, run by ctest (default 300)')
    parser.add_argument('--build-timeout', type=int, default=1800, help='seconds for one build (default 1800)')
    parser.add_argument('--skip-label', action='append', default=['tsan'],
                        help='tests with this label are not run (default tsan, as test.sh in build-test)')
    parser.add_argument('--no-baseline', action='store_true',
                        help='do not run the tests once without a fault first (to leave out those that fail already)')
    parser.add_argument('--list', action='store_true', help='print the faults it would plant and stop')
    parser.add_argument('--report', help='where the report goes, without extension (default BUILD/plant-faults/report)')
    args = parser.parse_args()
    if not args.range:
        parser.error('a range is needed')
    if args.jobs < 1 or (args.slot_jobs is not None and args.slot_jobs < 1):
        parser.error('--jobs and --slot-jobs are at least 1')
    if args.slot_jobs is None:
        args.slot_jobs = max(1, 4 // args.jobs)
    started = time.monotonic()
    if args.budget is not None:
        STOP.deadline = started + args.budget * 60

    root = git(os.getcwd(), 'rev-parse', '--show-toplevel').strip()
    folder = os.path.abspath(os.path.join(root, args.build) if not os.path.isabs(args.build) else args.build)
    if not args.list:
        if hold(folder) is None:
            say(f'another run is planting faults with {folder}: one run a build folder at a time', error=True)
            return 2
        recover_left(root, folder)
    faults, candidates = plan(root, args.range, args.only, args.per_line, args.max, args.seed)
    files = len({m['file'] for m in faults})
    say(f'{len(faults)} faults to plant of {candidates} (at most {args.per_line} a line) in {files} files')
    if args.list or not faults:
        for m in faults:
            print(f'{m["file"]}:{m["line"]} ({m["kind"]}: {m["what"]})\n    - {m["before"].strip()}\n    + {m["after"].strip()}')
        return 0
    # A random order, so that what a budget leaves out is a random part of the faults.
    order = list(faults)
    random.Random(args.seed).shuffle(order)

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, on_signal)
    main_build = Build(root, folder, args.jobs * args.slot_jobs)
    report = args.report or os.path.join(folder, 'plant-faults', 'report')
    scratch = tempfile.mkdtemp(prefix='vz-plant-faults-')
    summary = {'range': args.range, 'seed': args.seed, 'max': args.max, 'sample': len(faults),
               'candidates': candidates, 'files': files, 'per_line': args.per_line, 'only': args.only,
               'whole': args.whole, 'jobs': args.jobs, 'slot_jobs': args.slot_jobs,
               'budget_minutes': args.budget}
    run_ = Run(order)
    slots, threads = [], []
    try:
        main_build.configure()
        main_build.env = compiler_cache(root, folder)
        # Everything built once without a fault, so that the dependencies are known.
        say(f'building {folder} once without a fault')
        ok, error = main_build.build([])
        if not ok:
            say(f'the build fails without a fault: {error}', error=True)
            return 2
        main_build.learn()
        skipped = set(args.skip_label)
        tiers = {f: stages(main_build, os.path.join(root, f), args.whole, skipped) for f in {m['file'] for m in faults}}
        # What the slots build before their first fault: every program a fault's tiers rebuild.
        targets = [] if args.whole else sorted({p for groups in tiers.values() for _, ps, _ in groups for p in ps})
        count = summary['jobs'] = min(args.jobs, len(faults))
        # A disk filled halfway through would fail every build after it, and whatever else shares it.
        needed = room_needed(main_build, targets, count, 2 * args.slot_jobs)
        free = shutil.disk_usage(folder).free
        if needed + ROOM_LEFT > free:
            raise RuntimeError(f'{count} slots need about {needed / 1e9:.1f} GB more and {free / 1e9:.1f} GB are free '
                               f'(with {ROOM_LEFT / 1e9:.0f} GB to spare): fewer --jobs, --only, or room on the disk')
        baseline_failed, durations = set(), {}
        if not args.no_baseline:
            numbers = sorted({n for groups in tiers.values() for _, _, ns in groups for n in ns})
            say(f'running the {len(numbers)} tests that cover them once without a fault')
            t0 = time.monotonic()
            failed, durations = run_jobs(jobs_for(main_build, numbers, args, {}, scratch), main_build.jobs, False)
            baseline_failed = {n for n in numbers if main_build.names(n) & set(failed)}
            # A program that fails outside its tests (at its end) without a fault is left out whole.
            main_build.failing_programs = {t.split(' ')[0] for t in failed
                                           if t.endswith((' at its end', ' (after its tests)'))}
            summary['baseline_seconds'] = round(time.monotonic() - t0, 1)
            summary['failing_without_a_fault'] = sorted(failed)
            if failed:
                say('failing already, left out: ' + ', '.join(f'{t} ({how})' for t, how in sorted(failed.items())))
        listed = tree_files(root, folder)
        say(f'{count} slots, each with {args.slot_jobs} jobs, in {os.path.dirname(slot_paths(folder, 1)[0])}')
        slots = [Slot(number, main_build, args.slot_jobs) for number in range(1, count + 1)]
        context = (args, main_build, baseline_failed, durations, scratch, listed, targets, len(faults), slots[0])
        for slot in slots:
            threads.append(threading.Thread(target=work, args=(slot, run_, context), daemon=True))
            threads[-1].start()
        while any(t.is_alive() for t in threads):
            time.sleep(0.5)
            try:
                STOP.check()
            except Stopped:
                pass
    except Stopped:
        pass
    except Exception as e:  # noqa: BLE001 - the summary still comes
        run_.errors.append(f'{type(e).__name__}: {e}')
        STOP.set('error')
    finally:
        for t in threads:
            t.join()
        for slot in slots:
            slot.planter.restore()
        shutil.rmtree(scratch, ignore_errors=True)
    for m in faults:
        m.setdefault('result', 'not run')
    counts = {}
    for m in faults:
        counts[m['result']] = counts.get(m['result'], 0) + 1
    judged = [m for m in faults if m['result'] != 'not run']
    summary['counts'] = counts
    summary['ended'] = STOP.reason or 'all judged'
    summary['seconds'] = round(time.monotonic() - started, 1)
    summary['seconds_per_fault'] = round(sum(m['seconds'] for m in judged) / len(judged), 1) if judged else 0
    write_report(report, summary, faults)
    say('\n' + summary_text(summary, faults) + f'\nreport: {report}.json, {report}.tsv')
    for error in run_.errors:
        say(f'plant_faults: {error}', error=True)
    if STOP.reason == 'error':
        return 2
    return 130 if STOP.reason not in (None, 'budget') else 0


if __name__ == '__main__':
    sys.exit(main())
