// The page around the program: it draws the console's cells, hands key
// presses to the program's own key translation, keeps the browser's store
// written back, and offers the stored files. Nothing of the editor is here:
// the program calls in through Module.qwPage (src/web/webconsole.cpp).
(function () {
  'use strict';

  var COLS = 80, ROWS = 25;
  // The store's directories, as the program names them (setup, copies).
  var STORE = null, STATE = null, COPIES = null;
  var params = new URLSearchParams(location.search);
  var $ = function (id) { return document.getElementById(id); };
  var screenEl = $('screen'), cursorEl = $('cursor'), keysEl = $('keys');

  // --- the screen ----------------------------------------------------------------

  var rowEls = [];
  for (var r = 0; r < ROWS; r++) {
    var row = document.createElement('div');
    row.className = 'row';
    row.setAttribute('aria-hidden', 'true');  // the text mirror reads it out
    screenEl.insertBefore(row, cursorEl);
    rowEls.push(row);
  }
  var glyphs = null;       // CP437 byte -> character
  var palette = null;      // PC colour -> '#rrggbb'
  var shown = null;        // the cells on the screen now
  var cell = { w: 8, h: 16 };

  function hex(rgb) { return '#' + (0x1000000 + rgb).toString(16).slice(1); }

  // The colour classes come from the program's palette; the store's
  // directories are the program's.
  function setup(glyphTable, paletteTable, store, stateDir) {
    STORE = store;
    STATE = stateDir;
    glyphs = Array.prototype.map.call(glyphTable, function (cp) { return String.fromCodePoint(cp); });
    palette = Array.prototype.map.call(paletteTable, hex);
    var css = '';
    for (var c = 0; c < 16; c++) css += '#screen .f' + c + '{color:' + palette[c] + '}';
    for (c = 0; c < 8; c++) css += '#screen .b' + c + '{background-color:' + palette[c] + '}';
    var style = $('qw-palette') || document.createElement('style');
    style.id = 'qw-palette';
    style.textContent = css;
    document.head.appendChild(style);
    screenEl.style.backgroundColor = palette[0];
    shown = null;
    rowRuns = [];
  }

  // The runs of one attribute in row y: [attribute, text] pairs.
  function runsOf(y, cells) {
    var runs = [], base = y * COLS * 2, x = 0;
    while (x < COLS) {
      var attr = cells[base + x * 2 + 1], text = '';
      while (x < COLS && cells[base + x * 2 + 1] === attr) {
        text += glyphs[cells[base + x * 2]];
        x++;
      }
      runs.push([attr, text]);
    }
    return runs;
  }

  var rowRuns = [];  // what each row shows, as runs

  // Show row y: where the runs keep their colours only the text of those
  // that changed is replaced, otherwise the row is laid out again.
  function drawRow(y, cells) {
    var el = rowEls[y], runs = runsOf(y, cells), old = rowRuns[y];
    var same = old && old.length === runs.length && runs.every(function (r, i) { return r[0] === old[i][0]; });
    if (same) {
      runs.forEach(function (r, i) {
        if (r[1] !== old[i][1]) el.children[i].textContent = r[1];
      });
    } else {
      el.replaceChildren.apply(el, runs.map(function (r) {
        var span = document.createElement('span');
        span.className = 'f' + (r[0] & 15) + ' b' + ((r[0] >> 4) & 7) + (r[0] & 128 ? ' k' : '');
        span.textContent = r[1];
        return span;
      }));
    }
    rowRuns[y] = runs;
  }

  function placeCursor() {
    var c = state.cursor;
    cursorEl.className = c.shape === 1 ? 'block' : c.shape === 2 ? 'underline' : 'hidden';
    cursorEl.dataset.shape = c.shape === 1 ? 'block' : c.shape === 2 ? 'underline' : 'hidden';
    cursorEl.dataset.x = c.x;
    cursorEl.dataset.y = c.y;
    cursorEl.style.left = (c.x - 1) * cell.w + 'px';
    var top = (c.y - 1) * cell.h;
    if (c.shape === 2) top += cell.h - Math.max(2, cell.h / 8);
    cursorEl.style.top = top + 'px';
    holdKeysAt(c.x, c.y);
    if (shown) {
      var attr = shown[((c.y - 1) * COLS + (c.x - 1)) * 2 + 1];
      cursorEl.style.backgroundColor = palette[attr & 15];
    }
  }

  // The program waits: show what changed.
  function present(cells, x, y, shape, unsaved) {
    var changedRows = [];
    for (var row = 0; row < ROWS; row++) {
      var changed = !shown;
      for (var i = row * COLS * 2; !changed && i < (row + 1) * COLS * 2; i++)
        changed = shown[i] !== cells[i];
      if (changed) {
        drawRow(row, cells);
        changedRows.push(row + 1);
      }
    }
    shown = new Uint8Array(cells);
    state.cursor = { x: x, y: y, shape: shape };
    state.unsaved = unsaved;
    placeCursor();
    if (changedRows.length) blinkWhile(anyBlink(cells));
    mirror(changedRows);
    state.presents++;
    document.body.dataset.presents = state.presents;
    scheduleSync();
  }

  // --- the keyboard --------------------------------------------------------------

  var state = {
    mod: null, queue: [], waiter: null, running: false, unsaved: false, presents: 0,
    beeps: 0, cursor: null, syncing: false, synced: '', syncs: 0, slotWrites: 0,
    notes: [], prints: 0, generation: 0, pastes: 0, copied: null,
  };
  window.quillwright = state;  // for the tests, and for the curious

  function waitKey(wakeUp) {
    state.waiter = wakeUp;
    deliver();
  }

  function deliver() {
    if (state.waiter && state.queue.length) {
      var wake = state.waiter, key = state.queue.shift();
      state.waiter = null;
      Promise.resolve().then(function () { wake(key); });
    }
  }

  // What _qw_web_key gives for the keys that are not the editor's (WebKeyUse).
  var KEY_BROWSER = -1, KEY_COPY = -2, KEY_PASTE = -3, KEY_FOCUS = -4;

  document.addEventListener('keydown', function (e) {
    if (!state.mod || e.isComposing) return;
    var mods = (e.shiftKey ? 1 : 0) | (e.altKey ? 2 : 0) | (e.ctrlKey ? 4 : 0) |
               (e.metaKey ? 8 : 0) | (e.getModifierState && e.getModifierState('AltGraph') ? 16 : 0);
    page.press = { code: e.code || '', key: e.key || '' };
    var word = state.mod._qw_web_key(mods);
    // The page's own keys, wherever the focus is.
    if (word === KEY_FOCUS || word === KEY_COPY) {
      e.preventDefault();
      if (word === KEY_FOCUS) switchFocus(); else copyPageText();
      return;
    }
    // Keys for the page's own controls stay theirs; the browser's keys, and
    // a paste, which the browser turns into a paste event.
    var t = e.target;
    if (!state.running || (t !== keysEl && t && t.closest && t.closest('#side, input, button, textarea, select, a')))
      return;
    if (word === KEY_BROWSER || word === KEY_PASTE) return;
    // Alt alone would open the browser's menu bar.
    if (word || e.key === 'Alt' || e.key === 'F10') e.preventDefault();
    if (!word) return;
    state.queue.push(word);
    deliver();
  }, true);
  // Firefox opens its menu bar when Alt alone is let go, whatever its
  // keydown was.
  document.addEventListener('keyup', function (e) {
    if (!state.running || e.key !== 'Alt') return;
    var t = e.target;
    if (t !== keysEl && t && t.closest && t.closest('#side, input, button, textarea, select, a')) return;
    e.preventDefault();
  }, true);

  // The next key word waiting (0: none), taken without a wait.
  function nextKey() {
    return state.queue.length ? state.queue.shift() : 0;
  }

  // Key words from the program (a paste), for the queue.
  function typed(words) {
    for (var i = 0; i < words.length; i++) state.queue.push(words[i]);
    deliver();
  }

  var audio = null;
  function beep() {
    state.beeps++;
    document.body.dataset.beeps = state.beeps;
    try {
      audio = audio || new (window.AudioContext || window.webkitAudioContext)();
      var osc = audio.createOscillator(), gain = audio.createGain();
      osc.type = 'square';
      osc.frequency.value = 880;
      gain.gain.value = 0.05;
      osc.connect(gain).connect(audio.destination);
      osc.start();
      osc.stop(audio.currentTime + 0.08);
    } catch (err) { /* no sound here */ }
  }

  // Today as yyyymmdd; the date=YYYY-MM-DD setting fixes it (for tests).
  function today() {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(params.get('date') || '');
    if (m) return +m[1] * 10000 + +m[2] * 100 + +m[3];
    var d = new Date();
    return d.getFullYear() * 10000 + (d.getMonth() + 1) * 100 + d.getDate();
  }

  // --- the screen's size -----------------------------------------------------------

  // Cells are CELL_H CSS pixels tall (24 at 100%: the browser's zoom makes
  // them larger) and half as wide, in whole device pixels; they are made
  // smaller only when 80x25 of them no longer fit the window. The files go
  // below the screen (the page scrolls to them) when beside it they would
  // make the cells smaller.
  var CELL_H = 24, SIDE_REM = 18;

  // The height in device pixels of a cell that fits w x h CSS pixels.
  function cellFitting(w, h, dpr) {
    var want = 2 * Math.round((CELL_H * dpr) / 2);
    var most = Math.min(Math.floor((h * dpr) / ROWS), 2 * Math.floor((w * dpr) / COLS));
    var c = Math.max(2, Math.min(want, most));
    return c >= 8 ? 2 * Math.floor(c / 2) : c;
  }

  function fit() {
    var dpr = window.devicePixelRatio || 1, root = document.documentElement;
    var rem = parseFloat(getComputedStyle(root).fontSize) || 16;
    var narrow = false, dev = 0;
    // Twice at most: the files below the screen may bring a scroll bar.
    for (var pass = 0; pass < 2; pass++) {
      var vw = root.clientWidth, vh = root.clientHeight;
      var beside = cellFitting(vw - SIDE_REM * rem, vh, dpr), below = cellFitting(vw, vh, dpr);
      narrow = beside < below;
      dev = narrow ? below : beside;
      document.body.classList.toggle('narrow', narrow);
      if (root.clientWidth === vw) break;
    }
    var ch = dev / dpr;
    cell = { w: ch / 2, h: ch };
    screenEl.style.setProperty('--ch', ch + 'px');
    screenEl.style.setProperty('--cw', cell.w + 'px');
    // Centred on a whole device pixel (the files below: at the top).
    var wrap = $('screen-wrap');
    var free = wrap.clientWidth * dpr - COLS * (dev / 2);
    screenEl.style.marginLeft = Math.max(0, Math.floor(free / 2)) / dpr + 'px';
    free = narrow ? 0 : root.clientHeight * dpr - ROWS * dev;
    screenEl.style.marginTop = Math.max(0, Math.floor(free / 2)) / dpr + 'px';
    document.body.dataset.cell = dev;  // for the tests: the cell's height in device pixels
    // The font's advance stretched to the cell's width.
    var probe = document.createElement('span');
    probe.textContent = '\u2588'.repeat(COLS);
    probe.style.visibility = 'hidden';
    rowEls[0].appendChild(probe);
    screenEl.style.setProperty('--sx', '1');
    var natural = probe.getBoundingClientRect().width;
    probe.remove();
    if (natural > 0) screenEl.style.setProperty('--sx', String((COLS * cell.w) / natural));
    if (state.cursor) placeCursor();
  }

  // Fitted again when the window or the zoom changes (a zoom changes the
  // device pixel ratio, and in most browsers the window's size in CSS pixels).
  function watchRatio() {
    var q = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
    var again = function () { q.removeEventListener('change', again); fit(); watchRatio(); };
    q.addEventListener('change', again);
  }

  function startScreen() {
    fit();
    window.addEventListener('resize', fit);
    if (window.matchMedia) watchRatio();
    if (document.fonts && document.fonts.ready) document.fonts.ready.then(fit);
  }

  // --- the keys' holder, the clipboard and the focus ------------------------------

  // The keys reach the page through a text field on the cursor's cell, kept
  // empty and out of sight: it has the focus while the screen has it, gets
  // the browser's paste (Ctrl+Shift+V, Shift+Insert, the menus), brings up a
  // phone's on-screen keyboard, and places an input method's window at the
  // cursor. What is typed into it (a phone's keyboard, a composed character)
  // goes to the editor as typed keys. It holds one blank, selected, so that
  // it shows no caret (whose blinking would cost the page a repaint twice a
  // second) and a phone's keyboard always has something to delete.
  var HELD = ' ';

  function holdNothing() {
    if (keysEl.value !== HELD) keysEl.value = HELD;
    if (keysEl.selectionStart !== 0 || keysEl.selectionEnd !== HELD.length) keysEl.setSelectionRange(0, HELD.length);
  }

  function holdKeysAt(x, y) {
    keysEl.style.left = (x - 1) * cell.w + 'px';
    keysEl.style.top = (y - 1) * cell.h + 'px';
  }

  function focusScreen() {
    keysEl.focus({ preventScroll: true });
    holdNothing();
  }
  screenEl.addEventListener('focus', focusScreen);  // the screen's focus is the holder's

  // F6: from the screen to the files beside it (Tab then goes through their
  // controls), and back.
  function switchFocus() {
    if ($('side').contains(document.activeElement)) {
      focusScreen();
      screenEl.scrollIntoView({ block: 'nearest' });
    } else {
      $('side').focus();
    }
  }

  // Text typed into the holder as the keys that type it.
  function typeText(text) {
    if (!state.running || !state.mod) return;
    for (var ch of text) {
      page.press = { code: '', key: ch === '\n' || ch === '\r' ? 'Enter' : ch === '\t' ? 'Tab' : ch };
      var word = state.mod._qw_web_key(0);
      if (word > 0) state.queue.push(word);
    }
    deliver();
  }

  var composing = false;
  keysEl.addEventListener('compositionstart', function () { composing = true; });
  keysEl.addEventListener('compositionend', function (e) {
    composing = false;
    if (e.data) typeText(e.data);
    holdNothing();
  });
  keysEl.addEventListener('beforeinput', function (e) {
    var kind = e.inputType || '';
    if (kind === 'insertCompositionText') return;  // its end types it
    e.preventDefault();
    if (kind === 'insertText' && e.data) typeText(e.data);
    else if (kind === 'insertLineBreak' || kind === 'insertParagraph') typeText('\r');
    else if (kind === 'deleteContentBackward') pressNamed('Backspace');
    else if (kind === 'deleteContentForward') pressNamed('Delete');
  });
  keysEl.addEventListener('input', function () { if (!composing) holdNothing(); });
  keysEl.addEventListener('focus', holdNothing);
  document.addEventListener('selectionchange', function () {
    if (document.activeElement === keysEl && !composing) holdNothing();
  });

  // A named key (Backspace from a phone's keyboard) as the editor's key.
  function pressNamed(name) {
    if (!state.running || !state.mod) return;
    page.press = { code: name, key: name };
    var word = state.mod._qw_web_key(0);
    if (word > 0) state.queue.push(word);
    deliver();
  }

  // A paste types the text, as a terminal's bracketed paste does.
  document.addEventListener('paste', function (e) {
    var t = e.target;
    if (!state.running || !state.mod || (t !== keysEl && t && t.closest && t.closest('#side'))) return;
    e.preventDefault();
    var text = e.clipboardData ? e.clipboardData.getData('text/plain') : '';
    if (!text) return;
    state.pastes++;
    page.pasted = text;
    state.mod._qw_web_paste();
    page.pasted = '';
  });

  // The page's 20 rows as text, each without its trailing blanks.
  function pageText() {
    if (!shown) return '';
    var lines = [];
    for (var y = AREA.top; y < AREA.top + AREA.rows; y++) lines.push(cellText(y, AREA.left, AREA.cols));
    return lines.join('\n') + '\n';
  }

  // Ctrl+Shift+C and "Copy page text".
  function copyPageText() {
    var text = pageText(), done = false;
    var onCopy = function (e) {
      e.clipboardData.setData('text/plain', text);
      e.preventDefault();
      done = true;
    };
    document.addEventListener('copy', onCopy, true);
    try { document.execCommand('copy'); } catch (err) { /* below */ }
    document.removeEventListener('copy', onCopy, true);
    if (!done && navigator.clipboard) navigator.clipboard.writeText(text).then(function () {}, function () {});
    state.copied = text;
    $('copy-note').textContent = 'The page\'s text is on the clipboard.';
    clearTimeout(copyPageText.timer);
    copyPageText.timer = setTimeout(function () { $('copy-note').textContent = ''; }, 4000);
  }

  $('copy-page').addEventListener('click', copyPageText);

  // A click on the screen gives it the keys, unless it made a selection. A
  // right click on no selection brings the holder under the pointer, so that
  // the browser's menu there is a text field's, with Paste.
  function screenSelected() {
    var sel = window.getSelection();
    return !!sel && !sel.isCollapsed && sel.anchorNode !== screenEl && screenEl.contains(sel.anchorNode);
  }

  screenEl.addEventListener('mousedown', function (e) {
    if (e.button !== 2 || screenSelected()) return;
    var box = screenEl.getBoundingClientRect();
    keysEl.style.left = e.clientX - box.left - 4 + 'px';
    keysEl.style.top = e.clientY - box.top - 4 + 'px';
    keysEl.classList.add('under-pointer');
    focusScreen();
  });
  screenEl.addEventListener('mouseup', function (e) {
    if (e.button === 0 && !screenSelected()) focusScreen();
  });
  keysEl.addEventListener('contextmenu', function () {
    setTimeout(function () {
      keysEl.classList.remove('under-pointer');
      if (state.cursor) holdKeysAt(state.cursor.x, state.cursor.y);
    }, 0);
  });

  // --- blinking text -----------------------------------------------------------------

  // Text with the blink bit is shown and hidden on the blink's own period by
  // a class on the screen (one change of style each time), toggled only
  // while such text is on the screen.
  var BLINK_MS = 467, blinkTimer = 0;

  function anyBlink(cells) {
    for (var i = 1; i < cells.length; i += 2) if (cells[i] & 128) return true;
    return false;
  }

  function blinkWhile(on) {
    if (on && !blinkTimer) {
      blinkTimer = setInterval(function () { screenEl.classList.toggle('blink-off'); }, BLINK_MS);
    } else if (!on && blinkTimer) {
      clearInterval(blinkTimer);
      blinkTimer = 0;
      screenEl.classList.remove('blink-off');
    }
  }

  // --- the text mirror ---------------------------------------------------------------

  // What the screen shows, as text for assistive technology (out of sight):
  // the name in the frame, the page's 20 rows as lines, the panel's menu and
  // status lines, where the cursor is, and in a polite live region what a
  // dialog or the help box says and the menu item marked. Taken from the
  // cells, by the screen's fixed layout.
  var AREA = { left: 4, top: 4, cols: 60, rows: 20 };          // the text area
  var PANEL = { left: 65, cols: 15 };                          // the side panel's text
  var DIALOG = { left: 19, top: 10, cols: 35, rows: 4, corner: 54 };
  var HELPBOX = { left: 19, top: 10, cols: 30, rows: 9, corner: 49 };
  var mirrorRows = [], spoken = '', panelShown = null;

  function cellAt(x, y) { return ((y - 1) * COLS + (x - 1)) * 2; }

  // Columns x .. x+n-1 of row y as text, without its trailing blanks.
  function cellText(y, x, n) {
    var text = '';
    for (var c = x; c < x + n; c++) {
      var b = shown[cellAt(c, y)];
      text += b === 0 ? ' ' : glyphs[b];
    }
    return text.replace(/[ \u00a0]+$/, '');
  }

  // The box open on the text area (the dialog or the help box), or null.
  function openBox() {
    var i = cellAt(18, 9);
    if (shown[i] !== 0xC9 || shown[i + 1] !== 0x20) return null;
    if (shown[cellAt(DIALOG.corner, 9)] === 0xBB) return DIALOG;
    if (shown[cellAt(HELPBOX.corner, 9)] === 0xBB) return HELPBOX;
    return null;
  }

  function mirror(changedRows) {
    if (!shown || !changedRows) return;
    if (!mirrorRows.length) {
      for (var r = 0; r < AREA.rows; r++) mirrorRows.push(document.createElement('li'));
      $('mirror-page').replaceChildren.apply($('mirror-page'), mirrorRows);
    }
    changedRows.forEach(function (y) {
      if (y >= AREA.top && y < AREA.top + AREA.rows) {
        var text = cellText(y, AREA.left, AREA.cols);
        var li = mirrorRows[y - AREA.top];
        if (li.textContent !== text) li.textContent = text;
      }
    });
    if (changedRows.indexOf(3) >= 0)
      $('mirror-name').textContent = cellText(3, 4, 60).replace(/[\u2550\u2554\u2557\u2566]/g, '').trim();
    // The panel: the menu's title and items (the marked one said), the
    // quick help, the status lines and the date.
    var rows = [], marked = '';
    for (var y = 4; y <= 23; y++) {
      if (y === 5 || y === 11 || y === 19 || y === 22) continue;  // the cross-bars
      var text = cellText(y, PANEL.left, PANEL.cols).trim();
      var mark = y >= 6 && y <= 10 && ((shown[cellAt(66, y) + 1] >> 4) & 7) !== 0;
      if (mark) marked = text;
      if (text) rows.push((mark ? '*' : ' ') + text);
    }
    if (rows.join('\n') !== panelShown) {
      panelShown = rows.join('\n');
      $('mirror-panel').replaceChildren.apply($('mirror-panel'), rows.map(function (r) {
        var li = document.createElement('li');
        li.textContent = r.slice(1);
        if (r[0] === '*') li.setAttribute('aria-current', 'true');
        return li;
      }));
    }
    var c = state.cursor, box = openBox(), where;
    if (c.shape === 0) where = 'The cursor is hidden.';
    else if (box && c.x >= box.left && c.x < box.left + box.cols && c.y >= box.top && c.y < box.top + box.rows)
      where = 'The cursor is in the ' + (box === DIALOG ? 'dialog' : 'help box') + ', line ' +
          (c.y - box.top + 1) + ', column ' + (c.x - box.left + 1) + '.';
    else if (c.x >= AREA.left && c.x < AREA.left + AREA.cols && c.y >= AREA.top && c.y < AREA.top + AREA.rows)
      where = 'The cursor is on row ' + (c.y - AREA.top + 1) + ', column ' + (c.x - AREA.left + 1) +
          (c.shape === 1 ? ', inserting.' : ', overwriting.');
    else where = 'The cursor is at column ' + c.x + ' of screen row ' + c.y + '.';
    if ($('mirror-cursor').textContent !== where) $('mirror-cursor').textContent = where;
    // Said aloud: a box's lines (not the one being typed on), else the
    // menu item marked.
    var say = '';
    if (box) {
      var lines = [];
      for (var by = box.top; by < box.top + box.rows; by++) {
        if (c.shape !== 0 && c.y === by) continue;
        var line = cellText(by, box.left, box.cols).trim();
        if (line) lines.push(line);
      }
      say = lines.join('. ');
    } else if (c.shape === 0 && marked) {
      say = marked;
    }
    if (say !== spoken) {
      spoken = say;
      $('mirror-live').textContent = say;
    }
  }

  // --- printing ------------------------------------------------------------------

  function print(text) {
    $('print-view').textContent = text;
    state.prints++;
    document.body.dataset.prints = state.prints;
    // The dialog opens once the program waits again (its screen shown).
    setTimeout(function () { window.print(); }, 0);
    return true;
  }

  // --- the store -----------------------------------------------------------------
  // The browser's storage is web/store.js (QwStore): this part lists what it
  // holds, says how it stands, and takes files in and out.

  function FS() { return state.mod.FS; }

  function exists(path) {
    try { FS().stat(path); return true; } catch (e) { return false; }
  }

  // The regular files of a directory, sorted, without the hidden ones.
  function listDir(dir) {
    if (!dir || !exists(dir)) return [];
    return FS().readdir(dir).filter(function (n) { return n[0] !== '.'; }).map(function (n) {
      var st = FS().stat(dir + '/' + n);
      return { name: n, path: dir + '/' + n, size: st.size, mtime: +st.mtime, dir: FS().isDir(st.mode) };
    }).filter(function (f) { return !f.dir; }).sort(function (a, b) { return a.name < b.name ? -1 : 1; });
  }

  // How the store stands, in the panel: data-state is "synced" when every
  // change is in the browser's storage, "syncing" while one is on its way
  // (the text says so for files only: the unsaved work goes in at every key),
  // "memory" when the editor runs from memory alone (no IndexedDB, or the
  // store refused: the reason is named), "loading" before the store is read.
  function storeStatus(st) {
    var el = $('store');
    if (!el) return;
    var name = { stored: 'synced', storing: 'syncing', memory: 'memory', refused: 'memory', error: 'memory' }[st.state] || st.state;
    var text = {
      synced: 'Stored in this browser.',
      syncing: 'Storing…',
      memory: 'Not stored: download your files.',
      loading: 'Loading the browser\'s storage…',
    }[name];
    if (name === 'memory' && st.error) {
      var why = { memory: 'The browser\'s storage cannot be used: ', refused: 'The browser\'s storage refused to store them: ' }[st.state] || '';
      text += ' (' + why + (why ? st.error : st.error.charAt(0).toUpperCase() + st.error.slice(1)) + '.)';
    }
    el.dataset.state = name === 'synced' && st.slotBusy ? 'syncing' : name;
    el.dataset.syncs = st.writes;
    if (el.textContent !== text) el.textContent = text;
    el.dataset.slot = QwStore.slotNumber();
    if (st.persisted !== null) el.dataset.persisted = st.persisted;
    state.syncing = el.dataset.state === 'syncing';
    state.synced = name === 'synced' ? 'stored' : '';
    state.syncs = st.writes;
    state.slotWrites = st.slotWrites;
    state.storeHeard = st.heard;
    state.persisted = st.persisted;
    state.storeError = st.error;
  }

  // The program changed its files (or is about to wait): store what changed.
  function scheduleSync() {
    if (state.mod && QwStore.scan()) showFiles();
  }

  // Everything is in the browser's storage (or there is none).
  function synced() { return QwStore.settled(); }

  // The program's start: the store goes into its working directory.
  function mount(mod, dir, wakeUp) {
    state.mod = mod;
    QwStore.open(dir).then(function () {
      return QwStore.load(mod.FS, STATE);
    }).then(function () {
      showFiles();
      wakeUp();
    });
  }

  // Where the program keeps its recovery copies, and the copies it made of
  // the work earlier visits left unsaved, one path a line (null: none).
  function copies(dir, offers) {
    COPIES = dir;
    var made = offers ? offers.split('\n') : [];
    if (made.length) {
      state.offer = made[made.length - 1];
      $('offer-text').textContent = (made.length === 1 ? 'Unsaved work from an earlier visit was kept as '
                                                       : 'Unsaved work from earlier visits was kept as ') +
          made.map(function (p) { return p.slice(COPIES.length + 1); }).join(', ') + '.';
      $('offer').hidden = false;
    }
    QwStore.leftTaken().then(showFiles);
    showFiles();
  }

  // The work in the page for the tab's slot (null: nothing unsaved).
  function slot(bytes, name) { QwStore.slot(bytes, name); }

  function relative(path) { return path.slice(STORE.length + 1); }

  function button(text, cls, action) {
    var b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.className = cls;
    b.addEventListener('click', action);
    return b;
  }

  function fileRow(f) {
    var li = document.createElement('li');
    var name = document.createElement('span');
    name.className = 'name';
    name.textContent = f.name;
    var size = document.createElement('span');
    size.className = 'size';
    size.textContent = f.size + ' B';
    var actions = document.createElement('span');
    actions.className = 'actions';
    actions.append(button('Open', 'open', function () { openStored(f.path); }),
                   button('Download', 'download', function () { download(f.path, f.name); }),
                   button('Rename', 'rename', function () { renameStored(f); }),
                   button('Delete', 'delete', function () { deleteStored(f); }));
    li.dataset.name = f.name;
    li.append(name, size, actions);
    return li;
  }

  function showFiles() {
    if (!state.mod || !STORE) return;
    $('files').replaceChildren.apply($('files'), listDir(STORE).map(fileRow));
    $('copies').replaceChildren.apply($('copies'), listDir(COPIES).map(fileRow));
  }

  function download(path, name) {
    var bytes = FS().readFile(path);
    var url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    var a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 10000);
  }

  // --- files in and out --------------------------------------------------------------

  // A name for the store: no slash, no control character, no leading dot.
  function storeName(name) {
    name = String(name).replace(/[\/\x00-\x1f]/g, '_');
    if (name[0] === '.') name = '_' + name.slice(1);
    return name || '_';
  }

  // Files from outside (Open file..., or dropped on the page) into the store.
  function bringIn(files) {
    return Promise.all(files.map(function (file) {
      return file.arrayBuffer().then(function (buf) {
        FS().writeFile(STORE + '/' + storeName(file.name), new Uint8Array(buf));
      });
    })).then(function () {
      scheduleSync();
      showFiles();
      if (state.running) focusScreen();
    });
  }

  $('upload').addEventListener('change', function (e) {
    var files = Array.prototype.slice.call(e.target.files);
    e.target.value = '';
    if (state.mod) bringIn(files);
  });

  document.addEventListener('dragover', function (e) {
    if (!e.dataTransfer || Array.prototype.indexOf.call(e.dataTransfer.types, 'Files') < 0) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
    document.body.dataset.dragging = '1';
  });
  document.addEventListener('dragleave', function (e) {
    if (!e.relatedTarget) delete document.body.dataset.dragging;
  });
  document.addEventListener('drop', function (e) {
    delete document.body.dataset.dragging;
    if (!e.dataTransfer || !e.dataTransfer.files.length) return;
    e.preventDefault();
    if (state.mod) bringIn(Array.prototype.slice.call(e.dataTransfer.files));
  });

  function deleteStored(f) {
    if (!window.confirm('Delete ' + f.name + ' from this browser\'s storage? It cannot be brought back.')) return;
    try { FS().unlink(f.path); } catch (err) { /* gone already */ }
    scheduleSync();
    showFiles();
  }

  function renameStored(f) {
    var answer = window.prompt('New name for ' + f.name + ':', f.name);
    if (answer === null || answer === '' || answer === f.name) return;
    var to = f.path.slice(0, f.path.lastIndexOf('/') + 1) + storeName(answer);
    if (exists(to) && !window.confirm(storeName(answer) + ' is stored already. Replace it?')) return;
    try { FS().rename(f.path, to); } catch (err) { return; }
    scheduleSync();
    showFiles();
  }

  // --- starting and ending ---------------------------------------------------------

  // Start the program, on a stored file as `quillwright FILE` starts.
  function start(path) {
    state.generation++;
    state.mod = null;
    state.queue = [];
    state.waiter = null;
    state.notes = [];
    state.unsaved = false;
    state.running = true;
    shown = null;
    $('ended').hidden = true;
    document.body.removeAttribute('data-ended');
    $('status').textContent = path ? 'Editing ' + editingWhat(path) + '.' : 'Editing.';
    var generation = state.generation;
    createQuillwright({
      qwPage: page,
      arguments: path ? [relative(path)] : [],
      print: function (line) { console.log(line); },
      printErr: function (line) { if (generation === state.generation) state.notes.push(line); },
    });
    focusScreen();
  }

  // --- what the panel says of a file, and of the end --------------------------------

  var copyPattern = /^(.*)-(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})-\d+(?:-\d+)?\.pg$/;

  // A stored file by its name; a recovery copy as the page it was made of,
  // and when.
  function editingWhat(path) {
    var base = path.slice(path.lastIndexOf('/') + 1), m = copyPattern.exec(base);
    if (!COPIES || path.indexOf(COPIES + '/') !== 0 || !m) return relative(path);
    return 'the recovery copy of ' + m[1] + ' from ' + m[2] + '-' + m[3] + '-' + m[4] + ' ' +
        m[5] + ':' + m[6] + ':' + m[7] + ' (' + base + ')';
  }

  // The program's report, told of the page: a copy by its name in the list
  // beside the screen, files by their names in the store.
  function endNote(line) {
    line = line.replace(/^quillwright: /, '');
    var kept = /^unsaved page kept in (\S+\.pg)(?: \(open it with: .*\))?$/.exec(line);
    if (kept) {
      return 'The unsaved page was kept as ' + kept[1].slice(kept[1].lastIndexOf('/') + 1) +
          ': it is listed under Recovery copies, beside the screen.';
    }
    if (COPIES) line = line.split(COPIES + '/').join('');
    if (STORE) line = line.split(STORE + '/').join('');
    return line.charAt(0).toUpperCase() + line.slice(1);
  }

  function ended(status) {
    state.running = false;
    state.unsaved = false;
    state.waiter = null;
    document.body.dataset.ended = status;
    $('ended-text').textContent = 'Quillwright has ended (status ' + status + ').';
    $('ended-notes').textContent = state.notes.map(endNote).join('\n');
    $('ended').hidden = false;
    $('status').textContent = 'Ended with status ' + status + '.';
    scheduleSync();
    $('restart').focus();
  }

  // A new program on a stored file; unsaved work of the one running is kept
  // as a recovery copy first (and the tab's slot is then empty).
  function openStored(path) {
    var kept = state.running && state.unsaved && state.mod ? state.mod._qw_web_keep() : 0;
    state.running = false;
    if (kept) QwStore.slot(null);
    scheduleSync();
    synced().then(function () {
      start(path);
      if (kept) state.notes.push('The unsaved page was kept as a recovery copy.');
    });
  }

  $('restart').addEventListener('click', function () { synced().then(function () { start(null); }); });
  $('offer-open').addEventListener('click', function () {
    $('offer').hidden = true;
    openStored(state.offer);
  });

  window.addEventListener('beforeunload', function (e) {
    if (state.running && state.unsaved) {
      e.preventDefault();
      e.returnValue = '';
    }
  });
  // After a click on a control beside it, the keys go to the editor again.
  $('side').addEventListener('click', function (e) {
    if (state.running && e.detail > 0 && e.target.closest('button')) setTimeout(focusScreen, 0);
  });

  var page = {
    setup: setup, present: present, waitKey: waitKey, beep: beep, today: today,
    print: print, ended: ended, mount: mount, copies: copies, slot: slot,
    slotNumber: function () { return QwStore.slotNumber(); },
    typed: typed, nextKey: nextKey, pasted: '',
  };

  // --- an installable app ------------------------------------------------------------
  // Served over https or from this machine (a secure context, not a file),
  // the page names its manifest and has its service worker keep every file
  // of the page, so that it installs and starts offline.
  function installable() {
    if (location.protocol === 'file:' || !window.isSecureContext || !('serviceWorker' in navigator)) return;
    var link = document.createElement('link');
    link.rel = 'manifest';
    link.href = 'manifest.webmanifest';
    document.head.appendChild(link);
    navigator.serviceWorker.register('sw.js').then(function (reg) {
      state.serviceWorker = 'registered';
      return navigator.serviceWorker.ready;
    }).then(function () {
      state.serviceWorker = 'ready';
    }, function (err) {
      state.serviceWorker = 'failed: ' + err;
    });
  }

  QwStore.listen(showFiles, storeStatus);
  installable();
  startScreen();
  start(null);
})();
