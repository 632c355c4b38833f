'use strict';
// The code unions and the members that failures carry in index.d.ts, against
// the library's code table (codes.json) and every code the vectors answer.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');

const { codeTable, parseExact, vectorCases } = require('./support');

const declarations = fs.readFileSync(path.join(__dirname, '..', 'index.d.ts'), 'utf8');

// Each verifying export: its code union and its result type.
const families = {
  zorvane_policy_apply: ['PolicyErrorCode', 'PolicyResult'],
  zorvane_release_verify: ['ReleaseErrorCode', 'ReleaseResult'],
  zorvane_update_verify: ['UpdateErrorCode', 'UpdateResult'],
  zorvane_attestation_verify: ['AttestationErrorCode', 'AttestationResult'],
};
// How a member's type in codes.json is declared.
const memberTypes = { string: 'string', integer: 'Integer' };

function declaration(name) {
  const match = declarations.match(new RegExp(`export type ${name} =([^;]*(?:;[^;]*)*?);\\n\\n`));
  assert.ok(match, name);
  return match[1];
}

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

// The failures of a result type that carry one more member: code to "name: type".
function members(resultType) {
  const found = {};
  for (const [, code, name, type] of declaration(resultType).matchAll(
    /\{ ok: false; error: '([a-z_]+)'; ([a-z_]+): (\w+) \}/g)) {
    found[code] = `${name}: ${type}`;
  }
  return found;
}

test('each code union is the set of codes its export answers in codes.json', () => {
  const table = codeTable();
  for (const [exportName, [type]] of Object.entries(families)) {
    const want = table.filter((c) => c.exports.includes(exportName)).map((c) => c.code);
    assert.ok(want.length >= 10, exportName);
    assert.deepStrictEqual([...union(type)].sort(), want.sort(), exportName);
  }
});

test('each failure that carries a member is declared with it, and no other', () => {
  const table = codeTable();
  for (const [exportName, [, resultType]] of Object.entries(families)) {
    const want = {};
    for (const c of table.filter((t) => t.exports.includes(exportName) && t.member !== null)) {
      assert.ok(memberTypes[c.member.type], `${c.code}: ${c.member.type}`);
      want[c.code] = `${c.member.name}: ${memberTypes[c.member.type]}`;
    }
    assert.deepStrictEqual(members(resultType), want, exportName);
  }
});

test('every code in the vectors is in its union', () => {
  for (const [exportName, [type]] of Object.entries(families)) {
    const codes = union(type);
    for (const c of vectorCases().filter((v) => v.export === exportName)) {
      const { ok, error } = parseExact(c.expected);
      if (!ok) assert.ok(codes.has(error), `${exportName}: ${error}`);
    }
  }
});
