// Runs a WASI command module under Node: wasi-run.mjs [--dir=PATH]... MODULE [ARGS...]
// Each --dir folder that exists is made visible to the module under its own
// absolute path, together with the current folder (a missing one stays
// missing, as a test expects); the module's exit status becomes ours.
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { WASI } from 'node:wasi';
import process from 'node:process';

const args = process.argv.slice(2);
const preopens = { '.': process.cwd(), [process.cwd()]: process.cwd() };
while (args.length && args[0].startsWith('--dir=')) {
  const dir = args.shift().slice('--dir='.length);
  if (dir && existsSync(dir)) preopens[dir] = dir;
}
for (const dir of (process.env.ZORVANE_WASI_DIRS || '').split(':')) {
  if (dir && existsSync(dir)) preopens[dir] = dir;
}
if (!args.length) {
  console.error('usage: wasi-run.mjs [--dir=PATH]... MODULE [ARGS...]');
  process.exit(2);
}
const wasi = new WASI({ version: 'preview1', args, env: process.env, preopens, returnOnExit: true });
const module = await WebAssembly.compile(await readFile(args[0]));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
process.exitCode = wasi.start(instance);
