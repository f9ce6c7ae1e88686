// The program editor: a textarea with a line-number gutter and a layer that
// marks one line. Lines never wrap, so line N is row N of the gutter and of
// the layer. Tab inserts four spaces, since a tab stops the lexer.

const INDENT = '    ';

export function createEditor(root, { onChange, onRun }) {
  const textarea = root.querySelector('textarea');
  const gutter = root.querySelector('.gutter');
  const layer = root.querySelector('.marks');
  let markedLine = 0;
  let lineCount = 0;

  function renderGutter() {
    const count = textarea.value.split('\n').length;
    if (count !== lineCount) {
      lineCount = count;
      const numbers = [];
      for (let i = 1; i <= count; i++) numbers.push(i);
      gutter.textContent = numbers.join('\n');
    }
    for (const old of gutter.querySelectorAll('.marked')) old.remove();
    layer.replaceChildren();
    if (markedLine > 0 && markedLine <= lineCount) {
      const band = document.createElement('div');
      band.className = 'mark-band';
      band.style.top = `calc(${markedLine - 1} * var(--line) + var(--pad))`;
      layer.append(band);
      const number = document.createElement('div');
      number.className = 'marked';
      number.style.top = band.style.top;
      number.textContent = String(markedLine);
      gutter.append(number);
    }
  }

  function syncScroll() {
    gutter.scrollTop = textarea.scrollTop;
    layer.style.transform = `translate(${-textarea.scrollLeft}px, ${-textarea.scrollTop}px)`;
  }

  textarea.addEventListener('input', () => {
    markedLine = 0;
    renderGutter();
    onChange(textarea.value);
  });
  textarea.addEventListener('scroll', syncScroll);
  textarea.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      onRun();
    } else if (event.key === 'Tab' && !event.shiftKey && !event.ctrlKey && !event.altKey) {
      event.preventDefault();
      // execCommand keeps the browser's undo history; setRangeText is the fallback.
      if (!document.execCommand('insertText', false, INDENT)) {
        textarea.setRangeText(INDENT, textarea.selectionStart, textarea.selectionEnd, 'end');
        textarea.dispatchEvent(new Event('input'));
      }
    } else if (event.key === 'Escape') {
      textarea.blur();
    }
  });

  return {
    get value() {
      return textarea.value;
    },
    set value(text) {
      textarea.value = text;
      markedLine = 0;
      renderGutter();
      syncScroll();
    },
    // Marks line `line` (from 1), 0 for none, and scrolls it into view.
    mark(line) {
      markedLine = line;
      renderGutter();
      if (line > 0) {
        const lineHeight = parseFloat(getComputedStyle(textarea).lineHeight) || 19;
        const top = (line - 1) * lineHeight;
        if (top < textarea.scrollTop || top > textarea.scrollTop + textarea.clientHeight - 2 * lineHeight) {
          textarea.scrollTop = Math.max(0, top - textarea.clientHeight / 3);
        }
      }
      syncScroll();
    },
    get markedLine() {
      return markedLine;
    },
    focus() {
      textarea.focus();
    },
  };
}
