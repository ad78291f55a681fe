// Writes the index of the example programs for the page: for each NAME.tav its program, its
// command-line words, its standard input's file, and the data files that go on the drive.
import fs from 'node:fs';
import path from 'node:path';

const [dir, out] = process.argv.slice(2);
const all = fs.readdirSync(dir).sort();
const firstLine = (f) => fs.readFileSync(path.join(dir, f), 'latin1').split('\n')[0].replace(/\r$/, '');
const own = /\.(tav|args|keys|out|prog|status)$/;
const data = all.filter((f) => !own.test(f) && f !== 'NOTES.md' && fs.statSync(path.join(dir, f)).isFile());
const index = all
  .filter((f) => f.endsWith('.tav'))
  .map((f) => {
    const name = f.slice(0, -4);
    const has = (ext) => all.includes(`${name}.${ext}`);
    return {
      name,
      program: has('prog') ? firstLine(`${name}.prog`) : 'tav86',
      args: has('args') ? firstLine(`${name}.args`) : '',
      keys: has('keys') ? `${name}.keys` : null,
      status: has('status') ? Number(firstLine(`${name}.status`)) : 0,
      data,
    };
  });
fs.writeFileSync(out, `${JSON.stringify(index, null, 1)}\n`);
