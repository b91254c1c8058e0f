// Update prompt: ask the host which version is offered, show the offer in the
// user's language, and close through the host (Later) or open the download page.
(function () {
  "use strict";

  // heading, message, instruction, Later button, download button, error
  var TEXTS = {
    en: [
      "Update available",
      "Version {new} is available. You have {old}.",
      "Open the download page, then run the installer to update Talverin.",
      "Later",
      "Open downloads",
      "Could not open the download page. Please try again."
    ],
    de: [
      "Update verfügbar",
      "Version {new} ist verfügbar. Installiert ist {old}.",
      "Öffne die Downloadseite und führe das Installationsprogramm aus, um Talverin zu aktualisieren.",
      "Später",
      "Downloads öffnen",
      "Die Downloadseite konnte nicht geöffnet werden. Bitte erneut versuchen."
    ],
    fr: [
      "Mise à jour disponible",
      "La version {new} est disponible. Vous utilisez {old}.",
      "Ouvrez la page de téléchargement, puis lancez le programme d\u2019installation pour mettre à jour Talverin.",
      "Plus tard",
      "Ouvrir les téléchargements",
      "Impossible d\u2019ouvrir la page de téléchargement. Réessayez."
    ],
    es: [
      "Actualización disponible",
      "La versión {new} está disponible. Tienes la {old}.",
      "Abre la página de descargas y ejecuta el instalador para actualizar Talverin.",
      "Más tarde",
      "Abrir descargas",
      "No se pudo abrir la página de descargas. Inténtalo de nuevo."
    ],
    it: [
      "Aggiornamento disponibile",
      "È disponibile la versione {new}. Hai la {old}.",
      "Apri la pagina dei download, poi esegui il programma di installazione per aggiornare Talverin.",
      "Più tardi",
      "Apri download",
      "Impossibile aprire la pagina dei download. Riprova."
    ],
    ru: [
      "Доступно обновление",
      "Доступна версия {new}. У вас установлена {old}.",
      "Откройте страницу загрузок и запустите установщик, чтобы обновить Talverin.",
      "Позже",
      "Открыть загрузки",
      "Не удалось открыть страницу загрузок. Повторите попытку."
    ]
  };

  // The host's command call; absent when the page is opened outside the desktop program.
  function commandCall() {
    var host = window.__HOST__;
    if (!host || typeof host.invoke !== "function") {
      return null;
    }
    return host.invoke.bind(host);
  }

  function hasTexts(code) {
    // A plain-object lookup would also accept "constructor".
    return Object.prototype.hasOwnProperty.call(TEXTS, code);
  }

  function chooseLanguage(stored) {
    var tag = stored || navigator.language || "en";
    var code = String(tag).replace(/_/g, "-").split("-")[0].toLowerCase();
    return hasTexts(code) ? code : "en";
  }

  // Function replacers: a plain replacement string would expand "$&" and the like.
  function fillMessage(template, available, installed) {
    return template
      .replace("{new}", function () { return available; })
      .replace("{old}", function () { return installed; });
  }

  function setText(id, text) {
    document.getElementById(id).textContent = text;
  }

  function textOf(value) {
    return value === null || value === undefined ? "" : String(value);
  }

  async function run() {
    var invoke = commandCall();
    if (!invoke) {
      return;
    }

    var info;
    try {
      info = await invoke("update_info");
    } catch (failure) {
      return;
    }
    info = info || {};

    var available = textOf(info.available);
    if (available === "") {
      try {
        await invoke("dismiss_update");
      } catch (failure) {
        // Nothing to show: the prompt has nothing to offer either way.
      }
      return;
    }

    var language = chooseLanguage(info.language);
    var texts = TEXTS[language];
    document.documentElement.lang = language;

    var later = document.getElementById("later");
    var download = document.getElementById("download");
    setText("title", texts[0]);
    setText("message", fillMessage(texts[1], available, textOf(info.installed)));
    setText("instruction", texts[2]);
    later.textContent = texts[3];
    download.textContent = texts[4];

    later.addEventListener("click", function () {
      // The host answers null even when it cannot close; a refusal changes nothing here.
      invoke("dismiss_update").catch(function () {});
    });

    // The disabled button is the only mark of a running call, so a second
    // press during the call makes no second one.
    download.addEventListener("click", async function () {
      if (download.disabled) {
        return;
      }
      download.disabled = true;
      try {
        await invoke("open_update_downloads");
      } catch (failure) {
        setText("message", texts[5]);
        download.disabled = false;
      }
    });

    later.focus();
  }

  run();
})();
