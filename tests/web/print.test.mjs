// Printing: the page's rows as the spooler's text, through the browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import * as web from './harness.mjs';
import { press, type, idle, text } from './harness.mjs';

const b = web.suite();

test('Ctrl+V prints the page through the browser', async (t) => {
  const page = await b.open(t);
  await type(page, 'Printed text');
  await press(page, 'Control+v');
  await page.waitForFunction(() => window.quillwright.prints === 1 && window.printDialogs === 1);
  await idle(page);
  // The spooler's text: two line ends, then each row behind a line end and a tab.
  const rows = (await text(page, '#print-view')).split('\n\t');
  assert.equal(rows.length, 21);
  assert.equal(rows[0], '\n\n');
  assert.equal(rows[1], 'Printed text' + ' '.repeat(48));
  assert.ok(rows.slice(2).every((r) => r === ' '.repeat(60)));
  const pdf = web.artifact('print.pdf');
  await page.pdf({ path: pdf });
  const back = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
  assert.match(back, /^\s*Printed text\s*$/m);
  assert.doesNotMatch(back, /QUILLWRIGHT|MAIN MENU/);
});
