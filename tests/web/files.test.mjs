// Files in and out of the browser's store (dropped on the page, renamed,
// deleted), the program's end over the screen, and the page as an app that
// starts offline.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import * as web from './harness.mjs';
import { press, type, row, idle, stored, text, hidden } from './harness.mjs';

const b = web.suite();

const listed = (page, list) => page.$$eval(`#${list} li`, (l) => l.map((li) => li.dataset.name));

// Page files dropped on the screen, as the browser hands a drop to the page.
async function drop(page, files) {
  await page.evaluate((files) => {
    const dt = new DataTransfer();
    for (const [name, bytes] of files) dt.items.add(new File([new Uint8Array(bytes)], name));
    const screen = document.getElementById('screen');
    for (const type of ['dragenter', 'dragover', 'drop'])
      screen.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, files);
}

test('files dropped on the page are stored; a stored file is renamed and deleted', async (t) => {
  const page = await b.open(t);
  // Two page files: "Dropped" and "Second" in the page's colours.
  const pageFile = (word) => [...word].flatMap((c) => [c.charCodeAt(0), 0x1E]);
  await drop(page, [['DROP.PG', pageFile('Dropped')], ['SECOND.PG', pageFile('Second')]]);
  await page.waitForSelector('#files li[data-name="SECOND.PG"]');
  await stored(page);
  assert.deepEqual(await listed(page, 'files'), ['DROP.PG', 'SECOND.PG']);
  await page.focus('#screen');
  await press(page, 'Control+l');
  await type(page, 'DROP.PG');
  await press(page, 'Enter');
  assert.equal((await row(page, 4)).slice(3, 10), 'Dropped');
  // Renamed: the store has it by its new name only.
  await page.evaluate(() => {
    window.asked = [];
    window.prompt = (q) => { window.asked.push(q); return 'RENAMED.PG'; };
    window.confirm = (q) => { window.asked.push(q); return window.answer; };
  });
  await page.click('#files li[data-name="SECOND.PG"] .rename');
  await stored(page);
  assert.deepEqual(await listed(page, 'files'), ['DROP.PG', 'RENAMED.PG']);
  // Deleted only when the question is answered yes.
  await page.evaluate(() => { window.answer = false; });
  await page.click('#files li[data-name="DROP.PG"] .delete');
  assert.deepEqual(await listed(page, 'files'), ['DROP.PG', 'RENAMED.PG']);
  await page.evaluate(() => { window.answer = true; });
  await page.click('#files li[data-name="DROP.PG"] .delete');
  await stored(page);
  const asked = await page.evaluate(() => window.asked);
  assert.equal(asked.length, 3);
  assert.match(asked[1], /^Delete DROP\.PG/);
  await page.reload();
  await idle(page);
  assert.deepEqual(await listed(page, 'files'), ['RENAMED.PG']);
  await press(page, 'Control+l');
  await type(page, 'RENAMED.PG');
  await press(page, 'Enter');
  assert.equal((await row(page, 4)).slice(3, 9), 'Second');
});

test('the end is said over the screen, with the status and the copy beside it', async (t) => {
  const page = await b.open(t);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.body.dataset.ended === '0');
  assert.equal(await hidden(page, '#ended'), false);
  assert.match(await text(page, '#ended-text'), /ended \(status 0\)/);
  // The box is on the screen.
  const [box, screen] = await page.evaluate(() => ['ended', 'screen'].map((id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  }));
  assert.ok(box.x > screen.x && box.x + box.w < screen.x + screen.w, JSON.stringify({ box, screen }));
  assert.ok(box.y > screen.y && box.y + box.h < screen.y + screen.h, JSON.stringify({ box, screen }));
  await page.screenshot({ path: web.artifact('ended.png') });
  await page.click('#restart');
  await idle(page);
  assert.equal(await hidden(page, '#ended'), true);
  await type(page, 'Left unsaved');
  await web.chord(page, 'Alt+x');
  await page.waitForFunction(() => document.body.dataset.ended === '1');
  assert.match(await text(page, '#ended-text'), /status 1/);
  const notes = await text(page, '#ended-notes');
  assert.match(notes, /kept as NONAME\.TXT-\d{8}-\d{6}-1\.pg: it is listed under Recovery copies, beside the screen/);
  assert.doesNotMatch(notes, /quillwright |\/store|open it with/);
  await page.waitForSelector('#copies li');
  // Opened from the list, the copy goes by its page's name.
  await page.click('#copies li .open');
  await page.waitForFunction(() => window.quillwright.waiter &&
    document.querySelectorAll('#screen .row')[3].textContent.includes('Left unsaved'));
  await idle(page);
  assert.match(await row(page, 3), /═ NONAME\.TXT ═/);
  assert.match(await text(page, '#status'), /^Editing the recovery copy of NONAME\.TXT from \d{4}-\d\d-\d\d \d\d:\d\d:\d\d/);
});

test('served over http the page is an app that starts offline', async (t) => {
  const server = await web.serve();
  let up = true;
  t.after(() => up && server.close());
  const page = await b.open(t, { server });
  await page.waitForFunction(() => window.quillwright.serviceWorker === 'ready', { timeout: 15000 });
  assert.equal(await page.$eval('link[rel="manifest"]', (l) => l.getAttribute('href')), 'manifest.webmanifest');
  const manifest = await page.evaluate(() => fetch('manifest.webmanifest').then((r) => r.json()));
  assert.equal(manifest.display, 'standalone');
  assert.ok(manifest.icons.length > 0);
  // Every file of web/dist is in the worker's cache.
  const cached = await page.evaluate(async () => {
    const names = [];
    for (const key of await caches.keys())
      for (const req of await (await caches.open(key)).keys()) names.push(new URL(req.url).pathname.slice(1));
    return names;
  });
  for (const file of fs.readdirSync(web.dist).filter((f) => f !== 'sw.js'))
    assert.ok(cached.includes(file), `${file} cached (${cached.join(' ')})`);
  await page.reload();
  await idle(page);
  assert.equal(await page.evaluate(() => !!navigator.serviceWorker.controller), true);
  if (!web.firefox) {
    // Chromium's own verdict: it can be installed (Firefox has no such call).
    const cdp = await page.createCDPSession();
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    await cdp.detach();
    assert.deepEqual(installabilityErrors, []);
  }
  // The server gone, the page starts from the cache.
  await server.close();
  up = false;
  const offline = await b.open(t, { url: server.url() });
  assert.match(await row(offline, 2), /QUILLWRIGHT/);
  await type(offline, 'Offline');
  assert.equal((await row(offline, 4)).slice(3, 10), 'Offline');
  // The page's directory is the page too.
  const home = await b.open(t, { url: server.origin + '/' });
  assert.match(await row(home, 2), /QUILLWRIGHT/);
});

test('from a file URL the page has no manifest and no service worker', async (t) => {
  const page = await b.open(t, { url: web.fileUrl() });
  assert.match(await row(page, 2), /QUILLWRIGHT/);
  assert.equal(await page.$('link[rel="manifest"]'), null);
  assert.equal(await page.evaluate(() => window.quillwright.serviceWorker), undefined);
});
