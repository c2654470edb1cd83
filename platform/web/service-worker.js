// Keeps the page's own files, so that the page opens and works with the network off once it has been visited.
// The build writes its version below (a digest of the files it keeps): a new build is a new worker, which the
// browser finds at the next visit with the network on; it keeps the new files beside the old ones, then takes over
// and drops the old ones, so that the visit after that runs the new build. Nothing else is fetched or sent: requests
// for anything but these files go to the network as they would without the worker.
"use strict";
const Version = "@CLIPMILL_WEB_VERSION@";
const Kept = [@CLIPMILL_WEB_KEPT@];
const CacheName = "clipmill-" + Version;
const Page = "index.html";

self.addEventListener("install", (event) => {
  // Straight from the host, not from the browser's HTTP cache, which may hold the previous build's files.
  event.waitUntil(caches.open(CacheName)
    .then((cache) => cache.addAll(Kept.map((name) => new Request(name, {cache: "reload"}))))
    .then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith("clipmill-") && name !== CacheName)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET") {
    return;
  }
  const url = new URL(request.url);
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) {
    return;
  }
  // The folder itself is the page.
  const name = url.pathname.slice(scope.pathname.length) || Page;
  if (!Kept.includes(name)) {
    return;
  }
  event.respondWith(caches.open(CacheName)
    .then((cache) => cache.match(name))
    .then((kept) => kept || fetch(request)));
});
