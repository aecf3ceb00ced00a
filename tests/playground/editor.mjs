// The playground's editor as a student uses it, for the page's tests and its benchmark.

export async function editorText(page) {
  return page.$$eval('.cm-line', lines => lines.map(l => l.textContent).join('\n'));
}

// Waits until the editor holds `text` (it shows typed text on its next frame, a loaded
// one when it has come); `what` says where, when it never does.
export async function waitText(page, text, what, timeout = 10000) {
  const deadline = Date.now() + timeout;
  let got;
  while ((got = await editorText(page)) !== text && Date.now() < deadline) await page.waitForTimeout(50);
  if (got !== text) throw new Error(`${what}: the editor holds ${JSON.stringify(got)}`);
}

// Replaces the editor's text as a student pasting it would: select all, then paste. (Text
// typed key by key would get closing brackets and indentation added.)
export async function paste(page, text) {
  await page.click('.cm-content');
  await page.keyboard.press('Control+A');
  await page.$eval('.cm-content', (content, text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    content.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
  await waitText(page, text, 'pasted');
}
