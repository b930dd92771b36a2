// The served site's service worker: every file of the site is kept in a
// cache on the first visit, and each request is answered from the network
// when there is one (so a new build is seen at once) and from the cache
// when there is none, so the page starts and plays offline.
'use strict';

const kCache = 'quillon-site';
const kSiteFiles = [
  './', 'index.html', 'quillon.js', 'quillon-machine.js', 'quillon-machine.wasm', 'audio-worklet.js',
  'style.css', 'manifest.webmanifest', 'icon.svg', 'bios/bioscv.rom', 'roms/cart.bin',
];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kSiteFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    try {
      const response = await fetch(request);
      if (response.ok) cache.put(request, response.clone());
      return response;
    } catch (e) {
      const kept = await cache.match(request, { ignoreSearch: true });
      if (kept) return kept;
      throw e;
    }
  })());
});
