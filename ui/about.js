// About page: ask the host for the version and the stored language, fill in the texts,
// and hand the maker's links and the closing of the window to the host.
(function () {
  "use strict";

  // Filled in when the program is built.
  var MAKER_DOMAIN = "@MAKER_DOMAIN@";
  var COPYRIGHT = "\u00A9 2026 Ostravane";

  function madeBy(lead) {
    return lead + " <strong>Ostravane</strong> \u00B7 " + MAKER_DOMAIN;
  }

  var STRINGS = {
    en: {
      version: "Version {v}",
      by: madeBy("Made by"),
      website: "Visit our website",
      support: "Support & contact",
      facebook: "Follow us on Facebook",
      hint: "Like Talverin? Follow our Facebook page or leave a recommendation there.",
      licence: "Licence agreement",
      close: "Close",
      error: "Could not open the page. Please try again."
    },
    de: {
      version: "Version {v}",
      by: madeBy("Entwickelt von"),
      website: "Zu unserer Website",
      support: "Support & Kontakt",
      facebook: "Folge uns auf Facebook",
      hint: "Gefällt dir Talverin? Folge unserer Facebook-Seite oder hinterlasse dort eine Empfehlung.",
      licence: "Lizenzvertrag",
      close: "Schließen",
      error: "Die Seite konnte nicht geöffnet werden. Bitte versuche es erneut."
    },
    fr: {
      version: "Version {v}",
      by: madeBy("Créé par"),
      website: "Visiter notre site",
      support: "Assistance et contact",
      facebook: "Suivez-nous sur Facebook",
      hint: "Vous aimez Talverin ? Suivez notre page Facebook ou laissez-y une recommandation.",
      licence: "Contrat de licence",
      close: "Fermer",
      error: "Impossible d\u2019ouvrir la page. Réessayez."
    },
    es: {
      version: "Versión {v}",
      by: madeBy("Creado por"),
      website: "Visita nuestra web",
      support: "Soporte y contacto",
      facebook: "Síguenos en Facebook",
      hint: "¿Te gusta Talverin? Sigue nuestra página de Facebook o deja allí una recomendación.",
      licence: "Contrato de licencia",
      close: "Cerrar",
      error: "No se pudo abrir la página. Inténtalo de nuevo."
    },
    it: {
      version: "Versione {v}",
      by: madeBy("Realizzato da"),
      website: "Visita il nostro sito",
      support: "Assistenza e contatti",
      facebook: "Seguici su Facebook",
      hint: "Ti piace Talverin? Segui la nostra pagina Facebook o lascia lì una raccomandazione.",
      licence: "Contratto di licenza",
      close: "Chiudi",
      error: "Impossibile aprire la pagina. Riprova."
    },
    ru: {
      version: "Версия {v}",
      by: madeBy("Разработано"),
      website: "Наш сайт",
      support: "Поддержка и контакты",
      facebook: "Мы в Facebook",
      hint: "Нравится Talverin? Подпишитесь на нашу страницу в Facebook или оставьте там рекомендацию.",
      licence: "Лицензионное соглашение",
      close: "Закрыть",
      error: "Не удалось открыть страницу. Повторите попытку."
    }
  };
  window.TALVERIN_ABOUT_STRINGS = STRINGS;

  var LINK_IDS = ["website", "support", "facebook"];
  var PLAIN_TEXT_IDS = ["website", "support", "facebook", "licence", "close"];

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
    return Object.prototype.hasOwnProperty.call(STRINGS, code);
  }

  function chooseLanguage(stored) {
    var tag = stored || navigator.language || "en";
    var code = String(tag).replace(/_/g, "-").split("-")[0].toLowerCase();
    return hasTexts(code) ? code : "en";
  }

  function textOf(value) {
    return value === null || value === undefined ? "" : String(value);
  }

  function element(id) {
    return document.getElementById(id);
  }

  async function aboutInfo(invoke) {
    try {
      var info = await invoke("about_info");
      return info && typeof info === "object" ? info : {};
    } catch (failure) {
      return {};
    }
  }

  function showTexts(texts, info) {
    // A function replacer: a plain string would expand "$&" and the like.
    element("version").textContent = texts.version.replace("{v}", function () {
      return textOf(info.version);
    });
    // The only markup of the page, and a fixed text of it: never anything from outside.
    element("by").innerHTML = texts.by;
    PLAIN_TEXT_IDS.forEach(function (id) {
      element(id).textContent = texts[id];
    });
    element("facebook-hint").textContent = texts.hint;
    element("copyright").textContent = COPYRIGHT;
    element("licence-text").textContent = typeof window.TALVERIN_EULA === "string" ? window.TALVERIN_EULA : "";
  }

  function wireLinks(invoke, texts) {
    var status = element("status");
    LINK_IDS.forEach(function (id) {
      var button = element(id);
      // Every click makes its own call; the button is never disabled.
      button.addEventListener("click", function () {
        status.textContent = "";
        invoke("open_about_link", { target: button.getAttribute("data-link") }).catch(function () {
          status.textContent = texts.error;
        });
      });
    });
  }

  function wireClosing(invoke) {
    element("close").addEventListener("click", function () {
      invoke("close_about").catch(function () {
        window.close();
      });
    });
    document.addEventListener("keydown", function (event) {
      if (event.key === "Escape") {
        invoke("close_about").catch(function () {});
      }
    });
  }

  async function run() {
    var invoke = commandCall();
    if (!invoke) {
      return;
    }
    var info = await aboutInfo(invoke);
    var language = chooseLanguage(info.language);
    var texts = STRINGS[language];
    document.documentElement.lang = language;

    showTexts(texts, info);
    wireLinks(invoke, texts);
    wireClosing(invoke);
    element("close").focus();
  }

  run();
})();
