// The co_await rule's check: each miscompiled shape is refused, each safe one passes (run by
// CTest with node --test), so a broken check cannot pass the tree silently.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { checkSource } = require('./check.js');

const CHECK = path.join(__dirname, 'check.js');

// The shapes found in `body`, wrapped in a coroutine.
function shapesOf(body) {
    const source = `QCoro::Task<> Owner::run(int c, QString s)\n{\n${body}\n}\n`;
    return checkSource(source).findings.map((f) => f.shape);
}

test('refuses every shape GCC 12 miscompiles', () => {
    const cases = [
        // The two plants the check must always catch.
        ['co_await f(c ? QString() : s);', 'conditional'],
        ['if (co_await f())\n    return;', 'condition'],
        // The live share site and its latent twin.
        ['co_await env->shareFile(path, QStringLiteral("image/") + (ext == u"jpg" ? '
            + 'QStringLiteral("jpeg") : ext));', 'conditional'],
        ['if (!co_await publishWanted(QStringLiteral("audio"),\n'
            + '        m_encoder ? QStringLiteral("opus") : QStringLiteral("pcm16")))\n'
            + '    co_return;', 'condition'],
        // ?: anywhere in the statement, on any line of it, declared or returned.
        ['const QString x = co_await f(s,\n    c\n    ? a : b);', 'conditional'],
        ['auto v = c ? co_await f() : co_await g();', 'conditional'],
        ['co_return co_await f(c ? 1 : 2);', 'conditional'],
        ['x = g(c ? a : b) + co_await f();', 'conditional'],
        // Braced aggregates, braced awaiters, initializer lists, f({}).
        ['co_await invoke(QStringLiteral("x"), {});', 'brace'],
        ['co_await Awaiter{race.get()};', 'brace'],
        ['co_await room->connect(url, ConnectOptions{.video = true});', 'brace'],
        ['co_await f(QList<int>{1, 2});', 'brace'],
        ['Json j = co_await f(Options{1}).then(x);', 'brace'],
        ['QJsonObject o{{u"a"_s, co_await f()}};', 'brace'],
        ['co_await f(std::chrono::milliseconds{5});', 'brace'],
        // Capturing lambdas, by copy or by reference.
        ['co_await cache->fetch(url, [self](qint64 a, qint64 b) { self->progress(a, b); });',
            'capture'],
        ['co_await f([&] { return 1; }());', 'capture'],
        ['co_await f([=]() mutable -> int { return c; });', 'capture'],
        ['co_await f(x, [s = std::move(s)] {});', 'capture'],
        ['co_return [self]() { return 1; }() + co_await f();', 'capture'],
        // co_await in a condition or a for header, declared in it or not.
        ['while (co_await next())\n    ++n;', 'condition'],
        ['switch (co_await kind()) {\ncase 1:\n    break;\n}', 'condition'],
        ['if (auto r = co_await f())\n    use(r);', 'condition'],
        ['if (ok && co_await f()) {\n    use();\n}', 'condition'],
        ['if constexpr (true) {\n} else if (co_await f()) {\n}', 'condition'],
        ['do {\n    ++n;\n} while (!co_await next());', 'condition'],
        ['for (const auto &x : co_await list())\n    use(x);', 'forHeader'],
        ['for (int i = 0; i < n; co_await step(i++))\n    ;', 'forHeader'],
        // A macro from elsewhere may expand its argument into a condition.
        ['QVERIFY(co_await f());', 'macro'],
    ];
    for (const [body, shape] of cases)
        assert.deepStrictEqual(shapesOf(body), [shape], body);
});

test('passes the safe shapes', () => {
    const cases = [
        'co_await f();',
        'const QString path = co_await std::move(fetching);',
        'QCoro::Task<QString> t = f(c ? a : b);\nco_await std::move(t);',
        'const QString type = c ? a : b;\nco_await f(type);',
        'co_await f(QStringLiteral("image/") + ext, QString(), std::move(s));',
        'co_return co_await f(a, b);',
        'return co_await f();',
        'const bool ok = co_await f();\nif (!ok)\n    co_return;',
        'if (c)\n    co_await f();\nelse\n    co_await g();',
        'if (c ? a : b) {\n    co_await f();\n}',
        'for (int i = 0; i < (c ? 2 : 3); ++i)\n    co_await f(i);',
        'while (x) {\n    co_await f();\n}',
        'switch (k) {\ncase Kind::A:\n    co_await f();\n    break;\ndefault:\n    co_await g();\n}',
        'case_label:\n    co_await f();',
        // Subscripts are calls of operator[]; attributes and structured bindings are no lambdas.
        'co_await tasks[i];',
        'co_await f(m[key], list[i][j], u"ab"_s[0]);',
        '[[maybe_unused]] auto r = co_await f();',
        'const auto [taken, image] = co_await qCoro(&c, &Capture::taken);',
        'auto &&[a, b] = co_await f();',
        // A captureless lambda holds nothing to destroy; its body is a function of its own.
        'co_return co_await upload(std::move(form), [](const Json &j) { return j.value("x", '
            + 'c ? 1 : 2); });',
        'co_await f([]<typename T>(T v) { return T{v}; });',
        // co_await inside a lambda is judged in the lambda's own statement.
        'runDetached([self]() -> QCoro::Task<> {\n    co_await self->f();\n}(), tag);',
        'auto job = [self, s = std::move(s)]() mutable -> QCoro::Task<int> {\n'
            + '    const int v = co_await self->f(s);\n    co_return v;\n};',
        'QObject::connect(a, &A::b, [this]() { runDetached([](X *x) -> QCoro::Task<> '
            + '{ co_await x->f(); }(this), t); });',
        // Texts, characters, comments and numbers that only look like the shapes.
        'co_await f("a ? b : c {[x]}", \'?\', \'{\', 1\'000\'000); // ? {',
        'co_await f(R"x(a ? ")" {[y]} )x", u8"?", L\'{\');',
        'co_await f(/* c ? a : b, {} */ 0x1p-3, 1e+5);',
        '// co_await f(c ? a : b);\n/* if (co_await f()) */',
        'co_await f(u"\\"?"_s, "\\\\", \'\\\'\');',
    ];
    for (const body of cases)
        assert.deepStrictEqual(shapesOf(body), [], body);
});

test('judges macros of the same file where their argument lands', () => {
    const source = [
        '#define CALL(expr) [](Remote &ds) -> QCoro::Task<Json> { co_return expr; }',
        '#define NONE(expr) \\',
        '    [](Remote &ds) -> QCoro::Task<Json> { \\',
        '        co_await expr; \\',
        '        co_return Json(); \\',
        '    }',
        'static const std::vector<Case> cases{',
        '    {"a", CALL(idsOf(co_await ds.fetch())), "GET"},',
        '    {"b", NONE(ds.pin(QStringLiteral("c1"))), "POST"},',
        '    {"c", CALL(co_await ds.fetch(c ? a : b)), "GET"},',
        '    {"d", NONE(ds.pin(c ? a : b)), "POST"},',
        '};',
    ].join('\n');
    const found = checkSource(source).findings.map((f) => `${f.line} ${f.shape}`);
    assert.deepStrictEqual(found, ['10 conditional', '11 conditional']);
});

test('names file and line and fails the run; passes a clean tree', () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'co-await-rule-'));
    try {
        const clean = path.join(dir, 'clean.cpp');
        fs.writeFileSync(clean, 'QCoro::Task<> a()\n{\n    const int v = co_await f();\n}\n');
        const ok = spawnSync(process.execPath, [CHECK, dir], { encoding: 'utf8' });
        assert.strictEqual(ok.status, 0, ok.stdout + ok.stderr);
        assert.match(ok.stdout, /1 co_await in 1 files keep the rule/);

        fs.mkdirSync(path.join(dir, 'sub'));
        fs.writeFileSync(path.join(dir, 'sub', 'planted.h'),
            'QCoro::Task<> b()\n{\n    if (co_await f())\n        co_return;\n'
            + '    co_await g(c ? QString() : s);\n}\n');
        const bad = spawnSync(process.execPath, [CHECK, dir], { encoding: 'utf8' });
        assert.strictEqual(bad.status, 1, bad.stdout + bad.stderr);
        assert.match(bad.stdout, /planted\.h:3: co_await in an if\/while\/switch condition/);
        assert.match(bad.stdout, /planted\.h:5: conditional operator/);
        assert.match(bad.stdout, /^2 co_await statement\(s\) break the rule/m);
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
});
