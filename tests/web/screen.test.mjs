// The screen: the start-up screen cell for cell, typing and the cursor, what
// a key redraws, the menus, the help viewer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as web from './harness.mjs';
import { press, type, row, cursor, rgb } from './harness.mjs';

const b = web.suite();

// The fixture the headless golden test compares with: 25 rows of glyphs,
// then 25 rows of attributes.
function fixture() {
  const lines = fs.readFileSync(path.join(web.root, 'tests/screen/fixtures/startup.txt'), 'utf8')
    .split('\n').filter((l) => l !== '' && !l.startsWith('#'));
  assert.equal(lines.length, 50);
  return { chars: lines.slice(0, 25).map((l) => [...l]), attrs: lines.slice(25) };
}

async function screenBox(page) {
  return page.$eval('#screen', (e) => { const r = e.getBoundingClientRect(); return { width: r.width, height: r.height }; });
}

test('the start-up screen matches the headless golden fixture cell for cell', async (t) => {
  const page = await b.open(t);
  const cells = await page.evaluate(() => [...document.querySelectorAll('#screen .row')].map((r) =>
    [...r.children].flatMap((span) => {
      const s = getComputedStyle(span);
      return [...span.textContent].map((ch) => ({ ch, fg: s.color, bg: s.backgroundColor,
        blink: span.classList.contains('k') }));
    })));
  const want = fixture();
  assert.equal(cells.length, 25);
  const mismatches = [];
  for (let y = 0; y < 25; y++) {
    assert.equal(cells[y].length, 80, `row ${y + 1} has 80 cells`);
    for (let x = 0; x < 80; x++) {
      const attr = parseInt(want.attrs[y].substr(x * 2, 2), 16);
      const got = cells[y][x];
      const expect = { ch: want.chars[y][x], fg: rgb(attr & 15), bg: rgb((attr >> 4) & 7), blink: (attr & 128) !== 0 };
      if (JSON.stringify(got) !== JSON.stringify(expect))
        mismatches.push(`(${x + 1},${y + 1}) ${JSON.stringify(got)} != ${JSON.stringify(expect)}`);
    }
  }
  assert.deepEqual(mismatches.slice(0, 10), []);
  // The screen's own font, from the stylesheet, draws it.
  assert.ok(await page.evaluate(() => document.fonts.check('16px "QW DejaVu Sans Mono"', '\u2550')));
  // The grid keeps its proportions: 80x25 cells of 1:2, whole pixels.
  const box = await screenBox(page);
  assert.equal(box.width * 2 / 80, box.height / 25);
  assert.equal(Math.round(box.height / 25), box.height / 25);
  assert.deepEqual(await cursor(page), { x: 4, y: 4, shape: 'underline' });
  await page.screenshot({ path: web.artifact('startup.png') });
  // In a smaller window too.
  await page.setViewport({ width: 900, height: 500 });
  await page.waitForFunction((h) => document.getElementById('screen').getBoundingClientRect().height !== h, {}, box.height);
  const small = await screenBox(page);
  assert.ok(small.height < box.height);
  assert.equal(small.width * 2 / 80, small.height / 25);
  assert.equal(Math.round(small.height / 25), small.height / 25);
});

test('the frame\'s lines run on from row to row', async (t) => {
  const page = await b.open(t);
  for (const size of [{ width: 1280, height: 800 }, { width: 1000, height: 700 }, { width: 900, height: 500 }]) {
    await page.setViewport(size);
    await page.waitForFunction((w) => innerWidth === w, {}, size.width);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    // The left side of the frame (column 3, rows 4 to 19: ║) and its top
    // (row 3, columns 5 to 20: ═): each pixel row of the one, and column of
    // the other, has as much of the frame's colour in it as the next: no
    // gap and no overlap where two cells meet.
    for (const [from, to, across] of [[[3, 4], [3, 19], false], [[5, 3], [20, 3], true]]) {
      const a = await web.cellBox(page, ...from), z = await web.cellBox(page, ...to);
      const p = await web.pixels(page, { x: a.x, y: a.y, width: z.x + z.width - a.x, height: z.y + z.height - a.y });
      const lit = (x, y) => p.at(x, y)[0] > 60;  // the frame is brown: red
      const along = across ? p.width : p.height, side = across ? p.height : p.width;
      const counts = {};
      for (let i = 0; i < along; i++) {
        let n = 0;
        for (let j = 0; j < side; j++) if (across ? lit(i, j) : lit(j, i)) n++;
        (counts[n] ||= []).push(i);
      }
      assert.equal(Object.keys(counts).length, 1,
        `${size.width}x${size.height}, the ${across ? 'top' : 'side'}: pixels lit across the line, and where: ` +
        Object.entries(counts).map(([n, at]) => `${n} at ${at.length} (${at.slice(0, 4)}...)`).join(', '));
    }
  }
});

test('typing, Insert and the cursor shape', async (t) => {
  const page = await b.open(t);
  await type(page, 'Hello');
  assert.equal((await row(page, 4)).slice(3, 10), 'Hello  ');
  assert.deepEqual(await cursor(page), { x: 9, y: 4, shape: 'underline' });
  await press(page, 'Home', 'Insert');
  assert.equal((await cursor(page)).shape, 'block');
  await type(page, 'X');
  assert.equal((await row(page, 4)).slice(3, 10), 'XHello ');
  await press(page, 'Insert');
  assert.equal((await cursor(page)).shape, 'underline');
  await type(page, 'Y');
  assert.equal((await row(page, 4)).slice(3, 10), 'XYello ');
  // The keypad's own Enter.
  await press(page, 'NumpadEnter');
  assert.deepEqual(await cursor(page), { x: 4, y: 5, shape: 'underline' });
  assert.match(await row(page, 20), /Line : 2/);
});

test('a key redraws only what it changed', async (t) => {
  const page = await b.open(t);
  await type(page, 'ab');
  // Watch which rows change while one more character is typed.
  await page.evaluate(() => {
    const rows = [...document.querySelectorAll('#screen .row')];
    window.changedRows = new Set();
    window.observer = new MutationObserver((list) => list.forEach((m) => {
      const row = (m.target.nodeType === 1 ? m.target : m.target.parentNode).closest('.row');
      if (row) window.changedRows.add(rows.indexOf(row) + 1);
    }));
    window.observer.observe(document.getElementById('screen'), { subtree: true, childList: true, characterData: true });
  });
  await type(page, 'c');
  const changed = await page.evaluate(() => { window.observer.takeRecords(); return [...window.changedRows].sort((a, b) => a - b); });
  // The typed row and the column in the side panel.
  assert.deepEqual(changed, [4, 21]);
  assert.equal((await row(page, 4)).slice(3, 6), 'abc');
  assert.match(await row(page, 21), /Char : 4/);
});

test('F10 and Alt+F open the menus', async (t) => {
  const page = await b.open(t);
  await press(page, 'F10');
  assert.equal((await cursor(page)).shape, 'hidden');
  // The mark is on the main menu's first item.
  const marked = await page.evaluate(() => getComputedStyle(
    [...document.querySelectorAll('#screen .row')[5].children].find((s) => s.textContent.includes('1.File'))).backgroundColor);
  assert.notEqual(marked, rgb(0));
  await press(page, 'Escape');
  await press(page, 'Alt+F');
  assert.match(await row(page, 4), /FILE MENU/);
  await press(page, 'Escape', 'Escape');
  assert.match(await row(page, 4), /MAIN MENU/);
  await press(page, 'Alt+E');
  assert.match(await row(page, 4), /EDIT MENU/);
});

test('Ctrl+I inserts a row, Tab moves four columns', async (t) => {
  const page = await b.open(t);
  await type(page, 'ab');
  await press(page, 'Home', 'Tab');
  assert.deepEqual(await cursor(page), { x: 8, y: 4, shape: 'underline' });
  await press(page, 'Control+i');
  assert.equal((await row(page, 4)).slice(3, 63).trim(), '');
  assert.equal((await row(page, 5)).slice(3, 5), 'ab');
});

test('the help viewer, and the page from a file URL', async (t) => {
  const page = await b.open(t, { url: web.fileUrl() });
  assert.match(await row(page, 23), /Date:1995\\7\\4/);
  await press(page, 'Alt+h');
  const screen = await page.evaluate(() => document.getElementById('screen').textContent);
  assert.match(screen, /HELP.*Cursor Movement Commands/s);
  await page.screenshot({ path: web.artifact('help.png') });
});
