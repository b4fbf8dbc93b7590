// What the browser tests share: a browser (Debian's Chromium through CDP or
// Debian's Firefox ESR through WebDriver BiDi, both by puppeteer-core), web/dist
// served on a port of its own, the editor's page opened and waited on, keys
// pressed, the screen read back; and a headed browser under Xvfb whose keys
// are real X key presses (xdotool), for the keys the browser itself acts on.
//
// A test file (tests/web/NAME.test.mjs; `make web-test` runs every one in each
// browser, QW_BROWSER naming it):
//
//   import { test } from 'node:test';
//   import * as web from './harness.mjs';
//   const b = web.suite();                    // launched before, closed after
//   test('typing', async (t) => {
//     const page = await b.open(t);           // served, opened, waiting for a key
//     await web.type(page, 'Hello');          // typed; returns when the program waits again
//     await web.press(page, 'Control+s', 'Escape');
//     assert.equal((await web.row(page, 4)).slice(3, 8), 'Hello');
//   });
//
// web.suite({ headed: true }) starts Xvfb on a free display and the browser
// in it; then b.xkey('ctrl+s', 'Escape') presses keys (xdotool's names) in
// the browser's window and b.xlayout('fr') sets the keyboard layout (skip such
// a test when web.headedMissing says why). A test that one browser cannot run
// says so: test(name, { skip: web.only('chromium', 'why') }, fn).
//
// Reading back: row(page, y) and cursor(page) (the screen as the page shows
// it), cellBox(page, x, y) and pixels(page, clip) (as the browser draws it),
// recordKeyWords(page) then keyWords(page) (the PC key words handed to the
// program), stored(page) (the store written back).
//
// Each b.open(t) serves web/dist on a port of its own (so a browser store, an
// origin, of its own), counts script errors (none allowed) and closes it all
// when the test ends. Two tabs of one origin share a server:
//   const server = await web.serve(); t.after(server.close);
//   const one = await b.open(t, { server }), two = await b.open(t, { server }); ?date=1995-07-04 fixes the date unless `query` says
// otherwise. Downloads go to b.downloads (b.downloaded(name) waits for one).
//
// Environment: QW_BROWSER (chromium or firefox; default chromium), CHROMIUM
// and FIREFOX (the browsers; default chromium and firefox-esr on PATH),
// QW_WEB_DIST (default web/dist), QW_WEB_ARTIFACTS (screenshots and PDFs;
// default build-web/web-test-artifacts).
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { spawn, execFile } from 'node:child_process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const dist = path.resolve(process.env.QW_WEB_DIST || path.join(root, 'web/dist'));
export const artifacts = path.resolve(process.env.QW_WEB_ARTIFACTS ||
  path.join(root, 'build-web/web-test-artifacts'));

// The browser these tests run in: chromium or firefox.
export const browserName = process.env.QW_BROWSER || 'chromium';
if (!['chromium', 'firefox'].includes(browserName))
  throw new Error(`QW_BROWSER is chromium or firefox, not ${browserName}`);
export const firefox = browserName === 'firefox';

// For a test's skip option: skipped, with the reason, in the other browser.
export function only(name, reason) {
  return browserName === name ? false : `${browserName}: ${reason}`;
}

export function onPath(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const p = path.join(dir, name);
    try { fs.accessSync(p, fs.constants.X_OK); return p; } catch { /* next */ }
  }
  return null;
}

// The artifacts' file for NAME, as this browser made it (startup-firefox.png).
export function artifact(name) {
  fs.mkdirSync(artifacts, { recursive: true });
  const ext = path.extname(name);
  return path.join(artifacts, `${path.basename(name, ext)}-${browserName}${ext}`);
}

// --- the X server and its keys -----------------------------------------------------

// Xvfb on a display it picks itself (-displayfd), for a headed browser.
export async function xvfb() {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let errors = '';
  proc.stderr.on('data', (d) => { errors += d; });
  const number = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.trim());
    });
    proc.on('exit', (code) => reject(new Error(`Xvfb ended (${code}): ${errors}`)));
  });
  return {
    display: `:${number}`,
    close: () => new Promise((resolve) => {
      if (proc.exitCode !== null) return resolve();
      proc.on('exit', resolve);
      proc.kill();
    }),
  };
}

function run(file, args, env) {
  return new Promise((resolve, reject) => execFile(file, args, { env: { ...process.env, ...env } },
    (err, stdout, stderr) => (err ? reject(new Error(`${file} ${args.join(' ')}: ${stderr || err.message}`)) : resolve(stdout))));
}

// Real key presses on DISPLAY, to the window that has the focus: xdotool's
// key names (ctrl+s, alt+f, F10, Escape, KP_Enter, a).
export async function xkey(display, ...keys) {
  await run('xdotool', ['key', '--delay', '20', ...keys], { DISPLAY: display });
}

// The keyboard layout of DISPLAY's X server (setxkbmap's names: us, fr, de);
// a browser running there takes it at once.
export async function xlayout(display, layout) {
  await run('setxkbmap', ['-display', display, layout], {});
}

// --- the browser ---------------------------------------------------------------------

// A browser of this run's kind; headed on DISPLAY when one is given.
// Downloads go to DOWNLOADS.
export async function launch(name = browserName, { display = null, downloads } = {}) {
  const env = { ...process.env };
  if (display) env.DISPLAY = display;
  const common = { headless: !display, env, defaultViewport: { width: 1280, height: 800 },
    protocolTimeout: 60000 };
  if (name === 'firefox') {
    return puppeteer.launch({
      ...common,
      browser: 'firefox',
      executablePath: process.env.FIREFOX || onPath('firefox-esr') || onPath('firefox'),
      extraPrefsFirefox: {
        'browser.download.dir': downloads,
        'browser.download.folderList': 2,
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
        'browser.download.start_downloads_in_tmp_dir': false,
        'browser.download.alwaysOpenPanel': false,
      },
    });
  }
  return puppeteer.launch({
    ...common,
    browser: 'chrome',
    executablePath: process.env.CHROMIUM || onPath('chromium'),
    // Root (as in CI) runs Chromium only without its sandbox.
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      ...(display ? ['--window-size=1280,900', '--window-position=0,0'] : [])],
    downloadBehavior: downloads ? { policy: 'allow', downloadPath: downloads } : undefined,
  });
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.json': 'application/json', '.webmanifest': 'application/manifest+json', '.png': 'image/png',
  '.svg': 'image/svg+xml', '.wasm': 'application/wasm' };

// web/dist on 127.0.0.1, a port of its own. `url(query)` is the page's address.
export async function serve({ headers = {} } = {}) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(dist, path.normalize(name));
    if (!file.startsWith(dist + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream', ...headers });
    res.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    url: (query = 'date=1995-07-04') => `${origin}/index.html${query ? '?' + query : ''}`,
    close: () => new Promise((resolve) => { server.close(resolve); server.closeAllConnections(); }),
  };
}

// The page's address from a file URL.
export function fileUrl(query = 'date=1995-07-04') {
  return pathToFileURL(path.join(dist, 'index.html')).href + (query ? '?' + query : '');
}

// A browser for the tests of one file: launched before them, closed after.
// { headed: true } launches it under its own Xvfb.
export function suite({ headed = false } = {}) {
  const s = {
    name: browserName, browser: null, display: null, downloads: null,
    // A page of the editor, started and waiting for a key. Options: server
    // (shared, for two tabs of one origin), query, url (the whole address),
    // init (a function run in the page before its scripts).
    async open(t, { server, query, url, init } = {}) {
      const own = !server && !url;
      if (own) server = await serve();
      const page = await s.browser.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      page.lastDialog = null;
      page.on('dialog', (d) => { page.lastDialog = d.type(); d.accept().catch(() => {}); });
      t.after(async () => {
        if (!page.isClosed()) await page.close({ runBeforeUnload: false });
        if (own) await server.close();
        assert.deepEqual(errors, [], 'no script errors');
      });
      // The print dialog is counted, not opened: a test prints to PDF itself.
      await page.evaluateOnNewDocument(() => {
        window.printDialogs = 0;
        window.print = () => { window.printDialogs++; };
      });
      if (init) await page.evaluateOnNewDocument(init);
      await page.goto(url || server.url(query));
      await idle(page);
      if (headed) await page.bringToFront();
      return page;
    },
    // The file NAME downloaded, once it is whole.
    async downloaded(name, timeout = 10000) {
      const file = path.join(s.downloads, name);
      const end = Date.now() + timeout;
      let last = -1;
      for (;;) {
        const partial = fs.readdirSync(s.downloads).some((f) => f.endsWith('.crdownload') || f.endsWith('.part'));
        const size = fs.existsSync(file) ? fs.statSync(file).size : -1;
        if (size >= 0 && !partial && size === last) return file;
        if (Date.now() > end) throw new Error(`no download ${name} in ${timeout} ms`);
        last = size;
        await new Promise((r) => setTimeout(r, 100));
      }
    },
    // Real key presses in the headed browser's window, and its layout.
    xkey: (...keys) => xkey(s.display, ...keys),
    xlayout: (layout) => xlayout(s.display, layout),
  };
  let x = null, scratch = null;
  before(async () => {
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-web-test-'));
    s.downloads = path.join(scratch, 'downloads');
    fs.mkdirSync(s.downloads);
    if (headed) {
      x = await xvfb();
      s.display = x.display;
    }
    s.browser = await launch(browserName, { display: s.display, downloads: s.downloads });
  });
  after(async () => {
    if (s.browser) await s.browser.close();
    if (x) await x.close();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });
  return s;
}

// Whether Xvfb and xdotool are there, for a headed suite's skip option.
export const headedMissing = !onPath('Xvfb') ? 'no Xvfb (apt-get install xvfb)'
  : !onPath('xdotool') ? 'no xdotool (apt-get install xdotool)' : false;

// --- the page --------------------------------------------------------------------------

// The program waits for a key and every key pressed has been taken.
export async function idle(page) {
  await page.waitForFunction(() => window.quillwright && window.quillwright.presents > 0 &&
    window.quillwright.waiter && window.quillwright.queue.length === 0);
}

// Everything written to the store is in the browser's storage.
export async function stored(page) {
  await page.waitForFunction(() => {
    const q = window.quillwright;
    return q && !q.syncing && document.getElementById('store').dataset.state === 'synced' &&
      q.synced !== '' && q.synced !== null;
  });
}

// WebDriver BiDi's keys for the two Enter keys (puppeteer sends the keypad's
// for 'Enter').
const bidiKeys = { Enter: '\uE006', NumpadEnter: '\uE007' };

// One key, with its modifiers down around it: 'Control+s', 'Alt+F',
// 'Shift+Tab', 'NumpadEnter' (puppeteer's key names).
export async function chord(page, combo) {
  const parts = combo.length > 1 ? combo.split('+') : [combo];
  if (parts.at(-1) === '') parts.splice(-2, 2, '+');
  const key = parts.pop();
  for (const m of parts) await page.keyboard.down(m);
  await page.keyboard.press(firefox && bidiKeys[key] ? bidiKeys[key] : key);
  for (const m of parts.reverse()) await page.keyboard.up(m);
}

// Keys pressed, then the program waits again.
export async function press(page, ...keys) {
  for (const k of keys) await chord(page, k);
  await idle(page);
}

// From now on the page keeps each key word it hands the program
// (keyWords(page) takes them).
export async function recordKeyWords(page) {
  await page.evaluate(() => {
    const queue = window.quillwright.queue;
    window.keyWordsSeen = [];
    queue.push = function (...words) { window.keyWordsSeen.push(...words); return Array.prototype.push.apply(this, words); };
  });
}

export async function keyWords(page) {
  return page.evaluate(() => window.keyWordsSeen.splice(0));
}

export async function type(page, text) {
  await page.keyboard.type(text);
  await idle(page);
}

// A key of another keyboard layout: KEY the character it types, CODE the
// physical key (KeyboardEvent.code). Chromium is given both (CDP); WebDriver
// BiDi gives Firefox the character only, whose code is then the US layout's
// key for it ('' for a character that layout has not).
export async function layoutKey(page, key, code, modifiers = 0) {
  if (firefox) {
    await page.keyboard.press(key);
    return;
  }
  const cdp = await page.createCDPSession();
  const text = modifiers & ~8 ? undefined : key;
  for (const type of ['keyDown', 'keyUp'])
    await cdp.send('Input.dispatchKeyEvent', { type, key, code, modifiers, text: type === 'keyDown' ? text : undefined });
  await cdp.detach();
}

// Row y (1-25) of the screen as the page shows it.
export async function row(page, y) {
  return page.evaluate((y) => document.querySelectorAll('#screen .row')[y - 1].textContent, y);
}

export async function cursor(page) {
  return page.evaluate(() => {
    const c = document.getElementById('cursor');
    return { x: +c.dataset.x, y: +c.dataset.y, shape: c.dataset.shape };
  });
}

export async function text(page, selector) {
  return page.$eval(selector, (e) => e.textContent);
}

export async function hidden(page, selector) {
  return page.$eval(selector, (e) => e.hidden || getComputedStyle(e).display === 'none');
}

// Waits until SELECTOR is there and shown.
export async function shown(page, selector) {
  await page.waitForSelector(selector, { visible: true });
}

// The pixels of a part of the page as the browser draws it (CSS pixels at
// the page's zoom, from a screenshot): { width, height, at(x, y) -> [r, g, b] }.
export async function pixels(page, clip) {
  const png = await page.screenshot({ clip, encoding: 'base64' });
  const { width, height, data } = await page.evaluate(async (png) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + png;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.width;
    canvas.height = img.height;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    return { width: img.width, height: img.height, data: [...g.getImageData(0, 0, img.width, img.height).data] };
  }, png);
  return { width, height, at: (x, y) => data.slice((y * width + x) * 4, (y * width + x) * 4 + 3) };
}

// The box of cell (x, y), 1-based, on the page.
export async function cellBox(page, x, y) {
  return page.$eval('#screen', (e, x, y) => {
    const r = e.getBoundingClientRect(), w = r.width / 80, h = r.height / 25;
    return { x: r.x + (x - 1) * w, y: r.y + (y - 1) * h, width: w, height: h };
  }, x, y);
}

// The PC's colours as the VGA shows them, for reading the page's styles back.
const Vga = [
  [0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170], [170, 85, 0],
  [170, 170, 170], [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255], [255, 85, 85],
  [255, 85, 255], [255, 255, 85], [255, 255, 255],
];
export const rgb = (c) => `rgb(${Vga[c].join(', ')})`;
