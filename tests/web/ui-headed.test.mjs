// Real key presses (xdotool, a headed browser under Xvfb) for the page's own
// keys and those it leaves to the browser: the zoom, the clipboard (paste,
// Ctrl+Shift+V never printing, copying the page's text), the focus key, on
// the US, French and German layouts.
import { test } from 'node:test';
import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import * as web from './harness.mjs';
import { idle, row } from './harness.mjs';

const skip = web.headedMissing || (!web.onPath('setxkbmap') && 'no setxkbmap (apt-get install x11-xkb-utils)');
const b = skip ? null : web.suite({ headed: true });
const settle = (ms = 400) => new Promise((r) => setTimeout(r, ms));

async function zoomAndCell(page) {
  return page.evaluate(() => ({ dpr: devicePixelRatio, cell: +document.body.dataset.cell }));
}

test('the browser zooms on Ctrl++, Ctrl+- and Ctrl+0, and the cells with it', { skip }, async (t) => {
  const page = await b.open(t);
  await web.recordKeyWords(page);
  const start = await zoomAndCell(page);
  assert.deepEqual(start, { dpr: 1, cell: 24 });
  await b.xkey('ctrl+plus');
  await page.waitForFunction(() => devicePixelRatio > 1, { timeout: 5000 });
  await settle();
  const larger = await zoomAndCell(page);
  assert.ok(larger.cell > start.cell, JSON.stringify(larger));
  await b.xkey('ctrl+0');
  await page.waitForFunction(() => devicePixelRatio === 1, { timeout: 5000 });
  await b.xkey('ctrl+minus');
  await page.waitForFunction(() => devicePixelRatio < 1, { timeout: 5000 });
  await settle();
  const smaller = await zoomAndCell(page);
  assert.equal(smaller.cell, 2 * Math.round(12 * smaller.dpr));
  await b.xkey('ctrl+0');
  await page.waitForFunction(() => devicePixelRatio === 1, { timeout: 5000 });
  assert.deepEqual(await web.keyWords(page), [], 'no key word reached the editor');
});

// Text on the clipboard, copied for real from a field put in the panel.
async function clipboard(page, text) {
  await page.evaluate((text) => {
    const f = document.createElement('textarea');
    f.id = 'clip';
    f.value = text;
    document.getElementById('side').append(f);
    f.focus();
    f.select();
  }, text);
  await b.xkey('ctrl+c');
  await settle(200);
  await page.evaluate(() => { document.getElementById('clip').remove(); document.getElementById('screen').focus(); });
}

// What is on the clipboard, pasted for real into a field put in the panel.
async function clipboardText(page) {
  await page.evaluate(() => {
    const f = document.createElement('textarea');
    f.id = 'clip';
    document.getElementById('side').append(f);
    f.focus();
  });
  await b.xkey('ctrl+v');
  await settle(200);
  return page.evaluate(() => {
    const f = document.getElementById('clip');
    f.remove();
    document.getElementById('screen').focus();
    return f.value;
  });
}

test('Ctrl+Shift+V and Shift+Insert paste, Ctrl+V prints, Ctrl+Shift+C copies the page', { skip }, async (t) => {
  const page = await b.open(t);
  await clipboard(page, 'ab\ncd\tx');
  await b.xkey('ctrl+shift+v');
  await page.waitForFunction(() => document.querySelectorAll('#screen .row')[4].textContent.includes('cd    x'), { timeout: 5000 });
  await idle(page);
  assert.equal((await row(page, 4)).slice(3, 6), 'ab ');
  assert.equal(await page.evaluate(() => window.printDialogs), 0, 'Ctrl+Shift+V does not print');
  await b.xkey('shift+Insert');
  await page.waitForFunction(() => document.querySelectorAll('#screen .row')[5].textContent.includes('cd    x'), { timeout: 5000 });
  await idle(page);
  assert.equal((await row(page, 5)).slice(3, 12), 'cd    xab');
  await b.xkey('ctrl+v');
  await page.waitForFunction(() => window.printDialogs === 1, { timeout: 5000 });
  await idle(page);
  await b.xkey('ctrl+shift+c');
  await settle(200);
  const copied = (await clipboardText(page)).split('\n');
  assert.deepEqual(copied.slice(0, 4), ['ab', 'cd    xab', 'cd    x', '']);
  assert.equal(copied.length, 21);
});

test('the browser\'s menu on the screen offers Paste, which types', { skip }, async (t) => {
  const page = await b.open(t);
  await clipboard(page, 'from the menu');
  // The point 300 pixels into the screen, on the X screen.
  const [x, y] = await page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    const left = window.mozInnerScreenX ?? window.screenX + (window.outerWidth - window.innerWidth);
    const top = window.mozInnerScreenY ?? window.screenY + (window.outerHeight - window.innerHeight);
    return [Math.round(left + r.x + 300), Math.round(top + r.y + 300)];
  });
  execFileSync('xdotool', ['mousemove', String(x), String(y), 'click', '3'], { env: { ...process.env, DISPLAY: b.display } });
  await settle(800);
  // Paste: Firefox's access key P; Chromium's third item (Cut, Copy, Paste).
  if (web.firefox) await b.xkey('p');
  else await b.xkey('Down', 'Down', 'Down', 'Return');
  await page.waitForFunction(() => document.querySelectorAll('#screen .row')[3].textContent.includes('from the menu'), { timeout: 5000 });
  await idle(page);
  assert.equal((await row(page, 4)).slice(3, 17), 'from the menu ');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'keys');
});

test('F6 to the files and back, Tab through them', { skip }, async (t) => {
  const page = await b.open(t);
  await b.xkey('F6');
  await settle(200);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'side');
  await b.xkey('Tab');
  await settle(200);
  assert.equal(await page.evaluate(() => document.getElementById('side').contains(document.activeElement)), true);
  await b.xkey('F6');
  await settle(200);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'keys');
  await b.xkey('H', 'i');
  await page.waitForFunction(() => document.querySelectorAll('#screen .row')[3].textContent.slice(3, 5) === 'Hi', { timeout: 5000 });
});

// [layout, xdotool's keys, what the page does with them: 'browser' (not the
// editor's, not stopped), 'copy' (the page's text on the clipboard), or the
// text the keys type in the Save dialog].
const Layouts = [
  ['fr', ['ctrl+minus'], 'browser', 'Ctrl+- on the 6 key'],
  ['fr', ['ctrl+KP_Subtract'], 'browser', 'Ctrl+- on the keypad'],
  ['fr', ['ctrl+equal'], 'browser', 'Ctrl+= where the US = is'],
  ['fr', ['ctrl+shift+c'], 'copy', 'Ctrl+Shift+C'],
  ['fr', ['dead_circumflex', 'e'], '\u00ea', 'the dead ^, then e'],
  ['de', ['ctrl+minus'], 'browser', 'Ctrl+- where the US / is'],
  ['de', ['ctrl+plus'], 'browser', 'Ctrl++ beside \u00dc'],
  ['de', ['ctrl+shift+c'], 'copy', 'Ctrl+Shift+C'],
];

test('the page\'s keys and the zoom on AZERTY and QWERTZ', { skip }, async (t) => {
  const page = await b.open(t);
  t.after(() => b.xlayout('us'));
  await page.evaluate(() => {
    window.keysSeen = [];
    window.addEventListener('keydown', (e) => { if (!['Control', 'Shift', 'Alt'].includes(e.key)) window.keysSeen.push(e.defaultPrevented); });
  });
  await web.recordKeyWords(page);
  for (const [layout, keys, does, what] of Layouts) {
    const name = `${layout}: ${what}`;
    await b.xlayout(layout);
    await settle(200);
    if (does === 'browser') {
      await page.evaluate(() => window.keysSeen.splice(0));
      await b.xkey(...keys);
      await settle();
      assert.deepEqual(await page.evaluate(() => window.keysSeen.splice(0)), [false], name);
      assert.deepEqual(await web.keyWords(page), [], name);
      await b.xlayout('us');
      await b.xkey('ctrl+0');  // the zoom back to 100%
      await page.waitForFunction(() => devicePixelRatio === 1, { timeout: 5000 });
    } else if (does === 'copy') {
      await b.xkey(...keys);
      await settle(200);
      assert.equal((await clipboardText(page)).split('\n').length, 21, name);
      assert.deepEqual(await web.keyWords(page), [], name);
    } else {
      if (web.firefox) continue;  // Firefox under Xvfb composes no dead key, in no text field
      await b.xkey('ctrl+s');
      await idle(page);
      await b.xkey(...keys);
      await settle();
      await idle(page);
      assert.equal((await row(page, 11)).slice(19, 19 + does.length), does, name);
      await b.xkey('Escape');
      await b.xlayout('us');
      await b.xkey('X', 'Return');
      await settle(800);
      await idle(page);
      await web.keyWords(page);
    }
  }
});
