// Runs one of the WebAssembly programs once on a command line: the drive's files in memory, the
// console's keys, output and Stop through hooks. Shared by the page's worker and Node scripts.

const DRIVE = '/drive';

// Every regular file under dir, by its path relative to dir ("SUB/NAME.DAT" in a subfolder).
function collectFiles(FS, dir, prefix, into) {
  for (const name of FS.readdir(dir)) {
    if (name === '.' || name === '..') continue;
    const path = `${dir}/${name}`;
    const st = FS.stat(path);
    if (FS.isDir(st.mode)) collectFiles(FS, path, `${prefix}${name}/`, into);
    else if (FS.isFile(st.mode)) into[prefix + name] = FS.readFile(path);
  }
  return into;
}

function makeDirs(FS, path) {
  let at = '';
  for (const part of path.split('/').slice(0, -1)) {
    if (!part) continue;
    at += `/${part}`;
    try {
      FS.mkdir(at);
    } catch (e) {
      // already there
    }
  }
}

// Runs the program made by `create` (an Emscripten factory) with `args` as its command line.
//   wasm: a compiled WebAssembly.Module (instantiated afresh for every run)
//   files: {name: Uint8Array} put on the DOS drive first
//   hooks: {terminal, limit, read(cap, timeoutMs), out(channel, bytes), stop(), onError(line)} (see
//          src/platform/web/browser_console.cpp for what read returns)
// Resolves to {status, stderr, files}: the exit status, the diagnostics as text and the
// drive's files at the end.
export async function execute({ create, wasm, args, files = {}, hooks }) {
  let stderr = '';
  let exitStatus = null;
  // Diagnostics of a run with piped keys go through a device that is not a terminal, as they
  // go to a pipe or a file natively (which the programs see: no hints meant for a person at a
  // terminal); a session's share its terminal.
  const decoder = new TextDecoder();
  let errLine = [];
  const errByte = (b) => {
    if (typeof b !== 'number') return;
    errLine.push(b);
    if (b !== 10) return;
    const line = decoder.decode(new Uint8Array(errLine.slice(0, -1)));
    errLine = [];
    stderr += `${line}\n`;
    if (hooks.onError) hooks.onError(line);
  };
  const mod = await create({
    noInitialRun: true,
    preRun: hooks.terminal ? [] : [(m) => m.FS.init(null, null, errByte)],
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(wasm, imports).then((instance) => done(instance));
      return {};
    },
    print(line) {
      // Only the runtime's own messages: the programs write their output through the console.
      stderr += `${line}\n`;
    },
    printErr(line) {
      stderr += `${line}\n`;
      if (hooks.onError) hooks.onError(line);
    },
    onExit(code) {
      exitStatus = code;
    },
    // The end of a run ends neither the worker nor the Node process.
    quit(code, toThrow) {
      exitStatus = code;
      throw toThrow;
    },
    tavHost: hooks,
  });
  const { FS } = mod;
  FS.mkdir(DRIVE);
  for (const [name, bytes] of Object.entries(files)) {
    const path = `${DRIVE}/${name}`;
    makeDirs(FS, path);
    FS.writeFile(path, bytes);
  }
  FS.chdir(DRIVE);
  let status;
  try {
    status = mod.callMain(args);
  } catch (e) {
    if (e && typeof e.status === 'number') status = e.status;
    else throw e;
  }
  if (exitStatus !== null) status = exitStatus;
  if (errLine.length) {
    stderr += decoder.decode(new Uint8Array(errLine));
    errLine = [];
  }
  return { status, stderr, files: collectFiles(FS, DRIVE, '', {}) };
}

// Hooks for a run whose keys are the bytes of `stdin` (as from a pipe): output and printer
// bytes are gathered (and passed to onChunk as they come), Stop is asked by stopRequested().
export function pipeHooks({ stdin = new Uint8Array(0), limit = 0, onChunk, stopRequested }) {
  let pos = 0;
  const stdout = [];
  const printer = [];
  return {
    terminal: false,
    limit,
    read(cap) {
      if (stopRequested && stopRequested()) return -3;
      if (pos >= stdin.length) return -1;
      const got = stdin.subarray(pos, Math.min(stdin.length, pos + cap));
      pos += got.length;
      return got;
    },
    out(channel, bytes) {
      (channel === 3 ? printer : stdout).push(bytes);
      if (onChunk) onChunk(channel, bytes);
    },
    stop() {
      return stopRequested ? stopRequested() : false;
    },
    stdout() {
      return concat(stdout);
    },
    printer() {
      return concat(printer);
    },
  };
}

export function concat(chunks) {
  const n = chunks.reduce((a, c) => a + c.length, 0);
  const all = new Uint8Array(n);
  let at = 0;
  for (const c of chunks) {
    all.set(c, at);
    at += c.length;
  }
  return all;
}

// The key ring shared between the page and a session's worker: Int32 words [stop, written,
// closed, read] and then the ring's bytes.
export const RING_BYTES = 4096;
export const RING_HEAD = 16;
export function makeRing() {
  return new SharedArrayBuffer(RING_HEAD + RING_BYTES);
}

// Hooks for a session at a terminal: keys from the ring (waiting for them without spinning),
// output to onChunk as it comes.
export function ringHooks({ ring, onChunk, limit = 0 }) {
  const head = new Int32Array(ring, 0, 4);
  const data = new Uint8Array(ring, RING_HEAD);
  let read = 0;
  return {
    terminal: true,
    limit,
    read(cap, timeoutMs) {
      for (;;) {
        // Ctrl-C is taken once, as a signal is: the session goes on at the prompt after it.
        if (Atomics.exchange(head, 0, 0)) return -3;
        const written = Atomics.load(head, 1);
        if (written !== read) {
          const n = Math.min(cap, written - read);
          const got = new Uint8Array(n);
          for (let i = 0; i < n; i++) got[i] = data[(read + i) % RING_BYTES];
          read += n;
          Atomics.store(head, 3, read);
          return got;
        }
        if (Atomics.load(head, 2)) return -1;
        if (timeoutMs === 0) return 0;
        const r = Atomics.wait(head, 1, written, timeoutMs < 0 ? Infinity : timeoutMs);
        if (r === 'timed-out') return 0;
      }
    },
    out(channel, bytes) {
      onChunk(channel, bytes);
    },
    stop() {
      return Atomics.exchange(head, 0, 0) !== 0;
    },
  };
}
