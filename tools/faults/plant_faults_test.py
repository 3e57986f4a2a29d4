#!/usr/bin/env python3
"""The fault-planting run's own parts on small trees: a slot's copy and its paths, the tiers of
tests, putting files back after a killed run, a stop that ends what runs, and the summary.
Run by hand: python3 tools/faults/plant_faults_test.py
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plant_faults as pf  # noqa: E402


def write(path, text, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)
    if mode is not None:
        os.chmod(path, mode)


def read(path):
    with open(path) as f:
        return f.read()


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='plant-faults-test-')
        self.addCleanup(shutil.rmtree, self.dir, True)


class SlotTest(Folder):
    def test_a_slot_runs_its_tests_with_its_own_paths(self):
        main = pf.Build('/w/r', '/w/r/build-test', 2)
        _, tree, _ = pf.slot_paths(main.folder, 3)
        slot = pf.Build(tree, os.path.join(tree, 'build-test'), 2, like=main)
        main.tests = [
            {'name': 'Save.Loads', 'command': ['/w/r/build-test/bin/SaveTest', '--gtest_filter=Save.Loads'],
             'properties': [{'name': 'WORKING_DIRECTORY', 'value': '/w/r/build-test/tests'},
                            {'name': 'ENVIRONMENT', 'value': ['LSAN_OPTIONS=suppressions=/w/r/tests/x.supp']}]},
            {'name': 'Xvfb.Game(1)', 'command': ['/w/r/tests/xvfb/run.sh', '/w/r/build-test/bin/GameTest']},
        ]
        cases = [('/w/r/build-test/bin/SaveTest', f'{tree}/build-test/bin/SaveTest'),
                 ('/w/r/tests/data', f'{tree}/tests/data'),
                 ('/w/r', tree),
                 ('suppressions=/w/r/tests/x.supp', f'suppressions={tree}/tests/x.supp'),
                 ('/w/rx/y', '/w/rx/y'),
                 ('/w/r-old/y', '/w/r-old/y')]
        for before, after in cases:
            with self.subTest(before=before):
                self.assertEqual(slot.here(before), after)
        args = type('Args', (), {'test_timeout': 300, 'timeout': 900})()
        jobs = {j.key: j for j in pf.jobs_for(slot, [1, 2], args, {}, self.dir)}
        program = jobs['SaveTest']
        self.assertEqual(program.cmd, [f'{tree}/build-test/bin/SaveTest', '--gtest_filter=Save.Loads'])
        self.assertEqual(program.cwd, f'{tree}/build-test/tests')
        self.assertEqual(program.env['LSAN_OPTIONS'], f'suppressions={tree}/tests/x.supp')
        other = jobs['Xvfb.Game(1)']
        self.assertEqual(other.cwd, slot.folder)
        self.assertEqual(other.cmd[-2:], ['-R', r'^Xvfb\.Game\(1\)$'])

    def test_a_slot_copy_writes_only_what_differs(self):
        source, target = os.path.join(self.dir, 'work'), os.path.join(self.dir, 'slot')
        build = os.path.join(target, 'build-test')
        write(f'{source}/same.cpp', 'same\n')
        write(f'{source}/changed.cpp', 'new\n')
        write(f'{source}/tests/run.sh', 'exit 0\n', 0o755)
        write(f'{target}/same.cpp', 'same\n')
        write(f'{target}/changed.cpp', 'old\n')
        write(f'{target}/gone.cpp', 'a file the work tree no longer has\n')
        write(f'{build}/kept.o', 'the slot build\n')
        os.utime(f'{target}/same.cpp', (1000, 1000))
        pf.copy_tree(source, ['changed.cpp', 'same.cpp', 'tests/run.sh'], target, build)
        self.assertEqual(read(f'{target}/changed.cpp'), 'new\n')
        self.assertEqual(os.stat(f'{target}/same.cpp').st_mtime, 1000)  # not rebuilt
        self.assertEqual(os.stat(f'{target}/tests/run.sh').st_mode & 0o777, 0o755)
        self.assertFalse(os.path.exists(f'{target}/gone.cpp'))
        self.assertTrue(os.path.exists(f'{build}/kept.o'))

    def test_files_a_killed_run_left_planted_are_put_back_in_every_slot(self):
        work, folder = os.path.join(self.dir, 'work'), os.path.join(self.dir, 'work', 'build-test')
        fault = {'file': 'a.cpp', 'line': 2, 'before': '  x = 1;', 'after': '  {}'}
        trees, records = [], []
        for number in (1, 2):
            _, tree, backup = pf.slot_paths(folder, number)
            write(f'{tree}/a.cpp', 'int x;\n  x = 1;\n')
            pf.Planter(tree, backup, strict=False).plant(fault)  # and never put back
            trees.append(tree)
            records.append(os.path.join(backup, 'planted.json'))
        self.assertEqual(read(f'{trees[1]}/a.cpp'), 'int x;\n  {}\n')
        # Killed before the planted line was written: a slot's copy is put back all the same.
        write(f'{trees[1]}/a.cpp', 'int x;\n  x = 1;\n')
        pf.recover_left(work, folder)
        for tree, record in zip(trees, records):
            self.assertEqual(read(f'{tree}/a.cpp'), 'int x;\n  x = 1;\n')
            self.assertFalse(os.path.exists(record))
        pf.recover_left(work, folder)  # nothing left to do
        self.assertEqual(read(f'{trees[0]}/a.cpp'), 'int x;\n  x = 1;\n')


    def test_one_run_a_build_folder_at_a_time(self):
        first = pf.hold(self.dir)
        self.assertIsNotNone(first)
        self.assertIsNone(pf.hold(self.dir))
        os.close(first)
        os.close(pf.hold(self.dir))


class TiersTest(Folder):
    def test_the_nearest_programs_first(self):
        root = self.dir
        os.makedirs(f'{root}/tests/platform')
        build = pf.Build(root, f'{root}/build-test', 1)
        source = f'{root}/platform/src/FileOps.cpp'
        obj = f'{root}/build-test/FileOps.o'
        build.readers = {source: {obj}}
        build.inputs = {'bin/FileOpsTest': {obj, f'{root}/tests/platform/FileOpsTest.cpp'},
                        'bin/FileTest': {obj, f'{root}/tests/platform/FileTest.cpp'},
                        'bin/SaveTest': {obj, f'{root}/tests/runtime/shell/SaveTest.cpp'},
                        'bin/MapTest': {f'{root}/tests/runtime/map/MapTest.cpp'}}
        build.programs = sorted(build.inputs)
        build.test_programs = [(1, 'FileOps.A', {'bin/FileOpsTest'}, []), (2, 'File.B', {'bin/FileTest'}, []),
                               (3, 'Save.C', {'bin/SaveTest'}, []), (4, 'Save.Threads', {'bin/SaveTest'}, ['tsan']),
                               (5, 'Map.D', {'bin/MapTest'}, [])]
        self.assertEqual(pf.stages(build, source, False, {'tsan'}),
                         [('named', ['bin/FileOpsTest'], [1]), ('folder', ['bin/FileTest'], [2]),
                          ('linking', ['bin/SaveTest'], [3])])
        self.assertEqual(pf.stages(build, source, True, {'tsan'})[-1], ('whole', [], [5]))

    def test_a_tier_is_linked_and_run_a_few_programs_at_a_time(self):
        main = pf.Build(self.dir, f'{self.dir}/build-test', 1)
        main.test_programs = [(1, 'A.1', {'bin/A'}, []), (2, 'B.1', {'bin/B'}, []), (3, 'A.2', {'bin/A'}, []),
                              (4, 'C.1', {'bin/C'}, []), (5, 'D.1', {'bin/D'}, [])]
        self.assertEqual(list(pf.batches(main, ['bin/A', 'bin/B', 'bin/C'], [1, 2, 3, 4], 2)),
                         [(['bin/A', 'bin/B'], [1, 2, 3]), (['bin/C'], [4])])

    def test_a_test_file_named_after_a_source(self):
        for test_file, stem, named in [('FileOpsTest.cpp', 'FileOps', True), ('FileOpsTests.cpp', 'FileOps', True),
                                       ('FileOpsTestUtil.h', 'FileOps', True), ('VzArcTest.cpp', 'vzarc', True),
                                       ('FileOpsTest.cpp', 'File', False), ('FileOpsRaceTest.cpp', 'FileOps', False),
                                       ('FileTest.cpp', 'FileOps', False)]:
            with self.subTest(test_file=test_file, stem=stem):
                self.assertEqual(pf.named_after(test_file, stem), named)


class StopTest(Folder):
    def tearDown(self):
        pf.STOP.reason, pf.STOP.deadline = None, None

    def test_a_stop_ends_the_command_running(self):
        pid_file = os.path.join(self.dir, 'pid')

        def stop_once_started():
            while not os.path.exists(pid_file) or not read(pid_file).strip():
                time.sleep(0.05)
            pf.STOP.set('SIGINT')
        threading.Thread(target=stop_once_started, daemon=True).start()
        with self.assertRaises(pf.Stopped):
            # The timeout only keeps a stop that is not seen from hanging the test.
            pf.run(['sh', '-c', f'echo $$ > {pid_file}; exec sleep 600'], self.dir, timeout=120)
        with self.assertRaises(ProcessLookupError):
            os.kill(int(read(pid_file)), 0)

    def test_a_spent_budget_stops(self):
        pf.STOP.deadline = time.monotonic() - 1
        with self.assertRaises(pf.Stopped):
            pf.STOP.check()
        self.assertEqual(pf.STOP.reason, 'budget')


class SummaryTest(unittest.TestCase):
    def test_counts_sample_and_survivors(self):
        def fault(result, line):
            return {'result': result, 'file': 'platform/src/FileOps.cpp', 'line': line, 'kind': 'flag',
                    'what': 'drops the flag O_TRUNC', 'stage': 'linking', 'seconds': 60,
                    'before': '  open(p, O_WRONLY | O_TRUNC);', 'after': '  open(p, O_WRONLY);'}
        faults = [fault('caught', 1), fault('caught', 2), fault('passed', 455), fault('no-compile', 4),
                  fault('not run', 5), fault('not run', 6), fault('not run', 7)]
        summary = {'range': 'main~3..main', 'seed': 7, 'max': 7, 'sample': 7, 'candidates': 1157, 'files': 1,
                   'per_line': 2, 'jobs': 2, 'counts': {'caught': 2, 'passed': 1, 'no-compile': 1, 'not run': 3},
                   'ended': 'budget', 'budget_minutes': 30, 'seconds': 1800, 'seconds_per_fault': 60}
        text = pf.summary_text(summary, faults)
        self.assertIn('1157 candidate faults (at most 2 a line); a sample of 7 drawn with seed 7 (--max 7), '
                      'in 1 files', text)
        self.assertIn('caught 2, passed 1, did not build 1, not run 3 (the budget of 30 minutes ran out)', text)
        self.assertIn('4 judged', text)
        self.assertIn('passed every test run (1):\n  platform/src/FileOps.cpp:455 (flag: drops the flag O_TRUNC)', text)
        self.assertIn('- open(p, O_WRONLY | O_TRUNC);\n      + open(p, O_WRONLY);', text)
        summary.update(max=None, sample=1157, ended='all judged')
        self.assertIn('all of them, in an order drawn with seed 7', pf.summary_text(summary, faults))


class BuildStepTest(Folder):
    """A fault in a tool the build runs is caught when the build's step that runs it fails; one that
    does not compile is not, whatever the tool prints."""

    def setUp(self):
        super().setUp()
        self.retry, pf.RETRY_SECONDS = pf.RETRY_SECONDS, 0
        self.addCleanup(setattr, pf, 'RETRY_SECONDS', self.retry)
        root = self.dir
        write(f'{root}/CMakeLists.txt',
              'cmake_minimum_required(VERSION 3.20)\nproject(p C)\nenable_testing()\n'
              'add_executable(gen tools/gen.c)\n'
              'add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/data.c\n'
              '                   COMMAND gen ${CMAKE_BINARY_DIR}/data.c DEPENDS gen)\n'
              'add_executable(prog tests/prog.c ${CMAKE_BINARY_DIR}/data.c)\nadd_test(NAME prog COMMAND prog)\n')
        write(f'{root}/tools/gen.c', '#include <stdio.h>\nint main(int argc, char** argv) {\n'
              '  FILE* f = argc > 1 ? fopen(argv[1], "w") : NULL;\n'
              '  if (!f || fputs("int data(void) { return 0; }\\n", f) < 0) return 1;\n'
              '  return fclose(f) != 0;\n}\n')
        write(f'{root}/tests/prog.c', 'int data(void);\nint main(void) { return data(); }\n')
        self.build = pf.Build(root, f'{root}/build-test', 2)
        self.build.configure()
        self.assertEqual(self.build.build([]), (True, ''))
        self.build.learn()

    def test_a_failing_step_is_caught_and_a_fault_that_does_not_compile_is_not(self):
        slot = type('Slot', (), {})()
        slot.build, slot.planter = self.build, pf.Planter(self.dir, os.path.join(self.dir, 'backup'), strict=False)
        args = type('Args', (), {'whole': False, 'skip_label': [], 'build_timeout': 600, 'timeout': 600,
                                 'test_timeout': 600})()
        cases = [
            ('  return fclose(f) == 0;', 'caught', 'data.c (the build\'s step that makes it fails)'),
            # What the tool prints is not the compiler's word on the code.
            ('  fputs("gen.c:1:2: error: a word of the tool\'s", stderr); return 1;', 'caught',
             'data.c (the build\'s step that makes it fails)'),
            ('  return fclose(f) !=;', 'no-compile', None),
        ]
        for after, result, caught_by in cases:
            with self.subTest(after=after):
                fault = {'file': 'tools/gen.c', 'line': 5, 'kind': 'k', 'what': 'w',
                         'before': '  return fclose(f) != 0;', 'after': after}
                pf.judge(fault, self.build, slot, args, set(), {}, self.dir)
                self.assertEqual(fault['result'], result)
                if caught_by:
                    self.assertEqual(fault['caught_by'], [caught_by])
                else:
                    self.assertIn('error: expected expression', fault['error'])
                self.assertEqual(read(f'{self.dir}/tools/gen.c').split('\n')[4], '  return fclose(f) != 0;')
                self.assertEqual(sum(t['compiled'] for t in fault['times']), 1)
        # Put back, the step and the program build again: the tool and the file it makes compiled anew.
        self.assertEqual(self.build.build([]), (True, ''))
        self.assertEqual(self.build.compiled, 2)


class CompilerCacheTest(Folder):
    """The builds find the account's cache and its configuration whatever $HOME is, and take paths
    relative to the folder of the tree and the build."""

    def setUp(self):
        super().setUp()
        program = shutil.which('ccache')
        if not program:
            self.skipTest('no ccache here')
        self.root, self.folder = f'{self.dir}/work', f'{self.dir}/work/build-test'
        write(f'{self.folder}/CMakeCache.txt', f'CCACHE_PROGRAM:FILEPATH={program}\n')
        self.account = f'{self.dir}/account'
        os.makedirs(self.account)
        saved = {k: v for k, v in os.environ.items() if k.startswith('CCACHE_') or k in ('HOME', 'XDG_CONFIG_HOME')}
        for k in saved:
            del os.environ[k]
        os.environ['HOME'] = f'{self.dir}/private-home'
        getpwuid = pf.pwd.getpwuid
        pf.pwd.getpwuid = lambda uid: type('Account', (), {'pw_dir': self.account})()

        def put_back():
            pf.pwd.getpwuid = getpwuid
            for k in [k for k in os.environ if k.startswith('CCACHE_') or k in ('HOME', 'XDG_CONFIG_HOME')]:
                del os.environ[k]
            os.environ.update(saved)
        self.addCleanup(put_back)

    def settings(self, env):
        return {k: v for k, v in env.items() if k.startswith('CCACHE_')}

    def test_the_accounts_configuration_under_a_private_home(self):
        conf = f'{self.account}/.config/ccache/ccache.conf'
        write(conf, f'cache_dir = {self.dir}/shared-cache\nbase_dir = {self.dir}\nhash_dir = false\n')
        self.assertEqual(self.settings(pf.compiler_cache(self.root, self.folder)), {'CCACHE_CONFIGPATH': conf})
        # A configuration that names no cache, base folder or hash_dir: the build's own cache.
        write(conf, 'max_size = 1G\n')
        self.assertEqual(self.settings(pf.compiler_cache(self.root, self.folder)),
                         {'CCACHE_CONFIGPATH': conf, 'CCACHE_DIR': f'{self.folder}/plant-faults/ccache',
                          'CCACHE_BASEDIR': os.path.realpath(self.root), 'CCACHE_NOHASHDIR': '1'})

    def test_a_fresh_machine(self):
        self.assertEqual(self.settings(pf.compiler_cache(self.root, self.folder)),
                         {'CCACHE_DIR': f'{self.folder}/plant-faults/ccache',
                          'CCACHE_BASEDIR': os.path.realpath(self.root), 'CCACHE_NOHASHDIR': '1'})
        # A base folder that holds the tree but not the build (elsewhere) is widened.
        os.environ['CCACHE_BASEDIR'] = self.root
        elsewhere = f'{self.dir}/elsewhere'
        write(f'{elsewhere}/CMakeCache.txt', read(f'{self.folder}/CMakeCache.txt'))
        self.assertEqual(pf.compiler_cache(self.root, elsewhere)['CCACHE_BASEDIR'], os.path.realpath(self.dir))
        os.remove(f'{elsewhere}/CMakeCache.txt')
        self.assertIsNone(pf.compiler_cache(self.root, elsewhere))


class CtestPatternTest(Folder):
    def test_a_pattern_that_matches_one_test_alone(self):
        names = ['Xvfb.Game(1)', 'Xvfb.Game(1)x', 'Xvfb.Game11', 'Suite/P.N/0', 'Suite/P.N/01', 'A.B[x]+']
        with open(os.path.join(self.dir, 'CMakeLists.txt'), 'w') as f:
            f.write('cmake_minimum_required(VERSION 3.20)\nproject(p NONE)\nenable_testing()\n')
            for name in names:
                f.write(f'add_test(NAME "{name}" COMMAND true)\n')
        build = os.path.join(self.dir, 'build')
        subprocess.run(['cmake', '-S', self.dir, '-B', build], check=True, capture_output=True)
        for name in names:
            with self.subTest(name=name):
                listed = subprocess.run(['ctest', '-N', '-R', pf.exactly(name)], cwd=build, check=True,
                                        capture_output=True, text=True).stdout
                self.assertIn(f': {name}\n', listed)
                self.assertIn('Total Tests: 1', listed)


if __name__ == '__main__':
    unittest.main()
