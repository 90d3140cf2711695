// Reads a JSON list of texts on stdin and writes, for each, the spans the chat's link and
// mention patterns find in a JavaScript engine: [start, end, isLink] in UTF-16 units.
const texts = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const link = /(?:https?:\/\/[^\s<>"\)]+)|(?:(?:[\w-]+\.)+[a-z]{2,12}(?:\/[^\s<>"\)]*)?)/gi;
const mention = /(?<![\w@])@([A-Za-z0-9_]{2,32})/g;
const out = texts.map((t) => {
    const spans = [];
    for (const m of t.matchAll(link)) spans.push([m.index, m.index + m[0].length, 1]);
    for (const m of t.matchAll(mention)) spans.push([m.index, m.index + m[0].length, 0]);
    spans.sort((a, b) => a[0] - b[0]);
    return spans;
});
process.stdout.write(JSON.stringify(out));
