// Shows the desktop client's version above the service's version line in the profile view.
(function () {
  'use strict';
  if (location.origin !== '@SERVICE_ORIGIN@' || window.top !== window) {
    return;
  }
  var client = window.__TALVERIN_CLIENT__;
  if (!client || client.kind !== 'desktop' || !client.version) {
    return;
  }

  var labels = {
    en: 'Desktop version',
    de: 'Desktop-Version',
    fr: 'Version de bureau',
    es: 'Versión de escritorio',
    it: 'Versione desktop',
    ru: 'Версия для компьютера'
  };

  function nonEmptyText(value) {
    return typeof value === 'string' && value !== '' ? value : '';
  }

  // The page may declare I18n with const/let, which never becomes a window property, so it
  // is looked up by name.
  function serviceLanguage() {
    var language = '';
    try {
      if (typeof I18n !== 'undefined' && I18n && typeof I18n.getLanguage === 'function') {
        language = nonEmptyText(I18n.getLanguage());
      }
    } catch (error) {
      language = '';
    }
    if (language) {
      return language;
    }
    var root = document.documentElement;
    return (root && nonEmptyText(root.getAttribute('lang'))) || 'en';
  }

  function labelFor(language) {
    return Object.prototype.hasOwnProperty.call(labels, language) ? labels[language] : labels.en;
  }

  function findOrCreateLine(serviceLine) {
    var line = document.getElementById('profile-desktop-version');
    if (line) {
      return line;
    }
    var parent = serviceLine.parentNode;
    if (!parent || parent.nodeType !== 1) {
      return null;
    }
    line = document.createElement('p');
    line.id = 'profile-desktop-version';
    line.className = 'muted profile-app-version';
    parent.insertBefore(line, serviceLine);
    return line;
  }

  function update() {
    var serviceLine = document.getElementById('profile-app-version');
    if (!serviceLine) {
      return;
    }
    var line = findOrCreateLine(serviceLine);
    if (!line) {
      return;
    }
    var text = labelFor(serviceLanguage()) + ' ' + client.version;
    // Writing the same text again would be a mutation of its own and wake the observer
    // forever.
    if (line.textContent !== text) {
      line.textContent = text;
    }
  }

  new MutationObserver(update).observe(document, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ['lang']
  });
  update();
})();
