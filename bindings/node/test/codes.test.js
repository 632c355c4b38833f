'use strict';
// The code unions of index.d.ts against the error table of the main README,
// and against every code the conformance vectors answer.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');

const { parseExact, vectorCases } = require('./support');

const declarations = fs.readFileSync(path.join(__dirname, '..', 'index.d.ts'), 'utf8');
const readme = fs.readFileSync(path.join(__dirname, '..', '..', '..', 'README.md'), 'utf8');

const families = {
  policy: ['PolicyErrorCode', 'zorvane_policy_apply'],
  release: ['ReleaseErrorCode', 'zorvane_release_verify'],
  update: ['UpdateErrorCode', 'zorvane_update_verify'],
  attestation: ['AttestationErrorCode', 'zorvane_attestation_verify'],
};

// The literals of a union type, following the unions it names.
function union(name) {
  const match = declarations.match(new RegExp(`export type ${name} =([^;]*);`));
  assert.ok(match, name);
  const codes = new Set();
  for (const [, literal, other] of match[1].matchAll(/'([a-z_]+)'|\b([A-Z]\w+)\b/g)) {
    if (literal) codes.add(literal);
    else for (const code of union(other)) codes.add(code);
  }
  return codes;
}

function readmeCodes(family) {
  const table = readme.split('## Error codes')[1].split('\n## ')[0];
  const codes = new Set();
  for (const [, code, by] of table.matchAll(/^\| ([a-z_]+) \| ([a-z, ]+) \|/gm)) {
    if (by === 'all four' || by.split(', ').includes(family)) codes.add(code);
  }
  return codes;
}

test('each code union is the README set of its function', () => {
  for (const [family, [type]] of Object.entries(families)) {
    const want = readmeCodes(family);
    assert.ok(want.size >= 10, family);
    assert.deepStrictEqual([...union(type)].sort(), [...want].sort(), family);
  }
});

test('every code in the vectors is in its union', () => {
  for (const [family, [type, exportName]] of Object.entries(families)) {
    const codes = union(type);
    for (const c of vectorCases().filter((v) => v.export === exportName)) {
      const { ok, error } = parseExact(c.expected);
      if (!ok) assert.ok(codes.has(error), `${family}: ${error}`);
    }
  }
});
