"""The one-line faults plant_faults.py plants: a small C++ lexer and the rewrites of one line.

Each fault is one line rewritten: a comparison flipped or widened, a negation or a clause of a
chain of && or || dropped, a flag dropped from a | chain of flags, an if's condition made always
true or false (a call in it still made, its result ignored), a constant off by one, a statement
removed, the one statement of a function's body written on one line removed (or its return made
the default), a return's value made the default. The lexer knows enough of C++ to leave comments,
string and character literals, preprocessor lines and template brackets alone.
"""
import re

OPERATORS = sorted("""
>>= <<= <=> ->* ... :: -> ++ -- << >> <= >= == != && || += -= *= /= %= &= |= ^= .*
+ - * / % & | ^ ~ ! = < > ? : ; , . ( ) [ ] { } #
""".split(), key=len, reverse=True)
ASSIGNMENTS = {'=', '+=', '-=', '*=', '/=', '%=', '&=', '|=', '^=', '<<=', '>>='}
COMPARISONS = {'<': '<=', '<=': '<', '>': '>=', '>=': '>', '==': '!=', '!=': '=='}
# Words after which && is a reference, not a clause.
TYPE_WORDS = {'auto', 'const', 'int', 'char', 'bool', 'void', 'long', 'short', 'unsigned', 'signed',
              'float', 'double', 'size_t', 'int8_t', 'int16_t', 'int32_t', 'int64_t', 'uint8_t',
              'uint16_t', 'uint32_t', 'uint64_t', 'char16_t', 'char32_t', 'wchar_t', 'volatile'}
# Words that start a line which is not a statement to remove.
NOT_REMOVED = {'return', 'case', 'default', 'using', 'typedef', 'static_assert', 'template',
               'namespace', 'class', 'struct', 'enum', 'union', 'public', 'private', 'protected',
               'friend', 'extern', 'goto', 'else', 'do', 'try', 'catch', 'throw', 'co_return'}
DECL_SPECIFIERS = {'const', 'constexpr', 'static', 'thread_local', 'inline', 'volatile', 'mutable',
                   'extern', 'virtual', 'explicit', 'unsigned', 'signed', 'long', 'short',
                   'typename', 'struct', 'class', 'enum', 'constinit', 'consteval'}
STRING_PREFIXES = ('u8R', 'uR', 'UR', 'LR', 'R', 'u8', 'u', 'U', 'L')
IDENT = re.compile(r'[A-Za-z_]\w*')
NUMBER = re.compile(r"(?:0[xX][0-9a-fA-F']+(?:\.[0-9a-fA-F']*)?(?:[pP][+-]?\d+)?"
                    r"|0[bB][01']+|\d[\d']*(?:\.[\d']*)?(?:[eE][+-]?\d+)?|\.\d[\d']*(?:[eE][+-]?\d+)?)"
                    r"[A-Za-z_0-9]*")
INTEGER = re.compile(r"^(0[xX])([0-9a-fA-F']+)([uUlLzZ]*)$|^(0[bB][01']+)([uUlLzZ]*)$|^(\d[\d']*)([uUlLzZ]*)$")


class Tok:
    __slots__ = ('kind', 'text', 'start', 'end')

    def __init__(self, kind, text, start, end):
        self.kind, self.text, self.start, self.end = kind, text, start, end

    def __repr__(self):
        return f'{self.kind}:{self.text}'


class LexState:
    """What a line leaves open for the next: a block comment or a raw string's delimiter."""

    def __init__(self):
        self.block = False
        self.raw = None


def lex_line(line, state):
    """The tokens of one line; comments and literals become one token each."""
    toks = []
    i, n = 0, len(line)
    if state.block:
        close = line.find('*/')
        if close < 0:
            return [Tok('comment', line, 0, n)]
        state.block = False
        toks.append(Tok('comment', line[:close + 2], 0, close + 2))
        i = close + 2
    if state.raw is not None:
        close = line.find(')' + state.raw + '"')
        if close < 0:
            return [Tok('str', line, 0, n)]
        end = close + len(state.raw) + 2
        state.raw = None
        toks.append(Tok('str', line[:end], 0, end))
        i = end
    while i < n:
        c = line[i]
        if c.isspace():
            i += 1
            continue
        if line.startswith('//', i):
            toks.append(Tok('comment', line[i:], i, n))
            break
        if line.startswith('/*', i):
            close = line.find('*/', i + 2)
            if close < 0:
                state.block = True
                toks.append(Tok('comment', line[i:], i, n))
                break
            toks.append(Tok('comment', line[i:close + 2], i, close + 2))
            i = close + 2
            continue
        m = IDENT.match(line, i)
        if m:
            word = m.group()
            after = m.end()
            if word in STRING_PREFIXES and after < n and line[after] in '"\'':
                if word.endswith('R') and line[after] == '"':
                    paren = line.find('(', after)
                    delim = line[after + 1:paren] if paren >= 0 else ''
                    close = line.find(')' + delim + '"', paren + 1) if paren >= 0 else -1
                    if close < 0:
                        state.raw = delim
                        toks.append(Tok('str', line[i:], i, n))
                        break
                    end = close + len(delim) + 2
                    toks.append(Tok('str', line[i:end], i, end))
                    i = end
                    continue
                end = quoted_end(line, after)
                toks.append(Tok('str' if line[after] == '"' else 'chr', line[i:end], i, end))
                i = end
                continue
            toks.append(Tok('id', word, i, after))
            i = after
            continue
        if c.isdigit() or (c == '.' and i + 1 < n and line[i + 1].isdigit()):
            m = NUMBER.match(line, i)
            toks.append(Tok('num', m.group(), i, m.end()))
            i = m.end()
            continue
        if c in '"\'':
            end = quoted_end(line, i)
            toks.append(Tok('str' if c == '"' else 'chr', line[i:end], i, end))
            i = end
            continue
        for op in OPERATORS:
            if line.startswith(op, i):
                toks.append(Tok('op', op, i, i + len(op)))
                i += len(op)
                break
        else:
            toks.append(Tok('op', c, i, i + 1))
            i += 1
    return toks


def quoted_end(line, at):
    quote = line[at]
    i = at + 1
    while i < len(line):
        if line[i] == '\\':
            i += 2
            continue
        if line[i] == quote:
            return i + 1
        i += 1
    return len(line)


class Line:
    """One line of a file as the fault maker sees it: its code tokens and its neighbours'."""

    def __init__(self, text, code, before, after):
        self.text = text
        self.code = code      # tokens without comments
        self.before = before  # the last code token of the code line above, or None
        self.after = after    # the first code token of the code line below, or None


def lex_file(lines):
    """Every line of a file lexed in order, so that comments and raw strings carry over."""
    state = LexState()
    lexed = []
    for text in lines:
        toks = lex_line(text, state)
        lexed.append([t for t in toks if t.kind != 'comment'])
    result = []
    last = None
    for text, code in zip(lines, lexed):
        result.append(Line(text, code, last, None))
        if code:
            last = code[-1]
    following = None
    for line, code in zip(reversed(result), reversed(lexed)):
        line.after = following
        if code:
            following = code[0]
    return result


def worth_planting(line):
    """Whether a line holds code to plant in: not blank, a comment, a preprocessor line, or only
    strings."""
    code = line.code
    if not code:
        return False
    if code[0].text in ('#', 'using', 'typedef', 'static_assert', 'template'):
        return False
    return any(t.kind in ('id', 'num') for t in code)


class Fault:
    __slots__ = ('kind', 'after', 'what')

    def __init__(self, kind, after, what):
        self.kind, self.after, self.what = kind, after, what

    def __repr__(self):
        return f'Fault({self.kind!r}, {self.after!r})'


def replaced(text, start, end, new):
    return text[:start] + new + text[end:]


def template_brackets(code):
    """The indexes of the < and > (or >>) tokens that are template brackets."""
    marked = set()
    for i, t in enumerate(code):
        if t.text != '<' or i in marked or i == 0:
            continue
        prev = code[i - 1]
        if prev.kind != 'id' or prev.text in ('return', 'and', 'or', 'not'):
            continue
        depth, parens, j = 1, 0, i + 1
        inner = []
        while j < len(code):
            u = code[j].text
            if u in ('(', '['):
                parens += 1
            elif u in (')', ']'):
                if parens == 0:
                    break
                parens -= 1
            elif parens == 0 and (u in (';', '{', '}', '&&', '||', '?', '==', '!=') or u in ASSIGNMENTS):
                break
            elif u == '<':
                depth += 1
                inner.append(j)
            elif u in ('>', '>>'):
                depth -= 1 if u == '>' else 2
                if depth <= 0:
                    marked.add(i)
                    marked.add(j)
                    marked.update(inner)
                    break
            j += 1
    return marked


def matching(code, i):
    """The index of the bracket that closes code[i] (or opens it, for a closing one), or None on
    this line."""
    pairs = {'(': ')', '[': ']', '{': '}'}
    closes = {v: k for k, v in pairs.items()}
    this = code[i].text
    other, step = (pairs[this], 1) if this in pairs else (closes[this], -1)
    depth = 0
    for j in range(i, len(code) if step > 0 else -1, step):
        if code[j].text == this:
            depth += 1
        elif code[j].text == other:
            depth -= 1
            if depth == 0:
                return j
    return None


def balanced(code):
    depth = 0
    for t in code:
        if t.text in ('(', '[', '{'):
            depth += 1
        elif t.text in (')', ']', '}'):
            depth -= 1
            if depth < 0:
                return False
    return depth == 0


def comparison_faults(line, code, brackets):
    for i, t in enumerate(code):
        if t.text in COMPARISONS and i not in brackets and not (i and code[i - 1].text == 'operator'):
            new = COMPARISONS[t.text]
            yield Fault('comparison', replaced(line.text, t.start, t.end, new), f'{t.text} -> {new}')


def chain(code, i, brackets):
    """The operands of the &&, || or | chain through code[i] on this line: (operand ranges,
    operator indexes)."""
    op = code[i].text
    stops = {',', ';', '?', ':', '{', '}', 'return'} | ASSIGNMENTS
    if op == '&&':
        stops.add('||')
    elif op == '|':
        stops.update(('&&', '||'))

    def walk(j, step):
        depth = 0
        while 0 <= j < len(code):
            u = code[j].text
            if u in ('(', '[') if step < 0 else u in (')', ']'):
                if depth == 0:
                    return j
                depth -= 1
            elif u in (')', ']') if step < 0 else u in ('(', '['):
                depth += 1
            elif depth == 0 and u in stops:
                return j
            j += step
        return j

    first = walk(i - 1, -1) + 1
    last = walk(i + 1, 1)
    ops, operands = [], []
    depth, begin = 0, first
    for j in range(first, last):
        u = code[j].text
        if u in ('(', '['):
            depth += 1
        elif u in (')', ']'):
            depth -= 1
        elif depth == 0 and u == op and j not in brackets:
            ops.append(j)
            operands.append((begin, j))
            begin = j + 1
    operands.append((begin, last))
    return operands, ops


def cuts(line, code, operands, ops):
    """(operand, from, to): for each operand of a chain, the span of the line that drops it with
    one of its operators, so that the rest still reads as the chain without it."""
    for k, (s, e) in enumerate(operands):
        if s == e:
            continue
        if k == 0:
            cut_from = code[s].start
            cut_to = code[ops[0] + 1].start if ops[0] + 1 < len(code) else len(line.text)
        else:
            o = ops[k - 1]
            prior_s, prior_e = operands[k - 1]
            cut_from = code[prior_e - 1].end if prior_e > prior_s else code[o].start
            cut_to = code[e - 1].end
        yield (s, e), cut_from, cut_to


def clause_faults(line, code, brackets):
    for i, t in enumerate(code):
        if t.text == '!' and i + 1 < len(code):
            yield Fault('negation', replaced(line.text, t.start, code[i + 1].start, ''), 'drops !')
        if t.text not in ('&&', '||'):
            continue
        prev = code[i - 1] if i else None
        if prev is not None and (prev.text in TYPE_WORDS or (i - 1) in brackets
                                 or (prev.end == t.start and i + 1 < len(code) and code[i + 1].start > t.end)):
            continue  # a reference: `T&& name`, written against its type
        operands, ops = chain(code, i, brackets)
        if not ops:
            continue  # the walk stopped at this operator: a line cut mid-expression
        for (s, e), cut_from, cut_to in cuts(line, code, operands, ops):
            clause = line.text[code[s].start:code[e - 1].end]
            yield Fault('clause', replaced(line.text, cut_from, cut_to, ''), f'drops the clause {clause}')


FLAG_NAME = re.compile(r'^(?:[A-Z][A-Z0-9_]+|k[A-Z]\w*)$')


def flag_like(code, s, e):
    """Whether code[s:e] is one flag: a number, a name in capitals or kName, or a qualified name
    (an enumerator, `std::ios::binary`)."""
    if e - s == 1 and code[s].kind == 'num':
        return True
    j = s + 1 if s < e and code[s].text == '::' else s
    names = []
    while j < e and code[j].kind == 'id':
        names.append(code[j].text)
        j += 1
        if j + 1 < e and code[j].text == '::' and code[j + 1].kind == 'id':
            j += 1
        else:
            break
    return j == e and bool(names) and (len(names) > 1 or bool(FLAG_NAME.match(names[-1])))


def flag_faults(line, code, brackets):
    """Each flag of a | chain dropped: `O_WRONLY | O_CREAT | O_TRUNC` without `O_TRUNC`."""
    done = set()
    for i, t in enumerate(code):
        if t.text != '|' or i in done:
            continue
        operands, ops = chain(code, i, brackets)
        done.update(ops)
        if not ops:
            continue
        for (s, e), cut_from, cut_to in cuts(line, code, operands, ops):
            if flag_like(code, s, e):
                flag = line.text[code[s].start:code[e - 1].end]
                yield Fault('flag', replaced(line.text, cut_from, cut_to, ''), f'drops the flag {flag}')


def call_of(code, s, e):
    """Whether code[s:e] is one call (name, member or qualified, then its arguments)."""
    j = s
    if j >= e or code[j].kind != 'id':
        return False
    j += 1
    while j + 1 < e and code[j].text in ('::', '.', '->') and code[j + 1].kind == 'id':
        j += 2
    if j < e and code[j].text == '(':
        close = matching(code, j)
        return close == e - 1
    return False


def condition_faults(line, code):
    for i, t in enumerate(code):
        if t.text not in ('if', 'while') or i + 1 >= len(code) or code[i + 1].text != '(':
            continue
        close = matching(code, i + 1)
        if close is None or close == i + 2:
            continue
        s, e = i + 2, close
        if any(code[j].text == ';' for j in range(s, e)):
            continue  # an init statement
        cond = line.text[code[s].start:code[e - 1].end]
        wanted = ('false',) if t.text == 'while' else ('true', 'false')
        for value in wanted:
            if cond != value:
                yield Fault('condition', replaced(line.text, code[s].start, code[e - 1].end, value),
                            f'{t.text} ({value})')
        if t.text != 'if':
            continue
        # A check of a call that can fail: the call still made, its failure not seen.
        if code[s].text != '!' or not call_of(code, s + 1, e):
            continue
        call = line.text[code[s + 1].start:code[e - 1].end]
        rest = code[close + 1:]
        whole = (rest and rest[-1].text == ';' and balanced(rest) and rest[0].text != '{'
                 and (i == 0 or code[i - 1].text == 'else')
                 and not (line.after is not None and line.after.text == 'else'))
        if whole:
            yield Fault('ignored', line.text[:t.start] + call + ';' + line.text[code[-1].end:],
                        f'the result of {call} ignored')
        else:
            yield Fault('ignored', replaced(line.text, code[s].start, code[e - 1].end, f'(void){call}, false'),
                        f'the result of {call} ignored')


def integer_value(text):
    m = INTEGER.match(text)
    if not m:
        return None
    if m.group(1):
        digits = m.group(2).replace("'", '')
        return int(digits, 16), 'hex', m.group(3), m.group(2)
    if m.group(4):
        return int(m.group(4)[2:].replace("'", ''), 2), 'bin', m.group(5), None
    digits = m.group(6).replace("'", '')
    if len(digits) > 1 and digits.startswith('0'):
        return int(digits, 8), 'oct', m.group(7), None
    return int(digits), 'dec', m.group(7), None


def spelled(value, form, suffix, hexdigits):
    if form == 'hex':
        text = format(value, 'X' if hexdigits.upper() == hexdigits else 'x')
        return '0x' + text.rjust(len(hexdigits.replace("'", '')), '0') + suffix
    if form == 'bin':
        return '0b' + format(value, 'b') + suffix
    if form == 'oct':
        return '0' + format(value, 'o') + suffix
    return str(value) + suffix


def constant_faults(line, code):
    for t in code:
        if t.kind == 'id' and t.text in ('true', 'false'):
            new = 'false' if t.text == 'true' else 'true'
            yield Fault('constant', replaced(line.text, t.start, t.end, new), f'{t.text} -> {new}')
        if t.kind != 'num':
            continue
        parsed = integer_value(t.text)
        if parsed is None:
            continue
        value, form, suffix, digits = parsed
        for other in (value + 1, value - 1):
            if other < 0:
                continue
            new = spelled(other, form, suffix, digits)
            yield Fault('constant', replaced(line.text, t.start, t.end, new), f'{t.text} -> {new}')


def declaration(code):
    """Whether a line's tokens start as a declaration: a type, then a name, then = ( { [ ; or ,."""
    j = 0
    while j < len(code) and code[j].text in DECL_SPECIFIERS:
        j += 1
    if j < len(code) and code[j].text == '::':
        j += 1
    if j >= len(code) or code[j].kind != 'id':
        return False
    j += 1
    while True:
        if j + 1 < len(code) and code[j].text == '::' and code[j + 1].kind == 'id':
            j += 2
        elif j < len(code) and code[j].text == '<':
            depth = 0
            while j < len(code):
                if code[j].text == '<':
                    depth += 1
                elif code[j].text == '>':
                    depth -= 1
                elif code[j].text == '>>':
                    depth -= 2
                j += 1
                if depth <= 0:
                    break
        else:
            break
    while j < len(code) and code[j].text in ('*', '&', '&&', 'const', 'volatile'):
        j += 1
    if j < len(code) and code[j].text == '[':
        return True  # a structured binding
    return (j + 1 < len(code) and code[j].kind == 'id'
            and code[j + 1].text in ('=', '(', '{', '[', ';', ','))


def statement_faults(line, code):
    if not code or code[-1].text != ';' or not balanced(code):
        return
    first = code[0]
    if first.text in NOT_REMOVED or first.text in ('{', '}'):
        return
    before = line.before
    if before is not None and before.text not in (';', '{', '}', ')', ':', 'else'):
        return  # the middle of a statement
    if declaration(code):
        return
    if len(code) > 3 and code[-3].text == '=' and (
            code[-2].text in ('default', 'delete') or (code[-2].text == '0' and code[-4].text in (')', 'const', 'override'))):
        return  # a member's declaration
    if first.kind == 'id' and len(code) > 1 and code[1].text == ':':
        return  # a label
    indent = line.text[:first.start]
    yield Fault('statement', indent + '{}' + line.text[code[-1].end:], 'removes the statement')


def returned_default(line, code, i):
    """`return {};` in place of the return at code[i], if it returns a value that is not already a
    default one."""
    depth = 0
    for j in range(i + 1, len(code)):
        u = code[j].text
        if u in ('(', '[', '{'):
            depth += 1
        elif u in (')', ']', '}'):
            depth -= 1
        elif u == ';' and depth == 0:
            break
    else:
        return None
    if j == i + 1:
        return None  # return;
    value = line.text[code[i + 1].start:code[j - 1].end]
    if value in ('true', 'false', '0', 'nullptr', '{}', '-1', '0.0', 'NULL', '""'):
        return None
    return Fault('return', replaced(line.text, code[i + 1].start, code[j - 1].end, '{}'),
                 f'return {value} -> return {{}}')


def return_faults(line, code):
    for i, t in enumerate(code):
        if t.text == 'return' and not in_deduced_body(code, i):
            fault = returned_default(line, code, i)
            if fault:
                yield fault


def in_deduced_body(code, i):
    """Whether code[i] is in a body on this line whose return type is deduced (`[&] { return x; }`):
    `return {};` there would not build."""
    depth = 0
    for k in range(i - 1, -1, -1):
        if code[k].text == '}':
            depth += 1
        elif code[k].text == '{':
            if depth == 0:
                return opens_a_body(code, k) == 'deduced'
            depth -= 1
    return False


# What may stand between a function's parameters and its body.
AFTER_PARAMETERS = {'const', 'volatile', 'noexcept', 'override', 'final', 'mutable', '&', '&&', 'constexpr'}
# Words whose parentheses are not a function's parameters.
NOT_A_FUNCTION = {'if', 'for', 'while', 'switch', 'catch', 'return', 'sizeof', 'alignof', 'decltype',
                  'noexcept', 'requires', 'static_assert', 'alignas', 'throw', 'co_return', 'co_await'}


def opens_a_body(code, i):
    """What the { at code[i] opens: 'function' for the body of a function or a lambda (after its
    parameters or a lambda's capture, with only qualifiers, noexcept(...) or a trailing return
    type between), 'deduced' when its return type comes from its return statements, else None."""
    j, depth, arrow = i - 1, 0, False
    for k in range(i - 1, -1, -1):
        u = code[k].text
        if u in (')', ']'):
            depth += 1
        elif u in ('(', '['):
            depth -= 1
            if depth < 0:
                break
        elif depth == 0 and u == '->':
            j, arrow = k - 1, True  # -> type
            break
        elif depth == 0 and u in ('{', '}', ';', '=', '&&', '||'):
            break
    function, deduced = 'function', 'function' if arrow else 'deduced'
    while True:
        while j >= 0 and code[j].text in AFTER_PARAMETERS:
            j -= 1
        if j >= 0 and code[j].text == ']':
            return deduced  # [&] { ... }
        if j >= 0 and code[j].text == '}':
            # A constructor's last member made with braces: `: a_(1), b_{2} {`
            k = matching(code, j)
            member = k is not None and k >= 2 and code[k - 1].kind == 'id' and code[k - 2].text in (',', ':')
            return function if member else None
        if j < 0 or code[j].text != ')':
            return None
        k = matching(code, j)
        if not k:
            return None
        before = code[k - 1]
        if before.text != 'noexcept':
            break
        j = k - 2  # noexcept(...) after the parameters
    if before.text == ']':
        return deduced  # a lambda's parameters
    if before.text == '>' or (k >= 2 and code[k - 2].text == 'operator'):
        return function  # a template's, operator|(...)
    if before.text == ')' and k >= 3 and code[k - 2].text == '(' and code[k - 3].text == 'operator':
        return function  # operator()(...)
    if before.kind != 'id' or before.text in NOT_A_FUNCTION:
        return None
    return deduced if k >= 2 and code[k - 2].text == 'auto' else function


def body_faults(line, code):
    """The one statement of a body written on one line, `f() { Step(); }`, removed; a return in it
    made the default."""
    for i, t in enumerate(code):
        opens = opens_a_body(code, i) if t.text == '{' else None
        if opens is None:
            continue
        close = matching(code, i)
        if close is None or close == i + 1:
            continue
        depth, ends = 0, 0
        for u in code[i + 1:close]:
            if u.text in ('(', '[', '{'):
                depth += 1
            elif u.text in (')', ']', '}'):
                depth -= 1
            elif u.text == ';' and depth == 0:
                ends += 1
        if ends != 1:
            continue  # not one statement
        statement = code[i + 1:close]
        if statement[0].text == 'return':
            # `return {};` gives a deduced return type nothing to deduce from: it would not build.
            fault = returned_default(line, code, i + 1) if opens == 'function' else None
            if fault:
                yield Fault('body', fault.after, f'the body\'s {fault.what}')
        elif statement[0].text not in NOT_REMOVED and not declaration(statement):
            yield Fault('body', replaced(line.text, t.start, code[close].end, '{}'),
                        'removes the body\'s statement')


def faults_of(line):
    """Every fault of one line, each once."""
    if not worth_planting(line):
        return []
    code = line.code
    brackets = template_brackets(code)
    found = []
    seen = {line.text}
    # A one-line body's return is the body's fault before it is a return's.
    for maker in (comparison_faults(line, code, brackets), clause_faults(line, code, brackets),
                  flag_faults(line, code, brackets), condition_faults(line, code),
                  constant_faults(line, code), statement_faults(line, code), body_faults(line, code),
                  return_faults(line, code)):
        for fault in maker:
            if fault.after not in seen:
                seen.add(fault.after)
                found.append(fault)
    return found
