// The scripts injected into the service page, run in Chromium on fixture pages.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import {
  FIXED_SCRIPTS,
  LANGUAGE_SCRIPT,
  OTHER_ORIGIN,
  SERVICE_ORIGIN,
  html,
  injectedScripts,
  launchChromium,
  openClient,
  readScript,
} from './lib/service-harness.mjs';
import { DESKTOP_VERSION } from './lib/build-version.mjs';

const APP = `${SERVICE_ORIGIN}/app`;
const TIMEOUT = { timeout: 60000 };

let browser;
before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
});

// Opens `body` at `url` in a fresh context with the client's scripts and returns the client.
async function load(body, { url = APP, ...options } = {}) {
  const client = await openClient(browser, { pages: { [url]: body }, ...options });
  await client.page.goto(url);
  return client;
}

function dataNames(target) {
  return target.evaluate(() => [...document.querySelectorAll('[data-name]')].map((e) => e.dataset.name));
}

describe('script texts', () => {
  test('are classic scripts that the build can embed', () => {
    const names = [...FIXED_SCRIPTS, LANGUAGE_SCRIPT];
    for (const name of names) {
      assert.ok(!readScript(name).includes(')__embed__"'), `${name} contains the embedding delimiter`);
    }
    for (const [index, text] of injectedScripts({ language: 'ru' }).entries()) {
      assert.doesNotThrow(() => new vm.Script(text), `${names[index]} does not parse as a classic script`);
    }
    assert.ok(readScript(LANGUAGE_SCRIPT).includes("'@LANGUAGE_CODE@'"));
  });
});

describe('client marker', () => {
  const page = html(`
    <script>
      window.seenAtStart = window.__TALVERIN_CLIENT__;
      window.sloppy = {};
      window.__TALVERIN_CLIENT__ = { kind: 'web', version: '9' };
      sloppy.deleted = delete window.__TALVERIN_CLIENT__;
      __TALVERIN_CLIENT__.kind = 'web';
    </script>
    <script>
      'use strict';
      window.strict = {};
      const attempts = {
        assign: () => { window.__TALVERIN_CLIENT__ = { kind: 'web' }; },
        bareAssign: () => { __TALVERIN_CLIENT__ = { kind: 'web' }; },
        remove: () => { delete window.__TALVERIN_CLIENT__; },
        field: () => { window.__TALVERIN_CLIENT__.version = '9.9.9'; },
        addField: () => { window.__TALVERIN_CLIENT__.extra = 1; },
        redefine: () => { Object.defineProperty(window, '__TALVERIN_CLIENT__', { value: 1 }); },
      };
      for (const [name, attempt] of Object.entries(attempts)) {
        try { attempt(); strict[name] = 'no error'; } catch (error) { strict[name] = error.name; }
      }
    </script>`);

  test('is a frozen desktop record that the page can neither replace nor delete', TIMEOUT, async () => {
    const { page: tab, errors, close } = await load(page);
    const state = await tab.evaluate(() => ({
      value: { ...window.__TALVERIN_CLIENT__ },
      seenAtStart: window.seenAtStart === window.__TALVERIN_CLIENT__,
      frozen: Object.isFrozen(window.__TALVERIN_CLIENT__),
      descriptor: (({ writable, configurable, enumerable }) => ({ writable, configurable, enumerable }))(
        Object.getOwnPropertyDescriptor(window, '__TALVERIN_CLIENT__'),
      ),
      listed: Object.keys(window).includes('__TALVERIN_CLIENT__'),
      sloppy: window.sloppy,
      strict: window.strict,
    }));
    await close();
    assert.deepEqual(errors, []);
    assert.deepEqual(state.value, { kind: 'desktop', version: DESKTOP_VERSION });
    assert.equal(state.seenAtStart, true);
    assert.equal(state.frozen, true);
    assert.deepEqual(state.descriptor, { writable: false, configurable: false, enumerable: false });
    assert.equal(state.listed, false);
    assert.deepEqual(state.sloppy, { deleted: false });
    assert.deepEqual(state.strict, {
      assign: 'TypeError',
      bareAssign: 'TypeError',
      remove: 'TypeError',
      field: 'TypeError',
      addField: 'TypeError',
      redefine: 'TypeError',
    });
  });
});

describe('install controls', () => {
  // data-name marks every probe; the ones named gone-* must disappear, keep-* must stay.
  const page = html(`
    <a data-name="keep-link-unresolvable" href="http://[::1/?install">bad</a>
    <button data-name="gone-attribute" data-install-talverin>Install</button>
    <div data-name="gone-class" class="card auth-install">Install the app</div>
    <dialog data-name="gone-dialog" id="install-dialog"></dialog>
    <div data-name="gone-alert" id="alert-install-line"></div>
    <button data-name="gone-i18n-button" data-i18n="install.button"></button>
    <span data-name="gone-i18n-installed" data-i18n="install.installedButton"></span>
    <section data-name="keep-holder">
      <div data-name="gone-nested" class="auth-install"><span data-name="gone-nested-child"></span></div>
    </section>
    <a data-name="gone-link-query" href="/app?install">a</a>
    <a data-name="gone-link-later-param" href="?x=1&install">b</a>
    <a data-name="gone-link-empty-value" href="${SERVICE_ORIGIN}/download?install=">c</a>
    <a data-name="gone-link-value-fragment" href="/app?install=1#top">d</a>
    <a data-name="keep-link-foreign" href="${OTHER_ORIGIN}/app?install">e</a>
    <a data-name="keep-link-other-port" href="${SERVICE_ORIGIN}:8443/app?install">f</a>
    <a data-name="keep-link-similar-param" href="/app?installer=1">g</a>
    <a data-name="keep-link-value-only" href="/app?mode=install">h</a>
    <a data-name="keep-link-fragment" href="/app#install">i</a>
    <a data-name="keep-anchor-without-href" name="install">j</a>
    <div data-name="keep-i18n-other" data-i18n="install.title"></div>
    <div data-name="keep-class-similar" class="auth-installer"></div>
    <div data-name="keep-gains-class" class="card"></div>
    <div data-name="keep-gains-i18n"></div>
    <div data-name="keep-gains-id"></div>
    <div data-name="keep-gains-attribute"></div>
    <a data-name="keep-gains-href" href="/app">k</a>
    <script>window.seenByPage = [...document.querySelectorAll('[data-name]')].map((e) => e.dataset.name);</script>`);

  const keptAtLoad = [
    'keep-link-unresolvable',
    'keep-holder',
    'keep-link-foreign',
    'keep-link-other-port',
    'keep-link-similar-param',
    'keep-link-value-only',
    'keep-link-fragment',
    'keep-anchor-without-href',
    'keep-i18n-other',
    'keep-class-similar',
    'keep-gains-class',
    'keep-gains-i18n',
    'keep-gains-id',
    'keep-gains-attribute',
    'keep-gains-href',
  ];

  test('are gone before the page can see them', TIMEOUT, async () => {
    const { page: tab, errors, close } = await load(page);
    const remaining = await dataNames(tab);
    const seenByPage = await tab.evaluate(() => window.seenByPage);
    await close();
    assert.deepEqual(errors, []);
    assert.deepEqual(remaining, keptAtLoad);
    assert.deepEqual(seenByPage, keptAtLoad);
  });

  test('added or turned into install controls later are removed', TIMEOUT, async () => {
    const { page: tab, errors, close } = await load(page);
    await tab.evaluate(() => {
      const add = (markup) => document.body.insertAdjacentHTML('beforeend', markup);
      add('<button data-name="late-attribute" data-install-talverin></button>');
      add('<div data-name="late-class" class="auth-install"></div>');
      add('<div data-name="late-dialog" id="install-dialog"></div>');
      add('<div data-name="late-alert" id="alert-install-line"></div>');
      add('<button data-name="late-i18n-button" data-i18n="install.button"></button>');
      add('<button data-name="late-i18n-installed" data-i18n="install.installedButton"></button>');
      add('<a data-name="late-link" href="?install">x</a>');
      add('<a data-name="late-keep-foreign" href="https://other.example/?install">x</a>');
      const view = document.createElement('main');
      view.dataset.name = 'late-keep-view';
      view.innerHTML =
        '<p data-name="late-nested" class="auth-install"></p><a data-name="late-nested-link" href="/x?y&install">x</a>';
      document.body.append(view);
      const probe = (name) => document.querySelector(`[data-name="${name}"]`);
      probe('keep-gains-class').classList.add('auth-install');
      probe('keep-gains-i18n').setAttribute('data-i18n', 'install.button');
      probe('keep-gains-id').id = 'install-dialog';
      probe('keep-gains-attribute').setAttribute('data-install-talverin', '');
      probe('keep-gains-href').setAttribute('href', '/app?install');
    });
    const remaining = await dataNames(tab);
    await close();
    assert.deepEqual(errors, []);
    const gained = ['keep-gains-class', 'keep-gains-i18n', 'keep-gains-id', 'keep-gains-attribute', 'keep-gains-href'];
    assert.deepEqual(remaining, [
      ...keptAtLoad.filter((name) => !gained.includes(name)),
      'late-keep-foreign',
      'late-keep-view',
    ]);
  });

  test('the install prompt reaches no page listener and is cancelled', TIMEOUT, async () => {
    const { page: tab, close } = await load(
      html(`<script>
        window.heard = [];
        window.addEventListener('beforeinstallprompt', () => heard.push('window capture'), true);
        window.addEventListener('beforeinstallprompt', () => heard.push('window bubble'));
        window.onbeforeinstallprompt = () => heard.push('handler property');
        document.addEventListener('beforeinstallprompt', () => heard.push('document capture'), true);
      </script>`),
    );
    const outcome = await tab.evaluate(() => {
      const event = new Event('beforeinstallprompt', { cancelable: true });
      const notCancelled = window.dispatchEvent(event);
      return { heard: window.heard, defaultPrevented: event.defaultPrevented, notCancelled };
    });
    await close();
    assert.deepEqual(outcome, { heard: [], defaultPrevented: true, notCancelled: false });
  });
});

describe('desktop version line', () => {
  const profile = `<section id="profile"><h2>Profile</h2><p id="profile-app-version" class="muted">Web 3.4.1</p></section>`;

  function readLine(tab) {
    return tab.evaluate(() => {
      const lines = document.querySelectorAll('[id="profile-desktop-version"]');
      const line = lines[0];
      return line
        ? {
            count: lines.length,
            tag: line.tagName,
            className: line.className,
            before: line.nextElementSibling?.id,
            text: line.textContent,
          }
        : { count: 0 };
    });
  }

  test('is inserted before the service version in the document language', TIMEOUT, async () => {
    const { page: tab, errors, close } = await load(html(profile, { lang: 'de' }));
    const line = await readLine(tab);
    await close();
    assert.deepEqual(errors, []);
    assert.deepEqual(line, {
      count: 1,
      tag: 'P',
      className: 'muted profile-app-version',
      before: 'profile-app-version',
      text: `Desktop-Version ${DESKTOP_VERSION}`,
    });
  });

  test('follows the lang attribute and writes only when the text changes', TIMEOUT, async () => {
    const { page: tab, close } = await load(html(profile, { lang: 'en' }));
    await tab.evaluate(() => {
      window.lineWrites = 0;
      new MutationObserver((records) => {
        window.lineWrites += records.length;
      }).observe(document.getElementById('profile-desktop-version'), {
        childList: true,
        characterData: true,
        subtree: true,
      });
    });
    const steps = [
      ['it', `Versione desktop ${DESKTOP_VERSION}`, 1],
      ['fr', `Version de bureau ${DESKTOP_VERSION}`, 1],
      ['es', `Versión de escritorio ${DESKTOP_VERSION}`, 1],
      ['ru', `Версия для компьютера ${DESKTOP_VERSION}`, 1],
      ['de', `Desktop-Version ${DESKTOP_VERSION}`, 1],
      ['pt', `Desktop version ${DESKTOP_VERSION}`, 1],
      ['en', `Desktop version ${DESKTOP_VERSION}`, 0],
      ['DE', `Desktop version ${DESKTOP_VERSION}`, 0],
      ['', `Desktop version ${DESKTOP_VERSION}`, 0],
      [null, `Desktop version ${DESKTOP_VERSION}`, 0],
    ];
    for (const [lang, text, writes] of steps) {
      const before = await tab.evaluate((value) => {
        const root = document.documentElement;
        if (value === null) root.removeAttribute('lang');
        else root.setAttribute('lang', value);
        return window.lineWrites;
      }, lang);
      const after = await tab.evaluate(() => ({
        text: document.getElementById('profile-desktop-version').textContent,
        writes: window.lineWrites,
      }));
      assert.deepEqual({ text: after.text, writes: after.writes - before }, { text, writes }, `lang ${lang}`);
    }
    await close();
  });

  test("prefers the service's I18n language over the lang attribute", TIMEOUT, async () => {
    // Declared with const, as a page script would: it is no window property.
    const page = html(
      `<script>const I18n = { current: 'fr', getLanguage() { return this.current; } };</script>${profile}`,
      { lang: 'de' },
    );
    const { page: tab, close } = await load(page);
    const text = () => tab.evaluate(() => document.getElementById('profile-desktop-version').textContent);
    const seen = [await text()];
    await tab.evaluate(() => {
      I18n.current = 'es';
      document.body.append(document.createElement('div'));
    });
    seen.push(await text());
    await tab.evaluate(() => {
      I18n.current = '';
      document.body.append(document.createElement('div'));
    });
    seen.push(await text());
    await tab.evaluate(() => {
      I18n.current = 'ru';
      document.documentElement.lang = 'it';
    });
    seen.push(await text());
    await close();
    assert.deepEqual(seen, [
      `Version de bureau ${DESKTOP_VERSION}`,
      `Versión de escritorio ${DESKTOP_VERSION}`,
      `Desktop-Version ${DESKTOP_VERSION}`,
      `Версия для компьютера ${DESKTOP_VERSION}`,
    ]);
  });

  test('appears when the profile view is rendered later, once per view', TIMEOUT, async () => {
    const { page: tab, close } = await load(html('<main id="view"></main>'));
    const before = await readLine(tab);
    const render = () =>
      tab.evaluate((markup) => {
        document.getElementById('view').innerHTML = markup;
      }, profile);
    await render();
    const first = await readLine(tab);
    await render();
    const second = await readLine(tab);
    await close();
    assert.deepEqual(before, { count: 0 });
    for (const line of [first, second]) {
      assert.deepEqual(line, {
        count: 1,
        tag: 'P',
        className: 'muted profile-app-version',
        before: 'profile-app-version',
        text: `Desktop version ${DESKTOP_VERSION}`,
      });
    }
  });

  test('is not shown without a desktop marker', TIMEOUT, async () => {
    const markers = [
      '',
      "window.__TALVERIN_CLIENT__ = { kind: 'web', version: '0.2.0' };",
      "window.__TALVERIN_CLIENT__ = { kind: 'desktop', version: '' };",
    ];
    for (const marker of markers) {
      const { page: tab, close } = await load(html(profile), { only: ['desktop-version.js'], before: [marker] });
      const line = await readLine(tab);
      await close();
      assert.deepEqual(line, { count: 0 }, marker);
    }
  });
});

describe('translation bounds', () => {
  // The wrappers call the page's functions asynchronously, so each function takes its next
  // step from the queue window.plan[name]: a delay then value or error, a synchronous throw, or
  // a plain return value. Each call is logged with its receiver, arguments and the state of the
  // signal it was given.
  function translationPage({ t, functions = ['detect', 'onDevice', 'api', 'source', 'plain'] } = {}) {
    const definitions = {
      detect: 'function detectSourceLanguage() { return planned("detect", this, arguments); }',
      onDevice: 'function translateOnDevice() { return planned("onDevice", this, arguments); }',
      api: 'function api(path, options) { return planned("api", this, arguments); }',
      source:
        'function translationSourceText(message) { calls.push({ name: "source", receiver: this, args: [...arguments] }); return "page:" + message.text; }',
      plain: 'function messagePlainText(message) { return message.text; }',
      constDetect: 'const detectSourceLanguage = function () { return planned("detect", this, arguments); };',
    };
    const tFunction =
      t === undefined ? '' : `function t(key) { return key === 'translate.failed' ? ${JSON.stringify(t)} : key; }`;
    return html(`<script>
      window.calls = [];
      window.plan = { detect: [], onDevice: [], api: [] };
      function planned(name, receiver, args) {
        const signal = args[1] && args[1].signal;
        calls.push({ name, receiver, args: [...args], abortedAtCall: signal ? signal.aborted : undefined });
        const step = plan[name].shift() || {};
        if (step.throws) throw step.error;
        if ('returns' in step) return step.returns;
        return new Promise((resolve, reject) =>
          setTimeout(() => (step.error ? reject(step.error) : resolve(step.value)), step.delay || 0));
      }
      ${functions.map((name) => definitions[name]).join('\n')}
      ${tFunction}
      window.originals = {
        detectSourceLanguage: typeof detectSourceLanguage === 'function' ? detectSourceLanguage : undefined,
        translateOnDevice: typeof translateOnDevice === 'function' ? translateOnDevice : undefined,
        api: typeof api === 'function' ? api : undefined,
        translationSourceText: typeof translationSourceText === 'function' ? translationSourceText : undefined,
      };
      window.track = (promise) => {
        const record = { state: 'pending', startedAt: Date.now() };
        promise.then(
          (value) => Object.assign(record, { state: 'fulfilled', value, after: Date.now() - record.startedAt }),
          (error) => Object.assign(record, { state: 'rejected', error, after: Date.now() - record.startedAt }),
        );
        return record;
      };
    </script>`);
  }

  // The clock is paused once the page has loaded; from then on time moves only by runFor.
  async function loadWithClock(options) {
    const client = await openClient(browser, { pages: { [APP]: translationPage(options) }, clock: true });
    await client.page.goto(APP);
    await client.page.clock.pauseAt(100000);
    return client;
  }

  function outcome(tab) {
    return tab.evaluate(() => {
      const { state, value, error, after } = window.result;
      return { state, value, after, message: error?.message };
    });
  }

  const limits = [
    { fn: 'detectSourceLanguage', key: 'detect', limit: 2500, expired: 'auto', late: 'de' },
    { fn: 'translateOnDevice', key: 'onDevice', limit: 5000, expired: null, late: 'Hallo' },
  ];

  for (const { fn, key, limit, expired, late } of limits) {
    test(`${fn} resolves ${JSON.stringify(expired)} once ${limit} ms have passed`, TIMEOUT, async () => {
      const { page: tab, errors, close } = await loadWithClock();
      await tab.evaluate(
        ({ fn, key, late, limit }) => {
          plan[key].push({ delay: limit + 500, value: late });
          window.result = track(window[fn]('hello', 'en'));
        },
        { fn, key, late, limit },
      );
      await tab.clock.runFor(limit - 1);
      const early = await outcome(tab);
      await tab.clock.runFor(1);
      const atLimit = await outcome(tab);
      await tab.clock.runFor(1000);
      const afterLateResult = await outcome(tab);
      const args = await tab.evaluate(() => calls.map((call) => call.args));
      await close();
      assert.deepEqual(errors, []);
      assert.equal(early.state, 'pending');
      assert.deepEqual(atLimit, { state: 'fulfilled', value: expired, after: limit, message: undefined });
      assert.deepEqual(afterLateResult, atLimit);
      assert.deepEqual(args, [['hello', 'en']]);
    });

    test(`${fn} passes through what settles in time, with the same receiver`, TIMEOUT, async () => {
      const { page: tab, close } = await loadWithClock();
      await tab.evaluate(
        ({ fn, key, limit }) => {
          const holder = { [fn]: window[fn], name: 'holder' };
          const error = new Error('engine crashed');
          const cases = [
            { delay: limit - 1, value: 'fr' },
            { delay: 10, error },
            { throws: true, error },
            { returns: 'plain value' },
          ];
          window.results = cases.map((step) => {
            plan[key].push(step);
            let thrown = false;
            let record;
            try {
              record = track(holder[fn]('text'));
            } catch {
              thrown = true;
            }
            return { record, thrown };
          });
          window.sameError = () => window.results.map(({ record }) => record.error === error);
          window.holder = holder;
        },
        { fn, key, limit },
      );
      await tab.clock.runFor(limit * 2);
      const results = await tab.evaluate(() =>
        results.map(({ record, thrown }) => ({ thrown, state: record.state, value: record.value })),
      );
      const sameError = await tab.evaluate(() => window.sameError());
      const seen = await tab.evaluate(() => calls.map((call) => call.receiver === holder));
      await close();
      assert.deepEqual(seen, [true, true, true, true]);
      assert.deepEqual(results, [
        { thrown: false, state: 'fulfilled', value: 'fr' },
        { thrown: false, state: 'rejected', value: undefined },
        { thrown: false, state: 'rejected', value: undefined },
        { thrown: false, state: 'fulfilled', value: 'plain value' },
      ]);
      assert.deepEqual(sameError, [false, true, true, false]);
    });
  }

  const failures = [
    { name: 'without t', t: undefined, message: 'Translation failed' },
    { name: "with the page's text", t: 'Übersetzung fehlgeschlagen', message: 'Übersetzung fehlgeschlagen' },
    { name: 'when t gives an empty text', t: '', message: 'Translation failed' },
  ];

  for (const { name, t, message } of failures) {
    test(`a translate request over 20 s is aborted and rejects ${name}`, TIMEOUT, async () => {
      const { page: tab, errors, close } = await loadWithClock({ t });
      await tab.evaluate(() => {
        plan.api.push({ delay: 60000, value: 'late' });
        window.callerOptions = { method: 'POST', body: '{"text":"Hallo"}' };
        window.holder = { api };
        window.result = track(holder.api('/api/translate', callerOptions));
      });
      const inner = () =>
        tab.evaluate(() => {
          const options = calls[0].args[1];
          return {
            path: calls[0].args[0],
            copied: options !== callerOptions,
            method: options.method,
            body: options.body,
            isSignal: options.signal instanceof AbortSignal,
            aborted: options.signal.aborted,
            callerUntouched: !('signal' in callerOptions),
            sameReceiver: calls[0].receiver === holder,
          };
        });
      await tab.clock.runFor(19999);
      const early = { result: await outcome(tab), inner: await inner() };
      await tab.clock.runFor(1);
      const late = { result: await outcome(tab), inner: await inner() };
      const isError = await tab.evaluate(() => result.error instanceof Error);
      await close();
      assert.deepEqual(errors, []);
      const request = {
        path: '/api/translate',
        copied: true,
        method: 'POST',
        body: '{"text":"Hallo"}',
        isSignal: true,
        callerUntouched: true,
        sameReceiver: true,
      };
      assert.equal(early.result.state, 'pending');
      assert.deepEqual(early.inner, { ...request, aborted: false });
      assert.deepEqual(late.result, { state: 'rejected', value: undefined, after: 20000, message });
      assert.deepEqual(late.inner, { ...request, aborted: true });
      assert.equal(isError, true);
    });
  }

  test('a translate request that settles in time passes its outcome through', TIMEOUT, async () => {
    const { page: tab, close } = await loadWithClock();
    await tab.evaluate(() => {
      window.pageError = new Error('HTTP 502');
      plan.api.push({ delay: 19999, value: { text: 'Hello' } }, { delay: 100, error: pageError });
      window.fulfilled = track(api('/api/translate', { method: 'POST' }));
      window.rejected = track(api('/api/translate'));
    });
    await tab.clock.runFor(25000);
    const seen = await tab.evaluate(() => ({
      fulfilled: { state: fulfilled.state, value: fulfilled.value, after: fulfilled.after },
      rejected: { state: rejected.state, same: rejected.error === pageError, after: rejected.after },
      signals: calls.map((call) => call.args[1].signal.aborted),
    }));
    await close();
    assert.deepEqual(seen, {
      fulfilled: { state: 'fulfilled', value: { text: 'Hello' }, after: 19999 },
      rejected: { state: 'rejected', same: true, after: 100 },
      signals: [false, false],
    });
  });

  test('other api paths go to the page unchanged and unbounded', TIMEOUT, async () => {
    const { page: tab, close } = await loadWithClock();
    await tab.evaluate(() => {
      window.holder = { api };
      window.options = { method: 'GET' };
      window.sentinel = { pending: true };
      plan.api.push({ returns: sentinel }, { delay: 30000, value: 'slow' });
      window.returned = holder.api('/api/messages', options);
      window.result = track(holder.api('/api/translate/history'));
    });
    await tab.clock.runFor(30000);
    const seen = await tab.evaluate(() => ({
      returnedSame: returned === sentinel,
      receivers: calls.map((call) => call.receiver === holder),
      first: { path: calls[0].args[0], sameOptions: calls[0].args[1] === options, count: calls[0].args.length },
      second: { path: calls[1].args[0], options: calls[1].args[1] },
    }));
    const slow = await outcome(tab);
    await close();
    assert.deepEqual(seen, {
      returnedSame: true,
      receivers: [true, true],
      first: { path: '/api/messages', sameOptions: true, count: 2 },
      second: { path: '/api/translate/history', options: {} },
    });
    assert.deepEqual(slow, { state: 'fulfilled', value: 'slow', after: 30000, message: undefined });
  });

  test("the caller's abort signal reaches the inner request", TIMEOUT, async () => {
    const { page: tab, close } = await loadWithClock();
    await tab.evaluate(() => {
      plan.api.push({ delay: 60000 }, { delay: 60000 }, { delay: 100, value: 'done' });
      window.during = new AbortController();
      api('/api/translate', { signal: during.signal }).catch(() => {});
      api('/api/translate', { signal: AbortSignal.abort('gone already') }).catch(() => {});
      window.afterwards = new AbortController();
      api('/api/translate', { signal: afterwards.signal });
    });
    await tab.clock.runFor(1000);
    const beforeAbort = await tab.evaluate(() =>
      calls.map((call) => ({ atCall: call.abortedAtCall, now: call.args[1].signal.aborted })),
    );
    await tab.evaluate(() => {
      during.abort('user cancelled');
      afterwards.abort('too late');
    });
    const afterAbort = await tab.evaluate(() =>
      calls.map((call) => {
        const signal = call.args[1].signal;
        return { aborted: signal.aborted, reason: signal.reason, own: signal !== during.signal };
      }),
    );
    await close();
    assert.deepEqual(beforeAbort, [
      { atCall: false, now: false },
      { atCall: true, now: true },
      { atCall: false, now: false },
    ]);
    assert.deepEqual(afterAbort, [
      { aborted: true, reason: 'user cancelled', own: true },
      { aborted: true, reason: 'gone already', own: true },
      // Settled before the caller aborted: the caller's signal no longer reaches it.
      { aborted: false, reason: undefined, own: true },
    ]);
  });

  test('file messages are translated by their caption', TIMEOUT, async () => {
    const { page: tab, close } = await loadWithClock();
    const cases = [
      [{ kind: 'file', mediaName: 'photo.png', text: '  Holiday at sea \n' }, 'Holiday at sea'],
      [{ kind: 'file', mediaName: 'photo.png', text: '   ' }, ''],
      [{ kind: 'file', mediaName: ' photo.png ', text: 'photo.png ' }, ''],
      [{ kind: 'file', mediaName: 'photo.png', text: ' file ' }, ''],
      [{ kind: 'file', mediaName: 'photo.png', text: 'File' }, 'File'],
      [{ kind: 'file', text: 'no name' }, 'no name'],
      [{ kind: 'file', mediaName: 'photo.png', text: 'caption', communityText: null }, 'caption'],
      [{ kind: 'file', mediaName: 'photo.png', text: 'caption', communityText: '' }, 'page:caption'],
      [{ kind: 'file', mediaName: 'photo.png', text: 'caption', communityText: 'Hallo' }, 'page:caption'],
      [{ kind: 'text', text: 'Hello' }, 'page:Hello'],
    ];
    const seen = await tab.evaluate((cases) => {
      const holder = { translationSourceText };
      const texts = cases.map(([message]) => holder.translationSourceText(message));
      return { texts, receivers: calls.map((call) => call.receiver === holder), passed: calls.length };
    }, cases);
    await close();
    assert.deepEqual(seen.texts, cases.map(([, expected]) => expected));
    assert.equal(seen.passed, 3);
    assert.deepEqual(seen.receivers, [true, true, true]);
  });

  test('each missing page function only skips its own wrapper', TIMEOUT, async () => {
    const pages = [
      { functions: ['onDevice'], wrapped: ['translateOnDevice'] },
      { functions: ['source', 'api'], wrapped: ['api'] },
      { functions: ['plain', 'detect'], wrapped: ['detectSourceLanguage'] },
      // A const binding cannot be replaced; that must not stop the wrappers after it.
      { functions: ['constDetect', 'onDevice', 'api'], wrapped: ['translateOnDevice', 'api'] },
    ];
    for (const { functions, wrapped } of pages) {
      const { page: tab, errors, close } = await loadWithClock({ functions });
      // Looked up by name, since a const binding is no window property.
      const replaced = await tab.evaluate(() =>
        Object.entries(originals)
          .filter(([name, original]) => original && (0, eval)(name) !== original)
          .map(([name]) => name),
      );
      await close();
      assert.deepEqual(errors, []);
      assert.deepEqual(replaced, wrapped, functions.join(' '));
    }
  });
});

describe('stored language', () => {
  const page = html(`<script>window.langAtParse = localStorage.getItem('talverin-ui-lang');</script>`);
  const cases = [
    { stored: null, language: 'de', expected: 'de' },
    { stored: '', language: 'de', expected: 'de' },
    { stored: 'it', language: 'de', expected: 'it' },
    { stored: null, language: 'fr', expected: 'fr' },
  ];

  for (const { stored, language, expected } of cases) {
    test(`connecting with ${language} while ${JSON.stringify(stored)} is stored leaves ${expected}`, TIMEOUT, async () => {
      const setup = await load(page);
      await setup.page.evaluate((value) => {
        if (value === null) localStorage.removeItem('talverin-ui-lang');
        else localStorage.setItem('talverin-ui-lang', value);
      }, stored);
      const client = await openClient(browser, { context: setup.context, language });
      await client.page.goto(APP);
      const atParse = await client.page.evaluate(() => window.langAtParse);
      await setup.close();
      assert.equal(atParse, expected);
    });
  }

  test('a storage that throws is ignored', TIMEOUT, async () => {
    const { page: tab, errors, close } = await load(html('<script>window.ran = true;</script>'), {
      language: 'de',
      before: ["Storage.prototype.getItem = function () { throw new DOMException('denied', 'SecurityError'); };"],
    });
    const ran = await tab.evaluate(() => window.ran);
    await close();
    assert.deepEqual(errors, []);
    assert.equal(ran, true);
  });
});

describe('documents that are not the service page', () => {
  // A page with something for every script to act on.
  const busyPage = html(`
    <button data-name="control" data-install-talverin></button>
    <div data-name="auth" class="auth-install"></div>
    <a data-name="link" href="?install">x</a>
    <section><p id="profile-app-version">Web 3.4.1</p></section>
    <script>
      window.heard = [];
      window.addEventListener('beforeinstallprompt', () => heard.push('window capture'), true);
      function detectSourceLanguage() {}
      function translateOnDevice() {}
      function api() {}
      function translationSourceText() {}
      function messagePlainText() {}
      window.originals = { detectSourceLanguage, translateOnDevice, api, translationSourceText };
    </script>`);

  function untouched(target) {
    return target.evaluate(() => {
      const event = new Event('beforeinstallprompt', { cancelable: true });
      window.dispatchEvent(event);
      return {
        marker: '__TALVERIN_CLIENT__' in window,
        probes: [...document.querySelectorAll('[data-name]')].map((e) => e.dataset.name),
        label: document.getElementById('profile-desktop-version') !== null,
        wrapped: Object.entries(originals).filter(([name, original]) => window[name] !== original).length,
        prompt: { heard: heard.length, prevented: event.defaultPrevented },
      };
    });
  }
  const expectedUntouched = {
    marker: false,
    probes: ['control', 'auth', 'link'],
    label: false,
    wrapped: 0,
    prompt: { heard: 1, prevented: false },
  };

  for (const origin of [OTHER_ORIGIN, 'https://talverin.de.other.example', `${SERVICE_ORIGIN}:8443`]) {
    test(`a page of ${origin} gets nothing`, TIMEOUT, async () => {
      const { page: tab, errors, close } = await load(busyPage, { url: `${origin}/app`, language: 'de' });
      const state = await untouched(tab);
      const stored = await tab.evaluate(() => localStorage.getItem('talverin-ui-lang'));
      await close();
      assert.deepEqual(errors, []);
      assert.deepEqual(state, expectedUntouched);
      assert.equal(stored, null);
    });
  }

  test('a frame inside the service page gets nothing', TIMEOUT, async () => {
    const client = await openClient(browser, {
      pages: {
        [APP]: html('<iframe src="/frame"></iframe>'),
        [`${SERVICE_ORIGIN}/frame`]: busyPage,
      },
      language: 'de',
    });
    await client.page.goto(APP);
    const frame = client.page.frames().find((f) => f.url() === `${SERVICE_ORIGIN}/frame`);
    const state = await untouched(frame);
    const topMarked = await client.page.evaluate(() => window.__TALVERIN_CLIENT__?.kind);
    await client.close();
    assert.deepEqual(client.errors, []);
    assert.equal(topMarked, 'desktop');
    assert.deepEqual(state, expectedUntouched);
  });
});
