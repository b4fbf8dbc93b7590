// The keys: the keypad and characters of other layouts, and the editor's
// keys kept from the browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as web from './harness.mjs';
import { press, type, row, stored } from './harness.mjs';

const b = web.suite();

test('the keypad and characters beyond ASCII type a file name', async (t) => {
  const page = await b.open(t);
  await type(page, 'x');
  await press(page, 'Control+s');
  await type(page, 'K');
  await press(page, 'NumpadAdd', 'NumpadSubtract', 'NumpadMultiply');
  // A key of another layout that types a character CP437 has (a French
  // keyboard's 2 key), through the browser's input pipeline.
  await web.layoutKey(page, 'é', 'Digit2');
  await type(page, '.pg');
  await press(page, 'NumpadEnter');
  assert.match(await row(page, 3), /K\+-\*é\.PG/);
  await stored(page);
  await page.waitForSelector('#files li[data-name="K+-*é.pg"]');
});

test('the page takes the editor\'s keys from the browser', async (t) => {
  const page = await b.open(t);
  await page.evaluate(() => {
    window.keysSeen = [];
    window.addEventListener('keydown', (e) => window.keysSeen.push([e.key, e.defaultPrevented]));
  });
  // In the Save dialog's line input these keys are taken and ignored.
  await press(page, 'Control+s');
  const keys = ['Control+p', 'Control+l', 'Control+r', 'Control+d', 'Control+e', 'Control+i',
    'Control+v', 'Control+x', 'Control+c', 'F10', 'F1', 'Alt+f', 'Alt+e', 'Alt+t', 'Alt+h',
    'Alt+x', 'Tab', 'Shift+Tab', 'Insert', 'Backspace', 'ArrowDown', 'PageDown'];
  await press(page, ...keys, 'Alt');
  const seen = await page.evaluate(() => window.keysSeen);
  // Every key but Ctrl and Shift alone (Alt alone would open the browser's menu bar).
  const taken = seen.filter(([key]) => key !== 'Control' && key !== 'Shift');
  assert.equal(taken.filter(([key]) => key !== 'Alt').length, keys.length + 1);
  assert.equal(taken.filter(([key]) => key === 'Alt').length, 6);
  assert.deepEqual(taken.filter(([, prevented]) => !prevented), []);
  await type(page, 'KEYS.PG');
  await press(page, 'Enter');
  assert.match(await row(page, 3), /KEYS\.PG/);
});
