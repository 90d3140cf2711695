#!/usr/bin/env node
// Refuses the co_await statements GCC 12 miscompiles (docs/DEVELOPMENT.md, "The co_await rule"): a
// statement holding co_await may hold only the await itself, names, literals, calls and plain
// constructor calls, and co_await never stands in an if/while/switch condition or a for header.
// It errs on the side of refusing: naming the value first is always sound. README.md beside it
// lists what is refused and what passes.
'use strict';

const fs = require('fs');
const path = require('path');

const SHAPES = {
    conditional: 'conditional operator ?: in a co_await statement',
    brace: 'braced initialiser or initializer list { } in a co_await statement',
    capture: 'capturing lambda [..] in a co_await statement',
    condition: 'co_await in an if/while/switch condition',
    forHeader: 'co_await in a for header',
    macro: 'co_await in the argument of a macro whose expansion is not in this file',
    unbalanced: 'cannot delimit the co_await statement (unbalanced brackets)',
};

const EXTENSIONS = new Set(['.h', '.hh', '.hpp', '.hxx', '.inl', '.ipp', '.c', '.cc', '.cpp',
    '.cxx']);
const STRING_PREFIXES = new Set(['u8', 'u', 'U', 'L', 'R', 'u8R', 'uR', 'UR', 'LR']);
const CHAR_PREFIXES = new Set(['u8', 'u', 'U', 'L']);
const OPENERS = { '(': ')', '[': ']', '{': '}' };
const CLOSERS = { ')': '(', ']': '[', '}': '{' };
// Keywords after which `[` opens a lambda rather than a subscript.
const EXPRESSION_KEYWORDS = new Set(['return', 'co_return', 'co_await', 'co_yield', 'throw',
    'case', 'else', 'do', 'and', 'or', 'not']);
const CONTROL_KEYWORDS = new Set(['if', 'while', 'switch', 'for', 'catch']);
// Words that may stand between a function's or lambda's ")" and its body.
const SPECIFIERS = new Set(['const', 'volatile', 'override', 'final', 'noexcept', 'mutable',
    'constexpr', 'consteval']);
const TYPE_WORDS = new Set(['const', 'volatile', 'typename', 'struct', 'class', 'unsigned',
    'signed', 'long', 'short']);

function isIdentStart(c) { return /[A-Za-z_$]/.test(c); }
function isIdentChar(c) { return /[A-Za-z0-9_$]/.test(c); }

// C++ tokens: identifiers, numbers, string and character literals (raw strings too) and
// punctuators; comments and line splices vanish. `::` and `->` are single tokens, every other
// punctuator one character. Preprocessor directives are returned apart. With `directive` set,
// lexing stops at the first newline that is not spliced or inside a comment or literal.
function lex(src, start, firstLine, directive) {
    const tokens = [];
    const directives = [];
    let i = start;
    let line = firstLine;
    let lineStart = true;
    const n = src.length;
    const newlinesIn = (from, to) => {
        let count = 0;
        for (let k = from; k < to; ++k)
            if (src[k] === '\n')
                ++count;
        return count;
    };
    const push = (k, v, from, to) => tokens.push({ k, v, line, from, to });
    while (i < n) {
        const c = src[i];
        if (c === '\n') {
            if (directive)
                break;
            ++line;
            ++i;
            lineStart = true;
            continue;
        }
        if (c === ' ' || c === '\t' || c === '\r' || c === '\f' || c === '\v') {
            ++i;
            continue;
        }
        if (c === '\\' && (src[i + 1] === '\n' || (src[i + 1] === '\r' && src[i + 2] === '\n'))) {
            i += src[i + 1] === '\n' ? 2 : 3;
            ++line;
            continue;
        }
        if (c === '/' && src[i + 1] === '/') {
            while (i < n && src[i] !== '\n') {
                if (src[i] === '\\' && src[i + 1] === '\n') {
                    ++line;
                    ++i;
                }
                ++i;
            }
            continue;
        }
        if (c === '/' && src[i + 1] === '*') {
            const end = src.indexOf('*/', i + 2);
            const stop = end < 0 ? n : end + 2;
            line += newlinesIn(i, stop);
            i = stop;
            continue;
        }
        if (c === '#' && lineStart && !directive) {
            const body = lex(src, i + 1, line, true);
            directives.push(body.tokens);
            line = body.line;
            i = body.end;
            continue;
        }
        lineStart = false;
        const from = i;
        if (isIdentStart(c)) {
            let j = i + 1;
            while (j < n && isIdentChar(src[j]))
                ++j;
            const word = src.slice(i, j);
            if (src[j] === '"' && STRING_PREFIXES.has(word)) {
                if (word.endsWith('R')) {
                    // R"delim( ... )delim"
                    const open = src.indexOf('(', j + 1);
                    const delimiter = open < 0 ? '' : src.slice(j + 1, open);
                    const close = open < 0 ? -1 : src.indexOf(')' + delimiter + '"', open + 1);
                    const stop = close < 0 ? n : close + delimiter.length + 2;
                    push('str', '""', from, stop);
                    line += newlinesIn(i, stop);
                    i = stop;
                } else {
                    i = quoted(src, j, '"');
                    push('str', '""', from, i);
                }
                continue;
            }
            if (src[j] === '\'' && CHAR_PREFIXES.has(word)) {
                i = quoted(src, j, '\'');
                push('chr', '\'\'', from, i);
                continue;
            }
            push('id', word, from, j);
            i = j;
            continue;
        }
        if (/[0-9]/.test(c) || (c === '.' && /[0-9]/.test(src[i + 1] || ''))) {
            // A pp-number: digit separators (1'000) and exponents with a sign (1e-3) included.
            let j = i + 1;
            for (;;) {
                if (/[eEpP]/.test(src[j]) && /[+-]/.test(src[j + 1] || ''))
                    j += 2;
                else if (isIdentChar(src[j] || '') || src[j] === '.')
                    ++j;
                else if (src[j] === '\'' && isIdentChar(src[j + 1] || ''))
                    j += 2;
                else
                    break;
            }
            push('num', src.slice(i, j), from, j);
            i = j;
            continue;
        }
        if (c === '"') {
            i = quoted(src, i, '"');
            push('str', '""', from, i);
            continue;
        }
        if (c === '\'') {
            i = quoted(src, i, '\'');
            push('chr', '\'\'', from, i);
            continue;
        }
        const two = src.slice(i, i + 2);
        if (two === '::' || two === '->') {
            push('p', two, from, i + 2);
            i += 2;
            continue;
        }
        push('p', c, from, i + 1);
        ++i;
    }
    return { tokens, directives, line, end: i };
}

// The end of a literal opened by `quote` at `i`; an unterminated one ends at the line's end.
function quoted(src, i, quote) {
    let j = i + 1;
    while (j < src.length && src[j] !== quote && src[j] !== '\n')
        j += src[j] === '\\' ? 2 : 1;
    return Math.min(j + 1, src.length);
}

// Function-like macros of one file: name -> { params, body }.
function macrosOf(directives) {
    const macros = new Map();
    for (const d of directives) {
        if (d.length < 3 || d[0].v !== 'define' || d[1].k !== 'id' || d[2].v !== '('
            || d[2].from !== d[1].to)
            continue;
        const params = [];
        let k = 3;
        for (; k < d.length && d[k].v !== ')'; ++k)
            if (d[k].k === 'id' || d[k].v === '.')
                params.push(d[k].v === '.' ? '__VA_ARGS__' : d[k].v);
        macros.set(d[1].v, { params: [...new Set(params)], body: d.slice(k + 1) });
    }
    return macros;
}

// Expands the file's own function-like macros, so a co_await passed to one is judged where it
// lands. Expanded tokens keep their own line (arguments) or the call's line (the body).
function expand(tokens, macros, depth = 0, active = new Set()) {
    if (macros.size === 0 || depth > 8)
        return tokens;
    const out = [];
    for (let i = 0; i < tokens.length; ++i) {
        const t = tokens[i];
        const macro = t.k === 'id' && !active.has(t.v) ? macros.get(t.v) : undefined;
        if (!macro || !tokens[i + 1] || tokens[i + 1].v !== '(') {
            out.push(t);
            continue;
        }
        const args = [[]];
        let level = 0;
        let k = i + 2;
        for (; k < tokens.length; ++k) {
            const v = tokens[k].v;
            if (tokens[k].k === 'p' && (v === '(' || v === '[' || v === '{'))
                ++level;
            if (tokens[k].k === 'p' && (v === ')' || v === ']' || v === '}')) {
                if (level === 0)
                    break;
                --level;
            }
            if (level === 0 && v === ',' && tokens[k].k === 'p'
                && args.length < macro.params.length)
                args.push([]);
            else
                args[args.length - 1].push(tokens[k]);
        }
        const byName = new Map(macro.params.map((p, n) => [p, args[n] || []]));
        const body = [];
        for (let b = 0; b < macro.body.length; ++b) {
            const bt = macro.body[b];
            if (bt.v === '#' && macro.body[b + 1] && byName.has(macro.body[b + 1].v)) {
                body.push({ ...bt, k: 'str', v: '""', line: t.line });
                ++b;
            } else if (bt.v === '#') {
                // `##` pastes tokens; dropping it keeps both sides.
            } else if (bt.k === 'id' && byName.has(bt.v)) {
                body.push(...byName.get(bt.v));
            } else {
                body.push({ ...bt, line: t.line });
            }
        }
        const inner = new Set(active).add(t.v);
        out.push(...expand(body, macros, depth + 1, inner));
        i = k;
    }
    return out;
}

// Judges the co_await statements of one token stream.
class Statements {
    constructor(tokens) {
        this.t = tokens;
        this.match = new Array(tokens.length).fill(-1);
        // The innermost bracket open around each token.
        this.parent = new Array(tokens.length).fill(-1);
        const stack = [];
        for (let i = 0; i < tokens.length; ++i) {
            const { k, v } = tokens[i];
            this.parent[i] = stack.length ? stack[stack.length - 1] : -1;
            if (k !== 'p')
                continue;
            if (OPENERS[v]) {
                stack.push(i);
            } else if (CLOSERS[v]) {
                // A stray closer (an #if branch, say) leaves its neighbours unmatched; statements
                // that reach them are refused as undelimited.
                if (stack.length && tokens[stack[stack.length - 1]].v === CLOSERS[v]) {
                    const open = stack.pop();
                    this.match[open] = i;
                    this.match[i] = open;
                }
            }
        }
    }

    is(i, v) { return i >= 0 && i < this.t.length && this.t[i].k === 'p' && this.t[i].v === v; }
    word(i) { return i >= 0 && i < this.t.length && this.t[i].k === 'id' ? this.t[i].v : null; }

    // "attribute" for [[...]], "subscript" for a[i], "binding" for auto [a, b], else "lambda".
    bracketKind(i) {
        if (this.is(i + 1, '[') || this.is(i - 1, '['))
            return 'attribute';
        const prev = this.t[i - 1];
        if (!prev)
            return 'lambda';
        if (prev.k === 'id') {
            if (prev.v === 'auto')
                return 'binding';
            return EXPRESSION_KEYWORDS.has(prev.v) ? 'lambda' : 'subscript';
        }
        if (prev.k !== 'p' || prev.v === ')' || prev.v === ']')
            return 'subscript';
        if (prev.v === '&') {
            let k = i - 1;
            while (this.is(k, '&'))
                --k;
            if (this.word(k) === 'auto')
                return 'binding';
        }
        return 'lambda';
    }

    // The index before the "<" that the ">" at `i` closes.
    beforeAngles(i) {
        let level = 0;
        let k = i;
        for (; k >= 0; --k) {
            if (this.is(k, '>'))
                ++level;
            else if (this.is(k, '<') && --level === 0)
                break;
        }
        return k - 1;
    }

    // The index before the type that ends at `i` (names, ::, <...>, *, &, decltype(...)).
    beforeType(i) {
        let k = i;
        while (k >= 0) {
            const t = this.t[k];
            if (t.k === 'id' || this.is(k, '::') || this.is(k, '*') || this.is(k, '&')) {
                --k;
            } else if (this.is(k, '>')) {
                k = this.beforeAngles(k);
            } else if (this.is(k, ')') && this.match[k] >= 0 && this.word(this.match[k] - 1)
                       === 'decltype') {
                k = this.match[k] - 2;
            } else {
                break;
            }
        }
        return k;
    }

    // Whether the "(" at `open` is a lambda's parameter list.
    lambdaParameters(open) {
        let k = open - 1;
        if (this.is(k, '>'))
            k = this.beforeAngles(k); // []<typename T>(...)
        return this.is(k, ']') && this.match[k] >= 0
            && this.bracketKind(this.match[k]) === 'lambda';
    }

    // What the "{" at `i` opens: "block" (a function or compound statement), "lambda" (a
    // lambda's body) or "init" (a braced initialiser). When unsure, "init": the statement then
    // holds the brace and is refused.
    braceKind(i) {
        let k = i - 1;
        if (k < 0)
            return 'block';
        const t = this.t[k];
        if (t.k === 'str')
            return 'block'; // extern "C" {
        if (t.k === 'num' || t.k === 'chr')
            return 'init';
        if (t.k === 'id' && ['else', 'do', 'try'].includes(t.v))
            return 'block';
        if (this.is(k, '{'))
            return this.braceKind(k) === 'init' ? 'init' : 'block'; // {{ a, b }} or { {
        if (t.k === 'p' && [';', '}'].includes(t.v))
            return 'block';
        if (this.is(k, ':'))
            return 'block'; // case X: {, a label, or a constructor's initialisers
        if (this.is(k, ']'))
            return this.match[k] >= 0 && this.bracketKind(this.match[k]) === 'lambda'
                ? 'lambda' : 'block';
        // A trailing return type: ") -> QCoro::Task<> {".
        if (t.k === 'id' || this.is(k, '>') || this.is(k, '*') || this.is(k, '&')) {
            if (t.k === 'id' && EXPRESSION_KEYWORDS.has(t.v))
                return 'init';
            const before = this.beforeType(k);
            if (this.is(before, '->'))
                k = before - 1;
            else if (!(t.k === 'id' && SPECIFIERS.has(t.v)))
                return 'init';
        }
        while (SPECIFIERS.has(this.word(k)))
            --k;
        if (this.is(k, ']'))
            return this.match[k] >= 0 && this.bracketKind(this.match[k]) === 'lambda'
                ? 'lambda' : 'block';
        if (this.is(k, ')') && this.match[k] >= 0)
            return this.lambdaParameters(this.match[k]) ? 'lambda' : 'block';
        return 'init';
    }

    // The control keyword whose parenthesis opens at `open`, if any.
    control(open) {
        const w = this.word(open - 1);
        if (w === 'constexpr' && this.word(open - 2) === 'if')
            return 'if';
        return CONTROL_KEYWORDS.has(w) ? w : null;
    }

    // Whether the ":" at `i` ends a label (case X:, default:, name:).
    labelColon(i) {
        let k = i - 1;
        while (k >= 0) {
            const t = this.t[k];
            if (t.k === 'p' && [';', '{', '}', ':'].includes(t.v)) {
                if (t.v === '}' && this.match[k] >= 0 && this.braceKind(this.match[k]) !== 'block')
                    k = this.match[k] - 1;
                else
                    break;
            } else if (t.k === 'p' && (t.v === ')' || t.v === ']') && this.match[k] >= 0) {
                k = this.match[k] - 1;
            } else if (t.k === 'p' && (t.v === '(' || t.v === '[')) {
                return false;
            } else {
                --k;
            }
        }
        const first = k + 1;
        return this.word(first) === 'case' || (first === i - 1 && this.word(first) !== null);
    }

    static isMacroName(w) { return w !== null && /^[A-Z][A-Z0-9_]+$/.test(w); }

    // The statement around the co_await at `i`: { from, to } (token indices, `to` at its ";"),
    // or { shape } when it is refused before its extent matters.
    statementOf(i) {
        const crossed = [];
        let from = 0;
        let j = i - 1;
        scan: while (j >= 0) {
            const t = this.t[j];
            if (t.k === 'id') {
                if (t.v === 'else' || t.v === 'do') {
                    from = j + 1;
                    break;
                }
                --j;
                continue;
            }
            if (t.k !== 'p') {
                --j;
                continue;
            }
            switch (t.v) {
            case ';':
                if (this.is(this.parent[j], '(')) {
                    --j; // for (a; b; c)
                    continue;
                }
                from = j + 1;
                break scan;
            case ')':
            case ']':
            case '}': {
                const open = this.match[j];
                if (open < 0)
                    return { shape: 'unbalanced' };
                if ((t.v === ')' && this.control(open))
                    || (t.v === '}' && this.braceKind(open) === 'block')) {
                    from = j + 1;
                    break scan;
                }
                j = open - 1;
                continue;
            }
            case '(': {
                const control = this.control(j);
                if (control)
                    return { shape: control === 'for' ? 'forHeader' : 'condition' };
                if (Statements.isMacroName(this.word(j - 1)))
                    return { shape: 'macro' };
                crossed.push(j);
                --j;
                continue;
            }
            case '[':
                crossed.push(j);
                --j;
                continue;
            case '{':
                if (this.braceKind(j) !== 'init') {
                    from = j + 1;
                    break scan;
                }
                crossed.push(j);
                --j;
                continue;
            case ':':
                if (this.labelColon(j)) {
                    from = j + 1;
                    break scan;
                }
                --j;
                continue;
            default:
                --j;
            }
        }
        // Forward to the ";" that closes the statement, through every bracket crossed above.
        const expected = crossed.map((k) => OPENERS[this.t[k].v]);
        const local = [];
        for (let k = i + 1; k < this.t.length; ++k) {
            const t = this.t[k];
            if (t.k !== 'p')
                continue;
            if (OPENERS[t.v]) {
                local.push(OPENERS[t.v]);
            } else if (CLOSERS[t.v]) {
                const want = local.length ? local.pop() : expected.shift();
                if (want !== t.v)
                    return { shape: 'unbalanced' };
            } else if (t.v === ';' && local.length === 0 && expected.length === 0) {
                return { from, to: k };
            }
        }
        return { shape: 'unbalanced' };
    }

    // The refused shapes inside the statement [from, to].
    shapesIn(from, to) {
        const shapes = [];
        const add = (shape, k) => {
            if (!shapes.some((s) => s.shape === shape))
                shapes.push({ shape, line: this.t[k].line });
        };
        for (let k = from; k <= to; ++k) {
            const t = this.t[k];
            if (t.k !== 'p')
                continue;
            if (t.v === '?') {
                add('conditional', k);
            } else if (t.v === '{') {
                add('brace', k);
            } else if (t.v === '[') {
                const kind = this.bracketKind(k);
                if (kind === 'attribute') {
                    k = Math.max(k, this.match[k]);
                } else if (kind === 'lambda') {
                    const close = this.match[k];
                    if (close !== k + 1)
                        add('capture', k);
                    // A lambda's body is its own function: only its capture counts here.
                    const body = this.lambdaBody(close);
                    if (body >= 0 && this.match[body] >= 0)
                        k = this.match[body];
                }
            }
        }
        return shapes;
    }

    // The "{" of the body of the lambda whose capture closes at `close`, or -1.
    lambdaBody(close) {
        if (close < 0)
            return -1;
        for (let k = close + 1; k < this.t.length; ++k) {
            const t = this.t[k];
            if (this.is(k, '{'))
                return k;
            if (this.is(k, '(') && this.match[k] >= 0)
                k = this.match[k];
            else if (t.k === 'p' && [';', ')', ']', '}', ','].includes(t.v))
                return -1;
        }
        return -1;
    }

    // Every refused co_await statement: [{ line, shape }], one per statement and shape.
    findings() {
        const out = [];
        const judged = new Set();
        for (let i = 0; i < this.t.length; ++i) {
            if (this.word(i) !== 'co_await')
                continue;
            const s = this.statementOf(i);
            if (s.shape) {
                out.push({ line: this.t[i].line, shape: s.shape });
                continue;
            }
            if (judged.has(s.from))
                continue;
            judged.add(s.from);
            for (const f of this.shapesIn(s.from, s.to))
                out.push({ line: this.t[i].line, shape: f.shape });
        }
        return out;
    }

    count() { return this.t.filter((t) => t.k === 'id' && t.v === 'co_await').length; }
}

// The findings of one source text: [{ line, shape, message }].
function checkSource(text) {
    const { tokens, directives } = lex(text, 0, 1, false);
    const macros = macrosOf(directives);
    const streams = [expand(tokens, macros)];
    // A macro's own body is judged as written too (its argument may be a plain name).
    for (const m of macros.values())
        if (m.body.some((t) => t.k === 'id' && t.v === 'co_await'))
            streams.push(m.body);
    const findings = [];
    let awaits = 0;
    for (const stream of streams) {
        const statements = new Statements(stream);
        awaits += statements.count();
        for (const f of statements.findings())
            if (!findings.some((g) => g.line === f.line && g.shape === f.shape))
                findings.push({ ...f, message: SHAPES[f.shape] });
    }
    findings.sort((a, b) => a.line - b.line);
    return { findings, awaits };
}

function sourceFiles(dir, out) {
    let entries;
    try {
        entries = fs.readdirSync(dir, { withFileTypes: true });
    } catch {
        return out;
    }
    for (const e of entries.sort((a, b) => a.name.localeCompare(b.name))) {
        const full = path.join(dir, e.name);
        if (e.isDirectory()) {
            if (e.name !== 'node_modules' && !e.name.startsWith('.'))
                sourceFiles(full, out);
        } else if (EXTENSIONS.has(path.extname(e.name))) {
            out.push(full);
        }
    }
    return out;
}

function main(argv) {
    const root = path.resolve(__dirname, '..', '..');
    const dirs = argv.length ? argv : ['src', 'tests', 'bench', 'fuzz'].map((d) => path.join(root, d));
    let awaits = 0;
    let files = 0;
    let refused = 0;
    for (const dir of dirs) {
        const list = fs.statSync(dir, { throwIfNoEntry: false })?.isFile() ? [dir]
            : sourceFiles(dir, []);
        for (const file of list) {
            const result = checkSource(fs.readFileSync(file, 'utf8'));
            if (result.awaits === 0)
                continue;
            ++files;
            awaits += result.awaits;
            const lines = result.findings.length ? fs.readFileSync(file, 'utf8').split('\n') : [];
            for (const f of result.findings) {
                ++refused;
                const relative = path.relative(root, file);
                const shown = relative.startsWith('..') ? file : relative;
                console.log(`${shown}:${f.line}: ${f.message}: ${(lines[f.line - 1] || '').trim()}`);
            }
        }
    }
    if (refused) {
        console.log(`${refused} co_await statement(s) break the rule (docs/DEVELOPMENT.md, ` +
            '"The co_await rule"): name the value or the task in a statement of its own first, ' +
            'and await into a named value before testing it.');
        return 1;
    }
    console.log(`${awaits} co_await in ${files} files keep the rule.`);
    return 0;
}

module.exports = { checkSource, SHAPES };

if (require.main === module)
    process.exitCode = main(process.argv.slice(2));
