#!/usr/bin/env python3
"""Runs every test program that ctest runs test by test (GoogleTest discovery) whole, in one process,
with the environment and working folder ctest gives its tests, as a developer runs a program.

    tests/run-programs-whole.py BUILD_DIR [-j N] [PROGRAM ...]

Tests of one program share its state (the library's modules, SDL, the temporary folder): a test
that passes alone and fails here depends on what an earlier one left. Each program's output is kept
in BUILD_DIR/whole-runs/PROGRAM.log when it fails; the status is 1 when any failed.
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time


def programs(build):
    listing = subprocess.run(['ctest', '--show-only=json-v1'], cwd=build, capture_output=True, text=True, check=True)
    found = {}
    for test in json.loads(listing.stdout)['tests']:
        command = test.get('command', [])
        if len(command) < 2 or not command[1].startswith('--gtest_filter=') or command[0].endswith('.sh'):
            continue  # not a discovered test (the Xvfb ones run a program through a script)
        props = {p['name']: p['value'] for p in test.get('properties', [])}
        found.setdefault(command[0], (props.get('ENVIRONMENT', []), props.get('WORKING_DIRECTORY', build)))
    return found


def run(program, settings, logs):
    variables, folder = settings
    env = dict(os.environ)
    # The sanitizer settings of test.sh, unless the caller gives others.
    env.setdefault('ASAN_OPTIONS', 'detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0')
    env.setdefault('UBSAN_OPTIONS', 'print_stacktrace=1:halt_on_error=1')
    # ThreadSanitizer's deadlock detector keeps at most 64 locks held by a thread; in one process,
    # after some twenty devices, Mesa's shader compiler passes that, and the runtime stops in its
    # own check and hangs. ctest runs each test in a process of its own, with the detector on.
    env.setdefault('TSAN_OPTIONS', 'detect_deadlocks=0')
    for pair in variables:
        name, value = pair.split('=', 1)
        env[name] = value
    temporary = tempfile.mkdtemp(prefix='vz-whole-')
    env['TMPDIR'] = temporary
    start = time.monotonic()
    done = subprocess.run([program], cwd=folder, env=env, capture_output=True, text=True, errors='replace')
    seconds = time.monotonic() - start
    shutil.rmtree(temporary, ignore_errors=True)
    name = os.path.basename(program)
    if done.returncode != 0:
        with open(os.path.join(logs, name + '.log'), 'w') as log:
            log.write(done.stdout + done.stderr)
    return name, done.returncode, seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build')
    parser.add_argument('-j', type=int, default=3)
    parser.add_argument('only', nargs='*')
    args = parser.parse_intermixed_args()
    build = os.path.abspath(args.build)
    logs = os.path.join(build, 'whole-runs')
    os.makedirs(logs, exist_ok=True)
    found = programs(build)
    chosen = [p for p in found if not args.only or os.path.basename(p) in args.only]
    failed = []
    with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
        for name, status, seconds in pool.map(lambda p: run(p, found[p], logs), chosen):
            print(f'{"ok  " if status == 0 else "FAIL"} {status:4d} {seconds:7.1f}s {name}', flush=True)
            if status != 0:
                failed.append(name)
    if failed:
        print('failed (logs in ' + logs + '): ' + ' '.join(failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
