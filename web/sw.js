// The page's service worker: every file of the page is kept in a cache of
// its own version, so that the page starts without the network. The build
// puts the version and the file list in place of the two lines below.
var VERSION = '@VERSION@';
var FILES = @FILES@;
var CACHE = 'quillwright-' + VERSION;

self.addEventListener('install', function (event) {
  // Each file from the server itself, not from the browser's HTTP cache
  // (which may still hold the version before).
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    return cache.addAll(FILES.map(function (f) { return new Request(f, { cache: 'reload' }); }));
  }).then(function () { return self.skipWaiting(); }));
});

// The caches of other versions go once this one is in charge.
self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (n) {
      return n.indexOf('quillwright-') === 0 && n !== CACHE;
    }).map(function (n) { return caches.delete(n); }));
  }).then(function () { return self.clients.claim(); }));
});

// The page's files from the cache (a page opened with settings, ?date=...,
// is still index.html, and so is the directory itself); anything else from
// the network.
self.addEventListener('fetch', function (event) {
  var req = event.request, url = new URL(req.url);
  if (req.method !== 'GET' || url.origin !== self.location.origin) return;
  var file = req.mode === 'navigate' && /\/$/.test(url.pathname) ? 'index.html' : req;
  event.respondWith(caches.open(CACHE).then(function (cache) {
    return cache.match(file, { ignoreSearch: true });
  }).then(function (hit) { return hit || fetch(req); }));
});
