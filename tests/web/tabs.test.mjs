// Several tabs of one origin on one store: each writes only the files it
// changed, the others see them at once, and each tab's unsaved work has a
// slot of its own that is offered only once no live tab holds it. And a
// store that is not there, or refuses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as web from './harness.mjs';
import { press, type, row, idle, stored, text, hidden } from './harness.mjs';

const b = web.suite();

const listed = (page, list) => page.$$eval(`#${list} li`, (l) => l.map((li) => li.dataset.name));
const slot = (page) => page.$eval('#store', (e) => +e.dataset.slot);

async function save(page, name) {
  await press(page, 'Control+s');
  await type(page, name);
  await press(page, 'Enter');
  assert.match(await row(page, 3), new RegExp(name.replace('.', '\\.')));
  await stored(page);
}

// The tab's unsaved work is in its slot in the browser's storage.
async function slotWritten(page) {
  await page.waitForFunction(() => window.quillwright.slotWrites > 0 && !window.quillwright.syncing);
}

test('two tabs keep each other\'s files and see them at once', async (t) => {
  const server = await web.serve();
  t.after(() => server.close());
  const a = await b.open(t, { server }), bb = await b.open(t, { server });
  assert.deepEqual([await slot(a), await slot(bb)], [1, 2]);
  await a.bringToFront();
  await a.focus('#screen');
  await type(a, 'Written in A');
  await save(a, 'A.PG');
  await bb.bringToFront();
  await bb.focus('#screen');
  await type(bb, 'Written in B');
  await save(bb, 'B.PG');
  // Each list has both, without a reload.
  // (Polled: a tab in the background has no animation frames.)
  await a.waitForFunction(() => document.querySelector('#files li[data-name="B.PG"]'), { polling: 100 });
  assert.deepEqual(await listed(a, 'files'), ['A.PG', 'B.PG']);
  assert.deepEqual(await listed(bb, 'files'), ['A.PG', 'B.PG']);
  // A changes its file; B's Load reads the new version.
  await a.bringToFront();
  await a.focus('#screen');
  await press(a, 'End');
  await type(a, ', twice');
  await save(a, 'A.PG');
  await bb.bringToFront();
  await bb.focus('#screen');
  await bb.waitForFunction(() => window.quillwright.storeHeard > 0, { polling: 100 });
  await press(bb, 'Control+l');
  await type(bb, 'A.PG');
  await press(bb, 'Enter');
  assert.equal((await row(bb, 4)).slice(3, 22), 'Written in A, twice');
  // A new tab finds both in the browser's storage; B deletes one, and the
  // others' lists lose it.
  const c = await b.open(t, { server });
  assert.deepEqual(await listed(c, 'files'), ['A.PG', 'B.PG']);
  await bb.bringToFront();
  await bb.evaluate(() => { window.confirm = () => true; });
  await bb.click('#files li[data-name="B.PG"] .delete');
  await stored(bb);
  for (const other of [a, c])
    await other.waitForFunction(() => !document.querySelector('#files li[data-name="B.PG"]'), { polling: 100 });
  assert.deepEqual(await listed(a, 'files'), ['A.PG']);
});

test('unsaved work in two tabs: each kept, offered only once its tab is gone', async (t) => {
  const server = await web.serve();
  t.after(() => server.close());
  const a = await b.open(t, { server }), bb = await b.open(t, { server });
  await a.bringToFront();
  await a.focus('#screen');
  await type(a, 'Work of A');
  await slotWritten(a);
  await bb.bringToFront();
  await bb.focus('#screen');
  await type(bb, 'Work of B');
  await slotWritten(bb);
  // A third tab while both live: nothing is offered, no copy made.
  const c = await b.open(t, { server });
  assert.equal(await slot(c), 3);
  assert.equal(await hidden(c, '#offer'), true);
  assert.deepEqual(await listed(c, 'copies'), []);
  await c.close({ runBeforeUnload: false });
  await a.close({ runBeforeUnload: false });
  await bb.close({ runBeforeUnload: false });
  // Both are offered the next time, a copy each, named by its tab's slot.
  const d = await b.open(t, { server });
  await d.waitForSelector('#offer', { visible: true });
  const copies = await listed(d, 'copies');
  assert.equal(copies.length, 2, copies.join(' '));
  assert.match(copies[0], /^NONAME\.TXT-\d{8}-\d{6}-1\.pg$/);
  assert.match(copies[1], /^NONAME\.TXT-\d{8}-\d{6}-2\.pg$/);
  assert.match(await text(d, '#offer-text'), /earlier visits/);
  for (const [copy, work] of [[copies[0], 'Work of A'], [copies[1], 'Work of B']]) {
    await d.click(`#copies li[data-name="${copy}"] .open`);
    await d.waitForFunction((w) => window.quillwright.waiter &&
      document.querySelectorAll('#screen .row')[3].textContent.includes(w), {}, work);
    await idle(d);
    // The copy goes by its page's name, and the panel says which copy it is.
    assert.match(await row(d, 3), /═ NONAME\.TXT ═/);
    const status = await text(d, '#status');
    assert.match(status, /recovery copy of NONAME\.TXT from \d{4}-\d\d-\d\d \d\d:\d\d:\d\d/);
    assert.doesNotMatch(status, /\//);
  }
  // Opened, kept: the next visit has nothing to offer.
  await d.reload();
  await idle(d);
  assert.equal(await hidden(d, '#offer'), true);
  assert.equal((await listed(d, 'copies')).length, 2);
});

test('without IndexedDB the editor runs from memory and says so', async (t) => {
  const page = await b.open(t, {
    init: () => {
      Object.defineProperty(window, 'indexedDB', { value: undefined, configurable: true });
    },
  });
  assert.match(await row(page, 2), /QUILLWRIGHT/);
  assert.equal(await page.$eval('#store', (e) => e.dataset.state), 'memory');
  const said = await text(page, '#store');
  assert.match(said, /^Not stored: download your files\./);
  assert.match(said, /no IndexedDB/);
  await type(page, 'In memory only');
  await press(page, 'Control+s');
  await type(page, 'MEM.PG');
  await press(page, 'Enter');
  await page.waitForSelector('#files li[data-name="MEM.PG"]');
  assert.doesNotMatch(await text(page, '#side'), /Stored in this browser/);
  await press(page, 'Control+l');
  await type(page, 'MEM.PG');
  await press(page, 'Enter');
  assert.equal((await row(page, 4)).slice(3, 17), 'In memory only');
});

test('a store that refuses is named, and the first Save asks to keep the store', async (t) => {
  const page = await b.open(t, {
    init: () => {
      window.persistAsked = 0;
      if (navigator.storage) navigator.storage.persist = () => { window.persistAsked++; return new Promise(() => {}); };
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (...args) {
        if (window.refuse) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
        return put.apply(this, args);
      };
    },
  });
  await type(page, 'x');
  assert.equal(await page.evaluate(() => window.persistAsked), 0);
  await save(page, 'ONE.PG');
  assert.equal(await page.evaluate(() => window.persistAsked), 1);
  await save(page, 'TWO.PG');
  assert.equal(await page.evaluate(() => window.persistAsked), 1, 'asked once');
  await page.evaluate(() => { window.refuse = true; });
  await press(page, 'Control+s');
  await type(page, 'THREE.PG');
  await press(page, 'Enter');
  await page.waitForFunction(() => document.getElementById('store').dataset.state === 'memory');
  const said = await text(page, '#store');
  assert.match(said, /^Not stored: download your files\./);
  assert.match(said, /refused.*QuotaExceededError/);
  // Once the store takes writes again, what waited goes in.
  await page.evaluate(() => { window.refuse = false; });
  await type(page, 'y');
  await press(page, 'Control+s');
  await type(page, 'FOUR.PG');
  await press(page, 'Enter');
  await stored(page);
  await page.reload();
  await idle(page);
  assert.deepEqual(await listed(page, 'files'), ['FOUR.PG', 'ONE.PG', 'THREE.PG', 'TWO.PG']);
});

test('a tab that missed another\'s change reads the store when it is shown again', async (t) => {
  const server = await web.serve();
  t.after(() => server.close());
  // This tab hears nothing from the others.
  const deaf = await b.open(t, { server, init: () => { window.BroadcastChannel = undefined; } });
  const other = await b.open(t, { server });
  await other.bringToFront();
  await other.focus('#screen');
  await type(other, 'Missed');
  await save(other, 'MISSED.PG');
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(await listed(deaf, 'files'), []);
  // Shown again (headless browsers do not always tell a page it was hidden).
  await deaf.bringToFront();
  await deaf.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await deaf.waitForFunction(() => document.querySelector('#files li[data-name="MISSED.PG"]'), { polling: 100 });
  await deaf.focus('#screen');
  await press(deaf, 'Control+l');
  await type(deaf, 'MISSED.PG');
  await press(deaf, 'Enter');
  assert.equal((await row(deaf, 4)).slice(3, 9), 'Missed');
});
