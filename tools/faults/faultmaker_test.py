#!/usr/bin/env python3
"""The fault maker on a few lines: each kind of fault where it belongs, none in comments, strings,
template brackets, references, declarations, or bodies that are not a function's.
Run by hand: python3 tools/faults/faultmaker_test.py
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
            ('  int fd = openat(at, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);', {
                'int fd = openat(at, name, O_CREAT | O_TRUNC, 0644);': 'flag',
                'int fd = openat(at, name, O_WRONLY | O_TRUNC, 0644);': 'flag',
                'int fd = openat(at, name, O_WRONLY | O_CREAT, 0644);': 'flag'}),
            ('  mode |= std::ios::binary | kShared | 0x10;', {
                'mode |= kShared | 0x10;': 'flag', 'mode |= std::ios::binary | 0x10;': 'flag',
                'mode |= std::ios::binary | kShared;': 'flag'}),
            ('  if (ready && O_APPEND | O_CREAT) Open();', {
                'if (ready && O_CREAT) Open();': 'flag', 'if (ready && O_APPEND) Open();': 'flag'}),
            ('  x = mode | O_CREAT;', {'x = mode;': 'flag'}),
            ('  void Clear() { items_.clear(); }', {'void Clear() {}': 'body'}),
            ('  int Size() const noexcept { return size_ - 1; }', {'int Size() const noexcept { return {}; }': 'body'}),
            ('  Each([&](Picture& p) -> void { p.mask = 1; });', {'Each([&](Picture& p) -> void {});': 'body'}),
            ('  Flags operator|(Flags a, Flags b) { return Join(a, b); }', {
                'Flags operator|(Flags a, Flags b) { return {}; }': 'body'}),
            ('  Seq() : a_(1), b_{2} { Init(); }', {'Seq() : a_(1), b_{2} {}': 'body'}),
            ('  void Swap(Seq& o) noexcept(true) { Take(o); }', {'void Swap(Seq& o) noexcept(true) {}': 'body'}),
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

    def test_flags_and_bodies_only_where_they_are(self):
        def kinds(line, kind):
            return {a for a, k in faults(line).items() if k == kind}
        # Variables, not flags; a logical chain; a declaration of the operator.
        self.assertEqual(kinds('  x = a | b;', 'flag'), set())
        self.assertEqual(kinds('  ok = done || FAILED;', 'flag'), set())
        self.assertEqual(kinds('  Flags operator|(Flags a, Flags b);', 'flag'), set())
        for line, flags in [('  x = y + A_B | Z_C;', {'x = y + A_B;'}), ('  x = A_B + 1 | Z_C;', {'x = A_B + 1;'}),
                            ('  x = 2 * n | Z_C;', {'x = 2 * n;'})]:
            with self.subTest(line=line):
                self.assertEqual(kinds(line, 'flag'), flags)
        # Bodies of statements, of more than one statement, of a default already, of a declaration.
        for line in ('  if (x) { y(); }', '  for (int i = 0; i < n; ++i) { Go(i); }', '  S s{1}; { g(); }',
                     '  void Two() { a(); b(); }', '  bool Empty() const { return true; }',
                     '  void Lock() { std::lock_guard<std::mutex> l(m); }', '  void Again() { throw; }'):
            with self.subTest(line=line):
                self.assertEqual(kinds(line, 'body'), set())
        # A return type deduced from the body has nothing to deduce from `return {};`.
        for line in ('  Charge(db, [&] { return RowsWhat(db); });', '  auto Size() const { return n_; }',
                     '  auto f = [](int a) { return a + 1; };'):
            with self.subTest(line=line):
                self.assertNotIn('{ return {}; }', ' '.join(faults(line)))
        self.assertEqual(kinds('  auto f = [](int a) -> int64_t { return a + 1; };', 'body'),
                         {'auto f = [](int a) -> int64_t { return {}; };'})
        # A chain over lines loses a flag of its own line.
        self.assertEqual(kinds('  int fd = open(path, O_WRONLY | O_CREAT |', 'flag'),
                         {'int fd = open(path, O_CREAT |', 'int fd = open(path, O_WRONLY |'})
        self.assertEqual(faults('  int fd = open(path, O_WRONLY', '      | O_TRUNC);', at=1).get(');'), 'flag')

    def test_a_chain_over_lines_loses_one_clause(self):
        made = faults('  if (a &&', '      b && c) {', at=1)
        self.assertIn('c) {', made)
        self.assertIn('b) {', made)
        made = faults('  return first', '         && second;', at=1)
        self.assertEqual(made.get(';'), 'clause')


if __name__ == '__main__':
    unittest.main()
