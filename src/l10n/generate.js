#!/usr/bin/env node
// Generates the text tables of the 24 languages from their JSON files (run by CMake whenever a
// file changes). Writes, into --out:
//   app_localizations.h / .cpp   AppLocalizations with one member per key, the 24 sets, key info
//   l10n_data_<code>.cpp         one language: one UTF-16 text blob, its pieces and forms
//   l10n_qml.h                   the QML singleton L10n (a property per fixed text, a method per
//                                text with parameters)
// and a coverage report (--report): per language, the keys still without a text of their own.
//
// Source format (see README.md): a fixed text is a JSON string; a text with parameters is an
// array of pieces (strings and {"param": name}); a plural text is an object of such arrays by
// category; {"ref": key} takes the text of another key of the same language. en.json also
// carries "@key" entries: {"params": {name: "text"|"int"}, "plural": true,
// "englishIn": "all"|[codes], "sameAs": {"key": k, "except": [codes]}}.
//
// Usage: node generate.js --in DIR --out DIR --report FILE [--mail-domain D] [--strict all|ru,de]
'use strict';

const fs = require('fs');
const path = require('path');

const LANGS = ['ar', 'bn', 'de', 'en', 'es', 'fa', 'fr', 'ha', 'hi', 'id', 'it', 'ja', 'ko',
    'mr', 'pa', 'pt', 'ru', 'sk', 'ta', 'te', 'tr', 'ur', 'vi', 'zh'];
const CATEGORIES = ['zero', 'one', 'two', 'few', 'many', 'other'];
// Member names that C++ (or Qt's keyword macros) reserve: such a key gets a trailing "_".
const RESERVED = new Set(('alignas alignof and and_eq asm auto bitand bitor bool break case catch '
    + 'char char8_t char16_t char32_t class compl concept const consteval constexpr constinit '
    + 'const_cast continue co_await co_return co_yield decltype default delete do double '
    + 'dynamic_cast else enum explicit export extern false float for friend goto if inline int '
    + 'long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected '
    + 'public register reinterpret_cast requires return short signed sizeof static static_assert '
    + 'static_cast struct switch template this thread_local throw true try typedef typeid typename '
    + 'union unsigned using virtual void volatile wchar_t while xor xor_eq emit signals slots '
    + 'foreach forever localeName retranslate textAt table').split(' '));

class GenError extends Error {}
function fail(msg) { throw new GenError(msg); }

function parseArgs(argv) {
    const o = { strict: [], mailDomain: 'orvel.id' };
    for (let i = 0; i < argv.length; ++i) {
        const a = argv[i];
        const v = () => argv[++i];
        if (a === '--in') o.in = v();
        else if (a === '--out') o.out = v();
        else if (a === '--report') o.report = v();
        else if (a === '--mail-domain') o.mailDomain = v();
        else if (a === '--strict') o.strict = v().split(/[,;\s]+/).filter(Boolean);
        else fail(`unknown argument ${a}`);
    }
    if (!o.in || !o.out || !o.report)
        fail('usage: generate.js --in DIR --out DIR --report FILE [--mail-domain D] [--strict a,b]');
    // The domain is written into C++ source: allow host-name characters only.
    if (!/^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$/.test(o.mailDomain))
        fail(`mail domain "${o.mailDomain}" is not a host name`);
    // "all": every language, so a language added later is strict from the start.
    if (o.strict.includes('all'))
        o.strict = [...LANGS];
    for (const l of o.strict)
        if (!LANGS.includes(l))
            fail(`strict language ${l} is not one of the 24`);
    return o;
}

function readLanguage(dir, lang) {
    const file = path.join(dir, `${lang}.json`);
    let data;
    try {
        data = JSON.parse(fs.readFileSync(file, 'utf8'));
    } catch (e) {
        fail(`${file}: ${e.message}`);
    }
    if (data === null || typeof data !== 'object' || Array.isArray(data))
        fail(`${file}: not a JSON object`);
    if (data['@@locale'] !== lang)
        fail(`${file}: "@@locale" must be "${lang}"`);
    return data;
}

// ---------------------------------------------------------------------------------------------
// Keys, from the English file.

function readKeys(en) {
    const keys = [];
    const byName = new Map();
    for (const [name, value] of Object.entries(en)) {
        if (name.startsWith('@'))
            continue;
        if (!/^[a-z][A-Za-z0-9]*$/.test(name))
            fail(`en.json: key "${name}" is not a lowerCamelCase name`);
        const meta = en[`@${name}`] || {};
        const params = Object.entries(meta.params || {}).map(([n, t]) => {
            if (!/^[a-z][A-Za-z0-9]*$/.test(n))
                fail(`en.json: ${name}: parameter "${n}" is not a lowerCamelCase name`);
            if (t !== 'text' && t !== 'int')
                fail(`en.json: ${name}: parameter ${n} has type "${t}" (text or int)`);
            return { name: n, type: t };
        });
        if (params.length > 2)
            fail(`en.json: ${name}: at most two parameters`);
        const plural = meta.plural === true;
        if (plural && (params.length !== 1 || params[0].type !== 'int'))
            fail(`en.json: ${name}: a plural text takes exactly one int parameter, the count`);
        const key = {
            name, index: keys.length, params, plural,
            kind: plural ? 'Plural' : params.length ? 'Text' : 'Fixed',
            englishIn: meta.englishIn || [],
            sameAs: meta.sameAs || null,
            cpp: RESERVED.has(name) ? `${name}_` : name,
        };
        if (key.englishIn !== 'all' && !Array.isArray(key.englishIn))
            fail(`en.json: ${name}: englishIn must be "all" or a list of codes`);
        if (Array.isArray(key.englishIn))
            for (const l of key.englishIn)
                if (!LANGS.includes(l) || l === 'en')
                    fail(`en.json: ${name}: englishIn names "${l}"`);
        keys.push(key);
        byName.set(name, key);
    }
    for (const name of Object.keys(en)) {
        if (name.startsWith('@') && name !== '@@locale' && !byName.has(name.slice(1)))
            fail(`en.json: "${name}" describes no key`);
    }
    for (const k of keys) {
        if (k.sameAs) {
            const target = byName.get(k.sameAs.key);
            if (!target)
                fail(`en.json: ${k.name}: sameAs names unknown key ${k.sameAs.key}`);
            if (target.kind !== 'Fixed' || k.kind !== 'Fixed')
                fail(`en.json: ${k.name}: sameAs joins fixed texts only`);
        }
    }
    return { keys, byName };
}

// ---------------------------------------------------------------------------------------------
// Values: normalised to forms { category: [pieces] }, pieces being strings or parameter indices.

function normalisePieces(list, key, where, opts) {
    if (!Array.isArray(list))
        fail(`${where}: ${key.name}: expected an array of pieces`);
    const out = [];
    for (const p of list) {
        let piece;
        if (typeof p === 'string') {
            piece = p;
        } else if (p && typeof p === 'object' && typeof p.param === 'string' && Object.keys(p).length === 1) {
            const i = key.params.findIndex((q) => q.name === p.param);
            if (i < 0)
                fail(`${where}: ${key.name}: unknown parameter "${p.param}"`);
            piece = i;
        } else if (p && typeof p === 'object' && p.const === 'mailDomain' && Object.keys(p).length === 1) {
            piece = opts.mailDomain;
        } else {
            fail(`${where}: ${key.name}: a piece is a string or {"param": name}`);
        }
        if (typeof piece === 'string' && out.length && typeof out[out.length - 1] === 'string')
            out[out.length - 1] += piece;
        else
            out.push(piece);
    }
    if (out.length === 0)
        out.push('');
    return out;
}

function normalise(value, key, where, opts) {
    if (key.kind === 'Plural') {
        if (!value || typeof value !== 'object' || Array.isArray(value))
            fail(`${where}: ${key.name}: a plural text is an object of forms`);
        const forms = {};
        for (const [cat, list] of Object.entries(value)) {
            if (!CATEGORIES.includes(cat))
                fail(`${where}: ${key.name}: unknown plural category "${cat}"`);
            forms[cat] = normalisePieces(list, key, where, opts);
        }
        if (!forms.one || !forms.other)
            fail(`${where}: ${key.name}: a plural text needs the forms one and other`);
        return forms;
    }
    if (typeof value === 'string')
        return { other: [value] };
    const pieces = normalisePieces(value, key, where, opts);
    if (key.kind === 'Fixed' && pieces.some((p) => typeof p !== 'string'))
        fail(`${where}: ${key.name}: a fixed text has no parameters`);
    return { other: pieces };
}

function paramCounts(pieces, n) {
    const c = new Array(n).fill(0);
    for (const p of pieces)
        if (typeof p === 'number')
            ++c[p];
    return c.join(',');
}

function checkStrings(forms, key, where) {
    for (const pieces of Object.values(forms)) {
        for (const p of pieces) {
            if (typeof p === 'string' && /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(^|[^\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(p))
                fail(`${where}: ${key.name}: lone surrogate in text`);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Resolution: own text, a reference, the key named by sameAs, the English text.

function resolveAll(keys, byName, files, opts) {
    const sets = {};
    const coverage = {};
    const englishForms = new Map();
    for (const lang of ['en', ...LANGS.filter((l) => l !== 'en')]) {
        const data = files[lang];
        for (const name of Object.keys(data)) {
            if (name === '@@locale')
                continue;
            if (lang !== 'en' && name.startsWith('@'))
                fail(`${lang}.json: "${name}": key descriptions belong in en.json`);
            if (!name.startsWith('@') && !byName.has(name))
                fail(`${lang}.json: "${name}" is not a key of en.json`);
        }
        const resolved = new Map();
        const status = new Map();
        const resolve = (key, chain) => {
            if (resolved.has(key.name))
                return resolved.get(key.name);
            if (chain.includes(key.name))
                fail(`${lang}.json: reference loop ${[...chain, key.name].join(' -> ')}`);
            const next = [...chain, key.name];
            let forms;
            let how;
            const own = data[key.name];
            if (own !== undefined) {
                if (own && typeof own === 'object' && !Array.isArray(own) && 'ref' in own) {
                    const target = byName.get(own.ref);
                    if (!target)
                        fail(`${lang}.json: ${key.name}: ref to unknown key ${own.ref}`);
                    if (target.kind !== 'Fixed' || key.kind !== 'Fixed')
                        fail(`${lang}.json: ${key.name}: ref joins fixed texts only`);
                    forms = resolve(target, next);
                } else {
                    forms = normalise(own, key, `${lang}.json`, opts);
                }
                how = 'own';
            } else if (lang === 'en') {
                fail(`en.json: ${key.name} has no text`);
            } else if (key.sameAs && !(key.sameAs.except || []).includes(lang)) {
                forms = resolve(byName.get(key.sameAs.key), next);
                how = 'same';
            } else if (key.englishIn === 'all' || key.englishIn.includes(lang)) {
                forms = englishForms.get(key.name);
                how = 'english';
            } else {
                forms = englishForms.get(key.name);
                how = 'missing';
            }
            resolved.set(key.name, forms);
            status.set(key.name, how);
            return forms;
        };
        for (const key of keys)
            resolve(key, []);
        for (const key of keys) {
            const forms = resolved.get(key.name);
            checkStrings(forms, key, `${lang}.json`);
            if (lang === 'en') {
                englishForms.set(key.name, forms);
                for (let i = 0; i < key.params.length; ++i)
                    if (!Object.values(forms).every((f) => f.includes(i)))
                        fail(`en.json: ${key.name}: parameter ${key.params[i].name} is never used`);
                continue;
            }
            // Each placeholder occurs as often as in English.
            const want = paramCounts(englishForms.get(key.name).other, key.params.length);
            for (const [cat, pieces] of Object.entries(forms))
                if (paramCounts(pieces, key.params.length) !== want)
                    fail(`${lang}.json: ${key.name} (${cat}): placeholders differ from English`);
        }
        sets[lang] = resolved;
        coverage[lang] = status;
    }
    const missing = {};
    for (const lang of LANGS) {
        missing[lang] = keys.filter((k) => coverage[lang].get(k.name) === 'missing').map((k) => k.name);
        if (opts.strict.includes(lang) && missing[lang].length)
            fail(`${lang}.json is strict but has no text for ${missing[lang].length} keys: `
                + missing[lang].slice(0, 20).join(', ') + (missing[lang].length > 20 ? ', ...' : ''));
    }
    return { sets, missing };
}

// ---------------------------------------------------------------------------------------------
// C++ output.

function cppString(s) {
    let out = '';
    for (const ch of s) {
        const cp = ch.codePointAt(0);
        if (ch === '"') out += '\\"';
        else if (ch === '\\') out += '\\\\';
        else if (ch === '\n') out += '\\n';
        else if (ch === '?') out += '\\?';
        else if (cp < 0x20 || cp === 0x7f || (cp >= 0x80 && cp < 0xa0)) out += `\\${cp.toString(8).padStart(3, '0')}`;
        else if (cp < 0x80) out += ch;
        else if (cp <= 0xffff) out += `\\u${cp.toString(16).padStart(4, '0')}`;
        else out += `\\U${cp.toString(16).padStart(8, '0')}`;
    }
    return out;
}

function utf16Length(s) { return s.length; } // JS strings are UTF-16

function languageData(lang, keys, resolved) {
    const texts = new Map(); // text -> offset
    const blobParts = [];
    let blobLength = 0;
    const offsetOf = (s) => {
        if (!texts.has(s)) {
            texts.set(s, blobLength);
            blobParts.push(s);
            blobLength += utf16Length(s);
        }
        return texts.get(s);
    };
    const keyForms = [];
    const formCategory = [];
    const formPieces = [];
    const pieces = [];
    for (const key of keys) {
        keyForms.push(formCategory.length);
        const forms = resolved.get(key.name);
        for (const cat of CATEGORIES) {
            if (!forms[cat])
                continue;
            formCategory.push(CATEGORIES.indexOf(cat));
            formPieces.push(pieces.length);
            for (const p of forms[cat])
                pieces.push(typeof p === 'number' ? `{kParamPiece, ${p}}` : `{${offsetOf(p)}, ${utf16Length(p)}}`);
        }
    }
    keyForms.push(formCategory.length);
    formPieces.push(pieces.length);
    const Lang = lang[0].toUpperCase() + lang[1];
    const wrap = (list) => {
        const lines = [];
        for (let i = 0; i < list.length; i += 12)
            lines.push(`    ${list.slice(i, i + 12).join(', ')},`);
        return lines.join('\n');
    };
    const blob = blobParts.length ? blobParts.map((s) => `    u"${cppString(s)}"`).join('\n') : '    u""';
    return `// Generated by src/l10n/generate.js from ${lang}.json. Do not edit.
#include "l10n/l10n_tables.h"

namespace orvel::l10n {

namespace {

const char16_t kBlob[] =
${blob};

const quint32 kKeyForms[] = {
${wrap(keyForms)}
};

const quint8 kFormCategory[] = {
${wrap(formCategory)}
};

const quint32 kFormPieces[] = {
${wrap(formPieces)}
};

const Piece kPieces[] = {
${wrap(pieces)}
};

} // namespace

extern const LanguageTable kTable${Lang};
const LanguageTable kTable${Lang} = {u"${lang}", kBlob, kKeyForms, kFormCategory, kFormPieces,
                                     kPieces};

} // namespace orvel::l10n
`;
}

function cppParamType(p) { return p.type === 'int' ? 'qint64' : 'const QString &'; }
function cppParams(key) { return key.params.map((p) => `${cppParamType(p)}${p.type === 'int' ? ' ' : ''}${p.name}`).join(', '); }
function cppArgs(key) {
    return key.params.map((p) => (p.type === 'int' ? `QString::number(${p.name})` : p.name)).join(', ');
}

function header(keys) {
    const members = keys.map((k) => {
        if (k.kind === 'Fixed')
            return `    QString ${k.cpp}() const;`;
        return `    QString ${k.cpp}(${cppParams(k)}) const;`;
    });
    const classes = LANGS.map((l) => {
        const L = l[0].toUpperCase() + l[1];
        return `class AppLocalizations${L} final : public AppLocalizations
{
public:
    AppLocalizations${L}();
};`;
    });
    return `// Generated by src/l10n/generate.js. Do not edit.
#pragma once

#include "l10n/l10n_tables.h"
#include "l10n/locale_choice.h"

#include <QLocale>
#include <QString>
#include <memory>

namespace orvel {

// The texts of one language, one member per key: a getter per fixed text, a method per text
// with parameters (integers are written as plain ASCII decimals), a method taking the count per
// plural text. Sets are immutable; a fixed text refers to constant data and is not rebuilt.
class AppLocalizations
{
public:
    virtual ~AppLocalizations() = 0;
    AppLocalizations(const AppLocalizations &) = delete;
    AppLocalizations &operator=(const AppLocalizations &) = delete;

    // The set's two-letter language code ("ru", "en", ...).
    const QString &localeName() const { return m_localeName; }

    // The text of a key by its index in l10n::kKeys, with its arguments in order (integers
    // already as decimal text); a plural text takes the count as its one argument.
    QString textAt(int key, const QStringList &args = {}) const;
    const l10n::LanguageTable &table() const { return *m_table; }

${members.join('\n')}

protected:
    AppLocalizations(QString localeName, const l10n::LanguageTable &table);

private:
    QString m_localeName;
    const l10n::LanguageTable *m_table;
};

${classes.join('\n\n')}

// The set of a supported language code ("in" counts as "id"; country and script are ignored);
// throws UnsupportedLocaleError naming the locale for any other.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(QStringView locale);
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale);

namespace l10n {
// The set of one of the 24 codes exactly, or null.
std::unique_ptr<AppLocalizations> createTextSet(QStringView code);
} // namespace l10n

} // namespace orvel
`;
}

function source(keys) {
    const keyInfo = keys.map((k) => {
        const ps = k.params.map((p) => `{"${p.name}", ParamType::${p.type === 'int' ? 'Int' : 'Text'}}`);
        while (ps.length < 2)
            ps.push('{nullptr, ParamType::Text}');
        return `    {"${k.name}", KeyKind::${k.kind}, ${k.params.length}, {${ps.join(', ')}}},`;
    });
    const defs = keys.map((k) => {
        if (k.kind === 'Fixed')
            return `QString AppLocalizations::${k.cpp}() const { return l10n::fixedText(*m_table, ${k.index}); }`;
        if (k.kind === 'Plural')
            return `QString AppLocalizations::${k.cpp}(${cppParams(k)}) const
{
    return l10n::pluralText(*m_table, ${k.index}, ${k.params[0].name});
}`;
        return `QString AppLocalizations::${k.cpp}(${cppParams(k)}) const
{
    return l10n::composeText(*m_table, ${k.index}, {${cppArgs(k)}});
}`;
    });
    const tables = LANGS.map((l) => `extern const LanguageTable kTable${l[0].toUpperCase() + l[1]};`);
    const ctors = LANGS.map((l) => {
        const L = l[0].toUpperCase() + l[1];
        return `AppLocalizations${L}::AppLocalizations${L}() : AppLocalizations(QStringLiteral("${l}"), l10n::kTable${L}) {}`;
    });
    const creates = LANGS.map((l) => {
        const L = l[0].toUpperCase() + l[1];
        return `    if (code == u"${l}")
        return std::make_unique<AppLocalizations${L}>();`;
    });
    const tableRows = LANGS.map((l) => `&kTable${l[0].toUpperCase() + l[1]}`);
    return `// Generated by src/l10n/generate.js. Do not edit.
#include "l10n/app_localizations.h"

namespace orvel {

namespace l10n {

${tables.join('\n')}

const KeyInfo kKeys[] = {
${keyInfo.join('\n')}
};
const int kKeyCount = ${keys.length};

const LanguageTable *const kTables[] = {
    ${tableRows.join(', ')},
};
const int kTableCount = ${LANGS.length};

std::unique_ptr<AppLocalizations> createTextSet(QStringView code)
{
${creates.join('\n')}
    return nullptr;
}

} // namespace l10n

AppLocalizations::AppLocalizations(QString localeName, const l10n::LanguageTable &table)
    : m_localeName(std::move(localeName)), m_table(&table)
{
}

AppLocalizations::~AppLocalizations() = default;

QString AppLocalizations::textAt(int key, const QStringList &args) const
{
    return l10n::textAt(*m_table, key, args);
}

${ctors.join('\n')}

${defs.join('\n')}

} // namespace orvel
`;
}

function qmlHeader(keys) {
    const props = keys.filter((k) => k.kind === 'Fixed').map((k) =>
        `    Q_PROPERTY(QString ${k.name} READ read_${k.name} NOTIFY languageChanged FINAL)`);
    const reads = keys.filter((k) => k.kind === 'Fixed').map((k) =>
        `    QString read_${k.name}() const { return texts().${k.cpp}(); }`);
    const methods = keys.filter((k) => k.kind !== 'Fixed').map((k) =>
        `    Q_INVOKABLE QString ${k.name}(${cppParams(k)}) const { return texts().${k.cpp}(${k.params.map((p) => p.name).join(', ')}); }`);
    return `// Generated by src/l10n/generate.js. Do not edit.
#pragma once

#include "l10n/app_localizations.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

class QJSEngine;

namespace orvel {

class Localization;

// The texts of the current language for QML: import OrvelId.L10n, then L10n.voiceChat for a
// fixed text and L10n.voiceRoomWithCreator(name) for a text with parameters. Every property
// notifies languageChanged. A binding that calls a method appends L10n.retranslate (an empty
// text that notifies too) so it is evaluated again when the language changes:
//     text: L10n.messengerTopicCount(count) + L10n.retranslate
// localeName is the current two-letter code, for the screens that pick a fixed Russian or
// English text. A switch also re-evaluates the engines' qsTr bindings, so Qt's own texts follow.
class L10n : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString localeName READ localeName NOTIFY languageChanged FINAL)
    Q_PROPERTY(QString retranslate READ retranslate NOTIFY languageChanged FINAL)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY languageChanged FINAL)
${props.join('\n')}

public:
    explicit L10n(Localization &localization, QObject *parent = nullptr);

    // The singleton of the process-wide Localization, owned by it (not by the QML engine).
    static L10n *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    QString localeName() const;
    QString retranslate() const { return {}; }
    // Arabic, Persian and Urdu read right to left; views mirror through LayoutMirroring.
    bool rightToLeft() const;

${reads.join('\n')}

${methods.join('\n')}

signals:
    void languageChanged();

private:
    const AppLocalizations &texts() const;

    Localization &m_localization;
    QList<QPointer<QQmlEngine>> m_engines;
};

} // namespace orvel
`;
}

// ---------------------------------------------------------------------------------------------

function writeIfChanged(file, text) {
    if (fs.existsSync(file) && fs.readFileSync(file, 'utf8') === text)
        return;
    fs.writeFileSync(file, text);
}

function main() {
    const opts = parseArgs(process.argv.slice(2));
    const files = {};
    for (const lang of LANGS)
        files[lang] = readLanguage(opts.in, lang);
    const { keys, byName } = readKeys(files.en);
    const { sets, missing } = resolveAll(keys, byName, files, opts);

    fs.mkdirSync(opts.out, { recursive: true });
    writeIfChanged(path.join(opts.out, 'app_localizations.h'), header(keys));
    writeIfChanged(path.join(opts.out, 'app_localizations.cpp'), source(keys));
    writeIfChanged(path.join(opts.out, 'l10n_qml.h'), qmlHeader(keys));
    for (const lang of LANGS)
        writeIfChanged(path.join(opts.out, `l10n_data_${lang}.cpp`), languageData(lang, keys, sets[lang]));

    const report = [`Text coverage: ${keys.length} keys; keys still without a text of their own:`];
    const printed = [report[0]];
    for (const lang of LANGS) {
        const m = missing[lang];
        const line = `  ${lang}: ${m.length}${opts.strict.includes(lang) ? ' (strict)' : ''}`;
        report.push(`${line}${m.length ? `: ${m.join(' ')}` : ''}`);
        printed.push(m.length && m.length <= 10 ? `${line}: ${m.join(' ')}` : line);
    }
    fs.writeFileSync(opts.report, report.join('\n') + '\n');
    console.log(`[l10n] ${printed.join('\n[l10n] ')}`);
    console.log(`[l10n] full lists: ${opts.report}`);
}

try {
    main();
} catch (e) {
    if (e instanceof GenError) {
        console.error(`[l10n] error: ${e.message}`);
        process.exit(1);
    }
    throw e;
}
