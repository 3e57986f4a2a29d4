#!/usr/bin/env python3
"""The fault maker on a few lines: each kind of fault where it belongs, none in comments, strings,
template brackets, references or declarations. Run by hand: python3 tools/faults/faultmaker_test.py
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultmaker  # noqa: E402


def faults(*lines, at=None):
    """The rewritten lines of line `at` (the last by default) of a small file."""
    lexed = faultmaker.lex_file(list(lines))
    line = lexed[len(lines) - 1 if at is None else at]
    return {f.after.strip(): f.kind for f in faultmaker.faults_of(line)}


class FaultMakerTest(unittest.TestCase):
    def test_each_kind_where_it_belongs(self):
        cases = [
            # (line, faults it must give with their kind)
            ('  if (at >= size_ && !done) return;', {
                'if (at > size_ && !done) return;': 'comparison',
                'if (!done) return;': 'clause',
                'if (at >= size_) return;': 'clause',
                'if (at >= size_ && done) return;': 'negation',
                'if (true) return;': 'condition',
                'if (false) return;': 'condition',
                '{}': 'statement'}),
            ('  while (a || b || c) Step();', {
                'while (b || c) Step();': 'clause', 'while (a || c) Step();': 'clause',
                'while (a || b) Step();': 'clause', 'while (false) Step();': 'condition'}),
            ('  if (!Spend(budget)) return spellings.front();', {
                'Spend(budget);': 'ignored', 'if (!Spend(budget)) return {};': 'return'}),
            ('  if (!RtSys_Write(path, data)) {', {
                'if ((void)RtSys_Write(path, data), false) {': 'ignored'}),
            ('  count = 0x1F + 10u;', {
                'count = 0x20 + 10u;': 'constant', 'count = 0x1E + 10u;': 'constant',
                'count = 0x1F + 11u;': 'constant', 'count = 0x1F + 9u;': 'constant'}),
            ('  return x == y;', {'return x != y;': 'comparison', 'return {};': 'return'}),
            ('  held = true;', {'held = false;': 'constant', '{}': 'statement'}),
            ('  x = std::min<int64_t>(a, b) < c;', {'x = std::min<int64_t>(a, b) <= c;': 'comparison'}),
        ]
        # Only a failing call's check loses its result: a query's is the condition dropped.
        self.assertNotIn('ignored', faults('  if (names.empty()) return;').values())
        for line, expected in cases:
            with self.subTest(line=line):
                made = faults(line)
                for after, kind in expected.items():
                    self.assertEqual(made.get(after), kind, f'{after!r} among {sorted(made)}')

    def test_a_statement_only_where_one_starts(self):
        self.assertIn('{}', faults('  a = 1;', '  b = 2;'))
        self.assertNotIn('{}', faults('  f(a,', '    b);'))          # the end of a call
        self.assertNotIn('{}', faults('  int x = f();'))                # a declaration
        self.assertNotIn('{}', faults('  const auto [a, b] = g();'))
        self.assertNotIn('{}', faults('  Iter() = default;'))
        self.assertIn('{}', faults('  if (a)', '    b = 2;'))          # an if's body

    def test_nothing_in_comments_strings_or_the_preprocessor(self):
        self.assertEqual(faults('  // if (a < b) return 1;'), {})
        self.assertEqual(faults('  /* if (a < b)', '  return 1; */', at=1), {})
        self.assertEqual(faults('  u"a < b && c",'), {})
        self.assertEqual(faults('#define LIMIT 10'), {})
        made = faults('  Log("1 < 2", 3);  // 4 == 4')
        self.assertEqual({a for a, k in made.items() if k == 'constant'}, {'Log("1 < 2", 4);  // 4 == 4',
                                                                            'Log("1 < 2", 2);  // 4 == 4'})
        self.assertEqual(faults('  const char* t = R"(', '  a < b', '  )";', at=1), {})

    def test_brackets_and_references_are_not_operators(self):
        made = faults('  std::vector<std::pair<int, int>> v = Make<T>(a > b);')
        self.assertEqual([a for a, k in made.items() if k == 'comparison'],
                         ['std::vector<std::pair<int, int>> v = Make<T>(a >= b);'])
        self.assertEqual({k for k in faults('  Seq(Seq&& o) noexcept { Take(o); }').values()} & {'clause'}, set())
        made = faults('  for (size_t i = 0; i < n && Ok(i); ++i) {')
        self.assertIn('for (size_t i = 0; i < n; ++i) {', made)
        self.assertIn('for (size_t i = 0; Ok(i); ++i) {', made)

    def test_a_chain_over_lines_loses_one_clause(self):
        made = faults('  if (a &&', '      b && c) {', at=1)
        self.assertIn('c) {', made)
        self.assertIn('b) {', made)
        made = faults('  return first', '         && second;', at=1)
        self.assertEqual(made.get(';'), 'clause')


if __name__ == '__main__':
    unittest.main()
