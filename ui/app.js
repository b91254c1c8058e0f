// Launcher flow: pick the language, ask the host to connect, fill in the texts; and
// connect again on every press of the button.
(function () {
  "use strict";

  var translations = window.TALVERIN_TRANSLATIONS || {};
  var button = document.getElementById("connect");
  var status = document.getElementById("status");

  var language = "en";
  var texts = translations.en;

  function isLanguage(code) {
    // A plain-object lookup would also accept "constructor" or ["ru"].
    return typeof code === "string" && Object.prototype.hasOwnProperty.call(translations, code);
  }

  // The host's command call; absent when the page is opened outside the desktop program.
  function commandCall() {
    var host = window.__HOST__;
    if (!host || typeof host.invoke !== "function") {
      return null;
    }
    return host.invoke.bind(host);
  }

  function browserLanguage() {
    var tag = navigator.language || "en";
    var primary = tag.replace(/_/g, "-").split("-")[0].toLowerCase();
    return isLanguage(primary) ? primary : "en";
  }

  async function storedLanguage() {
    var invoke = commandCall();
    if (!invoke) {
      return null;
    }
    try {
      var answer = await invoke("launcher_language");
      return isLanguage(answer) ? answer : null;
    } catch (failure) {
      return null;
    }
  }

  function setText(id, text) {
    document.getElementById(id).textContent = text;
  }

  function showTexts() {
    document.documentElement.lang = language;
    setText("eyebrow", texts.eyebrow);
    setText("intro", texts.intro);
    setText("hint", texts.hint);
    setText("desktop", texts.desktop);
    button.textContent = texts.connect + " \u2192";
  }

  // The disabled button is the only mark of a running attempt, so a click
  // during an attempt falls through here without a second connect.
  async function openTalverin() {
    if (button.disabled) {
      return;
    }
    var invoke = commandCall();
    if (!invoke) {
      status.textContent = texts.native;
      return;
    }
    button.disabled = true;
    status.textContent = texts.connecting;
    try {
      await invoke("connect", { language: language });
      status.textContent = texts.retry;
    } catch (failure) {
      // The host's failure text is for logs, not for the user.
      status.textContent = texts.error;
    } finally {
      button.disabled = false;
    }
  }

  // The connection is asked for as soon as the language is known, before the texts go in:
  // the window starts hidden, and the main window should not wait for this page's layout.
  async function start() {
    language = browserLanguage();
    var stored = await storedLanguage();
    if (stored) {
      language = stored;
    }
    texts = translations[language];
    var attempt = openTalverin();

    var version = window.TALVERIN_DESKTOP_VERSION;
    setText("desktop-version", version === undefined || version === null ? "" : String(version));
    showTexts();
    button.addEventListener("click", openTalverin);
    await attempt;
  }

  start();
})();
