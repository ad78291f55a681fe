// The playground page: the editor and its Run and Stop, the output panes, the prompt at a
// terminal widget, the examples, the link that keeps the program, and the drive's files.
import { Terminal } from '@xterm/xterm';
import * as tav from './tav.js';

const $ = (id) => document.getElementById(id);
// DOS bytes shown one character each (the page has no code page 437 font), and the editor's
// text turned back into those bytes; a character past FFh (typed or pasted) is its UTF-8 bytes.
// (TextDecoder's 'latin1' is windows-1252, which turns 80h-9Fh into other characters.)
const latin1 = {
  decode(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 8192)
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return s;
  },
};
const utf8bytes = new TextEncoder();
const encoder = {
  encode(text) {
    const out = [];
    for (const ch of text) {
      const c = ch.codePointAt(0);
      if (c <= 0xff) out.push(c);
      else out.push(...utf8bytes.encode(ch));
    }
    return Uint8Array.from(out);
  },
};

// The drive's files, in memory for this visit: {name: Uint8Array}.
let drive = {};
let current = null;
let examples = [];
// The exact bytes of the source and the input when they came from an example or a link (a
// text box keeps no carriage returns of its own), until they are edited.
const kept = { source: null, stdin: null };
const bytesOf = (id) => kept[id] || encoder.encode($(id).value);

// ---- the address: program, file name, words, source and input ----

function toBase64Url(bytes) {
  let s = '';
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  const s = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(s, (c) => c.charCodeAt(0));
}


function linkState() {
  const p = new URLSearchParams();
  p.set('p', $('program').value);
  p.set('n', $('name').value);
  if ($('args').value) p.set('a', $('args').value);
  p.set('s', toBase64Url(bytesOf('source')));
  const stdin = bytesOf('stdin');
  if (stdin.length) p.set('i', toBase64Url(stdin));
  return p.toString();
}

function saveToAddress() {
  history.replaceState(null, '', `#${linkState()}`);
}

function loadFromAddress() {
  const hash = location.hash.replace(/^#/, '');
  if (!hash) return false;
  const p = new URLSearchParams(hash);
  if (p.has('p') && [...$('program').options].some((o) => o.value === p.get('p')))
    $('program').value = p.get('p');
  if (p.has('n')) $('name').value = p.get('n');
  $('args').value = p.get('a') || '';
  try {
    kept.source = p.has('s') ? fromBase64Url(p.get('s')) : null;
    kept.stdin = p.has('i') ? fromBase64Url(p.get('i')) : null;
    if (kept.source) $('source').value = latin1.decode(kept.source);
    $('stdin').value = kept.stdin ? latin1.decode(kept.stdin) : '';
  } catch (e) {
    $('stderr').textContent = `The link's program could not be read: ${e.message}`;
  }
  return true;
}

// ---- the drive ----

function showFiles() {
  const body = $('files').querySelector('tbody');
  body.textContent = '';
  for (const name of Object.keys(drive).sort()) {
    const tr = document.createElement('tr');
    tr.dataset.name = name;
    const bytes = drive[name];
    const cell = (text) => {
      const td = document.createElement('td');
      td.textContent = text;
      tr.appendChild(td);
      return td;
    };
    cell(name);
    cell(String(bytes.length));
    const actions = cell('');
    const view = document.createElement('button');
    view.textContent = 'View';
    view.className = 'view';
    view.onclick = () => {
      $('file-view').textContent = latin1.decode(drive[name]);
      $('file-view').dataset.name = name;
    };
    const down = document.createElement('a');
    down.textContent = 'Download';
    down.className = 'download';
    down.download = name.split('/').pop();
    down.href = URL.createObjectURL(new Blob([bytes]));
    const del = document.createElement('button');
    del.textContent = 'Remove';
    del.className = 'remove';
    del.onclick = () => {
      delete drive[name];
      showFiles();
    };
    actions.append(view, ' ', down, ' ', del);
    body.appendChild(tr);
  }
}

async function addFiles(list) {
  for (const f of list) drive[f.name] = new Uint8Array(await f.arrayBuffer());
  showFiles();
}

// ---- running ----

function setRunning(on) {
  $('run').disabled = on;
  $('stop').disabled = !on;
}

// The most of a run's output and printer bytes that a pane shows (a runaway program can write
// tens of megabytes a second; the run's result keeps them all).
const SHOWN = 1 << 18;
const shown = { stdout: 0, printer: 0 };

function showBytes(id, bytes, append) {
  if (!append) {
    shown[id] = 0;
    $(id).textContent = '';
  }
  const room = SHOWN - shown[id];
  if (room > 0) $(id).textContent += latin1.decode(bytes.subarray(0, room));
  if (bytes.length > room && shown[id] <= SHOWN) $(id).textContent += '\n[… more output than the page shows]';
  shown[id] += bytes.length;
}

async function runEditor() {
  if (current) return;
  saveToAddress();
  for (const id of ['stdout', 'stderr', 'printer']) $(id).textContent = '';
  shown.stdout = shown.printer = 0;
  $('status').textContent = '…';
  const name = $('name').value.trim() || 'PROG.TAV';
  const files = { ...drive };
  delete files[name];
  const words = $('args').value.split(' ').filter((w) => w !== '');
  setRunning(true);
  current = tav.run({
    program: $('program').value,
    name,
    source: bytesOf('source'),
    args: words,
    stdin: bytesOf('stdin'),
    limit: Number($('limit').value) || 0,
    files,
    onOutput(channel, bytes) {
      showBytes(channel === 3 ? 'printer' : 'stdout', bytes, true);
    },
  });
  try {
    const r = await current;
    showBytes('stdout', r.stdout, false);
    showBytes('printer', r.printer, false);
    $('stderr').textContent = r.stderr;
    $('status').textContent = String(r.status);
    drive = r.files;
    showFiles();
  } catch (e) {
    $('stderr').textContent = `The run failed: ${e.message}`;
    $('status').textContent = '?';
  } finally {
    current = null;
    setRunning(false);
    if (stopTimes.run.asked && !stopTimes.run.ended) stopTimes.run.ended = performance.now();
  }
}

// ---- examples ----

async function loadExamples() {
  try {
    const response = await fetch('examples/index.json');
    examples = await response.json();
  } catch (e) {
    examples = [];
  }
  for (const ex of examples) {
    const o = document.createElement('option');
    o.value = ex.name;
    o.textContent = ex.name;
    $('example').appendChild(o);
  }
}

async function pickExample(name) {
  const ex = examples.find((e) => e.name === name);
  if (!ex) return;
  const text = async (file) => new Uint8Array(await (await fetch(`examples/${file}`)).arrayBuffer());
  const source = await text(`${ex.name}.tav`);
  const keys = ex.keys ? await text(ex.keys) : new Uint8Array(0);
  // The examples read and write files beside them: put their data files on the drive.
  for (const f of ex.data) if (!drive[f]) drive[f] = await text(f);
  $('program').value = ex.program;
  $('name').value = `${ex.name.toUpperCase()}.TAV`;
  $('args').value = ex.args;
  $('source').value = latin1.decode(source);
  $('stdin').value = latin1.decode(keys);
  kept.source = source;
  kept.stdin = keys;
  $('example').dataset.loaded = name;
  showFiles();
  saveToAddress();
}

// ---- the prompt ----

let term = null;
let live = null;

function startSession() {
  if (live) return;
  if (!term) {
    term = new Terminal({ cols: 80, rows: 20, convertEol: false, cursorBlink: true });
    term.open($('terminal'));
    term.onData((data) => {
      if (!live) return;
      // Ctrl-C stops the run, as it does at a real terminal.
      if (data === '\x03') {
        stopTimes.session = { asked: performance.now() };
        live.interrupt();
      } else {
        live.send(data);
      }
    });
  }
  term.reset();
  try {
    live = tav.session({
      program: $('program').value,
      files: drive,
      onOutput: (bytes) => {
        // The first output after Ctrl-C: the session answered it (it goes on at the prompt).
        const stop = stopTimes.session;
        if (stop.asked && !stop.answered) stop.answered = performance.now();
        term.write(bytes);
      },
      onError: (line) => term.write(`${line.replace(/\r?$/, '')}\r\n`),
    });
  } catch (e) {
    $('session-status').textContent = e.message;
    return;
  }
  window.tavSession = live;
  $('session-start').disabled = true;
  $('session-stop').disabled = false;
  $('session-status').textContent = 'running';
  term.focus();
  live.done.then(
    (r) => {
      if (stopTimes.session.asked && !stopTimes.session.ended) stopTimes.session.ended = performance.now();
      $('session-status').textContent = `ended, status ${r.status}`;
      term.write(`\r\n[the session ended with status ${r.status}]\r\n`);
      drive = r.files;
      showFiles();
    },
    (e) => {
      $('session-status').textContent = `failed: ${e.message}`;
    },
  ).finally(() => {
    live = null;
    $('session-start').disabled = false;
    $('session-stop').disabled = true;
  });
}

// ---- wiring ----

$('run').onclick = runEditor;
// When Stop was pressed and when the run then ended (page time, ms), for a look at how quickly
// a run stops.
const stopTimes = { run: {}, session: {} };
$('stop').onclick = () => {
  if (!current) return;
  stopTimes.run = { asked: performance.now() };
  current.stop();
};
$('share').onclick = async () => {
  saveToAddress();
  try {
    await navigator.clipboard.writeText(location.href);
    $('share').textContent = 'Link copied';
  } catch (e) {
    $('share').textContent = 'Link in the address bar';
  }
  setTimeout(() => ($('share').textContent = 'Copy link'), 1500);
};
$('example').onchange = () => pickExample($('example').value);
$('add-files').onchange = (e) => addFiles(e.target.files);
$('session-start').onclick = startSession;
$('session-stop').onclick = () => {
  if (!live) return;
  stopTimes.session = { asked: performance.now() };
  live.interrupt();
};
for (const id of ['source', 'stdin']) $(id).addEventListener('input', () => (kept[id] = null));
for (const id of ['program', 'name', 'args', 'source', 'stdin']) $(id).addEventListener('change', saveToAddress);
document.addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && e.target === $('source')) runEditor();
});
$('isolation').textContent = tav.canShareMemory() ? '' : '(not isolated: Stop ends the worker; no prompt)';

window.tav = tav;
window.tavPage = {
  get drive() {
    return drive;
  },
  stopTimes,
  ready: (async () => {
    loadFromAddress();
    await loadExamples();
  })(),
};
showFiles();
