#!/usr/bin/env node
// Runs on install. Where the package carries a prebuilt addon for this
// platform and architecture and it loads, that is all. Otherwise it builds
// build/zorvane.node with the C++ compiler alone: the Node-API headers come
// from the running Node's own prefix, so nothing is downloaded.
//
// The library is taken from ZORVANE_LIBRARY (the path of libzorvane.so; its
// header from ZORVANE_INCLUDE_DIR, else the include/ folder of the library's
// prefix), else from pkg-config's "zorvane" package. CXX and CXXFLAGS are
// honoured. Setting ZORVANE_LIBRARY, or running "node build.js --from-source",
// builds from source even where a prebuilt fits.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

function fail(message) {
  console.error(`zorvane: ${message}`);
  process.exit(1);
}

function pkgConfig(...args) {
  try {
    return execFileSync('pkg-config', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch {
    return null;
  }
}

function split(flags) {
  return flags ? flags.split(/\s+/).filter(Boolean) : [];
}

// The header of an installed library: <prefix>/include, for a library in
// <prefix>/lib or in <prefix>/lib/<multiarch triplet>.
function headerBeside(file) {
  const libDir = path.dirname(file);
  const multiarch = /^lib(64)?$/.test(path.basename(path.dirname(libDir)));
  return path.join(path.dirname(multiarch ? path.dirname(libDir) : libDir), 'include');
}

function findLibrary() {
  const given = process.env.ZORVANE_LIBRARY;
  if (given) {
    const file = path.resolve(given);
    if (!fs.existsSync(file)) fail(`ZORVANE_LIBRARY names ${file}, which does not exist`);
    const includeDir = path.resolve(process.env.ZORVANE_INCLUDE_DIR || headerBeside(file));
    if (!fs.existsSync(path.join(includeDir, 'zorvane.h'))) {
      fail(`no zorvane.h in ${includeDir}, the include folder beside ZORVANE_LIBRARY's prefix; ` +
        'set ZORVANE_INCLUDE_DIR to the folder that holds it');
    }
    // Linking the file itself records its soname, libzorvane.so.0.
    return { cflags: [`-I${includeDir}`], libs: [file], libDir: path.dirname(file) };
  }
  const libs = pkgConfig('--libs', 'zorvane');
  if (libs === null) {
    fail('libzorvane not found by pkg-config (package "zorvane"). For a library installed in a custom prefix, ' +
      'set PKG_CONFIG_PATH=<prefix>/lib/pkgconfig; or set ZORVANE_LIBRARY to the path of libzorvane.so');
  }
  const libDir = pkgConfig('--variable=libdir', 'zorvane');
  return { cflags: split(pkgConfig('--cflags', 'zorvane')), libs: split(libs), libDir: libDir && path.resolve(libDir) };
}

// A prebuilt addon that loads in this Node needs no build.
function prebuiltLoads() {
  const file = path.join(__dirname, 'prebuilds', `${process.platform}-${process.arch}`, 'zorvane.node');
  if (!fs.existsSync(file)) {
    console.log(`zorvane: no prebuilt addon for ${process.platform}-${process.arch}; building from source`);
    return false;
  }
  try {
    require(file);
    console.log(`zorvane: using the prebuilt addon ${path.relative(__dirname, file)}`);
    return true;
  } catch (error) {
    console.log(`zorvane: the prebuilt addon does not load here (${error.message}); building from source`);
    return false;
  }
}

if (!process.env.ZORVANE_LIBRARY && !process.argv.includes('--from-source') && prebuiltLoads()) process.exit(0);

const nodeInclude =
  process.env.ZORVANE_NODE_INCLUDE_DIR || path.join(path.dirname(process.execPath), '..', 'include', 'node');
if (!fs.existsSync(path.join(nodeInclude, 'node_api.h'))) {
  fail(`no node_api.h in ${nodeInclude}; install Node's headers or set ZORVANE_NODE_INCLUDE_DIR`);
}

const library = findLibrary();
// The loader searches the system's own directories anyway.
const systemDir = /^\/(usr\/)?lib(64)?(\/|$)/;
const rpath = library.libDir && !systemDir.test(library.libDir) ? [`-Wl,-rpath,${library.libDir}`] : [];
const out = path.join(__dirname, 'build', 'zorvane.node');
fs.mkdirSync(path.dirname(out), { recursive: true });

const args = [
  '-std=c++17', '-O2', '-fPIC', '-shared', '-fvisibility=hidden', '-Wall', '-Wextra',
  '-fstack-protector-strong', '-D_FORTIFY_SOURCE=2', '-DNAPI_VERSION=8',
  `-I${nodeInclude}`, ...library.cflags, ...split(process.env.CXXFLAGS),
  path.join(__dirname, 'src', 'addon.cc'), '-o', out,
  '-Wl,--as-needed', '-Wl,-z,relro', '-Wl,-z,now', ...split(process.env.LDFLAGS), ...library.libs, ...rpath,
];
const cxx = process.env.CXX || 'c++';
try {
  execFileSync(cxx, args, { stdio: 'inherit' });
} catch {
  fail(`${cxx} failed`);
}
console.log(`zorvane: built ${out}`);
