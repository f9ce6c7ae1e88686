// The program editor: CodeMirror, set up for an indented language. Colours
// come from the lexer's own rules (language.js); Enter keeps the indent and
// adds a level after a colon; Backspace in an indent removes a level; Tab and
// Shift+Tab indent and dedent (Tab with no selection inserts spaces up to the
// next level, since a tab character stops the lexer); Escape leaves the
// editor, so that Tab then moves on. CodeMirror draws only the lines in view,
// gutter and marks too, so a program of megabytes stays quick to edit.
//
// The page sees value, load(), mark(), markedLine, cursorLine and focus(),
// and the marks of the linked panes: the colour of each source line that has
// code (setLinked), the line and span pointed at elsewhere (light), the
// diagnostics' spans with their text under them (setDiagnostics) and the
// stepper's line (setStepLine). onChange is called for the user's edits (not
// for load()), without the text, which the page reads when it needs it;
// onPoint with the line the pointer or, in the focused editor, the cursor is
// on (0 when the pointer leaves); onCursor whenever the cursor's line changes.

import { EditorSelection, EditorState, RangeSet, StateEffect, StateField } from '@codemirror/state';
import {
  Decoration,
  EditorView,
  GutterMarker,
  WidgetType,
  drawSelection,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumberMarkers,
  lineNumbers,
} from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentLess, indentMore } from '@codemirror/commands';
import { StreamLanguage, indentUnit, syntaxHighlighting } from '@codemirror/language';
import { classHighlighter } from '@lezer/highlight';

import { indentAfter, zorvaStreamParser } from './language.js';

const LEVEL = 4;

// Enter: a line break, then the indent that indentAfter() gives for the text
// before the cursor; spaces right after the cursor are taken into it.
function newlineAndIndent(view) {
  const { state } = view;
  view.dispatch(
    state.update(
      state.changeByRange((range) => {
        const line = state.doc.lineAt(range.from);
        const before = line.text.slice(0, range.from - line.from);
        let to = range.to;
        while (to < line.to && state.doc.sliceString(to, to + 1) === ' ') to++;
        const insert = '\n' + ' '.repeat(indentAfter(before));
        return { changes: { from: range.from, to, insert }, range: EditorSelection.cursor(range.from + insert.length) };
      }),
      { scrollIntoView: true, userEvent: 'input' },
    ),
  );
  return true;
}

// Tab: with a selection, indent its lines; at a cursor, spaces up to the
// next multiple of four columns.
function tab(view) {
  const { state } = view;
  if (state.selection.ranges.some((r) => !r.empty)) return indentMore(view);
  view.dispatch(
    state.update(
      state.changeByRange((range) => {
        const column = range.head - state.doc.lineAt(range.head).from;
        const insert = ' '.repeat(LEVEL - (column % LEVEL));
        return { changes: { from: range.head, insert }, range: EditorSelection.cursor(range.head + insert.length) };
      }),
      { scrollIntoView: true, userEvent: 'input' },
    ),
  );
  return true;
}

// One marked line (a lexer error): a band over the line and its number.
const setMark = StateEffect.define();

class MarkedNumber extends GutterMarker {
  constructor() {
    super();
    this.elementClass = 'marked';
  }
}
const markedNumber = new MarkedNumber();
const markBand = Decoration.line({ class: 'cm-marked-line' });

const markField = StateField.define({
  create: () => ({ line: 0, decorations: Decoration.none, numbers: RangeSet.empty }),
  update(value, transaction) {
    let next = value;
    if (transaction.docChanged && value.line) next = { line: 0, decorations: Decoration.none, numbers: RangeSet.empty };
    for (const effect of transaction.effects) {
      if (!effect.is(setMark)) continue;
      const line = effect.value;
      if (line < 1 || line > transaction.state.doc.lines) {
        next = { line: 0, decorations: Decoration.none, numbers: RangeSet.empty };
      } else {
        const from = transaction.state.doc.line(line).from;
        next = { line, decorations: Decoration.set([markBand.range(from)]), numbers: RangeSet.of([markedNumber.range(from)]) };
      }
    }
    return next;
  },
  provide: (field) => [
    EditorView.decorations.from(field, (value) => value.decorations),
    lineNumberMarkers.from(field, (value) => value.numbers),
  ],
});

// ---- the marks of the linked panes

const setLinks = StateEffect.define();
const setLit = StateEffect.define();
const setDiagnostics = StateEffect.define();
const setStep = StateEffect.define();

class HueNumber extends GutterMarker {
  constructor(hue) {
    super();
    this.elementClass = `linked hue-${hue}`;
  }
}
const hueNumbers = Array.from({ length: 8 }, (_, hue) => new HueNumber(hue));

// The text of a diagnostic, on a line of its own under the line it is on.
class DiagnosticText extends WidgetType {
  constructor(text) {
    super();
    this.text = text;
  }
  eq(other) {
    return other.text === this.text;
  }
  toDOM() {
    const block = document.createElement('div');
    block.className = 'cm-diagnostic-text';
    block.textContent = this.text;
    return block;
  }
}

// A line of `state`'s document, or null outside it.
function lineAt(state, number) {
  return number >= 1 && number <= state.doc.lines ? state.doc.line(number) : null;
}

// Every mark is made again from its inputs when they or the text change: the
// inputs are small (the lines with code, one lit line, a few diagnostics).
const linkField = StateField.define({
  create: () => ({ linked: new Map(), lit: null, diagnostics: [], step: 0 }),
  update(value, transaction) {
    let next = value;
    if (transaction.docChanged) next = { linked: new Map(), lit: null, diagnostics: [], step: 0 };
    for (const effect of transaction.effects) {
      if (effect.is(setLinks)) next = { ...next, linked: effect.value };
      if (effect.is(setLit)) next = { ...next, lit: effect.value };
      if (effect.is(setDiagnostics)) next = { ...next, diagnostics: effect.value };
      if (effect.is(setStep)) next = { ...next, step: effect.value };
    }
    return next;
  },
  provide: (field) => [
    EditorView.decorations.compute([field], (state) => linkDecorations(state, state.field(field))),
    lineNumberMarkers.compute([field], (state) => {
      const { linked } = state.field(field);
      const markers = [];
      for (const [number, hue] of [...linked].sort((a, b) => a[0] - b[0])) {
        const line = lineAt(state, number);
        if (line) markers.push(hueNumbers[hue].range(line.from));
      }
      return RangeSet.of(markers);
    }),
  ],
});

function linkDecorations(state, { linked, lit, diagnostics, step }) {
  const ranges = [];
  const stepLine = lineAt(state, step);
  if (stepLine) ranges.push(Decoration.line({ class: 'cm-step-line' }).range(stepLine.from));
  const litLine = lit && lineAt(state, lit.line);
  if (litLine) {
    const hue = linked.get(lit.line);
    ranges.push(Decoration.line({ class: `cm-lit-line${hue === undefined ? '' : ` hue-${hue}`}` }).range(litLine.from));
  }
  if (lit && lit.to > lit.from && lit.to <= state.doc.length) ranges.push(Decoration.mark({ class: 'cm-lit-span' }).range(lit.from, lit.to));
  const texts = new Map();
  for (const d of diagnostics) {
    if (d.from > state.doc.length) continue;
    const to = Math.min(d.to, state.doc.length);
    if (to > d.from) ranges.push(Decoration.mark({ class: 'cm-diagnostic' }).range(d.from, to));
    const end = state.doc.lineAt(d.from).to;
    texts.set(end, [...(texts.get(end) || []), d.text]);
  }
  for (const [end, lines] of texts) ranges.push(Decoration.widget({ widget: new DiagnosticText(lines.join(' · ')), side: 1, block: true }).range(end));
  return Decoration.set(ranges, true);
}

// The UTF-16 position of byte `offset` of the text as UTF-8.
function positionOfByte(doc, offset) {
  const text = doc.toString();
  if (!/[^\x00-\x7f]/.test(text)) return Math.min(offset, text.length);
  const encoder = new TextEncoder();
  let low = 0;
  let high = text.length;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (encoder.encode(text.slice(0, mid)).length <= offset) low = mid;
    else high = mid - 1;
  }
  return low;
}

export function createEditor(root, { onChange, onRun, onPoint = () => {}, onCursor = () => {}, label = 'ZORVA program', id = 'source' }) {
  let loading = false;
  let cursorLine = 1;
  let pointedLine = 0;
  const view = new EditorView({
    parent: root,
    state: EditorState.create({
      doc: '',
      extensions: [
        lineNumbers(),
        highlightActiveLineGutter(),
        highlightSpecialChars(),
        history(),
        drawSelection(),
        highlightActiveLine(),
        EditorState.tabSize.of(LEVEL),
        indentUnit.of(' '.repeat(LEVEL)),
        StreamLanguage.define(zorvaStreamParser),
        syntaxHighlighting(classHighlighter),
        markField,
        linkField,
        keymap.of([
          { key: 'Mod-Enter', run: () => (onRun(), true), preventDefault: true },
          { key: 'Enter', run: newlineAndIndent },
          { key: 'Tab', run: tab, shift: indentLess, preventDefault: true },
          { key: 'Escape', run: (v) => (v.contentDOM.blur(), true) },
          ...historyKeymap,
          ...defaultKeymap,
        ]),
        EditorView.contentAttributes.of({
          id,
          'aria-label': label,
          spellcheck: 'false',
          autocapitalize: 'off',
          autocorrect: 'off',
          translate: 'no',
        }),
        EditorView.updateListener.of((update) => {
          if (update.docChanged && !loading) onChange();
          if (update.selectionSet) {
            const line = update.state.doc.lineAt(update.state.selection.main.head).number;
            if (line !== cursorLine) {
              cursorLine = line;
              onCursor(line);
              if (update.view.hasFocus) onPoint(line, 'cursor');
            }
          }
        }),
        EditorView.domEventHandlers({
          mousemove(event, v) {
            const pos = v.posAtCoords({ x: event.clientX, y: event.clientY });
            const line = pos === null ? 0 : v.state.doc.lineAt(pos).number;
            if (line !== pointedLine) {
              pointedLine = line;
              onPoint(line, 'pointer');
            }
          },
          mouseleave() {
            pointedLine = 0;
            onPoint(0, 'pointer');
          },
        }),
      ],
    }),
  });

  // The marks of the linked panes change many times in a run (as each stage
  // answers) and at every pointer move: they are given to the view together,
  // in one update, and only when they differ from what it shows, since each
  // update lays the whole page out again. What the pointer lights goes at the
  // next frame; what the stages bring, once they have been quiet for a moment.
  let pendingMarks = null;
  let scrollTo = 0;
  let timer = 0;
  const QUIET_MS = 80;
  const sameMark = (a, b) => JSON.stringify(a instanceof Map ? [...a] : a) === JSON.stringify(b instanceof Map ? [...b] : b);

  function marks(change, scrollLine = 0) {
    pendingMarks = { ...(pendingMarks || {}), ...change };
    if (scrollLine) scrollTo = scrollLine;
    if ('lit' in change) {
      if (!pendingMarks.frame) {
        pendingMarks.frame = true;
        requestAnimationFrame(flushMarks);
      }
      return;
    }
    clearTimeout(timer);
    timer = setTimeout(flushMarks, QUIET_MS);
  }

  function flushMarks() {
    clearTimeout(timer);
    if (!pendingMarks) return;
    const change = pendingMarks;
    pendingMarks = null;
    const now = view.state.field(linkField);
    const effects = [];
    if ('linked' in change && !sameMark(change.linked, now.linked)) effects.push(setLinks.of(change.linked));
    if ('lit' in change && !sameMark(change.lit, now.lit)) effects.push(setLit.of(change.lit));
    if ('diagnostics' in change && !sameMark(change.diagnostics, now.diagnostics)) effects.push(setDiagnostics.of(change.diagnostics));
    if ('step' in change && change.step !== now.step) effects.push(setStep.of(change.step));
    if (effects.length) view.dispatch({ effects });
    const target = lineAt(view.state, scrollTo);
    scrollTo = 0;
    if (target) {
      const block = view.lineBlockAt(target.from);
      const scroller = view.scrollDOM;
      if (block.top < scroller.scrollTop || block.bottom > scroller.scrollTop + scroller.clientHeight) {
        scroller.scrollTop = Math.max(0, block.top - scroller.clientHeight / 3);
      }
    }
  }

  // The whole text replaced; the old one stays in the undo history.
  function replace(text) {
    pendingMarks = null;
    loading = true;
    try {
      view.dispatch({
        changes: { from: 0, to: view.state.doc.length, insert: text },
        selection: EditorSelection.cursor(0),
        effects: [setMark.of(0), EditorView.scrollIntoView(0)],
        userEvent: 'input.replace',
      });
    } finally {
      loading = false;
    }
  }

  return {
    view,
    get value() {
      return view.state.doc.toString();
    },
    // Takes `text` as the whole program. The replaced program stays in the
    // undo history, so Ctrl+Z brings it back.
    set value(text) {
      replace(text);
    },
    load(text) {
      replace(text);
    },
    get length() {
      return view.state.doc.length;
    },
    // Marks line `line` (from 1), 0 for none, and scrolls it into view.
    mark(line) {
      const effects = [setMark.of(line)];
      if (line >= 1 && line <= view.state.doc.lines) {
        effects.push(EditorView.scrollIntoView(view.state.doc.line(line).from, { y: 'center' }));
      }
      view.dispatch({ effects });
    },
    get markedLine() {
      return view.state.field(markField).line;
    },
    get cursorLine() {
      return view.state.doc.lineAt(view.state.selection.main.head).number;
    },
    // The colour (0 to 7) of each source line that has code: a Map.
    setLinked(linked) {
      marks({ linked });
    },
    // Lights `line` (0 for none) and, when given, the span of `offset` and
    // `length` bytes; scrolls it into view (the editor's scroller only) when
    // `scroll`.
    light(line, { offset = -1, length = 0, scroll = false } = {}) {
      let lit = null;
      if (line > 0) {
        const from = offset >= 0 ? positionOfByte(view.state.doc, offset) : 0;
        const to = offset >= 0 ? positionOfByte(view.state.doc, offset + length) : 0;
        lit = { line, from, to };
      }
      marks({ lit }, scroll && line > 0 ? line : 0);
    },
    // Each {offset, length, text}: the span underlined, the text beside its line.
    setDiagnostics(list) {
      const doc = view.state.doc;
      const diagnostics = list.map((d) => {
        const from = positionOfByte(doc, d.offset);
        return { from, to: Math.max(positionOfByte(doc, d.offset + d.length), Math.min(from + 1, doc.lineAt(from).to)), text: d.text };
      });
      marks({ diagnostics });
    },
    get diagnostics() {
      flushMarks();
      return view.state.field(linkField).diagnostics;
    },
    setStepLine(step) {
      marks({ step });
    },
    focus() {
      view.focus();
    },
  };
}
