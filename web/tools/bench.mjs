// Times the bench programs on the WebAssembly interpreter (under Node, in process: the module
// compiled once, instantiated for every run) against the native interpreter (TAV_JIT=0, one
// process per run), checks that both give the same output, and prints a Markdown table.
// Usage: node web/tools/bench.mjs NATIVE_BUILD_DIR WEB_BUILD_DIR BENCH_DIR [runs]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { execute, pipeHooks } from '../src/engine.js';

const require = createRequire(import.meta.url);
const [nativeDir, webDir, benchDir, runsArg] = process.argv.slice(2);
const runs = Number(runsArg || 5);
process.setMaxListeners(0); // each instance of an Emscripten module listens on the process

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const programs = {};
async function program(name) {
  if (!programs[name]) {
    programs[name] = {
      create: require(path.resolve(webDir, `${name}.js`)),
      wasm: await WebAssembly.compile(fs.readFileSync(path.resolve(webDir, `${name}.wasm`))),
    };
  }
  return programs[name];
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tav-wasm-bench-'));
const rows = [];
try {
  // The bench programs (each on tav86, or the program its .prog file names), then the general
  // programs of progs/programs.txt with their benchmark words, on each program listed there.
  const cases = [];
  for (const file of fs.readdirSync(benchDir).filter((f) => f.endsWith('.tav')).sort()) {
    const base = file.slice(0, -4);
    const progFile = path.join(benchDir, `${base}.prog`);
    const prog = fs.existsSync(progFile) ? fs.readFileSync(progFile, 'latin1').trim() : 'tav86';
    cases.push({ dir: benchDir, file, base, prog, words: [] });
  }
  const listFile = path.join(benchDir, 'progs', 'programs.txt');
  const list = fs.existsSync(listFile) ? fs.readFileSync(listFile, 'latin1').split('\n') : [];
  for (const line of list.filter((l) => l.trim() && !l.startsWith('#'))) {
    const [name, progs, words] = line.split('|').map((f) => f.trim());
    for (const prog of progs.split(/\s+/)) {
      cases.push({ dir: path.join(benchDir, 'progs'), file: `${name}.tav`, base: `progs/${name}`, prog, words: words.split(/\s+/) });
    }
  }
  for (const { dir, file, base, prog, words } of cases) {
    const source = fs.readFileSync(path.join(dir, file));
    fs.writeFileSync(path.join(work, file), source);
    const nativeMs = [];
    let nativeOut;
    for (let i = 0; i < runs; i++) {
      const t = process.hrtime.bigint();
      const r = spawnSync(path.resolve(nativeDir, prog), [file, ...words], {
        cwd: work,
        env: { ...process.env, TAV_JIT: '0' },
      });
      nativeMs.push(Number(process.hrtime.bigint() - t) / 1e6);
      nativeOut = r.stdout;
    }
    const { create, wasm } = await program(prog);
    const wasmMs = [];
    let wasmOut;
    for (let i = 0; i < runs; i++) {
      const hooks = pipeHooks({});
      const t = process.hrtime.bigint();
      await execute({ create, wasm, args: [file, ...words], files: { [file]: source }, hooks });
      wasmMs.push(Number(process.hrtime.bigint() - t) / 1e6);
      wasmOut = Buffer.from(hooks.stdout());
    }
    rows.push({
      base: words.length ? `${base}.tav ${words.join(' ')}` : `${base}.tav`,
      prog,
      n: median(nativeMs),
      w: median(wasmMs),
      same: Buffer.compare(nativeOut, wasmOut) === 0,
    });
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}

const fmt = (x) => x.toFixed(1);
console.log('| program | runs on | native interpreter (ms) | WebAssembly (ms) | ratio | same output |');
console.log('|---|---|---:|---:|---:|---|');
for (const r of rows) {
  const ratio = `${(r.w / r.n).toFixed(2)}x`;
  console.log(`| ${r.base} | ${r.prog} | ${fmt(r.n)} | ${fmt(r.w)} | ${ratio} | ${r.same ? 'yes' : 'NO'} |`);
}
const long = rows.filter((r) => r.n >= 100);
const geo = Math.exp(long.reduce((a, r) => a + Math.log(r.w / r.n), 0) / Math.max(1, long.length));
console.log('');
console.log(
  `Geometric mean of the ratios over the programs that run 100 ms or longer natively: ${geo.toFixed(2)}x.`,
);
if (rows.some((r) => !r.same)) process.exitCode = 1;
