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
    beeps: 0, cursor: null, syncing: false, synced: '', syncs: 0, slotWrites: 0,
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
      if (state.running) screenEl.focus();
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
    screenEl.focus();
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
  window.addEventListener('resize', fit);
  // After a click on a control beside it, the keys go to the editor again.
  $('side').addEventListener('click', function (e) {
    if (state.running && e.target.closest('button')) setTimeout(function () { screenEl.focus(); }, 0);
  });
  screenEl.addEventListener('mousedown', function () { screenEl.focus(); });

  var page = {
    setup: setup, present: present, waitKey: waitKey, beep: beep, today: today,
    print: print, ended: ended, mount: mount, copies: copies, slot: slot,
    slotNumber: function () { return QwStore.slotNumber(); },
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
  fit();
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(fit);
  start(null);
})();
