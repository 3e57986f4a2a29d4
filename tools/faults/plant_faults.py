#!/usr/bin/env python3
"""Plants one-line faults, one at a time, in the C and C++ lines a change added or rewrote, and
tells which the tests catch.

    tools/faults/plant_faults.py RANGE [--max N] [--seed S] [--only PATTERN] [--whole] ...

RANGE is what `git diff` takes: `A..B` (the lines B has that A had not, found again in the work
tree), or one commit `BASE` (BASE against the work tree: the commits since it and what is not
committed yet, new files included). Tests, benchmarks, fuzz targets and the writers of test
fixtures are left out. The faults (tools/faults/faultmaker.py): a comparison flipped or widened, a
negation or a clause of && or || dropped, an if made always true or false, a failing call's check
made and its result ignored, a constant off by one, a statement removed, a return made the default.

For each fault the line is rewritten in the work tree; the test programs that depend on the file
(ninja's record of the headers each object read) are rebuilt in the build folder, in groups, and
the tests of each group run, each program whole in one process (a test that is not a program's own
through ctest), until one fails: first the programs with a test file named after the file, then
those of its mirrored test folder, then every other program that links it; with --whole the rest
of the tests after them. A fault that does not build is counted apart. The file is put back after
each fault, also on Ctrl-C or an error; a run killed outright leaves the original in
BUILD/plant-faults/backup, and the next run puts it back first.

Before the faults, the tests that cover them run once without one: those that fail already are
left out, and each program's time sets how long it may take with a fault before it counts as a
hang. What was planted and what came of it is printed and written to BUILD/plant-faults/report.json
and .tsv. At the end the programs are rebuilt from the restored files.
"""
import argparse
import fnmatch
import hashlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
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
# What the compiler or the linker says of the code itself.
SOURCE_ERROR = re.compile(r':\d+:\d+: error: |undefined reference to|multiple definition of')


class Interrupted(Exception):
    pass


def on_signal(signum, frame):
    # Once: a second Ctrl-C must not cut the putting back short.
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.SIG_IGN)
    raise Interrupted(signal.Signals(signum).name)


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
        if not wanted(path, only):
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
    """A command in a process group of its own, so that a timeout or Ctrl-C ends all of it."""
    proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, errors='replace', start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=timeout)
        return proc.returncode, out, False
    except subprocess.TimeoutExpired:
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


class Build:
    """The build folder: which programs depend on a file, and which tests run them."""

    def __init__(self, root, folder, jobs):
        self.root, self.folder, self.jobs = root, folder, jobs
        self.failing_programs = set()

    def configure(self):
        if not os.path.exists(os.path.join(self.folder, 'build.ninja')):
            print(f'configuring {self.folder} as test.sh does', flush=True)
            subprocess.run(['cmake', '-S', self.root, '-B', self.folder, '-G', 'Ninja',
                            '-DCMAKE_BUILD_TYPE=Debug', '-DVZ_SANITIZE=ON', '-DVZ_BUILD_BENCH=OFF'],
                           check=True, stdout=subprocess.DEVNULL)

    def ninja(self, *args):
        return subprocess.run(['ninja', '-C', self.folder, *args], capture_output=True, text=True,
                              errors='replace', check=True).stdout

    def build(self, targets, timeout=None):
        """(ok, the first error) of building `targets` (all when empty)."""
        for attempt in (1, 2):
            status, out, timed_out = run(['ninja', '-C', self.folder, f'-j{self.jobs}', *targets],
                                         self.folder, timeout)
            if status == 0:
                return True, ''
            if timed_out:
                return False, 'the build timed out'
            lines = out.splitlines()
            errors = [l.strip() for l in lines if SOURCE_ERROR.search(l)]
            if errors:
                return False, errors[0]
            # A program built with the fault that fails as the build lists its tests.
            listing = [l for l in lines if 'Error running test executable' in l]
            if listing:
                failed = [l for l in lines if l.startswith('FAILED: ')]
                return False, STARTS_NOT + (failed[0][8:].split()[0] if failed else listing[0].strip())
            # Not the compiler's word on the code (a full disk, a killed linker): once more.
            if attempt == 1:
                print('the build failed outside the code; again in 30 s: ' + ' / '.join(lines[-3:]), flush=True)
                time.sleep(30)
        return False, ' / '.join([l.strip() for l in lines if l.strip() and not l.startswith('[')][-6:])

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


def stages(build, source, whole, skipped_labels):
    """The groups of tests to run for a fault in `source`, nearest first: the programs whose tests
    are named after the file, those in its mirrored test folder, the other programs that link it,
    then (with `whole`) every other test. Each: (name, programs to build, test numbers)."""
    programs = build.dependents(source)
    stem = os.path.splitext(os.path.basename(source))[0]
    mirrored = os.path.join(build.root, 'tests', os.path.relpath(os.path.dirname(source), build.root)) + os.sep
    named = {p for p in programs if any(os.path.basename(t).startswith(stem) for t in build.own_tests(p))}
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


def jobs_for(build, numbers, args, durations, scratch):
    """The jobs that run the tests numbered `numbers`, the longest (by `durations`, the seconds each
    took without a fault) first."""
    base = dict(os.environ)
    for name, value in TEST_ENV.items():
        base.setdefault(name, value)
    programs, others = {}, []
    for n in numbers:
        test = build.tests[n - 1]
        command = test.get('command', [])
        if len(command) >= 2 and command[1].startswith('--gtest_filter=') and not command[0].endswith('.sh'):
            if os.path.basename(command[0]) in build.failing_programs:
                continue
            props = {p['name']: p['value'] for p in test.get('properties', [])}
            entry = programs.setdefault(command[0], (props.get('ENVIRONMENT', []),
                                                     props.get('WORKING_DIRECTORY', build.folder), []))
            entry[2].append(command[1].split('=', 1)[1])
        else:
            others.append(n)
    jobs = []
    for n in others:
        # One ctest a test, so that a long one (a game on a display of its own) holds one slot.
        env = dict(base, TMPDIR=tempfile.mkdtemp(prefix='ctest-', dir=scratch))
        cmd = ['ctest', '--timeout', str(args.test_timeout), '-I', f'{n},{n}']
        jobs.append(Job(build.tests[n - 1]['name'], cmd, build.folder, env, 0, False))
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
    """Writes a fault into a file and puts the file back, keeping a copy on disk meanwhile."""

    def __init__(self, root, folder):
        self.root = root
        self.keep = os.path.join(folder, 'plant-faults', 'backup')
        self.record = os.path.join(self.keep, 'planted.json')

    def recover(self):
        """Puts back a file a killed run left planted."""
        if not os.path.exists(self.record):
            return
        with open(self.record) as f:
            left = json.load(f)
        path = os.path.join(self.root, left['file'])
        with open(path, 'rb') as f:
            now = hashlib.sha256(f.read()).hexdigest()
        if now == left['planted']:
            shutil.copyfile(os.path.join(self.keep, 'original'), path)
            os.remove(os.path.join(self.keep, 'original'))
            print(f'put back {left["file"]}, left with a fault by a run that was stopped', flush=True)
        else:
            print(f'{left["file"]} changed since a stopped run planted a fault in it: left as it is; '
                  f'its original is in {self.keep}/original', file=sys.stderr)
            sys.exit(2)
        os.remove(self.record)

    def plant(self, fault):
        path = os.path.join(self.root, fault['file'])
        with open(path, 'rb') as f:
            original = f.read()
        lines = original.split(b'\n')
        index = fault['line'] - 1
        before = fault['before'].encode('utf-8', 'surrogateescape')
        if lines[index].rstrip(b'\r') != before:
            raise RuntimeError(f'{fault["file"]}:{fault["line"]} is no longer the line planned')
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
        if getattr(self, 'current', None) is None:
            return
        path, original = self.current
        # Written anew, not given its old time: the build must see the file as changed again.
        with open(path, 'wb') as f:
            f.write(original)
        self.current = None
        os.remove(self.record)
        os.remove(os.path.join(self.keep, 'original'))


def judge(fault, build, args, baseline_failed, durations, planter, scratch):
    """Plants one fault and runs what covers it; fills in the fault's result."""
    source = os.path.join(build.root, fault['file'])
    groups = stages(build, source, args.whole, set(args.skip_label))
    fault['caught_by'], fault['stage'], fault['error'] = [], '', ''
    if not groups:
        fault['result'] = 'untested'
        return
    planter.plant(fault)
    try:
        built = set()
        fault['times'] = []
        for name, programs, numbers in groups:
            targets = sorted(set(programs) - built)
            t0 = time.monotonic()
            ok, error = build.build(targets, args.build_timeout) if targets or name == 'whole' else (True, '')
            built.update(programs)
            times = {'stage': name, 'build': round(time.monotonic() - t0, 1)}
            fault['times'].append(times)
            if not ok and error.startswith(STARTS_NOT):
                fault['result'], fault['stage'] = 'caught', name
                fault['caught_by'] = [f'{error[len(STARTS_NOT):]} (fails to list its tests)']
                return
            if not ok:
                fault['result'], fault['error'], fault['stage'] = 'no-compile', error, name
                return
            numbers = [n for n in numbers if n not in baseline_failed]
            jobs = jobs_for(build, numbers, args, durations, scratch)
            t0 = time.monotonic()
            failed, _ = run_jobs(jobs, args.jobs, True)
            times['tests'] = round(time.monotonic() - t0, 1)
            if failed:
                fault['result'], fault['stage'] = 'caught', name
                fault['caught_by'] = [f'{t} ({how})' for t, how in sorted(failed.items())]
                return
            fault['stage'] = name
        fault['result'] = 'passed'
    finally:
        planter.restore()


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
    print(f'[{index}/{total}] {result.upper()} {where} ({fault["kind"]}: {fault["what"]}) {tail}\n'
          f'    {fault["seconds"]:.0f} s (building + testing: {spent})\n'
          f'    - {fault["before"].strip()}\n    + {fault["after"].strip()}', flush=True)


def write_report(path, summary, faults):
    with open(path + '.json', 'w') as f:
        json.dump({'summary': summary, 'faults': faults}, f, indent=1, ensure_ascii=False)
    with open(path + '.tsv', 'w') as f:
        f.write('result\tfile\tline\tkind\tfault\tcaught by\tbefore\tafter\tseconds\n')
        for m in faults:
            cells = [m.get('result', 'not run'), m['file'], str(m['line']), m['kind'], m['what'],
                     '; '.join(m.get('caught_by', [])) or m.get('error', ''), m['before'].strip(),
                     m['after'].strip(), f'{m.get("seconds", 0):.1f}']
            f.write('\t'.join(c.replace('\t', ' ') for c in cells) + '\n')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split('\n\n', 1)[1])
    parser.add_argument('range', nargs='?', help='A..B, or BASE for BASE against the work tree')
    parser.add_argument('--max', type=int, help='plant at most N faults, sampled (default: all)')
    parser.add_argument('--seed', type=int, default=1, help='the sample and the faults of a line (default 1)')
    parser.add_argument('--per-line', type=int, default=2, help='faults a line at most (default 2)')
    parser.add_argument('--only', action='append', default=[],
                        help='files matching PATTERN (a glob, or a part of the path); repeatable')
    parser.add_argument('--build', default='build-test', help='the build folder (default build-test)')
    parser.add_argument('--whole', action='store_true', help='run the whole test command for what the covering tests pass')
    parser.add_argument('-j', type=int, default=4, dest='jobs', help='jobs for ninja and ctest (default and most 4)')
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
    args.jobs = max(1, min(args.jobs, 4))

    root = git(os.getcwd(), 'rev-parse', '--show-toplevel').strip()
    folder = os.path.abspath(os.path.join(root, args.build) if not os.path.isabs(args.build) else args.build)
    planter = Planter(root, folder)
    if os.path.isdir(folder):
        planter.recover()
    faults, candidates = plan(root, args.range, args.only, args.per_line, args.max, args.seed)
    print(f'{len(faults)} faults to plant of {candidates} (at most {args.per_line} a line) '
          f'in {len({m["file"] for m in faults})} files', flush=True)
    if args.list or not faults:
        for m in faults:
            print(f'{m["file"]}:{m["line"]} ({m["kind"]}: {m["what"]})\n    - {m["before"].strip()}\n    + {m["after"].strip()}')
        return 0

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, on_signal)
    build = Build(root, folder, args.jobs)
    os.makedirs(os.path.join(folder, 'plant-faults'), exist_ok=True)
    report = args.report or os.path.join(folder, 'plant-faults', 'report')
    scratch = tempfile.mkdtemp(prefix='vz-plant-faults-')
    started = time.monotonic()
    summary = {'range': args.range, 'seed': args.seed, 'max': args.max, 'per_line': args.per_line,
               'only': args.only, 'whole': args.whole, 'candidates': candidates, 'planted': 0}
    interrupted = None
    try:
        build.configure()
        # Everything built once without a fault, so that the dependencies are known and each
        # fault's build is its own.
        print('building everything once without a fault', flush=True)
        ok, error = build.build([])
        if not ok:
            print(f'the build fails without a fault: {error}', file=sys.stderr)
            return 2
        build.learn()
        baseline_failed, durations = set(), {}
        if not args.no_baseline:
            numbers = sorted({n for m in faults for _, _, ns in stages(build, os.path.join(root, m['file']),
                                                                       args.whole, set(args.skip_label)) for n in ns})
            print(f'running the {len(numbers)} tests that cover them once without a fault', flush=True)
            t0 = time.monotonic()
            failed, durations = run_jobs(jobs_for(build, numbers, args, {}, scratch), args.jobs, False)
            baseline_failed = {n for n in numbers if build.names(n) & set(failed)}
            # A program that fails outside its tests (at its end) without a fault is left out whole.
            build.failing_programs = {t.split(' ')[0] for t in failed if t.endswith((' at its end', ' (after its tests)'))}
            summary['baseline_seconds'] = round(time.monotonic() - t0, 1)
            summary['failing_without_a_fault'] = sorted(failed)
            if failed:
                print('failing already, left out: ' + ', '.join(f'{t} ({how})' for t, how in sorted(failed.items())),
                      flush=True)
        for index, fault in enumerate(faults, 1):
            t0 = time.monotonic()
            judge(fault, build, args, baseline_failed, durations, planter, scratch)
            fault['seconds'] = round(time.monotonic() - t0, 1)
            summary['planted'] = index
            show(fault, index, len(faults))
    except Interrupted as e:
        interrupted = str(e)
        print(f'\nstopped ({interrupted}); the file is put back', file=sys.stderr)
    finally:
        planter.restore()
        shutil.rmtree(scratch, ignore_errors=True)
    done = [m for m in faults if 'result' in m]
    counts = {}
    for m in done:
        counts[m['result']] = counts.get(m['result'], 0) + 1
    summary['counts'] = counts
    summary['seconds'] = round(time.monotonic() - started, 1)
    summary['seconds_per_fault'] = round(sum(m['seconds'] for m in done) / len(done), 1) if done else 0
    if interrupted:
        summary['stopped'] = interrupted
    write_report(report, summary, faults)

    print('\n' + ', '.join(f'{v} {k}' for k, v in sorted(counts.items())) +
          f' of {len(done)} planted; {summary["seconds_per_fault"]} s a fault; {summary["seconds"]:.0f} s in all')
    passed = [m for m in done if m['result'] == 'passed']
    if passed:
        print('passed every test run:')
        for m in passed:
            print(f'  {m["file"]}:{m["line"]} ({m["kind"]}: {m["what"]})\n'
                  f'      - {m["before"].strip()}\n      + {m["after"].strip()}')
    print(f'report: {report}.json, {report}.tsv')
    # The build's programs from the files as they are again, not from the last fault.
    if not interrupted:
        try:
            print('rebuilding from the restored files', flush=True)
            ok, error = build.build([])
            if not ok:
                print(f'the rebuild failed: {error}', file=sys.stderr)
                return 2
        except Interrupted as e:
            interrupted = str(e)
    if interrupted:
        print(f'{folder} may hold programs built with a fault until it is built again', file=sys.stderr)
    return 130 if interrupted else 0


if __name__ == '__main__':
    sys.exit(main())
