// Writes the programs of a folder as the page's menu of examples: a JSON list
// of {name, text}, sorted by name.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const folder = process.argv[2];
const examples = readdirSync(folder)
  .filter((name) => name.endsWith('.zv'))
  .sort()
  .map((name) => ({ name, text: readFileSync(join(folder, name), 'utf8') }));
process.stdout.write(JSON.stringify(examples, null, 1) + '\n');
