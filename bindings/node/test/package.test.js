'use strict';
// The package as npm packs it, and what its install and load say when
// something is missing: each message names its remedy.

const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');

const here = path.join(__dirname, '..');

function packed() {
  const out = execFileSync('npm', ['pack', '--dry-run', '--json', '--ignore-scripts'], { cwd: here, encoding: 'utf8' });
  return new Set(JSON.parse(out)[0].files.map((f) => f.path));
}

// Every file of this package the README names: a relative path in backticks
// with a source, text or script extension.
function readmePaths() {
  const readme = fs.readFileSync(path.join(here, 'README.md'), 'utf8');
  const names = new Set();
  for (const [, quoted] of readme.matchAll(/`([^`\n]+)`/g)) {
    for (const [word] of quoted.matchAll(/[\w./-]+/g)) {
      if (/^[\w][\w./-]*\.(js|ts|cc|md|sh|json)$/.test(word) || word === 'LICENSE') names.add(word);
    }
  }
  return names;
}

test('the tarball carries LICENSE and every file the README names', () => {
  const files = packed();
  const named = readmePaths();
  for (const name of ['index.js', 'examples/first-call.js', 'bench/large-apply.js']) {
    assert.ok(named.has(name), `the README names ${name}`);
  }
  for (const name of [...named, 'LICENSE', 'addon.js', 'build.js', 'src/addon.cc', 'index.d.ts']) {
    assert.ok(files.has(name), `${name} is in the tarball`);
  }
  const rootLicense = path.join(here, '..', '..', 'LICENSE');
  if (fs.existsSync(rootLicense)) {
    assert.equal(fs.readFileSync(path.join(here, 'LICENSE'), 'utf8'), fs.readFileSync(rootLicense, 'utf8'));
  }
});

// build.js from source in a scratch copy of the package, with pkg-config
// finding nothing and CXX standing in for the compiler.
function build(env) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvane-build-'));
  fs.copyFileSync(path.join(here, 'build.js'), path.join(dir, 'build.js'));
  fs.mkdirSync(path.join(dir, 'src'));
  fs.copyFileSync(path.join(here, 'src', 'addon.cc'), path.join(dir, 'src', 'addon.cc'));
  const clean = { ...process.env, PKG_CONFIG_LIBDIR: path.join(dir, 'none'), PKG_CONFIG_PATH: '', CXX: 'echo' };
  delete clean.ZORVANE_LIBRARY;
  delete clean.ZORVANE_INCLUDE_DIR;
  const run = spawnSync(process.execPath, ['build.js', '--from-source'], { cwd: dir, env: { ...clean, ...env } });
  fs.rmSync(dir, { recursive: true, force: true });
  return { status: run.status, output: `${run.stdout}${run.stderr}` };
}

test('with no library found, the install names PKG_CONFIG_PATH and ZORVANE_LIBRARY', () => {
  const { status, output } = build({});
  assert.notEqual(status, 0);
  assert.match(output, /PKG_CONFIG_PATH=<prefix>\/lib\/pkgconfig/);
  assert.match(output, /ZORVANE_LIBRARY/);
});

test('with ZORVANE_LIBRARY set, the header is taken from beside its prefix', () => {
  const prefix = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvane-prefix-'));
  try {
    for (const lib of ['lib', path.join('lib', 'x86_64-linux-gnu')]) {
      const file = path.join(prefix, lib, 'libzorvane.so');
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, '');
      fs.rmSync(path.join(prefix, 'include'), { recursive: true, force: true });
      const missing = build({ ZORVANE_LIBRARY: file });
      assert.notEqual(missing.status, 0, lib);
      assert.match(missing.output, new RegExp(`no zorvane.h in ${path.join(prefix, 'include')}`), lib);
      fs.mkdirSync(path.join(prefix, 'include'));
      fs.writeFileSync(path.join(prefix, 'include', 'zorvane.h'), '');
      const found = build({ ZORVANE_LIBRARY: file });
      assert.equal(found.status, 0, found.output);
      assert.ok(found.output.includes(`-I${path.join(prefix, 'include')} `), found.output);
      assert.ok(!found.output.includes(path.resolve(here, '..', '..', 'include')), found.output);
    }
  } finally {
    fs.rmSync(prefix, { recursive: true, force: true });
  }
});

test('with no addon to load, the error names npm rebuild zorvane', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvane-load-'));
  try {
    fs.copyFileSync(path.join(here, 'addon.js'), path.join(dir, 'addon.js'));
    assert.throws(() => require(path.join(dir, 'addon.js')), {
      code: 'ZORVANE_ADDON_MISSING',
      message: /no addon loads for .*"npm rebuild zorvane"/,
    });
    // A prebuilt for this platform that does not load gives way to a build from source.
    const prebuilt = path.join(dir, 'prebuilds', `${process.platform}-${process.arch}`, 'zorvane.node');
    fs.mkdirSync(path.dirname(prebuilt), { recursive: true });
    fs.writeFileSync(prebuilt, 'not an addon');
    fs.mkdirSync(path.join(dir, 'build'));
    fs.copyFileSync(path.join(here, 'build', 'zorvane.node'), path.join(dir, 'build', 'zorvane.node'));
    delete require.cache[path.join(dir, 'addon.js')];
    assert.equal(require(path.join(dir, 'addon.js')).version(), '0.1.0');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
