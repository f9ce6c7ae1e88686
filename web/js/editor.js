// The program editor: CodeMirror, set up for an indented language. Colours
// come from the lexer's own rules (language.js); Enter keeps the indent and
// adds a level after a colon; Backspace in an indent removes a level; Tab and
// Shift+Tab indent and dedent (Tab with no selection inserts spaces up to the
// next level, since a tab character stops the lexer); Escape leaves the
// editor, so that Tab then moves on. CodeMirror draws only the lines in view,
// gutter and marks too, so a program of megabytes stays quick to edit.
//
// The page sees value, load(), mark(), markedLine and focus(); onChange is
// called for the user's edits (not for load()), without the text, which the
// page reads when it needs it.

import { EditorSelection, EditorState, RangeSet, StateEffect, StateField } from '@codemirror/state';
import {
  Decoration,
  EditorView,
  GutterMarker,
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

export function createEditor(root, { onChange, onRun, label = 'ZORVA program', id = 'source' }) {
  let loading = false;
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
        }),
      ],
    }),
  });

  // The whole text replaced; the old one stays in the undo history.
  function replace(text) {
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
    focus() {
      view.focus();
    },
  };
}
