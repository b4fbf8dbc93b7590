// Browser tests of the web page (web/dist): Debian's Chromium driven by
// playwright-core, real key presses through the browser's input pipeline.
// Each test serves web/dist on a port of its own on 127.0.0.1, so each has a
// browser store (an origin) of its own.
//
// Environment: QW_WEB_DIST (default web/dist), QW_WEB_ARTIFACTS (where the
// screenshots go; default build-web/web-test-artifacts), CHROMIUM (the
// browser; default the chromium on PATH).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const dist = path.resolve(process.env.QW_WEB_DIST || path.join(root, 'web/dist'));
const artifacts = path.resolve(process.env.QW_WEB_ARTIFACTS || path.join(root, 'build-web/web-test-artifacts'));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-web-test-'));

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const p = path.join(dir, name);
    try { fs.accessSync(p, fs.constants.X_OK); return p; } catch { /* next */ }
  }
  return null;
}

// The PC's colours as the VGA shows them, for reading the page's styles back.
const Vga = [
  [0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170], [170, 85, 0],
  [170, 170, 170], [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255], [255, 85, 85],
  [255, 85, 255], [255, 255, 85], [255, 255, 255],
];
const rgb = (c) => `rgb(${Vga[c].join(', ')})`;

let browser;

before(async () => {
  fs.mkdirSync(artifacts, { recursive: true });
  const executablePath = process.env.CHROMIUM || onPath('chromium');
  browser = await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
    executablePath,
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 800 },
    acceptDownloads: true,
  });
});

after(async () => {
  if (browser) await browser.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

// web/dist on 127.0.0.1, a port of its own.
async function serve() {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(dist, path.normalize(name));
    if (!file.startsWith(dist + path.sep) || !fs.existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/index.html?date=1995-07-04`, server };
}

// A page of the editor, started and waiting for a key.
async function open(t) {
  const { url, server } = await serve();
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('dialog', (d) => { page.lastDialog = d.type(); d.accept(); });
  t.after(async () => {
    await page.close({ runBeforeUnload: false });
    server.close();
    assert.deepEqual(errors, [], 'no script errors');
  });
  // The print dialog is counted, not opened: the test prints to PDF itself.
  await page.addInitScript(() => {
    window.printDialogs = 0;
    window.print = () => { window.printDialogs++; };
  });
  await page.goto(url);
  await idle(page);
  return page;
}

// The program waits for a key and every key pressed has been taken.
async function idle(page) {
  await page.waitForFunction(() => window.quillwright && window.quillwright.presents > 0 &&
    window.quillwright.waiter && window.quillwright.queue.length === 0);
}

// Everything written to the store is in the browser's storage.
async function stored(page) {
  await page.waitForFunction(() => {
    const q = window.quillwright;
    return q && !q.syncing && document.getElementById('store').dataset.state === 'synced' &&
      q.synced !== '' && q.synced !== null;
  });
}

async function press(page, ...keys) {
  for (const k of keys) await page.keyboard.press(k);
  await idle(page);
}

async function type(page, text) {
  await page.keyboard.type(text);
  await idle(page);
}

// Row y (1-25) of the screen as the page shows it.
async function row(page, y) {
  return page.evaluate((y) => document.querySelectorAll('#screen .row')[y - 1].textContent, y);
}

async function cursor(page) {
  return page.evaluate(() => {
    const c = document.getElementById('cursor');
    return { x: +c.dataset.x, y: +c.dataset.y, shape: c.dataset.shape };
  });
}

// The fixture the headless golden test compares with: 25 rows of glyphs,
// then 25 rows of attributes.
function fixture() {
  const lines = fs.readFileSync(path.join(root, 'tests/screen/fixtures/startup.txt'), 'utf8')
    .split('\n').filter((l) => l !== '' && !l.startsWith('#'));
  assert.equal(lines.length, 50);
  return { chars: lines.slice(0, 25).map((l) => [...l]), attrs: lines.slice(25) };
}

test('the start-up screen matches the headless golden fixture cell for cell', async (t) => {
  const page = await open(t);
  const cells = await page.evaluate(() => [...document.querySelectorAll('#screen .row')].map((r) =>
    [...r.children].flatMap((span) => {
      const s = getComputedStyle(span);
      return [...span.textContent].map((ch) => ({ ch, fg: s.color, bg: s.backgroundColor,
        blink: span.classList.contains('k') }));
    })));
  const want = fixture();
  assert.equal(cells.length, 25);
  let mismatches = [];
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
  const box = await page.locator('#screen').boundingBox();
  assert.equal(box.width * 2 / 80, box.height / 25);
  assert.equal(Math.round(box.height / 25), box.height / 25);
  assert.deepEqual(await cursor(page), { x: 4, y: 4, shape: 'underline' });
  await page.screenshot({ path: path.join(artifacts, 'startup.png') });
  // In a smaller window too.
  await page.setViewportSize({ width: 900, height: 500 });
  await page.waitForFunction((h) => document.getElementById('screen').getBoundingClientRect().height !== h, box.height);
  const small = await page.locator('#screen').boundingBox();
  assert.ok(small.height < box.height);
  assert.equal(small.width * 2 / 80, small.height / 25);
  assert.equal(Math.round(small.height / 25), small.height / 25);
});

test('typing, Insert and the cursor shape', async (t) => {
  const page = await open(t);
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
  // Characters beyond ASCII that CP437 has, and the keypad's own keys.
  await press(page, 'NumpadEnter');
  assert.deepEqual(await cursor(page), { x: 4, y: 5, shape: 'underline' });
  assert.match(await row(page, 20), /Line : 2/);
});

test('a key redraws only what it changed', async (t) => {
  const page = await open(t);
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

test('the keypad and characters beyond ASCII type a file name', async (t) => {
  const page = await open(t);
  await type(page, 'x');
  await press(page, 'Control+s');
  await type(page, 'K');
  await press(page, 'NumpadAdd', 'NumpadSubtract', 'NumpadMultiply');
  // A key of another layout that types a character CP437 has (a French
  // keyboard's 2 key), through the browser's input pipeline.
  const cdp = await page.context().newCDPSession(page);
  for (const type of ['keyDown', 'keyUp'])
    await cdp.send('Input.dispatchKeyEvent', { type, key: 'é', code: 'Digit2', text: type === 'keyDown' ? 'é' : undefined });
  await type(page, '.pg');
  await press(page, 'NumpadEnter');
  assert.match(await row(page, 3), /K\+-\*é\.PG/);
  await stored(page);
  await page.locator('#files li[data-name="K+-*é.pg"]').waitFor();
});

test('the page takes the editor\'s keys from the browser', async (t) => {
  const page = await open(t);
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

test('F10 and Alt+F open the menus', async (t) => {
  const page = await open(t);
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
  const page = await open(t);
  await type(page, 'ab');
  await press(page, 'Home', 'Tab');
  assert.deepEqual(await cursor(page), { x: 8, y: 4, shape: 'underline' });
  await press(page, 'Control+i');
  assert.equal((await row(page, 4)).slice(3, 63).trim(), '');
  assert.equal((await row(page, 5)).slice(3, 5), 'ab');
});

test('Save, reload the page, Load', async (t) => {
  const page = await open(t);
  await type(page, 'Kept across a reload');
  await press(page, 'Control+s');
  await type(page, 'NOTE.PG');
  await press(page, 'Enter');
  assert.match(await row(page, 3), /NOTE\.PG/);
  await stored(page);
  await page.locator('#files li[data-name="NOTE.PG"]').waitFor();
  await page.reload();
  await idle(page);
  assert.equal((await row(page, 4)).slice(3, 23), ' '.repeat(20));
  await page.locator('#files li[data-name="NOTE.PG"]').waitFor();
  await press(page, 'Control+l');
  await type(page, 'NOTE.PG');
  await press(page, 'Enter');
  assert.equal((await row(page, 4)).slice(3, 23), 'Kept across a reload');
  assert.match(await row(page, 3), /NOTE\.PG/);
});

test('unsaved typing outlives a reload and is offered back', async (t) => {
  const page = await open(t);
  await type(page, 'Not saved yet');
  await stored(page);
  page.lastDialog = null;
  await page.reload();
  assert.equal(page.lastDialog, 'beforeunload', 'leaving asked first');
  await idle(page);
  await page.locator('#offer').waitFor();
  assert.match(await page.locator('#offer-text').textContent(), /NONAME\.TXT-\d{8}-\d{6}-\d+\.pg/);
  await page.locator('#copies li').first().waitFor();
  await page.click('#offer-open');
  await page.waitForFunction(() => document.querySelectorAll('#screen .row')[3].textContent.includes('Not saved yet'));
  await idle(page);
});

test('Open file... and Download keep a page file byte for byte', async (t) => {
  const page = await open(t);
  // A page file as the DOS program wrote it: the text area's cells, each
  // 0x0A as CR LF, without the last attribute byte.
  const cells = [];
  for (let i = 0; i < 1200; i++) {
    const text = 'From the computer \n';
    cells.push(text.charCodeAt(i % text.length), i % 7 === 0 ? 0x0A : 0x1E);
  }
  const raw = [];
  for (const b of cells.slice(0, 2399)) { if (b === 0x0A) raw.push(0x0D); raw.push(b); }
  const bytes = Buffer.from(raw);
  const longName = 'a page file with a long name.pg';
  await page.setInputFiles('#upload', [
    { name: longName, mimeType: 'application/octet-stream', buffer: bytes },
    { name: 'UP.PG', mimeType: 'application/octet-stream', buffer: bytes },
  ]);
  await page.locator(`#files li[data-name="${longName}"]`).waitFor();
  await stored(page);
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.click(`#files li[data-name="${longName}"] .download`),
  ]);
  assert.equal(download.suggestedFilename(), longName);
  const saved = path.join(scratch, 'downloaded.pg');
  await download.saveAs(saved);
  assert.deepEqual(fs.readFileSync(saved), bytes);
  // Load reads it by its name...
  await page.locator('#screen').focus();
  await press(page, 'Control+l');
  await type(page, 'UP.PG');
  await press(page, 'Enter');
  assert.equal((await row(page, 4)).slice(3, 21), 'From the computer ');
  // ... and the list's Open starts on it, whatever the length of its name.
  await page.click(`#files li[data-name="${longName}"] .open`);
  await page.waitForFunction(() => window.quillwright.presents > 0 && window.quillwright.waiter &&
    document.querySelectorAll('#screen .row')[3].textContent.includes('From the computer'));
});

test('Ctrl+V prints the page through the browser', async (t) => {
  const page = await open(t);
  await type(page, 'Printed text');
  await press(page, 'Control+v');
  await page.waitForFunction(() => window.quillwright.prints === 1 && window.printDialogs === 1);
  await idle(page);
  // The spooler's text: two line ends, then each row behind a line end and a tab.
  const text = await page.locator('#print-view').textContent();
  const rows = text.split('\n\t');
  assert.equal(rows.length, 21);
  assert.equal(rows[0], '\n\n');
  assert.equal(rows[1], 'Printed text' + ' '.repeat(48));
  assert.ok(rows.slice(2).every((r) => r === ' '.repeat(60)));
  const pdf = path.join(artifacts, 'print.pdf');
  await page.pdf({ path: pdf });
  const back = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
  assert.match(back, /^\s*Printed text\s*$/m);
  assert.doesNotMatch(back, /QUILLWRIGHT|MAIN MENU/);
});

test('Esc ends it, with its status, and it starts again', async (t) => {
  const page = await open(t);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.body.dataset.ended === '0');
  assert.match(await page.locator('#ended-text').textContent(), /status 0/);
  await page.click('#restart');
  await idle(page);
  assert.match(await row(page, 2), /QUILLWRIGHT/);
  await type(page, 'x');
  await page.keyboard.press('Alt+x');
  await page.waitForFunction(() => document.body.dataset.ended === '1');
  // The unsaved page went into the store as a recovery copy.
  assert.match(await page.locator('#ended-notes').textContent(), /NONAME\.TXT-/);
  await page.locator('#copies li').first().waitFor();
  // Kept once: the next visit has nothing more to offer.
  await stored(page);
  await page.reload();
  await idle(page);
  assert.equal(await page.locator('#copies li').count(), 1);
  assert.equal(await page.locator('#offer').isHidden(), true);
});

test('the help viewer, and the page from a file URL', async (t) => {
  const page = await browser.newPage();
  t.after(() => page.close({ runBeforeUnload: false }));
  await page.goto(pathToFileURL(path.join(dist, 'index.html')).href + '?date=1995-07-04');
  await idle(page);
  assert.match(await row(page, 23), /Date:1995\\7\\4/);
  await press(page, 'Alt+h');
  const screen = await page.evaluate(() => document.getElementById('screen').textContent);
  assert.match(screen, /HELP.*Cursor Movement Commands/s);
  await page.screenshot({ path: path.join(artifacts, 'help.png') });
});
