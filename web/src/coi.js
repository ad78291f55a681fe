// Makes the page cross-origin isolated on any static host: as a service worker it adds the two
// headers that isolation needs to every response of this site; on the page it installs itself
// and loads the page again once. Isolation gives the worker shared memory: Stop without ending
// the worker, and a prompt that waits for keys.
if (typeof window === 'undefined') {
  self.addEventListener('install', () => self.skipWaiting());
  self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
  self.addEventListener('fetch', (event) => {
    const request = event.request;
    if (request.cache === 'only-if-cached' && request.mode !== 'same-origin') return;
    event.respondWith(
      fetch(request).then((response) => {
        if (response.status === 0) return response;
        const headers = new Headers(response.headers);
        headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
        headers.set('Cross-Origin-Opener-Policy', 'same-origin');
        return new Response(response.body, {
          status: response.status,
          statusText: response.statusText,
          headers,
        });
      }),
    );
  });
} else if (!window.crossOriginIsolated && window.isSecureContext && 'serviceWorker' in navigator) {
  const key = 'tav-coi-reloaded';
  navigator.serviceWorker.register(document.currentScript.src).then((reg) => {
    // Once a worker controls the page, a reload gets the headers; only once per tab.
    if (sessionStorage.getItem(key)) return;
    const reload = () => {
      sessionStorage.setItem(key, '1');
      window.location.reload();
    };
    if (navigator.serviceWorker.controller) reload();
    else navigator.serviceWorker.ready.then(reload);
    void reg;
  });
}
