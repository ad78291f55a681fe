// The worker that runs the programs, so that a long run never holds up the page: one run or
// one prompt session at a time, its output sent back as it comes.
import { execute, pipeHooks, ringHooks } from './engine.js';

const programs = new Map(); // name -> {create, wasm}

async function load(name) {
  if (!/^tav8(6|6f|7)$/.test(name)) throw new Error(`no program ${name}`);
  if (!programs.has(name)) {
    const base = new URL('.', self.location.href);
    const response = await fetch(new URL(`${name}.wasm`, base));
    if (!response.ok) throw new Error(`cannot load ${name}.wasm: ${response.status}`);
    const wasm = await WebAssembly.compile(await response.arrayBuffer());
    self.importScripts(new URL(`${name}.js`, base).href);
    programs.set(name, { create: self.createTav, wasm });
  }
  return programs.get(name);
}

function send(message, transfer = []) {
  self.postMessage(message, transfer);
}

self.onmessage = async (event) => {
  const req = event.data;
  const { id } = req;
  try {
    const { create, wasm } = await load(req.program);
    const chunk = (channel, bytes) => send({ type: 'chunk', id, channel, bytes });
    let hooks;
    let args;
    if (req.type === 'session') {
      hooks = ringHooks({ ring: req.ring, onChunk: chunk, limit: req.limit || 0 });
      args = req.args || [];
    } else {
      const stopFlag = req.stop ? new Int32Array(req.stop) : null;
      hooks = pipeHooks({
        stdin: req.stdin,
        limit: req.limit || 0,
        onChunk: chunk,
        stopRequested: stopFlag ? () => Atomics.load(stopFlag, 0) !== 0 : null,
      });
      args = req.args || [];
    }
    hooks.onError = (line) => send({ type: 'error-line', id, line });
    const result = await execute({ create, wasm, args, files: req.files, hooks });
    send({ type: 'done', id, status: result.status, stderr: result.stderr, files: result.files });
  } catch (e) {
    send({ type: 'failed', id, message: String((e && e.message) || e) });
  }
};
