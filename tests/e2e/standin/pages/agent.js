// The test's agent inside the service page. It reports what the page sees to the
// stand-in (POST /report) once the page has loaded, then runs the commands that the
// test queues (GET /agent/next) and posts their results.
(function () {
  "use strict";

  // Elements of app.html that the desktop client must remove; the last two must stay.
  var INSTALL_PROBES = [
    "install-button",
    "auth-install",
    "install-dialog",
    "alert-install-line",
    "i18n-install-button",
    "i18n-installed-button",
    "install-link",
  ];
  var KEPT_PROBES = ["foreign-install-link", "plain-link"];

  var pageId = Math.random().toString(36).slice(2);
  var pageSawInstallPrompt = false;
  var AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;

  // Registered by the page itself, after any injected script: must never fire.
  window.addEventListener("beforeinstallprompt", function () {
    pageSawInstallPrompt = true;
  });

  function sleep(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  function errorText(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    try { return String(e); } catch (_) { return "(unprintable)"; }
  }

  function post(report) {
    report.pageId = pageId;
    report.href = location.href;
    return fetch("/report", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(report),
      keepalive: true,
    }).catch(function () {});
  }

  function present(name) {
    return document.querySelector('[data-probe="' + name + '"]') !== null;
  }

  function probes(names) {
    var out = {};
    names.forEach(function (n) { out[n] = present(n); });
    return out;
  }

  function clientMarker() {
    var d = Object.getOwnPropertyDescriptor(window, "__TALVERIN_CLIENT__");
    var value = window.__TALVERIN_CLIENT__;
    var out = {
      type: typeof value,
      value: value === undefined ? null : JSON.parse(JSON.stringify(value)),
      frozen: value !== null && typeof value === "object" ? Object.isFrozen(value) : null,
      writable: d ? d.writable === true : null,
      configurable: d ? d.configurable === true : null,
      enumerable: d ? d.enumerable === true : null,
    };
    try { window.__TALVERIN_CLIENT__ = { kind: "web", version: "tampered" }; } catch (_) {}
    try { delete window.__TALVERIN_CLIENT__; } catch (_) {}
    var after = window.__TALVERIN_CLIENT__;
    out.afterTamper = after === undefined ? null : JSON.parse(JSON.stringify(after));
    return out;
  }

  async function invoke(command, args) {
    var host = window.__HOST__;
    if (!host || typeof host.invoke !== "function") return { available: false };
    var pending = {};
    try {
      var value = await Promise.race([host.invoke(command, args), sleep(5000).then(function () { return pending; })]);
      if (value === pending) return { available: true, outcome: "pending" };
      return { available: true, outcome: "resolved", value: value === undefined ? null : value };
    } catch (e) {
      return { available: true, outcome: "rejected", text: errorText(e) };
    }
  }

  // An element that turns into an install control after loading must go at that moment.
  async function lateInstallControl() {
    var el = document.createElement("div");
    el.setAttribute("data-probe", "late-auth-install");
    el.textContent = "late promo";
    document.body.appendChild(el);
    await sleep(20);
    var added = present("late-auth-install");
    el.className = "auth-install";
    await sleep(50);
    var stays = present("late-auth-install");
    if (stays) el.remove();
    return { presentBeforeClass: added, presentAfterClass: stays };
  }

  function installPrompt() {
    var ev = new Event("beforeinstallprompt", { cancelable: true });
    window.dispatchEvent(ev);
    return { pageListenerSaw: pageSawInstallPrompt, defaultPrevented: ev.defaultPrevented };
  }

  function storedLanguage() {
    try { return localStorage.getItem("talverin-ui-lang"); } catch (e) { return "error: " + errorText(e); }
  }

  async function snapshot() {
    var desktopVersion = document.getElementById("profile-desktop-version");
    return {
      origin: location.origin,
      isTop: window.top === window,
      navigatorLanguage: navigator.language,
      viewport: { width: window.innerWidth, height: window.innerHeight },
      client: clientMarker(),
      installPresent: probes(INSTALL_PROBES),
      keptPresent: probes(KEPT_PROBES),
      late: await lateInstallControl(),
      installPrompt: installPrompt(),
      invoke: await invoke("launcher_language"),
      uiLang: storedLanguage(),
      desktopVersion: desktopVersion ? desktopVersion.textContent : null,
    };
  }

  // A full-window target for a real click (xdotool), so the action carries a user gesture.
  function arm(kind, url) {
    var old = document.querySelector(".agent-overlay");
    if (old) old.remove();
    var el;
    if (kind === "link" || kind === "link-blank") {
      el = document.createElement("a");
      el.href = url;
      if (kind === "link-blank") el.target = "_blank";
    } else if (kind === "open") {
      el = document.createElement("button");
      el.type = "button";
      el.addEventListener("click", function () { window.open(url); });
    } else {
      throw new Error("unknown kind " + kind);
    }
    el.className = "agent-overlay";
    el.textContent = kind + ": " + url;
    el.addEventListener("click", function () {
      post({ type: "event", what: "clicked", kind: kind, url: url });
      setTimeout(function () { el.remove(); }, 0);
    });
    document.body.appendChild(el);
    return "armed";
  }

  // Messages that frames post to this page, in order; each also goes out as a report.
  var frameMessages = [];
  window.addEventListener("message", function (event) {
    var entry = { origin: event.origin, data: event.data };
    frameMessages.push(entry);
    post({ type: "frame-message", origin: event.origin, data: event.data });
  });

  async function frameMessage(tag, ms) {
    var deadline = Date.now() + (ms || 10000);
    for (;;) {
      var found = frameMessages.find(function (m) { return m.data && m.data.tag === tag; });
      if (found) return found;
      if (Date.now() > deadline) throw new Error("no message from frame " + tag);
      await sleep(50);
    }
  }

  // A full-window iframe on URL, for a real click on whatever its page shows there.
  function frame(url) {
    var old = document.querySelector(".agent-overlay");
    if (old) old.remove();
    var el = document.createElement("iframe");
    el.className = "agent-overlay agent-frame";
    el.src = url;
    document.body.appendChild(el);
    return "framed";
  }

  function frameLoaded(el, ms) {
    return Promise.race([
      new Promise(function (resolve) { el.addEventListener("load", resolve, { once: true }); }),
      sleep(ms || 5000).then(function () { throw new Error("frame did not load"); }),
    ]);
  }

  // What the page can do with frames of its own origin: one without an address (the
  // engine's initial about:blank), one with about:blank as its address, one with srcdoc.
  async function localFrames() {
    var out = {};
    var bare = document.createElement("iframe");
    document.body.appendChild(bare);
    bare.contentDocument.body.innerHTML = '<p id="w">written into bare</p>';
    out.bare = {
      url: bare.contentWindow.location.href,
      text: bare.contentDocument.getElementById("w").textContent,
    };

    var blank = document.createElement("iframe");
    var blankLoad = frameLoaded(blank);
    blank.src = "about:blank";
    document.body.appendChild(blank);
    await blankLoad;
    // Taken first: document.open() gives the frame's document the caller's address.
    out.blank = { url: blank.contentWindow.location.href };
    var doc = blank.contentDocument;
    doc.open();
    doc.write('<p id="w">written into about:blank</p>');
    doc.close();
    out.blank.text = blank.contentDocument.getElementById("w").textContent;

    var srcdoc = document.createElement("iframe");
    var srcdocLoad = frameLoaded(srcdoc);
    srcdoc.srcdoc = '<p id="s">from srcdoc</p><script>' +
      'parent.postMessage({ type: "frame", tag: "srcdoc", href: location.href }, "*");<' + "/script>";
    document.body.appendChild(srcdoc);
    await srcdocLoad;
    var sdoc = srcdoc.contentDocument;
    sdoc.body.insertAdjacentHTML("beforeend", '<p id="w">written into srcdoc</p>');
    out.srcdoc = {
      url: srcdoc.contentWindow.location.href,
      own: sdoc.getElementById("s").textContent,
      text: sdoc.getElementById("w").textContent,
      message: (await frameMessage("srcdoc", 5000)).data.href,
    };
    [bare, blank, srcdoc].forEach(function (el) { el.remove(); });
    return out;
  }

  var agent = {
    snapshot: snapshot, invoke: invoke, arm: arm, sleep: sleep, pageId: pageId,
    frame: frame, frameMessage: frameMessage, frameMessages: frameMessages, localFrames: localFrames,
    flood: window.standinFlood,
  };
  window.__agent = agent;

  async function run(command) {
    var report = { type: "result", id: command.id };
    try {
      var value = await new AsyncFunction("agent", command.code || "")(agent);
      report.ok = true;
      report.value = value === undefined ? null : value;
    } catch (e) {
      report.ok = false;
      report.error = errorText(e);
    }
    await post(report);
  }

  async function commandLoop(cursor) {
    for (;;) {
      var response;
      try {
        response = await fetch("/agent/next?after=" + cursor, { cache: "no-store" });
      } catch (_) {
        await sleep(500);
        continue;
      }
      if (response.status === 204) {
        cursor = Number(response.headers.get("X-Cursor"));
        continue;
      }
      if (!response.ok) {
        await sleep(500);
        continue;
      }
      var command = await response.json();
      cursor = command.id + 1;
      run(command);
    }
  }

  async function start() {
    // The cursor is taken before the snapshot goes out: a command queued after the test
    // has seen the snapshot always reaches this page.
    var cursor = (await (await fetch("/agent/cursor", { cache: "no-store" })).json()).cursor;
    var report = await snapshot();
    report.type = "snapshot";
    await post(report);
    commandLoop(cursor);
  }

  // The moment of the load event, for the start-up benchmark: the stand-in notes when
  // this report arrives, the page adds its own clock's view of the same moment.
  function reportLoaded() {
    var entry = performance.getEntriesByType("navigation")[0];
    post({
      type: "loaded",
      timeOrigin: performance.timeOrigin,
      loadEventStart: entry ? entry.loadEventStart : null,
      responseStart: entry ? entry.responseStart : null,
    });
  }

  if (document.readyState === "complete") {
    reportLoaded();
    start();
  } else {
    window.addEventListener("load", function () {
      reportLoaded();
      start();
    });
  }
})();
