// Keyboard layouts, pressed for real: the X server's layout set to US, French
// (AZERTY) and German (QWERTZ), each key pressed by its character (xdotool
// finds the key that types it there, with Shift or AltGr as that layout
// needs). A typed character comes from KeyboardEvent.key; Ctrl and Alt with a
// letter go by the letter the layout puts on the key, with anything else by
// the key's place on a US keyboard. The page hands the program the PC's key
// word for each.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as web from './harness.mjs';
import { idle, row } from './harness.mjs';

const skip = web.headedMissing || (!web.onPath('setxkbmap') && 'no setxkbmap (apt-get install x11-xkb-utils)');
const b = skip ? null : web.suite({ headed: true });

const lv3 = 'ISO_Level3_Shift';  // AltGr

// [xdotool's key, the key word the program gets (null: none), what it is].
const Layouts = {
  us: [
    ['a', 0x1E61, 'a'],
    ['at', 0x0340, '@ (Shift+2)'],
    ['ctrl+a', 0x1E01, 'Ctrl+A'],
    ['alt+f', 0x2100, 'Alt+F'],
    ['alt+1', 0x7800, 'Alt+1'],
    ['minus', 0x0C2D, '-'],
    // The keypad, Num Lock off (as Xvfb starts) and on.
    ['KP_Add', 0x4E2B, 'keypad +'],
    ['KP_Subtract', 0x4A2D, 'keypad -'],
    ['KP_Multiply', 0x372A, 'keypad *'],
    ['KP_End', 0x4F00, 'keypad 1 as End'],
    ['Num_Lock', null, 'Num Lock'],
    ['KP_1', 0x4F31, 'keypad 1'],
    ['KP_Decimal', 0x532E, 'keypad point'],
    ['Num_Lock', null, 'Num Lock'],
  ],
  fr: [
    ['a', 0x1E61, 'a, on the key of the US Q'],
    ['q', 0x1071, 'q, on the key of the US A'],
    ['m', 0x326D, 'm, on the key of the US semicolon'],
    ['comma', 0x332C, ', on the key of the US M'],
    ['eacute', 0x0082, 'é (the 2 key)'],
    ['egrave', 0x008A, 'è (the 7 key)'],
    ['ccedilla', 0x0087, 'ç (the 9 key)'],
    ['agrave', 0x0085, 'à (the 0 key)'],
    ['ugrave', 0x0097, 'ù'],
    ['2', 0x0332, '2 (Shift+é)'],
    [`${lv3}+agrave`, 0x0340, '@ (AltGr+à)'],
    [`${lv3}+quotedbl`, 0x0423, '# (AltGr+")'],
    ['ctrl+a', 0x1E01, 'Ctrl+A, the layout\'s letter'],
    ['alt+q', 0x1000, 'Alt+Q (Ctrl+Q quits Firefox, whatever the page does)'],
    ['ctrl+z', 0x2C1A, 'Ctrl+Z, on the key of the US W'],
    ['alt+a', 0x1E00, 'Alt+A'],
    ['alt+ampersand', 0x7800, 'Alt+1: Alt with the & key, where the US 1 is'],
    ['alt+f', 0x2100, 'Alt+F'],
    ['ctrl+s', 0x1F13, 'Ctrl+S'],
  ],
  de: [
    ['z', 0x2C7A, 'z, on the key of the US Y'],
    ['y', 0x1579, 'y, on the key of the US Z'],
    ['udiaeresis', 0x0081, 'ü'],
    ['odiaeresis', 0x0094, 'ö'],
    ['adiaeresis', 0x0084, 'ä'],
    ['Udiaeresis', 0x009A, 'Ü'],
    ['ssharp', 0x00E1, 'ß'],
    ['minus', 0x0C2D, '- (on the key of the US slash)'],
    ['slash', 0x352F, '/ (Shift+7)'],
    [`${lv3}+q`, 0x0340, '@ (AltGr+Q)'],
    [`${lv3}+7`, 0x1A7B, '{ (AltGr+7)'],
    [`${lv3}+8`, 0x1A5B, '[ (AltGr+8)'],
    [`${lv3}+ssharp`, 0x2B5C, '\\ (AltGr+ß)'],
    [`${lv3}+e`, null, '€: not in the PC\'s character set'],
    ['ctrl+z', 0x2C1A, 'Ctrl+Z, the layout\'s letter'],
    ['ctrl+y', 0x1519, 'Ctrl+Y'],
    ['alt+z', 0x2C00, 'Alt+Z'],
    ['alt+x', 0x2D00, 'Alt+X'],
  ],
};

// What each layout types into the Save dialog's name: [keys, the name shown].
const Names = {
  us: [['n', 'o', 't', 'e', 'period', 'p', 'g'], 'NOTE.PG'],
  fr: [['eacute', 't', 'eacute', 'period', 'p', 'g'], 'éTé.PG'],
  de: [['z', 'udiaeresis', 'g', 'period', 'p', 'g'], 'ZüG.PG'],
};

for (const [layout, cases] of Object.entries(Layouts)) {
  test(`the ${layout} layout: typed characters and shortcuts`, { skip }, async (t) => {
    await b.xlayout(layout);
    t.after(() => b.xlayout('us'));
    const page = await b.open(t);
    await web.recordKeyWords(page);
    // In the Save dialog's line input every key is taken, and a character
    // the name can hold is shown.
    await b.xkey('ctrl+s');
    await idle(page);
    assert.deepEqual(await web.keyWords(page), [0x1F13]);
    const got = [];
    for (const [key, , what] of cases) {
      await b.xkey(key);
      // A key with no word leaves nothing; the next one's word shows it
      // did not come late.
      await page.waitForFunction(() => window.keyWordsSeen.length > 0, { timeout: 400 }).catch(() => {});
      await idle(page);
      const words = await web.keyWords(page);
      got.push([key, words.length === 1 ? words[0] : words.length ? words : null, what]);
    }
    const hex = (w) => (w === null ? null : Array.isArray(w) ? w.map(hex) : `0x${w.toString(16).padStart(4, '0')}`);
    assert.deepEqual(got.map(([k, w, what]) => [k, hex(w), what]), cases.map(([k, w, what]) => [k, hex(w), what]));
    // A name typed in the layout.
    await b.xkey('Escape');
    await idle(page);
    const [keys, name] = Names[layout];
    await b.xkey('ctrl+s', ...keys, 'Return');
    await page.waitForFunction((n) => document.querySelectorAll('#screen .row')[2].textContent.includes(n), { timeout: 5000 }, name)
      .catch(() => {});
    assert.match(await row(page, 3), new RegExp(` ${name} `));
  });
}
