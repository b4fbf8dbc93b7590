// The browser's store: Save and Load across a reload, unsaved work offered
// back, files brought in and downloaded, the end of the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as web from './harness.mjs';
import { press, type, row, idle, stored, text, hidden, shown } from './harness.mjs';

const b = web.suite();

test('Save, reload the page, Load', async (t) => {
  const page = await b.open(t);
  await type(page, 'Kept across a reload');
  await press(page, 'Control+s');
  await type(page, 'NOTE.PG');
  await press(page, 'Enter');
  assert.match(await row(page, 3), /NOTE\.PG/);
  await stored(page);
  await page.waitForSelector('#files li[data-name="NOTE.PG"]');
  await page.reload();
  await idle(page);
  assert.equal((await row(page, 4)).slice(3, 23), ' '.repeat(20));
  await page.waitForSelector('#files li[data-name="NOTE.PG"]');
  await press(page, 'Control+l');
  await type(page, 'NOTE.PG');
  await press(page, 'Enter');
  assert.equal((await row(page, 4)).slice(3, 23), 'Kept across a reload');
  assert.match(await row(page, 3), /NOTE\.PG/);
});

test('unsaved typing outlives a reload and is offered back', async (t) => {
  const page = await b.open(t);
  await type(page, 'Not saved yet');
  await stored(page);
  page.lastDialog = null;
  await page.reload();
  assert.equal(page.lastDialog, 'beforeunload', 'leaving asked first');
  await idle(page);
  await shown(page, '#offer');
  assert.match(await text(page, '#offer-text'), /NONAME\.TXT-\d{8}-\d{6}-\d+\.pg/);
  await page.waitForSelector('#copies li');
  await page.click('#offer-open');
  await page.waitForFunction(() => document.querySelectorAll('#screen .row')[3].textContent.includes('Not saved yet'));
  await idle(page);
});

test('Open file... and Download keep a page file byte for byte', async (t) => {
  const page = await b.open(t);
  // A page file as the DOS program wrote it: the text area's cells, each
  // 0x0A as CR LF, without the last attribute byte.
  const cells = [];
  for (let i = 0; i < 1200; i++) {
    const line = 'From the computer \n';
    cells.push(line.charCodeAt(i % line.length), i % 7 === 0 ? 0x0A : 0x1E);
  }
  const raw = [];
  for (const byte of cells.slice(0, 2399)) { if (byte === 0x0A) raw.push(0x0D); raw.push(byte); }
  const bytes = Buffer.from(raw);
  const longName = 'a page file with a long name.pg';
  const upload = fs.mkdtempSync(path.join(b.downloads, '..', 'upload-'));
  for (const name of [longName, 'UP.PG']) fs.writeFileSync(path.join(upload, name), bytes);
  const input = await page.$('#upload');
  await input.uploadFile(path.join(upload, longName), path.join(upload, 'UP.PG'));
  await page.waitForSelector(`#files li[data-name="${longName}"]`);
  await stored(page);
  await page.click(`#files li[data-name="${longName}"] .download`);
  assert.deepEqual(fs.readFileSync(await b.downloaded(longName)), bytes);
  // Load reads it by its name...
  await page.focus('#screen');
  await press(page, 'Control+l');
  await type(page, 'UP.PG');
  await press(page, 'Enter');
  assert.equal((await row(page, 4)).slice(3, 21), 'From the computer ');
  // ... and the list's Open starts on it, whatever the length of its name.
  await page.click(`#files li[data-name="${longName}"] .open`);
  await page.waitForFunction(() => window.quillwright.presents > 0 && window.quillwright.waiter &&
    document.querySelectorAll('#screen .row')[3].textContent.includes('From the computer'));
});

test('Esc ends it, with its status, and it starts again', async (t) => {
  const page = await b.open(t);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.body.dataset.ended === '0');
  assert.match(await text(page, '#ended-text'), /status 0/);
  await page.click('#restart');
  await idle(page);
  assert.match(await row(page, 2), /QUILLWRIGHT/);
  await type(page, 'x');
  await web.chord(page, 'Alt+x');
  await page.waitForFunction(() => document.body.dataset.ended === '1');
  // The unsaved page went into the store as a recovery copy.
  assert.match(await text(page, '#ended-notes'), /NONAME\.TXT-/);
  await page.waitForSelector('#copies li');
  // Kept once: the next visit has nothing more to offer.
  await stored(page);
  await page.reload();
  await idle(page);
  assert.equal(await page.$$eval('#copies li', (l) => l.length), 1);
  assert.equal(await hidden(page, '#offer'), true);
});
