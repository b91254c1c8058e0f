// The desktop client is already installed: hide the web application's offers to install it.
(function () {
  'use strict';
  if (location.origin !== '@SERVICE_ORIGIN@' || window.top !== window) {
    return;
  }

  var installControls = [
    '[data-install-talverin]',
    '.auth-install',
    '#install-dialog',
    '#alert-install-line',
    '[data-i18n="install.button"]',
    '[data-i18n="install.installedButton"]'
  ].join(',');
  var watchedAttributes = ['data-install-talverin', 'data-i18n', 'class', 'id', 'href'];

  function isInstallLink(link) {
    var url;
    try {
      url = new URL(link.getAttribute('href'), location.href);
    } catch (error) {
      return false;
    }
    return url.origin === location.origin && url.searchParams.has('install');
  }

  function removeInstallLinks(links) {
    for (var i = 0; i < links.length; i++) {
      if (isInstallLink(links[i])) {
        links[i].remove();
      }
    }
  }

  function removeInstallControls(root) {
    if (!root || (root.nodeType !== 1 && root.nodeType !== 9)) {
      return;
    }
    if (root.nodeType === 1 && root.matches(installControls)) {
      root.remove();
      return;
    }
    var controls = root.querySelectorAll(installControls);
    for (var i = 0; i < controls.length; i++) {
      controls[i].remove();
    }
    if (root.nodeType === 1 && root.matches('a[href]')) {
      removeInstallLinks([root]);
      return;
    }
    removeInstallLinks(root.querySelectorAll('a[href]'));
  }

  function handleRecords(records) {
    for (var i = 0; i < records.length; i++) {
      var record = records[i];
      if (record.type === 'attributes') {
        removeInstallControls(record.target);
        continue;
      }
      for (var j = 0; j < record.addedNodes.length; j++) {
        removeInstallControls(record.addedNodes[j]);
      }
    }
  }

  // At document start there may be no root element yet, so watch the document node itself;
  // everything the parser inserts afterwards is then seen.
  new MutationObserver(handleRecords).observe(document, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: watchedAttributes
  });
  removeInstallControls(document);

  // Registered before any page script, so stopping it here keeps every page listener from
  // seeing the prompt.
  window.addEventListener(
    'beforeinstallprompt',
    function (event) {
      event.preventDefault();
      event.stopImmediatePropagation();
    },
    true
  );
})();
