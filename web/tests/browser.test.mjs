// The page and its API in a real browser (Debian's chromium, headless, driven by
// playwright-core), served as static files by python3 -m http.server: the examples give the
// native programs' bytes and statuses, the prompt at the terminal widget, Stop, the shared link
// and the drive's files.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const site = path.resolve(process.env.TAV_WEB_SITE || path.join(root, 'build-web/site'));
const native = path.resolve(process.env.TAV_NATIVE || path.join(root, 'build'));
const examplesDir = path.join(root, 'examples');

// The browser: TAV_CHROMIUM, else chromium on PATH.
function findChromium() {
  if (process.env.TAV_CHROMIUM) return process.env.TAV_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  throw new Error('no chromium on PATH (set TAV_CHROMIUM)');
}

let server;
let base;
let browser;

async function startServer() {
  server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0', '--directory', site], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`the server did not start: ${seen}`)), 10000);
    server.stdout.on('data', (d) => {
      seen += d;
      const m = /port (\d+)/.exec(seen);
      if (m) {
        clearTimeout(timer);
        resolve(`http://127.0.0.1:${m[1]}/`);
      }
    });
    server.stderr.on('data', () => {});
  });
}

before(async () => {
  base = await startServer();
  // Playwright starts it with a new empty profile of its own.
  browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
});

// A page of the site, ready (isolated by its service worker unless `isolated` is false).
async function openPage(url = base, { isolated = true } = {}) {
  const context = await browser.newContext({
    serviceWorkers: isolated ? 'allow' : 'block',
    acceptDownloads: true,
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url);
  if (isolated) await page.waitForFunction(() => window.crossOriginIsolated === true, null, { timeout: 15000 });
  await page.waitForFunction(() => window.tavPage !== undefined);
  await page.evaluate(() => window.tavPage.ready);
  page.errors = errors;
  return page;
}

const readIf = (p) => (fs.existsSync(p) ? fs.readFileSync(p) : null);
const firstLine = (p) => fs.readFileSync(p, 'latin1').split('\n')[0].replace(/\r$/, '');

function exampleList() {
  return fs
    .readdirSync(examplesDir)
    .filter((f) => f.endsWith('.tav'))
    .map((f) => f.slice(0, -4))
    .sort();
}

// The example's command line, keys and program, as tests/examples_test.cpp runs them.
function exampleRun(name) {
  const at = (ext) => path.join(examplesDir, `${name}.${ext}`);
  const args = fs.existsSync(at('args')) ? firstLine(at('args')).split(' ').filter(Boolean) : [];
  return {
    program: fs.existsSync(at('prog')) ? firstLine(at('prog')) : 'tav86',
    args: [`${name}.tav`, ...args],
    keys: readIf(at('keys')) || Buffer.alloc(0),
    out: fs.readFileSync(at('out')),
    status: fs.existsSync(at('status')) ? Number(firstLine(at('status'))) : 0,
  };
}

// The native program on the same files (those of examples/ unless `given` says, {name: bytes}):
// its output, printer file, status and the files left.
function runNative(program, args, keys, given = null) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tav-native-'));
  try {
    if (given) for (const [f, b] of Object.entries(given)) fs.writeFileSync(path.join(dir, f), Buffer.from(b));
    else for (const f of fs.readdirSync(examplesDir)) fs.copyFileSync(path.join(examplesDir, f), path.join(dir, f));
    const r = spawnSync(path.join(native, program), args, { cwd: dir, input: keys, timeout: 30000 });
    const printer = readIf(path.join(dir, 'tav.prn')) || Buffer.alloc(0);
    const files = {};
    for (const f of fs.readdirSync(dir)) files[f] = fs.readFileSync(path.join(dir, f));
    return { stdout: r.stdout, stderr: r.stderr.toString(), status: r.status, printer, files };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const examplesFiles = () =>
  Object.fromEntries(fs.readdirSync(examplesDir).map((f) => [f, [...fs.readFileSync(path.join(examplesDir, f))]]));

// Runs through window.tav.run; byte arrays cross into the page as plain arrays.
async function runInPage(page, { program, name, args, stdin, files, limit, options = [] }) {
  const r = await page.evaluate(
    async ({ program, name, args, stdin, files, limit, options }) => {
      const u8 = (a) => new Uint8Array(a);
      const drive = {};
      for (const [n, b] of Object.entries(files)) drive[n] = u8(b);
      const source = name in drive ? drive[name] : null;
      delete drive[name];
      const t = performance.now();
      const r = await window.tav.run({
        program, name, source, args, stdin: u8(stdin), files: drive, limit, options,
      });
      const out = {};
      for (const [n, b] of Object.entries(r.files)) out[n] = [...b];
      return {
        stdout: [...r.stdout],
        printer: [...r.printer],
        stderr: r.stderr,
        status: r.status,
        files: out,
        ms: performance.now() - t,
      };
    },
    { program, name, args, stdin: [...stdin], files, limit, options },
  );
  r.stdout = Buffer.from(r.stdout);
  r.printer = Buffer.from(r.printer);
  for (const n of Object.keys(r.files)) r.files[n] = Buffer.from(r.files[n]);
  return r;
}

test('every example gives the native bytes, printer output, files and status', async () => {
  if (!fs.existsSync(path.join(native, 'tav86'))) throw new Error(`no native build in ${native} (set TAV_NATIVE)`);
  const page = await openPage();
  const files = examplesFiles();
  const names = exampleList();
  assert.ok(names.length > 10, 'the examples are there');
  for (const name of names) {
    const ex = exampleRun(name);
    const want = runNative(ex.program, ex.args, ex.keys);
    const got = await runInPage(page, {
      program: ex.program,
      name: ex.args[0],
      args: ex.args.slice(1),
      stdin: ex.keys,
      files,
    });
    assert.deepEqual(got.stdout, want.stdout, `${name}: standard output`);
    assert.deepEqual(got.stdout, ex.out, `${name}: standard output against ${name}.out`);
    assert.deepEqual(got.printer, want.printer, `${name}: printer output`);
    assert.equal(got.status, want.status, `${name}: status`);
    assert.equal(got.status, ex.status, `${name}: status against ${name}.status`);
    assert.equal(got.stderr, want.stderr, `${name}: diagnostics`);
    assert.deepEqual(Object.keys(got.files).sort(), Object.keys(want.files).sort(), `${name}: the drive's files`);
    for (const f of Object.keys(want.files)) assert.deepEqual(got.files[f], want.files[f], `${name}: file ${f}`);
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the instruction limit, the host options and a program from standard input', async () => {
  const page = await openPage();
  const none = Buffer.alloc(0);
  const loop = { 'LOOP.TAV': [...Buffer.from('(:)')] };
  const limited = await runInPage(page, { program: 'tav86', name: 'LOOP.TAV', args: [], stdin: none, files: loop, limit: 1000000 });
  const natively = runNative('tav86', ['--limit', '1000000', 'LOOP.TAV'], none, loop);
  assert.equal(limited.status, 124, 'the limit, not Stop, ended the loop, as --limit does');
  assert.equal(limited.stderr, natively.stderr);
  // The same command lines as the native programs': options before the name, "-" for stdin.
  const hello = { 'HELLO.TAV': [...fs.readFileSync(path.join(examplesDir, 'hello.tav'))] };
  const cases = [
    { options: ['--help'], name: '--', args: [], stdin: none, files: {} },
    { options: ['--bogus'], name: 'HELLO.TAV', args: [], stdin: none, files: hello },
    { options: ['--warn', '--list'], name: 'HELLO.TAV', args: ['some', 'words'], stdin: none, files: hello },
    { options: [], name: '-', args: ['from', 'stdin'], stdin: Buffer.from("('PIPED 'T 1 W TL)\n"), files: {} },
    { options: [], name: 'MISSING.TAV', args: [], stdin: none, files: {} },
    { options: ['--limit', '5000'], name: 'LOOP.TAV', args: [], stdin: none, files: loop },
  ];
  for (const c of cases) {
    const got = await runInPage(page, { program: 'tav86f', ...c });
    const want = runNative('tav86f', [...c.options, c.name, ...c.args], c.stdin, c.files);
    const what = [...c.options, c.name, ...c.args].join(' ');
    assert.deepEqual(got.stdout, want.stdout, `${what}: standard output`);
    assert.equal(got.status, want.status, `${what}: status`);
    assert.equal(got.stderr, want.stderr, `${what}: diagnostics`);
  }
  await page.context().close();
});

// The terminal widget's screen, as text.
const screen = (page) => page.evaluate(() => document.querySelector('#terminal .xterm-rows').innerText);

test('the prompt at the terminal widget: output, the editing keys and history', async () => {
  const page = await openPage();
  await page.click('#session-start');
  await page.waitForFunction(() => document.querySelector('#terminal .xterm-rows')?.innerText.includes('TAV86>'));
  await page.click('#terminal');
  // Backspace and a retyped letter.
  await page.keyboard.type("('HELLX");
  await page.keyboard.press('Backspace');
  await page.keyboard.type("O'TL)");
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => /\nHELLO/.test(document.querySelector('#terminal .xterm-rows').innerText));
  // Home, then insert at the start of the line; Left and Del inside it.
  await page.keyboard.type("'TL)");
  await page.keyboard.press('Home');
  await page.keyboard.type("('WORLDX");
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Delete');
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => /\nWORLD/.test(document.querySelector('#terminal .xterm-rows').innerText));
  // Up brings back the line before: it runs again.
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => (document.querySelector('#terminal .xterm-rows').innerText.match(/\nWORLD/g) || []).length === 2);
  // F3 copies the rest of the line before; Escape starts the line again.
  await page.keyboard.type('junk');
  await page.keyboard.press('Escape');
  await page.keyboard.press('F3');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => (document.querySelector('#terminal .xterm-rows').innerText.match(/\nWORLD/g) || []).length === 3);
  const text = await screen(page);
  assert.match(text, /TAV86> \('HELLO'TL\)\s*\nHELLO/);
  assert.match(text, /TAV86> \('WORLD'TL\)\s*\nWORLD/);
  // Ctrl-D on an empty line ends the session.
  await page.keyboard.press('Control+d');
  await page.waitForFunction(() => /status 0/.test(document.querySelector('#session-status').textContent));
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('Ctrl-C at the prompt stops a runaway loop, and the session goes on', async (t) => {
  const page = await openPage();
  await page.selectOption('#program', 'tav86f');
  await page.click('#session-start');
  await page.waitForFunction(() => document.querySelector('#terminal .xterm-rows')?.innerText.includes('TAV86F>'));
  await page.click('#terminal');
  await page.keyboard.type('(:)');
  await page.keyboard.press('Enter');
  await page.waitForTimeout(200);
  assert.match(await page.textContent('#session-status'), /running/);
  await page.keyboard.press('Control+c');
  // As at a terminal natively: the line's program stops, and the prompt comes back.
  await page.waitForFunction(() => /\^C[\s\S]*TAV86F>/.test(document.querySelector('#terminal .xterm-rows').innerText));
  // Timed in the page, from the key to the session's answer.
  const ms = await page.evaluate(() => window.tavPage.stopTimes.session.answered - window.tavPage.stopTimes.session.asked);
  assert.ok(ms < 1000, `answered in ${ms} ms`);
  t.diagnostic(`at the prompt: stopped in ${ms.toFixed(0)} ms`);
  assert.match(await page.textContent('#session-status'), /running/);
  await page.keyboard.type("('AGAIN'TL)");
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => /\nAGAIN/.test(document.querySelector('#terminal .xterm-rows').innerText));
  await page.context().close();
});

// Stop on the page ends a runaway run within a second, with status 130.
async function stopRunaway(page, source = '(:)') {
  await page.fill('#source', source);
  await page.click('#run');
  await page.waitForTimeout(300);
  assert.equal(await page.textContent('#status'), '…', 'still running');
  await page.click('#stop');
  await page.waitForFunction(() => document.querySelector('#status').textContent === '130', null, { timeout: 5000 });
  // Timed in the page, from the click to the end of the run.
  const ms = await page.evaluate(() => window.tavPage.stopTimes.run.ended - window.tavPage.stopTimes.run.asked);
  assert.ok(ms < 1000, `stopped in ${ms} ms`);
  const shown = await page.textContent('#stdout');
  // A silent loop shows the "^C" of the stop; a writing one more than the pane shows.
  if (source === '(:)') assert.equal(shown, '^C\r\n');
  else assert.ok(/^X+\n\[… more output than the page shows\]$/.test(shown), 'the pane shows a part');
  return ms;
}

test('Stop ends a runaway loop within a second (shared memory, and without it)', async (t) => {
  const isolated = await openPage();
  t.diagnostic(`with shared memory: stopped in ${(await stopRunaway(isolated)).toFixed(0)} ms`);
  // The machine itself stopped: the diagnostic says where, as at a terminal.
  assert.match(await isolated.textContent('#stderr'), /interrupted by Ctrl-C/);
  await stopRunaway(isolated, "('X'TL:)");
  // The page still runs programs after a Stop.
  await isolated.fill('#source', "('AGAIN'TL)");
  await isolated.click('#run');
  await isolated.waitForFunction(() => document.querySelector('#status').textContent === '0');
  assert.equal(await isolated.textContent('#stdout'), 'AGAIN');
  await isolated.context().close();

  const plain = await openPage(base, { isolated: false });
  assert.equal(await plain.evaluate(() => window.crossOriginIsolated), false);
  t.diagnostic(`without: stopped in ${(await stopRunaway(plain)).toFixed(0)} ms`);
  // A loop that writes without end: the page keeps up and shows a part of it.
  await stopRunaway(plain, "('X'TL:)");
  await plain.fill('#source', "('AGAIN'TL)");
  await plain.click('#run');
  await plain.waitForFunction(() => document.querySelector('#status').textContent === '0');
  await plain.context().close();
});

test('a shared link opens the same program, words and input', async () => {
  const page = await openPage();
  await page.selectOption('#program', 'tav86f');
  await page.fill('#name', 'ECHO.TAV');
  await page.fill('#source', "[echo: the words, then a line typed \u00e9]\n('WORDS: 'T 1 W TL)");
  await page.fill('#args', 'one two');
  await page.fill('#stdin', 'typed line\n');
  await page.click('#run');
  await page.waitForFunction(() => document.querySelector('#status').textContent !== '…');
  const first = { out: await page.textContent('#stdout'), status: await page.textContent('#status') };
  const link = page.url();
  assert.match(link, /#/);
  await page.context().close();

  const again = await openPage(link);
  assert.equal(await again.inputValue('#program'), 'tav86f');
  assert.equal(await again.inputValue('#name'), 'ECHO.TAV');
  assert.equal(await again.inputValue('#source'), "[echo: the words, then a line typed \u00e9]\n('WORDS: 'T 1 W TL)");
  assert.equal(await again.inputValue('#args'), 'one two');
  assert.equal(await again.inputValue('#stdin'), 'typed line\n');
  await again.click('#run');
  await again.waitForFunction(() => document.querySelector('#status').textContent !== '…');
  assert.equal(await again.textContent('#stdout'), first.out);
  assert.equal(await again.textContent('#status'), first.status);
  // An example whose input has carriage returns keeps its exact bytes, picked and linked.
  await again.selectOption('#example', 'keys');
  await again.waitForFunction(() => document.querySelector('#example').dataset.loaded === 'keys');
  const want = fs.readFileSync(path.join(examplesDir, 'keys.out'), 'latin1');
  await again.click('#run');
  await again.waitForFunction(() => document.querySelector('#status').textContent !== '…');
  assert.equal(await again.textContent('#stdout'), want);
  const keysLink = again.url();
  await again.context().close();
  const third = await openPage(keysLink);
  await third.click('#run');
  await third.waitForFunction(() => document.querySelector('#status').textContent !== '…');
  assert.equal(await third.textContent('#stdout'), want);
  await third.context().close();
});

test("the drive's files: added, made by a program, viewed and downloaded", async () => {
  const page = await openPage();
  // An example with its data file on the drive, through the example picker.
  await page.selectOption('#example', 'type');
  await page.waitForFunction(() => document.querySelector('#example').dataset.loaded === 'type');
  assert.equal(await page.locator('#files tr[data-name="notes.txt"]').count(), 1);
  // A file added from the host, which the program then types.
  const addedDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tav-added-'));
  const added = path.join(addedDir, 'ADDED.TXT');
  fs.writeFileSync(added, 'added from the host\r\n');
  await page.setInputFiles('#add-files', added);
  const addedName = path.basename(added);
  await page.waitForFunction((n) => document.querySelector(`#files tr[data-name="${n}"]`), addedName);
  await page.fill('#args', addedName);
  await page.click('#run');
  await page.waitForFunction(() => document.querySelector('#status').textContent === '0');
  assert.match(await page.textContent('#stdout'), /added from the host/);
  fs.rmSync(addedDir, { recursive: true, force: true });
  // A file the program makes: it shows in the list, its bytes can be looked at and downloaded.
  await page.selectOption('#example', 'handles');
  await page.waitForFunction(() => document.querySelector('#example').dataset.loaded === 'handles');
  await page.click('#run');
  await page.waitForFunction(() => document.querySelector('#status').textContent !== '…');
  const want = runNative('tav86', ['handles.tav'], Buffer.alloc(0));
  assert.equal(await page.textContent('#stdout'), want.stdout.toString('latin1'));
  const made = Object.keys(want.files).filter((f) => !fs.existsSync(path.join(examplesDir, f)));
  assert.deepEqual(made, ['HANDLES.TXT']);
  for (const f of made) {
    const row = page.locator(`#files tr[data-name="${f}"]`);
    await row.locator('button.view').click();
    assert.equal(await page.textContent('#file-view'), want.files[f].toString('latin1'));
    const [download] = await Promise.all([page.waitForEvent('download'), row.locator('a.download').click()]);
    const saved = await download.path();
    assert.deepEqual(fs.readFileSync(saved), want.files[f]);
  }
  await page.context().close();
});

test("the 8087 model's WebAssembly arithmetic gives the host x87's bits", { skip: !['x64', 'ia32'].includes(process.arch) && 'the reference needs an x87 host' }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tav-fpu87-'));
  try {
    const exe = path.join(dir, 'fpu87_check');
    const cc = spawnSync('g++', ['-O2', '-std=c++20', '-I', path.join(root, 'src'), path.join(here, 'fpu87_check.cpp'),
      path.join(root, 'src/platform/cpu/fpu87.cpp'),
      path.join(root, 'src/platform/cpu/fpu87_escape.cpp'), path.join(root, 'src/platform/bus/memory.cpp'), '-o', exe]);
    assert.equal(cc.status, 0, cc.stderr.toString());
    const wasm = [path.join(root, 'build-web/cmake/fpu87_check.js')];
    const cases = '1000000';
    const want = spawnSync(exe, [cases]).stdout.toString();
    const got = spawnSync(process.execPath, [...wasm, cases]).stdout.toString();
    assert.match(want, /^hash [0-9a-f]{16}\n$/);
    if (got !== want) {
      // The first result that differs, from a listing of every one.
      const list = (cmd, args) => spawnSync(cmd, [...args, cases, 'list'], { maxBuffer: 1 << 30 }).stdout.toString().split('\n');
      const a = list(exe, []), b = list(process.execPath, wasm);
      const i = a.findIndex((line, k) => line !== b[k]);
      assert.fail(`case and result ${a[i]} on the x87, ${b[i]} in WebAssembly`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
