// The console: what the program prints and what the page has to say, always as text.

// A program that prints without end would fill the page: the oldest lines go.
const KEPT_LINES = 2000;

export function createConsole(pre) {
  return {
    // kind: stdout, stderr, info or error, for the colour.
    write(text, kind = 'info') {
      const atEnd = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
      const line = document.createElement('span');
      line.className = kind;
      line.textContent = text.endsWith('\n') ? text : text + '\n';
      pre.append(line);
      while (pre.childElementCount > KEPT_LINES) pre.firstElementChild.remove();
      // Following the newest line, unless the reader has scrolled back.
      if (atEnd) pre.scrollTop = pre.scrollHeight;
    },
    clear() {
      pre.replaceChildren();
    },
  };
}
