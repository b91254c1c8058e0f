// Download status page: one row per download, started and then finished or failed, in the
// user's language; a finished file that may be revealed gets a "Show in folder" button. Each
// row stays 5 seconds after its latest status; when the last row has gone the page asks the
// host to hide its window. On the service's own origin the same rows float over the page.
(function () {
  "use strict";

  var LOCAL_PAGE_ORIGINS = ["marindel://localhost", "http://marindel.localhost", "https://marindel.localhost"];
  var SERVICE_ORIGIN = "https://@SERVICE_HOST@";
  var ROW_LIFETIME_MS = 5000;
  var SLIDE_MS = 220;
  var STATES = ["started", "finished", "failed"];

  // started, finished, failed, reveal button
  var TEXTS = {
    en: ["Downloading\u2026", "Downloaded to Downloads", "Download failed. Please try again.", "Show in folder"],
    de: ["Wird heruntergeladen\u2026", "Im Ordner Downloads gespeichert", "Download fehlgeschlagen. Bitte erneut versuchen.", "Im Ordner anzeigen"],
    fr: ["Téléchargement en cours\u2026", "Enregistré dans Téléchargements", "Échec du téléchargement. Réessayez.", "Afficher dans le dossier"],
    es: ["Descargando\u2026", "Guardado en Descargas", "Error de descarga. Inténtalo de nuevo.", "Mostrar en la carpeta"],
    it: ["Download in corso\u2026", "Salvato in Download", "Download non riuscito. Riprova.", "Mostra nella cartella"],
    ru: ["Скачивание\u2026", "Сохранено в папке загрузок", "Не удалось скачать. Повторите попытку.", "Показать в папке"]
  };

  var PANEL_STYLE = "position:fixed;bottom:20px;right:20px;z-index:2147483647;width:min(360px,calc(100vw - 40px));" +
    "max-height:45vh;overflow:auto;background:#172433;color:#fff;border:1px solid #8aa0b5;border-radius:12px;" +
    "padding:12px;box-shadow:0 4px 24px #0006;font:14px/1.5 system-ui";
  // In its own window the panel fills the window.
  var LOCAL_PANEL_STYLE = ";bottom:0;right:0;width:calc(100% - 26px);max-height:calc(100vh - 26px);border-radius:8px";
  var ROW_STYLE = "padding:8px;overflow-wrap:anywhere";
  var BUTTON_STYLE = "display:block;width:100%;text-align:left;border:0;background:transparent;color:inherit;" +
    "font:inherit;cursor:pointer;padding:0";
  var SLIDE_FRAMES = [
    { transform: "translateY(calc(100% + 40px))", opacity: 0 },
    { transform: "translateY(0)", opacity: 1 }
  ];

  function pageOrigin() {
    // Engines give schemes of their own no serialised origin; the scheme and host name it.
    if (location.origin && location.origin !== "null") return location.origin;
    return location.protocol + "//" + location.host;
  }

  function isTopFrame() {
    try {
      return window.top === window;
    } catch (e) {
      return false;
    }
  }

  var origin = pageOrigin();
  var local = LOCAL_PAGE_ORIGINS.indexOf(origin) >= 0;
  if (!(local || origin === SERVICE_ORIGIN) || !isTopFrame()) return;

  // The host's command call, only for the program's own page; elsewhere nothing is called.
  function call(command, args) {
    if (!local) return Promise.resolve(null);
    var host = window.__HOST__;
    if (!host || typeof host.invoke !== "function") return Promise.reject("no host");
    try {
      return Promise.resolve(host.invoke(command, args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function ignore() {}

  function hasTexts(code) {
    // A plain-object lookup would also accept "constructor".
    return Object.prototype.hasOwnProperty.call(TEXTS, code);
  }

  function storedLanguage() {
    try {
      return window.localStorage.getItem("talverin-ui-lang");
    } catch (e) {
      return "";
    }
  }

  function labelsFor(record) {
    var candidates = [record.lang, storedLanguage(), document.documentElement.lang, "en"];
    var tag = "en";
    for (var i = 0; i < candidates.length; i++) {
      if (typeof candidates[i] === "string" && candidates[i] !== "") {
        tag = candidates[i];
        break;
      }
    }
    var code = tag.split("-")[0];
    return TEXTS[hasTexts(code) ? code : "en"];
  }

  function reducedMotion() {
    return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  }

  function slide(element, entering) {
    if (reducedMotion() || typeof element.animate !== "function") return;
    var frames = entering ? SLIDE_FRAMES : SLIDE_FRAMES.slice().reverse();
    element.animate(frames, { duration: SLIDE_MS, easing: "ease-out" });
  }

  var panel = null;
  var openRows = []; // oldest first

  function panelInDocument() {
    return panel !== null && document.contains(panel);
  }

  function ensurePanel() {
    if (panelInDocument()) return panel;
    panel = document.createElement("section");
    panel.setAttribute("aria-live", "polite");
    // Through the style object, which the pages' security policy allows, unlike style markup.
    panel.style.cssText = PANEL_STYLE + (local ? LOCAL_PANEL_STYLE : "");
    document.body.appendChild(panel);
    slide(panel, true);
    return panel;
  }

  function newRow(container, record) {
    var element = document.createElement("div");
    element.style.cssText = ROW_STYLE;
    var status = document.createElement("span");
    element.appendChild(status);
    container.appendChild(element);
    var name = typeof record.name === "string" ? record.name : "";
    return { id: record.id, name: name, element: element, status: status, timer: null };
  }

  function findRow(container, record) {
    if (record.state !== "started") {
      for (var i = 0; i < openRows.length; i++) {
        if (openRows[i].id === record.id) return openRows[i];
      }
    }
    var row = newRow(container, record);
    if (record.state === "started") openRows.push(row);
    return row;
  }

  function leaveOpenRows(row) {
    var index = openRows.indexOf(row);
    if (index >= 0) openRows.splice(index, 1);
  }

  function revealButton(text, token) {
    var button = document.createElement("button");
    button.type = "button";
    button.textContent = text;
    button.style.cssText = BUTTON_STYLE;
    button.addEventListener("click", function () {
      button.disabled = true;
      call("reveal_download", { token: token }).then(ignore, function () {
        button.disabled = false;
      });
    });
    return button;
  }

  function removeRow(row, container) {
    if (row.element.parentNode) row.element.parentNode.removeChild(row.element);
    if (container.children.length > 0) return;
    if (container.parentNode) container.parentNode.removeChild(container);
    if (local && !panelInDocument()) call("hide_downloads").then(ignore, ignore);
  }

  function expire(row) {
    leaveOpenRows(row);
    var container = row.element.parentNode;
    if (!container) return;
    // Without motion the row goes in the same moment, exactly when its time is up.
    if (reducedMotion()) {
      removeRow(row, container);
      return;
    }
    slide(container.children.length === 1 ? container : row.element, false);
    setTimeout(function () {
      removeRow(row, container);
    }, SLIDE_MS);
  }

  function show(record) {
    var labels = labelsFor(record);
    if (!document.body) return;
    var row = findRow(ensurePanel(), record);
    clearTimeout(row.timer);
    var name = typeof record.name === "string" && record.name !== "" ? record.name : row.name;
    var text = labels[STATES.indexOf(record.state)] + (name !== "" ? ": " + name : "");
    if (local && record.state === "finished" && typeof record.reveal === "string") {
      row.status.textContent = "";
      row.status.appendChild(revealButton(text + " \u00b7 " + labels[3], record.reveal));
    } else {
      row.status.textContent = text;
    }
    if (record.state !== "started") leaveOpenRows(row);
    row.timer = setTimeout(function () {
      expire(row);
    }, ROW_LIFETIME_MS);
  }

  window.addEventListener("talverin-download-status", function (event) {
    var record = event.detail;
    if (!record || typeof record !== "object" || STATES.indexOf(record.state) < 0) return;
    show(record);
  });
  if (local) call("downloads_ready").then(ignore, ignore);
})();
