// The page around the screen: its size at any zoom and window, the
// clipboard, the focus key and the text mirror, the keys left to the
// browser, and what blinking text costs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as web from './harness.mjs';
import { idle, press, row, type } from './harness.mjs';

const b = web.suite();

// The screen's geometry in device pixels: the cell's height, the screen's
// box, the window, and whether the files are below the screen.
async function geometry(page) {
  return page.evaluate(() => {
    const dpr = devicePixelRatio, root = document.documentElement;
    const s = document.getElementById('screen').getBoundingClientRect();
    const side = document.getElementById('side').getBoundingClientRect();
    return {
      cell: +document.body.dataset.cell,
      screen: { x: s.x * dpr, y: s.y * dpr, width: s.width * dpr, height: s.height * dpr },
      window: { width: root.clientWidth * dpr, height: root.clientHeight * dpr },
      below: side.top >= s.bottom - 0.5,
      rows: document.querySelectorAll('#screen .row').length,
    };
  });
}

// The screen is whole and on whole device pixels: 80x25 cells of the
// cell's size, inside the window (within the layout's own precision, 1/64
// of a CSS pixel).
function assertWhole(g, what) {
  const near = (a, b) => Math.abs(a - b) < 0.1;
  assert.equal(g.rows, 25, what);
  assert.ok(near(g.screen.width, 40 * g.cell) && near(g.screen.height, 25 * g.cell), `${what}: ${JSON.stringify(g)}`);
  assert.ok(near(g.screen.x, Math.round(g.screen.x)) && near(g.screen.y, Math.round(g.screen.y)),
    `${what}: the screen on a whole device pixel: ${JSON.stringify(g.screen)}`);
  assert.ok(g.screen.x >= 0 && g.screen.y >= 0 && g.screen.x + g.screen.width <= g.window.width + 0.1 &&
    g.screen.y + g.screen.height <= g.window.height + 0.1, `${what}: inside the window: ${JSON.stringify(g)}`);
}

test('the cells grow with the zoom until the window is full, in any window', async (t) => {
  const page = await b.open(t);
  // A zoom of z is a window of 1280x800 device pixels seen as 1280/z x 800/z
  // CSS pixels at a device pixel ratio of z. [window, zoom, files below].
  const cases = [
    [[1280, 800], 1, false],
    [[1280, 800], 1.5, true],
    [[1280, 800], 2, true],
    [[1000, 700], 1, true],   // beside the screen the files would shrink it
    [[800, 500], 1, true],
    [[1600, 1000], 1, false],
  ];
  let last = 0;
  for (const [[w, h], zoom, below] of cases) {
    await page.setViewport({ width: Math.round(w / zoom), height: Math.round(h / zoom), deviceScaleFactor: zoom });
    await page.waitForFunction((z) => devicePixelRatio === z && document.body.dataset.cell, { timeout: 5000 }, zoom);
    await new Promise((r) => setTimeout(r, 100));
    const g = await geometry(page);
    const what = `${w}x${h} at ${zoom * 100}%: ${JSON.stringify(g)}`;
    // 24 CSS pixels a cell, in whole device pixels, unless the next size
    // down is the largest that fits the window.
    const want = 2 * Math.round(12 * zoom);
    const full = 40 * (g.cell + 2) > g.window.width || 25 * (g.cell + 2) > g.window.height;
    assert.ok(g.cell === want || (g.cell < want && full), what);
    assert.equal(g.below, below, `${what}: the files below the screen`);
    assertWhole(g, what);
    if (w === 1280) {
      assert.ok(g.cell > last || full, `${what}: larger than at the zoom before, or the window full`);
      last = g.cell;
    }
  }
  assert.ok(last > 24, 'zoomed in, the cells are larger');
  // Still the editor's: a key typed, the screen whole.
  await page.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1 });
  await type(page, 'Zoomed');
  assert.equal((await row(page, 4)).slice(3, 9), 'Zoomed');
});

test('on a phone the screen fills the width and its keyboard types', async (t) => {
  const page = await b.open(t);
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3 });
  await page.waitForFunction(() => +document.body.dataset.cell === 28, { timeout: 5000 }).catch(() => {});
  const g = await geometry(page);
  assertWhole(g, 'a phone');
  assert.ok(g.screen.width >= 0.95 * g.window.width, `the width filled: ${JSON.stringify(g)}`);
  assert.ok(g.below, 'the files below the screen');
  // The on-screen keyboard's input reaches the holder as text input: typed,
  // Enter and Backspace as the editor's keys.
  await page.evaluate(() => {
    const k = document.getElementById('keys');
    k.focus();
    const input = (inputType, data) => k.dispatchEvent(new InputEvent('beforeinput', { inputType, data, bubbles: true, cancelable: true }));
    input('insertText', 'Hi');
    input('insertText', 'x');
    input('deleteContentBackward', null);
    input('insertLineBreak', null);
    input('insertText', 'yo');
  });
  await idle(page);
  assert.equal((await row(page, 4)).slice(3, 8), 'Hi   ');
  assert.equal((await row(page, 5)).slice(3, 6), 'yo ');
  assert.equal(await page.evaluate(() => document.getElementById('keys').value), ' ', 'the holder keeps its blank');
});

test('a paste types the text as a terminal\'s bracketed paste does',
  { skip: web.only('chromium', 'a paste event made by a script carries no text there (the headed test pastes for real)') }, async (t) => {
  const page = await b.open(t);
  await web.recordKeyWords(page);
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.setData('text/plain', 'ab\r\ncd\tx\n\u00e9\u20ac\u0007z');
    document.getElementById('keys').dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  });
  await idle(page);
  // a b Enter c d Tab x Enter é (no euro sign in CP437, BEL dropped) z
  assert.deepEqual(await web.keyWords(page), [0x1E61, 0x3062, 0x1C0D, 0x2E63, 0x2064, 0x0F09, 0x2D78,
    0x1C0D, 0x0082, 0x2C7A]);
  assert.equal((await row(page, 4)).slice(3, 6), 'ab ');
  assert.equal((await row(page, 5)).slice(3, 11), 'cd    x ');
  assert.equal(await page.evaluate(() => window.printDialogs), 0);
});

test('Copy page text: the 20 rows, trailing blanks trimmed', async (t) => {
  const page = await b.open(t);
  await type(page, 'First row');
  await press(page, 'Enter', 'Enter');
  await type(page, '  third, after a blank row   ');
  await page.click('#copy-page');
  const copied = await page.evaluate(() => window.quillwright.copied);
  const lines = copied.split('\n');
  assert.equal(lines.length, 21);
  assert.deepEqual(lines.slice(0, 4), ['First row', '', '  third, after a blank row', '']);
  assert.deepEqual(lines.slice(3), Array(18).fill(''));
  assert.match(await web.text(page, '#copy-note'), /clipboard/);
  // The keys go to the editor again.
  await page.waitForFunction(() => document.activeElement.id === 'keys', { timeout: 5000 });
  await type(page, '!');
  assert.match(await row(page, 6), /blank row   !/);
});

test('F6 moves the focus to the files and back; the text mirror', async (t) => {
  const page = await b.open(t);
  await type(page, 'Hello');
  const mirror = () => page.evaluate(() => ({
    name: document.getElementById('mirror-name').textContent,
    page: [...document.querySelectorAll('#mirror-page li')].map((li) => li.textContent),
    panel: [...document.querySelectorAll('#mirror-panel li')].map((li) => (li.getAttribute('aria-current') ? '>' : '') + li.textContent),
    cursor: document.getElementById('mirror-cursor').textContent,
    live: document.getElementById('mirror-live').textContent,
    polite: document.getElementById('mirror-live').getAttribute('aria-live'),
    hiddenRows: [...document.querySelectorAll('#screen .row')].every((r) => r.getAttribute('aria-hidden') === 'true'),
  }));
  let m = await mirror();
  assert.equal(m.name, 'NONAME.TXT');
  assert.equal(m.page.length, 20);
  assert.deepEqual(m.page.slice(0, 2), ['Hello', '']);
  assert.deepEqual(m.panel.slice(0, 3), ['MAIN MENU', '1.File', '2.Edit']);
  assert.ok(m.panel.includes('Line : 1') && m.panel.includes('Char : 6'), m.panel.join('|'));
  assert.equal(m.cursor, 'The cursor is on row 1, column 6, overwriting.');
  assert.equal(m.polite, 'polite');
  assert.ok(m.hiddenRows);
  // The menus: the marked item, said.
  await press(page, 'F10', 'ArrowDown');
  m = await mirror();
  assert.ok(m.panel.includes('>2.Edit'), m.panel.join('|'));
  assert.equal(m.live, '2.Edit');
  assert.equal(m.cursor, 'The cursor is hidden.');
  await press(page, 'Escape');
  // A dialog's prompt, not the line being typed.
  await press(page, 'Control+s');
  await type(page, 'M');
  m = await mirror();
  assert.equal(m.live, 'Enter File Name :');
  assert.equal(m.cursor, 'The cursor is in the dialog, line 2, column 3.');
  await press(page, 'Escape');
  await type(page, 'MIRROR.PG');
  await press(page, 'Enter');
  await page.waitForFunction(() => document.getElementById('mirror-name').textContent === 'MIRROR.PG', { timeout: 5000 });
  // F6: to the files, where Tab goes through their controls, and back.
  await web.chord(page, 'F6');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'side');
  await web.chord(page, 'Tab');
  assert.equal(await page.evaluate(() => document.getElementById('side').contains(document.activeElement) &&
    document.activeElement !== document.getElementById('side')), true);
  await web.chord(page, 'Tab');
  await web.chord(page, 'F6');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'keys');
  await type(page, '!');
  assert.equal((await row(page, 4)).slice(3, 9), 'Hello!');
  assert.equal((await mirror()).page[0], 'Hello!');
});

test('the keys the editor has no use for are the browser\'s', async (t) => {
  const page = await b.open(t);
  await web.recordKeyWords(page);
  // Seen after the page's own handler; then stopped, so that the browser
  // neither reloads nor opens its tools.
  await page.evaluate(() => {
    window.keysSeen = [];
    window.addEventListener('keydown', (e) => {
      if (!['Control', 'Shift', 'Alt'].includes(e.key)) window.keysSeen.push([e.key, e.defaultPrevented]);
      e.preventDefault();
    });
  });
  const browsers = ['F5', 'Control+f', 'Control+Shift+I', 'Alt+d', 'Control+-', 'Control+=', 'Control+0'];
  for (const k of browsers) await web.chord(page, k);
  // The page's own, and one of the editor's.
  await web.chord(page, 'Control+Shift+C');
  await web.chord(page, 'Control+Shift+V');
  await web.chord(page, 'Control+p');
  await idle(page);
  const seen = await page.evaluate(() => window.keysSeen);
  assert.deepEqual(seen.map(([, prevented]) => prevented), [false, false, false, false, false, false, false, true, false, true]);
  // Only Ctrl+P reached the editor (its Paste).
  assert.deepEqual(await web.keyWords(page), [0x1910]);
  assert.equal(await page.evaluate(() => window.printDialogs), 0);
});

test('blinking text costs a change of style on each of its own blinks', async (t) => {
  const page = await b.open(t);
  // A page file whose every cell blinks, loaded.
  await page.evaluate(() => {
    const bytes = new Uint8Array(2399);
    for (let i = 0; i < 2399; i += 2) { bytes[i] = 0x42; bytes[i + 1] = 0x8F; }
    window.quillwright.mod.FS.writeFile('/store/BLINK.PG', bytes);
  });
  await press(page, 'Control+l');
  await type(page, 'BLINK.PG');
  await press(page, 'Enter');
  assert.equal((await row(page, 4)).slice(3, 6), 'BBB');
  // No animation runs on the text (only the cursor's), and the screen's
  // blink class changes about twice a second.
  const animated = await page.evaluate(() => document.getAnimations().map((a) => a.effect.target.id || a.effect.target.className));
  assert.deepEqual(animated.filter((n) => n !== 'cursor'), []);
  const toggles = await page.evaluate(() => new Promise((resolve) => {
    let n = 0;
    const o = new MutationObserver((list) => { n += list.length; });
    o.observe(document.getElementById('screen'), { attributes: true, attributeFilter: ['class'] });
    setTimeout(() => { o.disconnect(); resolve(n); }, 3000);
  }));
  assert.ok(toggles >= 5 && toggles <= 8, `${toggles} changes in 3 s`);
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#screen .k')).animationName), 'none');
  if (web.firefox) return;  // style recalculations are counted by Chromium's own metrics (CDP)
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable');
  const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const m0 = await metric();
  await new Promise((r) => setTimeout(r, 4000));
  const m1 = await metric();
  const perSecond = (m1.RecalcStyleCount - m0.RecalcStyleCount) / 4;
  assert.ok(perSecond <= 4, `${perSecond} style recalculations a second`);
  await cdp.detach();
});
