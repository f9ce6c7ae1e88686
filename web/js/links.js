// The panes linked by the program's places (zx_tree_span, zx_chunk_span,
// zx_machine_span, zx_shown_span): every source line that has code gets one
// of eight colours, and its tree nodes, its bytecode instructions (in the vm
// listing and the stepper), its machine instructions (in the mycpu listing
// and the register machine) and the trace step of its node carry that colour.
// Pointing at any of them, or moving the editor's cursor to the line, lights
// its counterparts in every pane and scrolls each pane (and only the pane) to
// them; the editor shows the exact span of what is pointed at.

const HUES = 8;

export const hueOf = (line) => (line - 1) % HUES;

// The linked elements of each pane, and the table of places their index reads.
const TARGETS = [
  { pane: 'tree', selector: '.tree-line[data-node]', table: 'tree', index: 'node' },
  { pane: 'vm-listing', selector: '.vm-ins[data-index]', table: 'chunk', index: 'index' },
  { pane: 'stepper', selector: '.vm-step-ins[data-index]', table: 'chunk', index: 'index' },
  { pane: 'mycpu', selector: '.cpu-ins[data-index]', table: 'machine', index: 'index' },
  { pane: 'machine', selector: '.code-window li[data-index]', table: 'machine', index: 'index' },
];
const LINKED_PANES = ['tree', 'vm-listing', 'stepper', 'mycpu', 'machine', 'trace'];

// A table of places is an Int32Array of [offset, line, column, length] rows.
function spanOf(table, i) {
  if (!table || i < 0 || 4 * i + 3 >= table.length) return null;
  return [table[4 * i], table[4 * i + 1], table[4 * i + 2], table[4 * i + 3]];
}

// Puts the place `span` on `element` (nothing for a place of no line).
export function placeOn(element, span) {
  if (span && span[1] > 0) {
    element.dataset.line = String(span[1]);
    element.dataset.hue = String(hueOf(span[1]));
    element.dataset.span = `${span[0]} ${span[3]}`;
  } else {
    delete element.dataset.line;
    delete element.dataset.hue;
    delete element.dataset.span;
  }
}

// Scrolls `scroller` alone so that `item` is in view.
function scrollWithin(scroller, item) {
  const box = scroller.getBoundingClientRect();
  const at = item.getBoundingClientRect();
  if (!box.height || !at.height) return;
  if (at.top < box.top || at.bottom > box.bottom) scroller.scrollTop += at.top - box.top - box.height / 3;
}

export function createLinks({ editor, pane }) {
  const tables = { tree: null, chunk: null, machine: null };
  let lit = [];
  let cursor = 0; // the editor's line, lit while nothing is pointed at
  let pointing = false;

  // Tags the linked elements (of pane `only`, or of all) with their places,
  // and gives the editor the colours of the lines with code.
  function tag(only = null) {
    for (const target of TARGETS) {
      if (only && target.pane !== only) continue;
      const table = tables[target.table];
      for (const element of pane(target.pane).querySelectorAll(target.selector)) {
        placeOn(element, spanOf(table, Number(element.dataset[target.index])));
      }
    }
    if (only) return;
    const lines = new Map();
    for (const table of Object.values(tables)) {
      for (let i = 1; table && i < table.length; i += 4) if (table[i] > 0) lines.set(table[i], hueOf(table[i]));
    }
    editor.setLinked(lines);
  }

  // Lights line `line` in every pane but `origin` scrolls them; the editor
  // lights the exact span when one is given.
  function light(line, { origin = null, span = null } = {}) {
    for (const element of lit) element.classList.remove('lit');
    lit = [];
    const [offset, length] = span ? span.split(' ').map(Number) : [-1, 0];
    editor.light(line, { offset, length, scroll: origin !== 'source' && line > 0 });
    if (!line) return;
    for (const id of LINKED_PANES) {
      const section = pane(id);
      const found = [...section.querySelectorAll(`[data-line="${line}"]`)];
      for (const element of found) element.classList.add('lit');
      lit.push(...found);
      if (id === origin || !found.length) continue;
      const scroller = found[0].closest('.body, .vm-code, .code-window') || section.querySelector('.body');
      if (scroller) scrollWithin(scroller, found[0]);
    }
  }

  function paneOf(element) {
    const section = element.closest('.pane');
    return section ? section.id.replace(/^pane-/, '') : null;
  }

  document.addEventListener('mouseover', (event) => {
    const element = event.target.closest('[data-line]');
    const id = element && paneOf(element);
    if (element && LINKED_PANES.includes(id)) {
      pointing = true;
      light(Number(element.dataset.line), { origin: id, span: element.dataset.span });
    } else if (pointing && !event.target.closest('.editor')) {
      pointing = false;
      light(cursor, { origin: 'source' });
    }
  });

  return {
    // The places of the last run of each table (null until it comes back).
    set(name, table) {
      tables[name] = table;
      tag();
    },
    clear() {
      tables.tree = tables.chunk = tables.machine = null;
      tag();
    },
    tag,
    light,
    // A pane just shown (a tab on a phone) scrolls to what is lit in it.
    reveal(id) {
      const first = lit.find((element) => element.closest(`#pane-${id}`));
      if (!first) return;
      const scroller = first.closest('.body, .vm-code, .code-window');
      if (scroller) scrollWithin(scroller, first);
    },
    // The editor's pointer or cursor is on `line` (0: it left).
    fromEditor(line, how) {
      if (how === 'cursor') cursor = line;
      pointing = how === 'pointer' && line > 0;
      light(line || cursor, { origin: 'source' });
    },
    get lit() {
      return lit;
    },
  };
}
