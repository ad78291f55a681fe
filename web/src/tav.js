// The JavaScript API of the WebAssembly programs: run a program on a source file once, or start
// an interactive prompt; every run happens in a worker, so that a runaway one never holds up the
// page, and Stop ends it as Ctrl-C would (status 130).
import { concat, makeRing, RING_BYTES, RING_HEAD } from './engine.js';

const STATUS_INTERRUPTED = 130;
// How long a run may take to stop by itself after Stop before its worker is ended.
const STOP_GRACE_MS = 500;

let workerUrl = new URL('worker.js', document.baseURI).href;
let nextId = 1;
const idle = [];
const running = new Set();

// Where the worker script is (by default worker.js beside the page).
export function setWorkerUrl(url) {
  workerUrl = url;
}

// Whether Stop and the prompt can use memory shared with the worker (the page is cross-origin
// isolated); without it Stop ends the worker, and the prompt cannot wait for keys.
export function canShareMemory() {
  return typeof SharedArrayBuffer === 'function' && self.crossOriginIsolated === true;
}

function takeWorker() {
  return idle.pop() || new Worker(workerUrl);
}

const asBytes = (v) =>
  v instanceof Uint8Array ? v : new TextEncoder().encode(v === undefined || v === null ? '' : String(v));

function copyFiles(files) {
  const out = {};
  for (const [name, bytes] of Object.entries(files || {})) out[name] = asBytes(bytes);
  return out;
}

// Runs `program` ('tav86', 'tav86f' or 'tav87') on the source file `name` holding `source`,
// with `args` (the command-line words after the name), `stdin` (the keys, as from a pipe),
// `files` (the drive's other files, {name: bytes}), `options` (the host options before the
// name, such as '--warn') and `limit` (at most this many instructions, as --limit: status 124;
// 0 or absent: none).
// The name '-' reads the program from `stdin`, as the native programs do; a `source` of null
// puts no file on the drive (the name is one of `files`, or missing). onOutput(channel,
// bytes) sees output (1) and printer (3) bytes as they come. Resolves to
// {stdout, printer, stderr, status, files}; the promise has stop(), which ends the run as
// Ctrl-C does.
export function run({
  program = 'tav86',
  name = 'PROG.TAV',
  source = new Uint8Array(0),
  args = [],
  stdin = new Uint8Array(0),
  limit = 0,
  files = {},
  options = [],
  onOutput,
} = {}) {
  const id = nextId++;
  const worker = takeWorker();
  const stdout = [];
  const printer = [];
  const shared = canShareMemory();
  const stopFlag = shared ? new SharedArrayBuffer(4) : null;
  const driveFiles = copyFiles(files);
  if (name !== '-' && source !== null) driveFiles[name] = asBytes(source);
  let settle;
  let stopTimer = null;
  const entry = {};
  const promise = new Promise((resolve, reject) => {
    settle = (value, error) => {
      if (!running.has(entry)) return;
      running.delete(entry);
      clearTimeout(stopTimer);
      worker.onmessage = null;
      if (error) reject(error);
      else resolve(value);
    };
  });
  // Without shared memory, or when the run does not stop in time: end the worker, and report
  // the run as Ctrl-C ends it.
  const kill = () => {
    worker.terminate();
    const ctrlC = new TextEncoder().encode('^C\r\n');
    stdout.push(ctrlC);
    if (onOutput) onOutput(1, ctrlC);
    settle({
      stdout: concat(stdout),
      printer: concat(printer),
      stderr: '',
      status: STATUS_INTERRUPTED,
      files: driveFiles,
    });
  };
  entry.stop = () => {
    if (!running.has(entry)) return;
    if (stopFlag) {
      Atomics.store(new Int32Array(stopFlag), 0, 1);
      if (!stopTimer) stopTimer = setTimeout(kill, STOP_GRACE_MS);
    } else {
      kill();
    }
  };
  running.add(entry);
  worker.onmessage = ({ data }) => {
    if (data.id !== id) return;
    if (data.type === 'chunk') {
      (data.channel === 3 ? printer : stdout).push(data.bytes);
      if (onOutput) onOutput(data.channel, data.bytes);
    } else if (data.type === 'done') {
      idle.push(worker);
      settle({
        stdout: concat(stdout),
        printer: concat(printer),
        stderr: data.stderr,
        status: data.status,
        files: data.files,
      });
    } else if (data.type === 'failed') {
      worker.terminate();
      settle(null, new Error(data.message));
    }
  };
  worker.postMessage({
    type: 'run',
    id,
    program,
    args: [...options, name, ...args].map(String),
    stdin: asBytes(stdin),
    limit,
    files: driveFiles,
    stop: stopFlag,
  });
  promise.stop = entry.stop;
  return promise;
}

// Stops every run under way.
export function stop() {
  for (const entry of [...running]) entry.stop();
}

// Starts the interactive prompt of `program`: onOutput(bytes) gets what it writes as it comes
// (for a terminal), onError(line) each diagnostic line. The session takes keys with
// send(bytes or text) as a terminal sends them, interrupt() is Ctrl-C, close() ends the input.
// `done` resolves to {status, stderr, files} when the session ends.
export function session({ program = 'tav86', files = {}, args = [], limit = 0, onOutput, onError } = {}) {
  if (!canShareMemory())
    throw new Error('the prompt needs a cross-origin isolated page (served with its coi.js)');
  const id = nextId++;
  const worker = new Worker(workerUrl);
  const ring = makeRing();
  const head = new Int32Array(ring, 0, 4);
  const data = new Uint8Array(ring, RING_HEAD);
  let written = 0;
  let pending = [];
  // Puts what the ring has room for into it; the rest waits a moment.
  const feed = () => {
    let i = 0;
    while (i < pending.length && written - Atomics.load(head, 3) < RING_BYTES) {
      data[written % RING_BYTES] = pending[i++];
      written++;
    }
    pending = pending.slice(i);
    Atomics.store(head, 1, written);
    Atomics.notify(head, 1);
    if (pending.length && !ended) setTimeout(feed, 10);
  };
  let ended = false;
  const done = new Promise((resolve, reject) => {
    worker.onmessage = ({ data: m }) => {
      if (m.id !== id) return;
      if (m.type === 'chunk') {
        if (onOutput) onOutput(m.bytes, m.channel);
      } else if (m.type === 'error-line') {
        if (onError) onError(m.line);
      } else if (m.type === 'done' || m.type === 'failed') {
        ended = true;
        worker.terminate();
        if (m.type === 'done') resolve({ status: m.status, stderr: m.stderr, files: m.files });
        else reject(new Error(m.message));
      }
    };
  });
  worker.postMessage({ type: 'session', id, program, args: args.map(String), files: copyFiles(files), ring, limit });
  return {
    send(keys) {
      if (ended) return;
      const waiting = pending.length;
      pending.push(...asBytes(keys));
      if (!waiting) feed();
    },
    interrupt() {
      Atomics.store(head, 0, 1);
      Atomics.notify(head, 1);
    },
    close() {
      Atomics.store(head, 2, 1);
      Atomics.notify(head, 1);
    },
    get ended() {
      return ended;
    },
    done,
  };
}
