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
  // In the text: Firefox's quick find starts on / and ' outside a text
  // field, and the space bar would scroll.
  await b.xkey('a', 'slash', 'b', 'apostrophe', 'c', 'space', 'd');
  await page.waitForFunction(() => document.querySelectorAll('#screen .row')[3].textContent.includes("a/b'c d"), { timeout: 5000 })
    .catch(() => {});
  assert.equal((await row(page, 4)).slice(3, 11), "a/b'c d ");
  assert.equal(await page.evaluate(() => document.hasFocus() && document.activeElement.id), 'keys');
});

// The browser's zoom and reload keys are the browser's: the editor has no use
// for them.
test('Ctrl+=, Ctrl+-, Ctrl+0 and F5 reach the browser', { skip }, async (t) => {
  const page = await b.open(t);
  const zoom = [];
  for (const key of ['ctrl+equal', 'ctrl+minus', 'ctrl+minus', 'ctrl+0']) {
    const before = await page.evaluate(() => devicePixelRatio);
    await b.xkey(key);
    await page.waitForFunction((d) => devicePixelRatio !== d, { timeout: 2000 }, before).catch(() => {});
    zoom.push([key, Math.sign(await page.evaluate(() => devicePixelRatio) - 1)]);
  }
  assert.deepEqual(zoom, [['ctrl+equal', 1], ['ctrl+minus', 0], ['ctrl+minus', -1], ['ctrl+0', 0]]);
  await page.evaluate(() => { window.notReloaded = true; });
  await b.xkey('F5');
  await page.waitForFunction(() => !window.notReloaded, { timeout: 5000 }).catch(() => {});
  assert.equal(await page.evaluate(() => window.notReloaded), undefined, 'F5 reloaded the page');
  await idle(page);
});
