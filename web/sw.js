// The page's service worker: every file of the page is kept in a cache of
// its own version, so that the page starts without the network. The build
// puts the version and the file list in place of the two lines below.
var VERSION = '@VERSION@';
var FILES = ['./'].concat(@FILES@);
var CACHE = 'quillwright-' + VERSION;

self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    return cache.addAll(FILES);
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
// is still index.html); anything else from the network.
self.addEventListener('fetch', function (event) {
  var req = event.request;
  if (req.method !== 'GET' || new URL(req.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(CACHE).then(function (cache) {
    var lookup = req.mode === 'navigate' ? cache.match('index.html', { ignoreSearch: true })
                                         : cache.match(req, { ignoreSearch: true });
    return lookup.then(function (hit) { return hit || fetch(req); });
  }));
});
