#!/usr/bin/env node
// Rebuilds the reference table of screen texts that the l10n tests compare the language
// files with. It reads the text tables (and the key lists around them) of the markdown files
// given on the command line and writes one JSON document:
//
//   { "keys": { key: { params?, plural?, texts: { lang: value }, englishIn?, sameAs? } },
//     "equal": [ { keys: [a, b], langs: [..] | "all", except?: [..] } ],
//     "errorKeys": { "error.general": "errorGeneral", ... },
//     "errorPrefixes": { "inviteSent:": "inviteSent", ... } }
//
// A value is a string (fixed text), an array of pieces (strings and {"param": name} or
// {"const": "mailDomain"}) or, for plural texts, an object of such arrays by category.
// `englishIn` lists the languages that show the English text ("all" = every language that
// gives no text of its own). Nothing is trimmed or normalised: texts are kept byte for byte.
//
// Usage: node build-reference.js [--out FILE] FILE.md...
'use strict';

const fs = require('fs');

const LANGS = ['ar', 'bn', 'de', 'en', 'es', 'fa', 'fr', 'ha', 'hi', 'id', 'it', 'ja', 'ko',
    'mr', 'pa', 'pt', 'ru', 'sk', 'ta', 'te', 'tr', 'ur', 'vi', 'zh'];
const LANG_NAMES = {
    Arabic: 'ar', Bengali: 'bn', German: 'de', English: 'en', Spanish: 'es', Persian: 'fa',
    French: 'fr', Hausa: 'ha', Hindi: 'hi', Indonesian: 'id', Italian: 'it', Japanese: 'ja',
    Korean: 'ko', Marathi: 'mr', Punjabi: 'pa', Portuguese: 'pt', Russian: 'ru', Slovak: 'sk',
    Tamil: 'ta', Telugu: 'te', Turkish: 'tr', Urdu: 'ur', Vietnamese: 'vi', Chinese: 'zh',
};
// Names in backticks in the key lists that are not keys.
const NOT_KEYS = new Set(['of', 'delegate', 'resolveErrorMessage', 'localeName', 'lookupAppLocalizations']);
const CATEGORIES = ['zero', 'one', 'two', 'few', 'many', 'other'];

const problems = [];
function problem(where, msg) { problems.push(`${where}: ${msg}`); }

// ---------------------------------------------------------------------------------------------
// Composite texts: "fixed" + {param} + bare words, quote-aware.

// Where a quoted text that opens at `open` closes: the first quote that is followed by
// something that cannot continue the text (end, " + ", ";", ")", ",", ". ", " (", " |").
function closingQuote(s, open) {
    for (let i = open + 1; i < s.length; ++i) {
        if (s[i] !== '"')
            continue;
        const rest = s.slice(i + 1);
        if (rest === '' || /^(\s*\+\s|\s*[;),|]|\.(\s|$)|\s\(|\s*$|\s+(in|for|and|or|with|but|the|whose)\b)/.test(rest))
            return i;
    }
    return -1;
}

// Parses a composition such as `"Room " + {creatorName}` or `remaining + " left"` starting
// at `pos`; returns { pieces, end }. Bare words name a parameter (by `bareParam`).
function parseComposite(s, pos, bareParam) {
    const pieces = [];
    let i = pos;
    for (;;) {
        while (s[i] === ' ')
            ++i;
        if (s[i] === '"') {
            const close = closingQuote(s, i);
            if (close < 0)
                return null;
            // A written \n stands for a line break of the text.
            pieces.push(s.slice(i + 1, close).replace(/\\n/g, '\n'));
            i = close + 1;
        } else if (s[i] === '{') {
            const close = s.indexOf('}', i);
            pieces.push({ param: s.slice(i + 1, close) });
            i = close + 1;
        } else {
            const m = /^[A-Za-z][A-Za-z' ]*?(?=\s*(\+|;|$|\(|\|))/.exec(s.slice(i));
            if (!m)
                return null;
            const word = m[0].trim();
            if (/mail domain/.test(word))
                pieces.push({ const: 'mailDomain' });
            else
                pieces.push({ param: bareParam(word) });
            i += m[0].length;
        }
        const plus = /^\s*\+\s*/.exec(s.slice(i));
        if (!plus)
            break;
        i += plus[0].length;
    }
    return { pieces, end: i };
}

function simplify(pieces) {
    if (pieces.every((p) => typeof p === 'string'))
        return pieces.join('');
    return pieces;
}

function parseValueCell(cell, bareParam, where) {
    const t = cell.trim();
    if (/^(zero|one|two|few|many|other):/.test(t)) {
        const forms = {};
        for (const part of t.split(/;\s*(?=(?:zero|one|two|few|many|other):)/)) {
            const m = /^(\w+):\s*(.*)$/.exec(part);
            const c = parseComposite(m[2], 0, bareParam);
            if (!c)
                problem(where, `cannot read plural form ${part}`);
            else
                forms[m[1]] = c.pieces;
        }
        return forms;
    }
    const c = parseComposite(t, 0, bareParam);
    if (!c || c.end !== t.length) {
        problem(where, `cannot read text cell ${t}`);
        return null;
    }
    return simplify(c.pieces);
}

// ---------------------------------------------------------------------------------------------
// The collected data.

const keys = new Map(); // key -> entry
const named = new Map(); // key named by a key list -> where
const equal = [];
const errorKeys = {};
const errorPrefixes = {};

function entry(key) {
    if (!keys.has(key))
        keys.set(key, { texts: {} });
    return keys.get(key);
}

function same(a, b) { return JSON.stringify(a) === JSON.stringify(b); }

function setText(key, lang, value, where) {
    if (value === null || value === undefined)
        return;
    const e = entry(key);
    if (lang in e.texts && !same(e.texts[lang], value)) {
        problem(where, `${key} [${lang}] ${JSON.stringify(value)} differs from ${JSON.stringify(e.texts[lang])}`);
        return;
    }
    e.texts[lang] = value;
}

// A text read from a list that names no parameters ("the first value", "name"): keep the
// names of the table when it has them.
function setLooseText(key, lang, value, where) {
    const e = entry(key);
    if (Array.isArray(value) && e.params) {
        let n = 0;
        value = value.map((p) => (typeof p === 'object' && p.param !== undefined)
            ? { param: p.param === '#0' ? e.params[0].name : (e.params.find((q) => q.name === p.param)
                ? p.param : e.params[Math.min(n++, e.params.length - 1)].name) }
            : p);
    }
    if (lang in e.texts) {
        if (!same(e.texts[lang], value))
            problem(where, `${key} [${lang}] ${JSON.stringify(value)} differs from ${JSON.stringify(e.texts[lang])}`);
        return;
    }
    e.texts[lang] = value;
}

function setParams(key, params, where) {
    const e = entry(key);
    if (e.params && !same(e.params, params)) {
        problem(where, `${key} parameters ${JSON.stringify(params)} differ from ${JSON.stringify(e.params)}`);
        return;
    }
    e.params = params;
}

function addEnglishIn(key, langs) {
    const e = entry(key);
    if (langs === 'all' || e.englishIn === 'all') {
        e.englishIn = 'all';
        return;
    }
    e.englishIn = [...new Set([...(e.englishIn || []), ...langs])].sort();
}

function languageList(text) {
    const out = [];
    for (const [name, code] of Object.entries(LANG_NAMES)) {
        if (new RegExp(`\\b${name}\\b`).test(text))
            out.push(code);
    }
    return out;
}

function backticked(text) {
    return [...text.matchAll(/`(?:AppLocalizations\.)?([a-z]\w*)`/g)].map((m) => m[1]);
}

// ---------------------------------------------------------------------------------------------
// Notes of a fixed-text table.

function quotedAfter(s, pos) {
    const open = s.indexOf('"', pos);
    if (open < 0)
        return null;
    const c = parseComposite(s, open, () => '?');
    return c ? simplify(c.pieces) : null;
}

function readNotes(key, notes, where) {
    if (!notes)
        return;
    const en = () => entry(key).texts.en;
    let m;
    if ((m = /Russian "/.exec(notes)) && !/Russian shows/.test(notes)) {
        setText(key, 'ru', quotedAfter(notes, m.index + 8), where);
    }
    if ((m = /The Russian text is also "/.exec(notes)))
        setText(key, 'ru', quotedAfter(notes, m.index + m[0].length - 1), where);
    if ((m = /only Russian is translated \("/.exec(notes)))
        setText(key, 'ru', quotedAfter(notes, m.index + m[0].length - 1), where);
    if ((m = /Same English and Russian text as [^(]*\("/.exec(notes)))
        setText(key, 'ru', quotedAfter(notes, m.index + m[0].length - 1), where);
    if (/Russian shows the English text/.test(notes))
        setText(key, 'ru', en(), where);
    if (/English in every language but Russian|only Russian is translated/.test(notes))
        addEnglishIn(key, 'all');
    if (/[Tt]he same (text )?in all 24 languages/.test(notes)) {
        addEnglishIn(key, 'all');
        setText(key, 'ru', en(), where);
    }
    // "Also "REC" in the Russian, Spanish ... sets": that text in those languages.
    if ((m = /[Aa]lso ("[^"]*") in the ([A-Za-z, ]+) sets/.exec(notes))) {
        const text = JSON.parse(m[1]);
        for (const lang of languageList(m[2])) {
            if (same(text, en()))
                lang === 'ru' ? setText(key, 'ru', text, where) : addEnglishIn(key, [lang]);
            else
                setText(key, lang, text, where);
        }
    }
    // "the same text in the German, ... sets" / "Also the text of the German ... sets".
    if ((m = /(?:the same text in the|Also the text of the) ([A-Za-z, ]+) sets/.exec(notes))) {
        for (const lang of languageList(m[1]))
            lang === 'ru' ? setText(key, 'ru', en(), where) : addEnglishIn(key, [lang]);
    }
    // "German, French and Portuguese: same as English".
    if ((m = /([A-Z][A-Za-z, ]*): same as English/.exec(notes)))
        addEnglishIn(key, languageList(m[1]));
    // Declared equalities.
    if ((m = /Same English and Russian text as ([^;(]*)/.exec(notes)))
        for (const other of backticked(m[1]))
            equal.push({ keys: [key, other], langs: ['en', 'ru'] });
    else if ((m = /[Ss]ame English text as ([^;(]*)/.exec(notes)))
        for (const other of backticked(m[1]))
            equal.push({ keys: [key, other], langs: ['en'] });
    if ((m = /Russian "[^"]*", the same as ([^;]*)/.exec(notes)))
        for (const other of backticked(m[1]))
            equal.push({ keys: [key, other], langs: ['ru'] });
    if ((m = /The same text as `(\w+)` in every set but the ([A-Za-z ]+?) one/.exec(notes))) {
        equal.push({ keys: [key, m[1]], langs: 'all', except: languageList(m[2]) });
        entry(key).sameAs = { key: m[1], except: languageList(m[2]) };
    }
}

// ---------------------------------------------------------------------------------------------
// Sentences of a table's closing paragraph.

function readParagraph(text, sectionKeys, where) {
    for (const sentence of text.split(/(?<=\.)\s+(?=[A-Z`])/)) {
        let m;
        if (/Russian is the only translation|every language but Russian gives the English composition/.test(sentence)) {
            const head = sentence.split(/Russian is the only|every language but Russian/)[0];
            for (const k of backticked(head))
                addEnglishIn(k, 'all');
        }
        if ((m = /^Every language gives the English composition except (\w+)/.exec(sentence))) {
            const except = languageList(m[1]);
            for (const k of sectionKeys.filter((k) => entry(k).params))
                addEnglishIn(k, LANGS.filter((l) => l !== 'en' && l !== 'ru' && !except.includes(l)));
            const q = /which gives (.*?);/.exec(sentence);
            if (q && sectionKeys.filter((k) => entry(k).params).length === 1) {
                const k = sectionKeys.filter((k) => entry(k).params)[0];
                const c = parseComposite(q[1], 0, (w) => w);
                if (c)
                    setText(k, except[0], simplify(c.pieces), where);
            }
        }
        for (const mm of sentence.matchAll(/English text of `(\w+)` (?:is )?also that of the ([A-Za-z, ]+?) sets/g))
            addEnglishIn(mm[1], languageList(mm[2]));
        if ((m = /`(\w+)` is the same in English, ([A-Za-z, ]+?)(?=, the same|;|\.)/.exec(sentence)))
            addEnglishIn(m[1], languageList(m[2]));
        if ((m = /`(\w+)` is a fixed piece .*\(the (\w+) text is the same as the English\)/.exec(sentence)))
            addEnglishIn(m[1], languageList(m[2]));
        if ((m = /The English composition of `(\w+)` is the same as that of `(\w+)`/.exec(sentence)))
            equal.push({ keys: [m[1], m[2]], langs: ['en'] });
    }
}

// ---------------------------------------------------------------------------------------------
// Tables.

function splitRow(line) {
    // Cells are separated by " | "; a text never contains that sequence.
    const inner = line.trim().replace(/^\|\s?/, '').replace(/\s?\|$/, '');
    return inner.split(' | ').map((c) => c.trim());
}

function parseParams(cell, where) {
    const params = [];
    for (const m of cell.matchAll(/(?:^|;\s)(\w+):\s*(text|integer)?/g))
        params.push({ name: m[1], type: m[2] === 'integer' ? 'int' : 'text' });
    if (params.length === 0)
        problem(where, `no parameters in ${cell}`);
    return params;
}

function keyOf(cell) {
    const m = /^`(?:AppLocalizations\.)?([a-z]\w*)(?:\(([^)]*)\))?`$/.exec(cell);
    return m ? { key: m[1], args: m[2] } : null;
}

function readTable(header, rows, ctx) {
    const cols = header.map((h) => h.toLowerCase());
    const where = ctx.where;
    const sectionKeys = [];
    if (cols[0] === 'key' && cols[1] === 'english text' && cols[2] === 'notes') {
        for (const r of rows) {
            const k = keyOf(r[0]);
            if (!k)
                continue;
            sectionKeys.push(k.key);
            entry(k.key);
            setText(k.key, 'en', parseValueCell(r[1], () => '?', `${where} ${k.key}`), where);
            if (ctx.englishElsewhere)
                addEnglishIn(k.key, 'all');
            readNotes(k.key, r[2], `${where} ${k.key}`);
        }
    } else if (cols[0] === 'key' && cols[1] === 'parameters' && cols[2] === 'english') {
        for (const r of rows) {
            const k = keyOf(r[0]);
            if (!k)
                continue;
            sectionKeys.push(k.key);
            const params = parseParams(r[1], where);
            setParams(k.key, params, where);
            const bare = (w) => w;
            const en = parseValueCell(r[2], bare, `${where} ${k.key}`);
            const ru = parseValueCell(r[3], bare, `${where} ${k.key}`);
            if (en && !Array.isArray(en) && typeof en === 'object')
                entry(k.key).plural = true;
            setText(k.key, 'en', en, where);
            setText(k.key, 'ru', ru, where);
        }
    } else if (cols[0] === 'key' && cols[1] === 'english' && cols[2] === 'russian') {
        for (const r of rows) {
            const k = keyOf(r[0]);
            if (!k)
                continue;
            sectionKeys.push(k.key);
            const e = entry(k.key);
            if (k.args && !e.params)
                e.params = k.args.split(',').map((n) => ({ name: n.trim(), type: 'text' }));
            const bare = (w) => w;
            setText(k.key, 'en', parseValueCell(r[1], bare, `${where} ${k.key}`), where);
            setText(k.key, 'ru', parseValueCell(r[2], bare, `${where} ${k.key}`), where);
            const langs = r[3];
            if (/^\*?ru, en\*?$/.test(langs))
                addEnglishIn(k.key, 'all');
            const same = /same as English: (.*)$/.exec(langs);
            if (same) {
                const list = same[1].split(/,\s*/).map((s) => s.trim());
                if (list.includes('ru'))
                    setText(k.key, 'ru', e.texts.en, where);
                addEnglishIn(k.key, list.filter((l) => l !== 'ru'));
            }
        }
    } else if (cols[0] === 'member' && cols[1] === 'parameter') {
        for (const r of rows) {
            const k = keyOf(r[0]);
            if (!k)
                continue;
            const params = parseParams(r[1], where);
            entry(k.key).params = params;
        }
    } else if (cols[0] === 'key' && cols[1].startsWith('text key')) {
        for (const r of rows) {
            const m = /^"([^"]*)"( \+ .*)?$/.exec(r[0]);
            const k = /^`(\w+)`/.exec(r[1]);
            if (!m || !k)
                continue;
            if (m[2])
                errorPrefixes[m[1]] = k[1];
            else
                errorKeys[m[1]] = k[1];
        }
    }
    return sectionKeys;
}

// ---------------------------------------------------------------------------------------------
// Lists of keys with their texts.

function readListItem(line, where) {
    let m;
    // `AppLocalizations.key` (one value): English ...; Russian ...[; Russian and English only...]
    if ((m = /^- `AppLocalizations\.([a-z]\w*)`( \(one value\))?: English (.*)$/.exec(line))) {
        const key = m[1];
        const rest = m[3];
        const bare = (w) => (/first value/.test(w) ? '#0' : w);
        const en = parseComposite(rest, 0, bare);
        if (!en) {
            problem(where, `cannot read ${line}`);
            return;
        }
        entry(key);
        setLooseText(key, 'en', simplify(en.pieces), where);
        const ruAt = rest.indexOf('; Russian ', en.end);
        if (ruAt === en.end) {
            const ru = parseComposite(rest, ruAt + 10, bare);
            if (ru)
                setLooseText(key, 'ru', simplify(ru.pieces), where);
        }
        if (/Russian and English only, the English text elsewhere/.test(rest))
            addEnglishIn(key, 'all');
        return;
    }
    // - `key`: "English" / - `key`: English "English" (Russian "Russian")
    if ((m = /^- `(?:AppLocalizations\.)?([a-z]\w*)`: (English )?"/.exec(line))) {
        const key = m[1];
        if (!keys.has(key))
            return; // only a cross-check of texts given elsewhere
        const c = parseComposite(line, m[0].length - 1, () => '?');
        if (c && typeof simplify(c.pieces) === 'string')
            setLooseText(key, 'en', simplify(c.pieces), where);
        const ru = /\(Russian "/.exec(line);
        if (ru)
            setLooseText(key, 'ru', quotedAfter(line, ru.index + 9), where);
        return;
    }
    // Keys that only a list names, with their texts in prose.
    for (const mm of line.matchAll(/`([a-z]\w*)` \(a key of its own: ([^`]*)the text of `(\w+)`\)/g)) {
        const key = mm[1];
        for (const t of mm[2].matchAll(/(\w+) ("[^"]*")/g))
            setText(key, LANG_NAMES[t[1]], JSON.parse(t[2]), where);
        entry(key).sameAs = { key: mm[3] };
    }
    for (const clause of line.split(/;\s(?=`)/)) {
        const plain = [...clause.matchAll(/`([a-z]\w*)` \(("[^"]*"); Russian ("[^"]*")\)/g)];
        for (const mm of plain) {
            setText(mm[1], 'en', JSON.parse(mm[2]), where);
            setText(mm[1], 'ru', JSON.parse(mm[3]), where);
            if (/English text stands in every language but Russian/.test(clause))
                addEnglishIn(mm[1], 'all');
        }
        const m2 = /`([a-z]\w*)`, with the texts of `(\w+)` in every language \(("[^"]*")\)/.exec(clause);
        if (m2) {
            setText(m2[1], 'en', JSON.parse(m2[3]), where);
            entry(m2[1]).sameAs = { key: m2[2] };
            equal.push({ keys: [m2[1], m2[2]], langs: 'all' });
        }
    }
}

// ---------------------------------------------------------------------------------------------

function readFile(path) {
    const lines = fs.readFileSync(path, 'utf8').split('\n');
    let section = '';
    let inTexts = false;
    let englishElsewhere = false;
    let sectionKeys = [];
    for (let i = 0; i < lines.length; ++i) {
        const line = lines[i];
        const where = `${path.split('/').pop()}:${i + 1}`;
        if (line.startsWith('# ')) {
            section = line;
            inTexts = /Texts of|Services of Localization|Error texts|Text lookup/.test(line);
            englishElsewhere = false;
            sectionKeys = [];
            continue;
        }
        if (!inTexts)
            continue;
        if (/Each English text is also the text of the 22 languages other than Russian/.test(line))
            englishElsewhere = true;
        if (line.startsWith('|') && i + 1 < lines.length && /^\|[-| ]+\|$/.test(lines[i + 1])) {
            const header = splitRow(line);
            const rows = [];
            let j = i + 2;
            for (; j < lines.length && lines[j].startsWith('|'); ++j)
                rows.push(splitRow(lines[j]));
            sectionKeys.push(...readTable(header, rows, { where, englishElsewhere }));
            i = j - 1;
            continue;
        }
        if (line.startsWith('- ') && /Services of Localization/.test(section)) {
            for (const k of backticked(line))
                if (!named.has(k))
                    named.set(k, where);
            readListItem(line, where);
            continue;
        }
        if (/^[A-Z`(]/.test(line) && !line.startsWith('**'))
            readParagraph(line, sectionKeys, where);
    }
}

// A text with its parameters written by position, so that two keys whose parameters have
// different names can be compared.
function positional(e, value) {
    if (!e.params || typeof value === 'string')
        return JSON.stringify(value);
    return JSON.stringify(value, (k, v) => (v && typeof v === 'object' && typeof v.param === 'string')
        ? { param: e.params.findIndex((q) => q.name === v.param) } : v);
}

// Equal texts carry each other's known texts (English and Russian as declared).
function propagateEqualities() {
    for (let changed = true; changed;) {
        changed = false;
        for (const eq of equal) {
            const langs = eq.langs === 'all' ? ['en', 'ru'] : eq.langs;
            const [a, b] = eq.keys.map((k) => entry(k));
            const fixed = !a.params && !b.params;
            for (const lang of langs) {
                if (fixed && lang in a.texts && !(lang in b.texts)) {
                    b.texts[lang] = a.texts[lang];
                    changed = true;
                } else if (fixed && lang in b.texts && !(lang in a.texts)) {
                    a.texts[lang] = b.texts[lang];
                    changed = true;
                } else if (lang in a.texts && lang in b.texts
                           && positional(a, a.texts[lang]) !== positional(b, b.texts[lang])) {
                    problem('equal', `${eq.keys.join(' = ')} [${lang}] differ`);
                }
            }
        }
    }
}

function checkEntries() {
    for (const [key, e] of keys) {
        if (!('en' in e.texts))
            problem('check', `${key} has no English text`);
        if (e.texts.en !== undefined && typeof e.texts.en !== 'string' && !e.params
            && !JSON.stringify(e.texts.en).includes('"const"'))
            problem('check', `${key} has placeholders but no parameters`);
        for (const [lang, v] of Object.entries(e.texts)) {
            const used = JSON.stringify(v).match(/"param":"[^"]*"/g) || [];
            for (const u of used) {
                const name = u.slice(9, -1);
                if (!e.params || !e.params.some((p) => p.name === name))
                    problem('check', `${key} [${lang}] uses unknown parameter ${name}`);
            }
        }
        if (e.englishIn && e.englishIn !== 'all' && e.englishIn.includes('en'))
            e.englishIn = e.englishIn.filter((l) => l !== 'en');
    }
}

function main() {
    const args = process.argv.slice(2);
    let out = null;
    const files = [];
    for (let i = 0; i < args.length; ++i) {
        if (args[i] === '--out')
            out = args[++i];
        else
            files.push(args[i]);
    }
    if (files.length === 0) {
        console.error('usage: build-reference.js [--out FILE] FILE.md...');
        process.exit(2);
    }
    for (const f of files)
        readFile(f);
    propagateEqualities();
    checkEntries();
    for (const [k, where] of named)
        if (!keys.has(k) && !NOT_KEYS.has(k))
            problem(where, `key ${k} is named but has no text`);

    // One entry per pair of keys, with every language declared for it.
    const pairs = new Map();
    for (const eq of equal) {
        const id = [...eq.keys].sort().join(' ');
        const prev = pairs.get(id);
        if (!prev) {
            pairs.set(id, { keys: [...eq.keys].sort(), langs: eq.langs, ...(eq.except ? { except: eq.except } : {}) });
        } else if (prev.langs !== 'all') {
            prev.langs = eq.langs === 'all' ? 'all' : [...new Set([...prev.langs, ...eq.langs])].sort();
            if (eq.except)
                prev.except = eq.except;
        }
    }
    const result = { keys: {}, equal: [...pairs.values()], errorKeys, errorPrefixes };
    for (const [key, e] of keys) {
        const o = {};
        if (e.params)
            o.params = e.params;
        if (e.plural)
            o.plural = true;
        o.texts = {};
        for (const lang of ['en', 'ru', ...LANGS.filter((l) => l !== 'en' && l !== 'ru')])
            if (lang in e.texts)
                o.texts[lang] = e.texts[lang];
        if (e.englishIn)
            o.englishIn = e.englishIn;
        if (e.sameAs)
            o.sameAs = e.sameAs;
        result.keys[key] = o;
    }
    const json = JSON.stringify(result, null, 1) + '\n';
    if (out)
        fs.writeFileSync(out, json);
    else
        process.stdout.write(json);
    for (const p of problems)
        console.error(`[l10n-reference] ${p}`);
    console.error(`[l10n-reference] ${keys.size} keys, ${problems.length} problems`);
    process.exit(problems.length ? 1 : 0);
}

main();
