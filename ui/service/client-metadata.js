// Tells the service's web application that it runs inside the desktop client.
(function () {
  'use strict';
  if (location.origin !== '@SERVICE_ORIGIN@' || window.top !== window) {
    return;
  }
  // Read-only and non-configurable so the page cannot pretend to be the browser build.
  Object.defineProperty(window, '__TALVERIN_CLIENT__', {
    value: Object.freeze({ kind: 'desktop', version: '@DESKTOP_VERSION@' }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
