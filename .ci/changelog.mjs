// node .ci/changelog.mjs CHANGELOG RELEASES MODULES: CHANGELOG parses with the
// Keep a Changelog parser (the package keep-a-changelog, installed in the
// node_modules directory MODULES),
// holds a release for each version that the file RELEASES records, and
// loses nothing in a round trip through the parser: every list item of the
// file is a change the parser found, and the text the parser writes parses
// to the same releases, dates and changes.
import fs from "node:fs";
import { pathToFileURL } from "node:url";

const [changelogFile, releasesFile, modules] = process.argv.slice(2);
const { parser } = await import(pathToFileURL(`${modules}/keep-a-changelog/mod.js`));
const text = fs.readFileSync(changelogFile, "utf8");
let failed = false;
const fail = (message) => {
    console.log(`${changelogFile}: ${message}`);
    failed = true;
};

// Each release as plain data: version, date, and each kind of change with
// the text of its items, white space folded.
const fold = (words) => words.replace(/\s+/g, " ").trim();
const releasesOf = (changelog) =>
    changelog.releases.map((release) => ({
        version: release.version ? release.version.toString() : "Unreleased",
        date: release.date ? release.date.toISOString().slice(0, 10) : "",
        changes: [...release.changes]
            .filter(([, items]) => items.length > 0)
            .map(([kind, items]) => [kind, items.map((item) => fold(item.title + " " + item.description))]),
    }));

let parsed;
try {
    parsed = releasesOf(parser(text));
} catch (error) {
    console.log(`${changelogFile}: ${error.message}`);
    process.exit(1);
}

const recorded = fs
    .readFileSync(releasesFile, "utf8")
    .split("\n")
    .filter((line) => /^[0-9]/.test(line))
    .map((line) => line.split(" ")[0]);
const found = parsed.map((release) => release.version);
for (const version of recorded)
    if (!found.includes(version)) fail(`no release ${version}, which ${releasesFile} records`);
if (found[0] !== "Unreleased") fail("no Unreleased section first");

const items = text.split("\n").filter((line) => line.startsWith("- ")).length;
const changes = parsed.reduce((sum, release) => sum + release.changes.reduce((n, [, list]) => n + list.length, 0), 0);
if (items !== changes) fail(`${items} list items, but the parser found ${changes} changes`);

const again = JSON.stringify(releasesOf(parser(parser(text).toString())));
if (again !== JSON.stringify(parsed)) fail("the parser's own text of it parses to other releases");

if (failed) process.exit(1);
console.log(`${changelogFile}: ${found.length} sections, ${changes} changes, each release recorded; a round trip loses nothing`);
