(function () {
  try {
    if (location.origin !== '@SERVICE_ORIGIN@') {
      return;
    }
    var stored = localStorage.getItem('talverin-ui-lang');
    if (stored === null || stored === '') {
      localStorage.setItem('talverin-ui-lang', '@LANGUAGE_CODE@');
    }
  } catch (error) {
    // Storage disabled or full: the service then picks its language itself.
  }
})();
