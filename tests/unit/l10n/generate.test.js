// The text-table generator: what it accepts, fills and refuses (run by CTest with node --test).
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const GENERATOR = path.join(__dirname, '..', '..', '..', 'src', 'l10n', 'generate.js');
const LANGS = ['ar', 'bn', 'de', 'en', 'es', 'fa', 'fr', 'ha', 'hi', 'id', 'it', 'ja', 'ko',
    'mr', 'pa', 'pt', 'ru', 'sk', 'ta', 'te', 'tr', 'ur', 'vi', 'zh'];

const EN = {
    '@@locale': 'en',
    hello: 'Hello',
    keepEnglish: 'Send later',
    '@keepEnglish': { englishIn: 'all' },
    greet: ['Hi, ', { param: 'name' }, '! Bye, ', { param: 'name' }],
    '@greet': { params: { name: 'text' } },
    files: { one: [{ param: 'count' }, ' file'], other: [{ param: 'count' }, ' files'] },
    '@files': { params: { count: 'int' }, plural: true },
};

// Writes the 24 files (the given ones over empty sets) and runs the generator on them.
function generate(files, extraArgs = []) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'l10n-gen-'));
    for (const lang of LANGS)
        fs.writeFileSync(path.join(dir, `${lang}.json`),
            JSON.stringify(files[lang] || { '@@locale': lang }));
    const out = path.join(dir, 'out');
    const report = path.join(dir, 'coverage.txt');
    const run = spawnSync(process.execPath, [GENERATOR, '--in', dir, '--out', out, '--report', report,
        ...extraArgs], { encoding: 'utf8' });
    const read = (f) => (fs.existsSync(f) ? fs.readFileSync(f, 'utf8') : '');
    const result = { status: run.status, output: run.stdout + run.stderr, report: read(report),
        ru: read(path.join(out, 'l10n_data_ru.cpp')) };
    fs.rmSync(dir, { recursive: true, force: true });
    return result;
}

// Missing texts are filled and reported; English-only keys are not counted as missing.
test('fills and reports missing texts', () => {
    const r = generate({ en: EN, ru: { '@@locale': 'ru', hello: 'Привет' } });
    assert.strictEqual(r.status, 0, r.output);
    assert.match(r.report, /^ {2}ru: 2: greet files$/m);
    assert.match(r.report, /^ {2}de: 3: hello greet files$/m);
    assert.match(r.ru, /u"Send later"/);
});

// A strict language with a missing key stops the build; one without gaps passes.
test('strict languages fail on gaps', () => {
    const ru = { '@@locale': 'ru', hello: 'Привет', greet: ['Привет, ', { param: 'name' }, '! Пока, ', { param: 'name' }],
        files: { one: [{ param: 'count' }, ' файл'], few: [{ param: 'count' }, ' файла'],
            many: [{ param: 'count' }, ' файлов'], other: [{ param: 'count' }, ' файла'] } };
    assert.strictEqual(generate({ en: EN, ru }, ['--strict', 'ru']).status, 0);
    const gap = generate({ en: EN, ru: { ...ru, hello: undefined } }, ['--strict', 'ru']);
    assert.notStrictEqual(gap.status, 0);
    assert.match(gap.output, /ru\.json is strict but has no text for 1 keys: hello/);
    // "all" holds every language to it, English-only keys still passing.
    const all = generate({ en: EN, ru }, ['--strict', 'all']);
    assert.notStrictEqual(all.status, 0);
    assert.match(all.output, /ar\.json is strict but has no text for 3 keys: hello, greet, files/);
});

// Translations whose placeholders differ from English, unknown keys, loops and unsafe
// domains are refused rather than compiled.
test('refuses malformed sources', () => {
    const cases = [
        [{ de: { '@@locale': 'de', greet: ['Hallo, ', { param: 'name' }] } }, /placeholders differ/],
        [{ de: { '@@locale': 'de', greet: ['Hallo ', { param: 'nom' }] } }, /unknown parameter "nom"/],
        [{ de: { '@@locale': 'de', helo: 'Hallo' } }, /"helo" is not a key/],
        [{ de: { '@@locale': 'de', files: { other: [{ param: 'count' }, ' Dateien'] } } }, /needs the forms one and other/],
        [{ en: { ...EN, a: { ref: 'b' }, b: { ref: 'a' } } }, /reference loop/],
        [{ en: { ...EN, delete: 'Delete', '@greet': { params: { name: 'number' } } } }, /type "number"/],
    ];
    for (const [files, message] of cases) {
        const r = generate({ en: EN, ...files });
        assert.notStrictEqual(r.status, 0, String(message));
        assert.match(r.output, message);
    }
    const domain = generate({ en: EN }, ['--mail-domain', 'x.com"; system("rm']);
    assert.notStrictEqual(domain.status, 0);
});

// Texts reach the C++ source unchanged, escaped so the compiler reads the same code points.
test('escapes texts byte for byte', () => {
    const ru = { '@@locale': 'ru', hello: 'a "b" \\ ?? \n\t📡 …  ' };
    const r = generate({ en: EN, ru });
    assert.strictEqual(r.status, 0, r.output);
    assert.ok(r.ru.includes('u"a \\"b\\" \\\\ \\?\\? \\n\\011\\U0001f4e1 \\u2026  "'), r.ru);
});
