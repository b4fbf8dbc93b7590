// The browser's store of page files: IndexedDB, written one file at a time.
//
// Each program started on the page works in its own in-memory file system.
// At its start the store is read into it (QwStore.load); after each change
// the page calls QwStore.scan, which finds exactly the files that were
// written or removed since the store last had them and writes or deletes
// those, and nothing else, in one transaction, under one Web Lock for every
// tab of the origin (one writer at a time). The other tabs are told over a
// BroadcastChannel and read the new version of each file named, so that
// their lists and their Load see it at once.
//
// Each tab holds a slot of its own (a Web Lock held while the tab lives,
// numbered from 1) for its unsaved work, written at each key wait where it
// changed (one write at a time: typing faster than the store writes, the
// newest work waits and the older that waited is dropped). A slot
// whose lock no tab holds is work a closed tab left: QwStore.load puts it
// in the state directory for the program to make a recovery copy of.
//
// The records are those the file system's IDBFS wrote (the database named
// after the store's directory, its object store FILE_DATA, one record a
// file keyed by its path), so that the files stored before are read as
// they were.
var QwStore = (function () {
  'use strict';

  var DB_NAME = '/store', DB_VERSION = 21, OBJECTS = 'FILE_DATA';
  var SLOT_LOCK = 'quillwright-slot-', STORE_LOCK = 'quillwright-store';
  var FILE_MODE = 33188;  // a regular file, rw-r--r--

  var root = null;           // the store's directory ('/store')
  var db = null;             // null: the editor runs from memory
  var failure = null;        // why the store cannot be used, or the last write failed
  var opening = null;        // the promise of db
  var slotNumber = 0;
  var fs = null;             // the running program's file system
  var known = new Map();     // path -> the identity of the version the store has
  var queue = new Map();     // path -> record to put, or null to delete
  var inflight = new Map();  // what the write on its way puts and deletes
  var flushing = null, flushAgain = false;
  var leftLocks = [];        // the locks of the slots being made copies
  var channel = null;
  var tab = Math.random().toString(36).slice(2);
  var persistAsked = false;
  var onChange = function () {}, onStatus = function () {};
  var status = { state: 'loading', writes: 0, slotWrites: 0, slotBusy: false, heard: 0, persisted: null, error: null };

  function slotKey(n) { return root + '/.slots/' + n; }
  function isSlotKey(key) { return key.indexOf(root + '/.slots/') === 0; }
  function describe(err) {
    if (!err) return 'unknown error';
    return (err.name && err.name !== 'Error' ? err.name + ': ' : '') + (err.message || String(err));
  }

  function setState(state, error) {
    status.state = state;
    status.error = error || null;
    onStatus(status);
  }

  // --- the database ------------------------------------------------------------------

  function openDb() {
    return new Promise(function (resolve, reject) {
      var idb = null;
      try { idb = window.indexedDB; } catch (e) { reject(e); return; }
      if (!idb) { reject(new Error('this browser gives the page no IndexedDB')); return; }
      var req;
      try { req = idb.open(DB_NAME, DB_VERSION); } catch (e) { reject(e); return; }
      req.onupgradeneeded = function () {
        var d = req.result;
        var objects = d.objectStoreNames.contains(OBJECTS) ? req.transaction.objectStore(OBJECTS)
                                                           : d.createObjectStore(OBJECTS);
        if (!objects.indexNames.contains('timestamp')) objects.createIndex('timestamp', 'timestamp', { unique: false });
      };
      req.onsuccess = function () { resolve(req.result); };
      req.onerror = function () { reject(req.error); };
      req.onblocked = function () { reject(new Error('the store is held by an older page')); };
    });
  }

  // Every record: [key, record] pairs.
  function readAll() {
    return new Promise(function (resolve, reject) {
      var out = [], tx = db.transaction(OBJECTS, 'readonly');
      var cursor = tx.objectStore(OBJECTS).openCursor();
      cursor.onsuccess = function () {
        var c = cursor.result;
        if (!c) return;
        out.push([c.key, c.value]);
        c.continue();
      };
      tx.oncomplete = function () { resolve(out); };
      tx.onerror = tx.onabort = function () { reject(tx.error); };
    });
  }

  function readOne(key) {
    return new Promise(function (resolve, reject) {
      var tx = db.transaction(OBJECTS, 'readonly'), req = tx.objectStore(OBJECTS).get(key);
      tx.oncomplete = function () { resolve(req.result); };
      tx.onerror = tx.onabort = function () { reject(tx.error); };
    });
  }

  // Puts and deletes in one transaction.
  function write(ops) {
    return new Promise(function (resolve, reject) {
      var tx = db.transaction(OBJECTS, 'readwrite'), objects = tx.objectStore(OBJECTS);
      ops.forEach(function (record, key) {
        if (record) objects.put(record, key);
        else objects.delete(key);
      });
      tx.oncomplete = function () { resolve(); };
      tx.onerror = tx.onabort = function () { reject(tx.error || new Error('the write was given up')); };
    });
  }

  function locked(name, options, fn) {
    if (!navigator.locks) return Promise.resolve(fn({}));
    return navigator.locks.request(name, options, fn);
  }

  // Hold the lock `name` if no one holds it: resolves to its release, or to
  // null when a live tab holds it.
  function holdIfFree(name) {
    if (!navigator.locks) return Promise.resolve(function () {});
    return new Promise(function (resolve) {
      navigator.locks.request(name, { ifAvailable: true }, function (lock) {
        if (!lock) { resolve(null); return undefined; }
        return new Promise(function (release) { resolve(release); });
      });
    });
  }

  // --- the tab's start ------------------------------------------------------------------

  // Open the store and take the lowest slot no live tab holds.
  function open(dir) {
    if (opening) return opening;
    root = dir;
    opening = openDb().then(function (d) {
      db = d;
      db.onversionchange = function () { db.close(); db = null; setState('memory', 'a newer page took the store'); };
    }, function (err) {
      failure = describe(err);
    }).then(function () {
      if (!navigator.locks) {
        // Without Web Locks no tab can tell which slots are live: this one
        // takes a number above every slot stored, and every other slot's
        // work is made a copy at its start (at worst a copy too many).
        return db ? readAll().then(function (all) {
          all.forEach(function (e) {
            if (isSlotKey(e[0])) slotNumber = Math.max(slotNumber, +e[0].slice(slotKey('').length));
          });
          slotNumber++;
        }) : (slotNumber = 1);
      }
      var n = 1;
      function next() {
        return holdIfFree(SLOT_LOCK + n).then(function (release) {
          if (release) { slotNumber = n; return; }
          n++;
          return next();
        });
      }
      return next();
    }).then(function () {
      if (db && typeof BroadcastChannel === 'function') {
        channel = new BroadcastChannel('quillwright-store');
        channel.onmessage = function (e) { if (e.data && e.data.tab !== tab) heard(e.data.paths || []); };
      }
      setState(db ? 'stored' : 'memory', failure);
    });
    return opening;
  }

  function mkdirs(path) {
    var parts = path.split('/').filter(Boolean), at = '';
    parts.forEach(function (p) {
      at += '/' + p;
      try { fs.mkdir(at); } catch (e) { /* there already */ }
    });
  }

  function idOf(st) { return st.ino + ':' + st.size + ':' + (+st.mtime); }
  function identity(path) { return idOf(fs.stat(path)); }

  function putFile(path, record) {
    mkdirs(path.slice(0, path.lastIndexOf('/')));
    fs.writeFile(path, record.contents);
    var t = +record.timestamp || Date.now();
    fs.utime(path, t, t);
    known.set(path, identity(path));
  }

  // Read the store into a program's file system (the one just started);
  // the slots no live tab holds go into stateDir as left-N.pg and
  // left-N.name. Resolves when it is all there.
  function load(programFs, stateDir) {
    fs = programFs;
    known = new Map();
    mkdirs(root);
    if (!db) return Promise.resolve();
    return flush().then(readAll).then(function (all) {
      var slots = [];
      all.forEach(function (e) {
        var key = e[0], record = e[1];
        if (typeof key !== 'string' || key.indexOf(root + '/') !== 0) return;
        if (isSlotKey(key)) slots.push(e);
        else if (record && record.contents) putFile(key, record);
        else if (record) mkdirs(key);
      });
      return Promise.all(slots.map(function (e) {
        var n = +e[0].slice(slotKey('').length);
        var mine = n === slotNumber;
        return (mine ? Promise.resolve(function () {}) : holdIfFree(SLOT_LOCK + n)).then(function (release) {
          if (!release) return;
          leftLocks.push({ key: e[0], release: release, mine: mine, file: stateDir + '/left-' + n + '.pg' });
          var t = +e[1].timestamp || Date.now();
          mkdirs(stateDir);
          fs.writeFile(stateDir + '/left-' + n + '.pg', e[1].contents);
          fs.writeFile(stateDir + '/left-' + n + '.name', e[1].name || '');
          fs.utime(stateDir + '/left-' + n + '.pg', t, t);
        });
      }));
    }).catch(function (err) {
      failure = describe(err);
      setState('error', 'the browser\'s storage could not be read: ' + failure);
    });
  }

  // The program has made its copies of the left slots: they are stored, the
  // slots emptied in the same write, and the slots' locks let go.
  function leftTaken() {
    var held = leftLocks;
    leftLocks = [];
    // A slot whose page is still there (not made a copy) is kept for the
    // next start. The tab's own slot is written again only after this.
    held.forEach(function (h) { if (!exists(h.file)) queue.set(h.key, null); });
    slotHeld = held.length > 0;
    scan();
    return flush().then(function () {
      held.forEach(function (h) { if (!h.mine) h.release(); });
      slotHeld = false;
      slotPump();
    });
  }

  // --- the program's changes ------------------------------------------------------------

  // Each regular file under dir.
  function walk(dir, out) {
    var names;
    try { names = fs.readdir(dir); } catch (e) { return out; }
    names.forEach(function (n) {
      if (n === '.' || n === '..') return;
      var path = dir + '/' + n, st = fs.stat(path);
      if (fs.isDir(st.mode)) walk(path, out);
      else if (fs.isFile(st.mode) && !/\/left-\d+\.(pg|name)$/.test(path) && !/^\.qw-keep-/.test(n))
        out.set(path, st);
    });
    return out;
  }

  // Queue each file written or removed since the store had it; true when
  // there was one.
  function scan() {
    if (!fs) return false;
    var now = walk(root, new Map()), changed = false;
    now.forEach(function (st, path) {
      var id = idOf(st);
      if (known.get(path) === id) return;
      queue.set(path, { timestamp: new Date(+st.mtime), mode: FILE_MODE, contents: fs.readFile(path) });
      known.set(path, id);
      changed = true;
      if (path.lastIndexOf('/') === root.length) askPersist();
    });
    known.forEach(function (id, path) {
      if (now.has(path)) return;
      queue.set(path, null);
      known.delete(path);
      changed = true;
    });
    if (changed) flush();
    return changed;
  }

  // The first page file written asks the browser to keep the store.
  function askPersist() {
    if (persistAsked || !db) return;
    persistAsked = true;
    if (navigator.storage && navigator.storage.persist) {
      navigator.storage.persist().then(function (granted) {
        status.persisted = granted;
        onStatus(status);
      }, function () { status.persisted = false; onStatus(status); });
    }
  }

  // Write what is queued; one write at a time in this tab, under the
  // origin's lock.
  function flush() {
    if (!db) { queue.clear(); return Promise.resolve(); }
    if (flushing) { flushAgain = true; return flushing; }
    if (!queue.size) return Promise.resolve();
    var ops = queue;
    queue = new Map();
    inflight = ops;
    setState('storing');
    flushing = locked(STORE_LOCK, {}, function () { return write(ops); }).then(function () {
      status.writes++;
      failure = null;
      var paths = [];
      ops.forEach(function (r, key) { if (!isSlotKey(key)) paths.push(key); });
      if (channel && paths.length) channel.postMessage({ tab: tab, paths: paths });
    }, function (err) {
      // What did not go in waits for the next write (a newer version queued
      // meanwhile takes its place).
      ops.forEach(function (r, key) { if (!queue.has(key)) queue.set(key, r); });
      failure = describe(err);
    }).then(function () {
      flushing = null;
      inflight = new Map();
      if (flushAgain && !failure) { flushAgain = false; return flush(); }
      flushAgain = false;
      settle();
    });
    return flushing;
  }

  // The store's state: the files' (the slot, written at every key, has
  // its own flag, slotBusy).
  function settle() {
    status.slotBusy = slotBusy || slotNext !== undefined;
    if (failure) setState(db ? 'refused' : 'memory', failure);
    else if (flushing || queue.size) setState('storing');
    else setState('stored');
  }

  // --- the tab's unsaved work -------------------------------------------------------------

  // The page's unsaved work (null: none). Only this tab writes its slot (it
  // holds the slot's lock), so the slot is written without the store's lock:
  // work at once, one write at a time (while one is on its way the newest
  // work waits, taking the place of any older that waited); that there is
  // none only once the files written before (the save, the copy that took
  // the work) are in, and not while they are refused.
  var slotBusy = false, slotNext, slotHeld = false;

  function slot(bytes, name) {
    if (!db || !slotNumber) return;
    slotNext = bytes ? { timestamp: new Date(), mode: FILE_MODE, contents: bytes, name: name } : null;
    slotPump();
  }

  function slotPump() {
    if (slotBusy || slotHeld || slotNext === undefined) return;
    var record = slotNext;
    slotNext = undefined;
    slotBusy = true;
    settle();
    (record ? Promise.resolve() : filesSettled()).then(function () {
      if (!record && failure) return;
      return write(new Map([[slotKey(slotNumber), record]])).then(function () {
        status.slotWrites++;
      }, function (err) {
        if (slotNext === undefined) slotNext = record;
        failure = describe(err);
      });
    }).then(function () {
      slotBusy = false;
      settle();
      if (!failure) slotPump();
    });
  }

  function filesSettled() {
    return Promise.resolve(flushing || (queue.size ? flush() : null)).then(function () {
      if (!failure && (flushing || queue.size)) return filesSettled();
    });
  }

  // Everything is written (the unsaved work too).
  function settled() {
    return filesSettled().then(function () {
      if (failure || (!slotBusy && slotNext === undefined)) return;
      slotPump();
      return new Promise(function (resolve) { setTimeout(resolve, 10); }).then(settled);
    });
  }

  // --- the other tabs' changes ------------------------------------------------------------

  // Another tab wrote or removed these files: read their newest version
  // (unless this tab has a newer one of its own still to write, or on its
  // way: that one goes in after theirs).
  function heard(paths) {
    if (!fs || !db) return;
    Promise.all(paths.map(function (path) {
      if (queue.has(path) || inflight.has(path)) return null;
      return readOne(path).then(function (record) {
        if (queue.has(path) || inflight.has(path) || !fs) return;
        if (record && record.contents) {
          putFile(path, record);
        } else if (known.has(path) || exists(path)) {
          try { fs.unlink(path); } catch (e) { /* gone already */ }
          known.delete(path);
        }
      });
    })).catch(function () { /* read again at the next start */ }).then(function () {
      status.heard++;
      onChange();
      onStatus(status);
    });
  }

  // The store as it is now, for a tab that may have missed a message (one
  // in the background, frozen): each file whose version differs read anew,
  // each gone from the store removed (not those this tab still writes).
  function reconcile() {
    if (!fs || !db) return;
    var current = fs, writes = status.writes;
    readAll().then(function (all) {
      // A write of this tab's own meanwhile: the next look.
      if (fs !== current || writes !== status.writes || flushing) return;
      var there = new Set(), changed = false;
      all.forEach(function (e) {
        var key = e[0], record = e[1];
        if (typeof key !== 'string' || key.indexOf(root + '/') !== 0 || isSlotKey(key) || !record || !record.contents) return;
        there.add(key);
        if (queue.has(key) || inflight.has(key)) return;
        if (exists(key) && +fs.stat(key).mtime === +record.timestamp && fs.stat(key).size === record.contents.length) return;
        putFile(key, record);
        changed = true;
      });
      known.forEach(function (id, path) {
        if (there.has(path) || queue.has(path) || inflight.has(path)) return;
        try { fs.unlink(path); } catch (e) { /* gone already */ }
        known.delete(path);
        changed = true;
      });
      if (changed) onChange();
    }, function () { /* read again next time */ });
  }

  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'visible') reconcile();
  });

  function exists(path) {
    try { fs.stat(path); return true; } catch (e) { return false; }
  }


  return {
    open: open, load: load, leftTaken: leftTaken, scan: scan, slot: slot,
    settled: settled,
    slotNumber: function () { return slotNumber; },
    listen: function (change, statusChanged) { onChange = change; onStatus = statusChanged; },
  };
})();
