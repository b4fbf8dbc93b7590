// Real key presses (xdotool, in a headed browser under Xvfb) for the keys the
// browser itself acts on: each of the editor's reaches the editor and the
// browser does nothing with it (no reload, no dialog, no menu bar, no address
// bar: the keys that follow still reach the page).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as web from './harness.mjs';
import { idle, row } from './harness.mjs';

const skip = web.headedMissing;
const b = skip ? null : web.suite({ headed: true });

test('the editor\'s keys that the browser would act on reach the editor', { skip }, async (t) => {
  const page = await b.open(t);
  await page.evaluate(() => {
    window.notReloaded = true;
    window.keysSeen = [];
    window.addEventListener('keydown', (e) => window.keysSeen.push(e.key));
  });
  // In the Save dialog's line input these keys are taken and ignored.
  await b.xkey('ctrl+s');
  await idle(page);
  const keys = ['ctrl+p', 'ctrl+l', 'ctrl+r', 'ctrl+d', 'ctrl+e', 'ctrl+i', 'ctrl+v', 'ctrl+x',
    'ctrl+c', 'F10', 'F1', 'alt+f', 'alt+e',
    'alt+t', 'alt+h', 'alt+x', 'Tab', 'shift+Tab', 'alt', 'Insert', 'BackSpace', 'Down', 'Next'];
  await b.xkey(...keys);
  await b.xkey('K', 'E', 'Y', 'S', 'period', 'P', 'G', 'Return');
  await idle(page);
  const state = await page.evaluate(() => ({ notReloaded: window.notReloaded, focus: document.hasFocus(),
    active: document.activeElement.id, seen: window.keysSeen.filter((k) => !['Control', 'Shift', 'Alt'].includes(k)) }));
  assert.deepEqual(state, { notReloaded: true, focus: true, active: 'keys',
    seen: ['s', 'p', 'l', 'r', 'd', 'e', 'i', 'v', 'x', 'c', 'F10', 'F1',
      'f', 'e', 't', 'h', 'x', 'Tab', 'Tab', 'Insert', 'Backspace', 'ArrowDown', 'PageDown',
      'K', 'E', 'Y', 'S', '.', 'P', 'G', 'Enter'] });
  assert.match(await row(page, 3), /KEYS\.PG/);
});
