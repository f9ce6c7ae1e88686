// The editor's colouring: the lexer's rules (src/frontend/lexer.cpp) restated
// over the token table that the build reads out of token.h (tables.js), so the
// kinds, keywords and characters are the lexer's own. A line is scanned as the
// lexer scans it; what the lexer would stop at is marked as an error.
//
// The parser's one rule on top: a line whose first two tokens are TOKEN_SLASH
// is a comment. The lexer still reads its text, so a quote in it opens a
// string literal (which may run on over lines) and an apostrophe stops the
// run: both are drawn as they are, not as comment.

import { TOKEN_KINDS } from './tables.js';

const fixed = (rule) => TOKEN_KINDS.filter((k) => k.rule === rule);

// Keyword text -> kind, one-character token -> kind.
export const KEYWORDS = new Map(fixed('KEYWORD').map((k) => [k.text, k.kind]));
export const CHARACTERS = new Map(fixed('CHAR').map((k) => [k.text, k.kind]));
// The tokens of more than one character ("==", "!=") and "=": the lexer's
// rule for "=" and "!" produces them.
const OTHER_TEXT = new Map(fixed('OTHER').filter((k) => /^[=!]=?$/.test(k.text)).map((k) => [k.text, k.kind]));

// Each kind's style name, as CodeMirror's highlighter knows it (tok-NAME).
const STYLE = {
  TOKEN_INT: 'number',
  TOKEN_STRING: 'string',
  TOKEN_ID: 'variableName',
  KEYWORD: 'keyword',
  CHAR: 'operator',
  OTHER: 'operator',
  COMMENT: 'comment',
  ERROR: 'invalid',
};

const isLetter = (c) => (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c === '_';
const isDigit = (c) => c >= '0' && c <= '9';

// The next token at the stream's position (not a string: the caller reads
// those) as its rule, TOKEN_INT or TOKEN_ID, or 'ERROR' for a byte the lexer
// stops at; the stream moves past it.
function lexToken(stream) {
  const c = stream.next();
  if (isDigit(c)) {
    stream.eatWhile(isDigit);
    return 'TOKEN_INT';
  }
  if (isLetter(c)) {
    stream.eatWhile((d) => isLetter(d) || isDigit(d));
    return KEYWORDS.has(stream.current()) ? 'KEYWORD' : 'TOKEN_ID';
  }
  if (CHARACTERS.has(c)) return 'CHAR';
  if (c === '=' || c === '!') {
    if (stream.peek() === '=') stream.next();
    return OTHER_TEXT.has(stream.current()) ? 'OTHER' : 'ERROR';
  }
  return 'ERROR';
}

// A StreamLanguage parser: the state is whether a string literal is open at
// the line's start, and whether this line is a comment.
export const zorvaStreamParser = {
  name: 'zorva',
  startState: () => ({ inString: false, comment: false, first: true }),
  copyState: (s) => ({ ...s }),
  token(stream, state) {
    if (stream.sol()) {
      state.comment = false;
      state.first = !state.inString;
    }
    if (state.inString) {
      if (stream.skipTo('"')) {
        stream.next();
        state.inString = false;
      } else {
        stream.skipToEnd();
      }
      return STYLE.TOKEN_STRING;
    }
    // Only the space is blank to the lexer: a tab stops it.
    if (stream.eatWhile(' ')) return null;
    if (state.first) {
      state.first = false;
      if (stream.match('//')) {
        state.comment = true;
        return STYLE.COMMENT;
      }
    }
    if (stream.peek() === '"') {
      stream.next();
      state.inString = true;
      return zorvaStreamParser.token(stream, state);
    }
    const kind = lexToken(stream);
    if (kind === 'ERROR') return STYLE.ERROR;
    return state.comment ? STYLE.COMMENT : STYLE[kind];
  },
  blankLine(state) {
    state.comment = false;
  },
  languageData: { commentTokens: { line: '//' } },
};

// What Enter indents the new line by: the indent of the line it breaks, and
// one level (four spaces) more after a line that ends with a colon.
export function indentAfter(lineText) {
  const indent = /^ */.exec(lineText)[0].length;
  const trimmed = lineText.trimEnd();
  const opens = trimmed.endsWith(':') && !trimmed.trimStart().startsWith('//');
  return indent + (opens ? 4 : 0);
}
