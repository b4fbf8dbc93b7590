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
  var screenEl = $('screen'), cursorEl = $('cursor');

  // --- the screen ----------------------------------------------------------------

  var rowEls = [];
  for (var r = 0; r < ROWS; r++) {
    var row = document.createElement('div');
    row.className = 'row';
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
    if (shown) {
      var attr = shown[((c.y - 1) * COLS + (c.x - 1)) * 2 + 1];
      cursorEl.style.backgroundColor = palette[attr & 15];
    }
  }

  // The program waits: show what changed.
  function present(cells, x, y, shape, unsaved) {
    for (var row = 0; row < ROWS; row++) {
      var changed = !shown;
      for (var i = row * COLS * 2; !changed && i < (row + 1) * COLS * 2; i++)
        changed = shown[i] !== cells[i];
      if (changed) drawRow(row, cells);
    }
    shown = new Uint8Array(cells);
    state.cursor = { x: x, y: y, shape: shape };
    state.unsaved = unsaved;
    placeCursor();
    state.presents++;
    document.body.dataset.presents = state.presents;
    scheduleSync();
  }

  // Integer-pixel cells, 1:2, as large as the window allows; the font's
  // advance is stretched to the cell's width.
  function fit() {
    var wrap = $('screen-wrap');
    var w = wrap.clientWidth, h = wrap.clientHeight;
    var ch = Math.min(h / ROWS, (w / COLS) * 2);
    ch = ch >= 8 ? Math.floor(ch / 2) * 2 : ch;
    cell = { w: ch / 2, h: ch };
    screenEl.style.setProperty('--ch', ch + 'px');
    screenEl.style.setProperty('--cw', cell.w + 'px');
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

  // --- the keyboard --------------------------------------------------------------

  var state = {
    mod: null, queue: [], waiter: null, running: false, unsaved: false, presents: 0,
    beeps: 0, cursor: null, syncing: false, syncAgain: false, synced: '', syncs: 0,
    notes: [], prints: 0, generation: 0,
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

  document.addEventListener('keydown', function (e) {
    if (!state.running || !state.mod || e.isComposing) return;
    // Keys for the page's own controls stay theirs.
    var t = e.target;
    if (t && t.closest && t.closest('#side, input, button, textarea, select, a')) return;
    var mods = (e.shiftKey ? 1 : 0) | (e.altKey ? 2 : 0) | (e.ctrlKey ? 4 : 0) |
               (e.metaKey ? 8 : 0) | (e.getModifierState && e.getModifierState('AltGraph') ? 16 : 0);
    page.press = { code: e.code || '', key: e.key || '' };
    var word = state.mod._qw_web_key(mods);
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
    if (t && t.closest && t.closest('#side, input, button, textarea, select, a')) return;
    e.preventDefault();
  }, true);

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

  function fingerprint() {
    var all = listDir(STORE).concat(listDir(STATE), listDir(COPIES));
    return all.map(function (f) { return f.path + ':' + f.size + ':' + f.mtime; }).join('|');
  }

  function setStore(stateName, text) {
    var el = $('store');
    el.dataset.state = stateName;
    el.dataset.syncs = state.syncs;
    el.textContent = text;
  }

  // Write the store back to the browser's storage when its files changed.
  function scheduleSync() {
    if (!state.mod) return;
    var now = fingerprint();
    if (now === state.synced && !state.syncing) return;
    if (state.syncing) { state.syncAgain = true; return; }
    if (now === state.synced) return;
    state.syncing = true;
    setStore('syncing', 'Storing…');
    var fp = now, mod = state.mod;
    mod.FS.syncfs(false, function (err) {
      state.syncing = false;
      if (err) {
        setStore('error', 'Could not write the browser\'s storage: ' + err);
      } else {
        state.synced = fp;
        state.syncs++;
        setStore('synced', 'Stored in this browser.');
      }
      showFiles();
      if (state.syncAgain) { state.syncAgain = false; scheduleSync(); }
      var waiting = state.syncWaiters || [];
      state.syncWaiters = [];
      if (!state.syncing) waiting.forEach(function (f) { f(); });
    });
    showFiles();
  }

  function synced() {
    return new Promise(function (resolve) {
      if (!state.syncing && fingerprint() === state.synced) return resolve();
      (state.syncWaiters = state.syncWaiters || []).push(resolve);
      scheduleSync();
    });
  }

  // The store is loaded.
  function storeLoaded(mod, err) {
    state.mod = mod;
    state.loadError = err;
    if (err) setStore('error', 'The browser\'s storage could not be read: ' + err);
    state.synced = err ? '' : fingerprint();
    setStore('synced', 'Stored in this browser.');
    showFiles();
  }

  // Where the program keeps its recovery copies, and the copy it made of the
  // work the last visit left unsaved (null when there was none).
  function copies(dir, offer) {
    COPIES = dir;
    if (offer) {
      state.offer = offer;
      $('offer-text').textContent = 'Unsaved work from the last visit was kept as ' +
          offer.slice(COPIES.length + 1) + '.';
      $('offer').hidden = false;
    }
    // A working page moved into the copies is a change to write back.
    state.synced = state.loadError || offer ? '' : fingerprint();
    showFiles();
  }

  function relative(path) { return path.slice(STORE.length + 1); }

  function fileRow(f) {
    var li = document.createElement('li');
    var name = document.createElement('span');
    name.className = 'name';
    name.textContent = f.name;
    var size = document.createElement('span');
    size.className = 'size';
    size.textContent = f.size + ' B';
    var open = document.createElement('button');
    open.type = 'button';
    open.textContent = 'Open';
    open.className = 'open';
    open.addEventListener('click', function () { openStored(f.path); });
    var down = document.createElement('button');
    down.type = 'button';
    down.textContent = 'Download';
    down.className = 'download';
    down.addEventListener('click', function () { download(f.path, f.name); });
    li.dataset.name = f.name;
    li.append(name, size, open, down);
    return li;
  }

  function showFiles() {
    if (!state.mod) return;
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

  $('upload').addEventListener('change', function (e) {
    var files = Array.prototype.slice.call(e.target.files);
    e.target.value = '';
    Promise.all(files.map(function (file) {
      return file.arrayBuffer().then(function (buf) {
        var name = file.name.replace(/[\/\x00-\x1f]/g, '_');
        if (name[0] === '.') name = '_' + name.slice(1);
        FS().writeFile(STORE + '/' + name, new Uint8Array(buf));
      });
    })).then(function () {
      scheduleSync();
      showFiles();
      screenEl.focus();
    });
  });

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
    $('status').textContent = path ? 'Editing ' + relative(path) + '.' : 'Editing.';
    var generation = state.generation;
    createQuillwright({
      qwPage: page,
      arguments: path ? [relative(path)] : [],
      print: function (line) { console.log(line); },
      printErr: function (line) { if (generation === state.generation) state.notes.push(line); },
    });
    screenEl.focus();
  }

  function ended(status) {
    state.running = false;
    state.unsaved = false;
    state.waiter = null;
    document.body.dataset.ended = status;
    $('ended-text').textContent = 'Quillwright ended with status ' + status + '.';
    $('ended-notes').textContent = state.notes.join('\n');
    $('ended').hidden = false;
    $('status').textContent = 'Ended.';
    scheduleSync();
    $('restart').focus();
  }

  // A new program on a stored file; unsaved work of the one running is kept
  // as a recovery copy first.
  function openStored(path) {
    var kept = state.running && state.unsaved && state.mod ? state.mod._qw_web_keep() : 0;
    state.running = false;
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
  window.addEventListener('resize', fit);
  // After a click on a control beside it, the keys go to the editor again.
  $('side').addEventListener('click', function (e) {
    if (state.running && e.target.closest('button')) setTimeout(function () { screenEl.focus(); }, 0);
  });
  screenEl.addEventListener('mousedown', function () { screenEl.focus(); });

  var page = {
    setup: setup, present: present, waitKey: waitKey, beep: beep, today: today,
    print: print, ended: ended, storeLoaded: storeLoaded, copies: copies,
  };

  fit();
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(fit);
  start(null);
})();
