import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, openPage, SERVICE_HOST, startPageServer, waitForText, closeClean } from './lib/local-pages.mjs';
import { LAUNCHER_TEXTS } from './lib/launcher-texts.mjs';
import { DESKTOP_VERSION, PRODUCT_NAME } from './lib/build-version.mjs';

const LANGUAGES = ['en', 'de', 'fr', 'es', 'it', 'ru'];
const LOCALE_OF = { en: 'en-GB', de: 'de-DE', fr: 'fr-FR', es: 'es-ES', it: 'it-IT', ru: 'ru-RU' };

let browser;
let server;

before(async () => {
  browser = await launchChromium();
  server = await startPageServer();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

function openLauncher(options) {
  return openPage(browser, server.origin, '/index.html', options);
}

function shown(page) {
  return page.evaluate(() => {
    const text = (selector) => document.querySelector(selector).textContent;
    const button = document.getElementById('connect');
    return {
      lang: document.documentElement.lang,
      eyebrow: text('#eyebrow'),
      heading: text('h1'),
      intro: text('#intro'),
      hint: text('#hint'),
      button: button.textContent,
      footer: text('footer').replace(/\s+/g, ' ').trim(),
      // Written as plain text: the static line breaks and arrow span must be gone.
      markupLeft: ['#eyebrow', '#intro', '#hint', '#connect', '#status'].filter(
        (selector) => document.querySelector(selector).childElementCount > 0,
      ),
      buttonDisabled: button.disabled,
    };
  });
}

function footerFor(language) {
  return `${LAUNCHER_TEXTS[language].desktop} · v${DESKTOP_VERSION} · ${SERVICE_HOST}`;
}

describe('launcher language', () => {
  // stored: the answer of launcher_language ({resolve} or {reject}).
  const cases = [
    { name: 'stored "ru" wins over the browser\'s de-DE', locale: 'de-DE', stored: { resolve: 'ru' }, expect: 'ru' },
    { name: 'null keeps the browser\'s de-DE', locale: 'de-DE', stored: { resolve: null }, expect: 'de' },
    { name: 'de-AT gives German', locale: 'de-AT', stored: { resolve: null }, expect: 'de' },
    { name: 'pt-BR is not offered: English', locale: 'pt-BR', stored: { resolve: null }, expect: 'en' },
    { name: 'zh is not offered: English', locale: 'zh', stored: { resolve: null }, expect: 'en' },
    { name: 'it_IT gives Italian', navigatorLanguage: 'it_IT', stored: { resolve: null }, expect: 'it' },
    { name: 'FR-CA is lower-cased to French', navigatorLanguage: 'FR-CA', stored: { resolve: null }, expect: 'fr' },
    { name: 'an empty tag gives English', navigatorLanguage: '', stored: { resolve: null }, expect: 'en' },
    { name: 'a rejected launcher_language keeps es-ES', locale: 'es-ES', stored: { reject: 'disk error' }, expect: 'es' },
    { name: 'an upper-case code is not a language', locale: 'es-ES', stored: { resolve: 'RU' }, expect: 'es' },
    { name: 'a full tag is not a language code', locale: 'es-ES', stored: { resolve: 'ru-RU' }, expect: 'es' },
    { name: 'an inherited member name is not a language', locale: 'es-ES', stored: { resolve: 'constructor' }, expect: 'es' },
    { name: 'an array holding a code is not a language', locale: 'es-ES', stored: { resolve: ['ru'] }, expect: 'es' },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const launcher = await openLauncher({
        locale: c.locale,
        navigatorLanguage: c.navigatorLanguage,
        host: { launcher_language: c.stored, connect: 'hold' },
      });
      const texts = LAUNCHER_TEXTS[c.expect];
      await waitForText(launcher.page, '#status', texts.connecting);
      const page = await shown(launcher.page);
      assert.equal(page.lang, c.expect);
      assert.equal(page.eyebrow, texts.eyebrow);
      assert.equal(page.footer, footerFor(c.expect));
      assert.deepEqual(await launcher.calls(), [
        { command: 'launcher_language' },
        { command: 'connect', args: { language: c.expect } },
      ]);
      await closeClean(launcher);
    });
  }
});

describe('launcher texts and attempts in each language', () => {
  for (const language of LANGUAGES) {
    const texts = LAUNCHER_TEXTS[language];

    test(`${language}: failure, retry, success`, async () => {
      const launcher = await openLauncher({
        locale: 'en-US',
        host: { launcher_language: { resolve: language }, connect: 'hold' },
      });
      const { page } = launcher;
      await waitForText(page, '#status', texts.connecting);
      assert.deepEqual(await shown(page), {
        lang: language,
        eyebrow: texts.eyebrow,
        heading: PRODUCT_NAME,
        intro: texts.intro,
        hint: texts.hint,
        button: `${texts.connect} →`,
        footer: footerFor(language),
        markupLeft: [],
        buttonDisabled: true,
      });

      // The host's own failure text never reaches the user.
      await launcher.settle('connect', { reject: 'Unsupported language' });
      await waitForText(page, '#status', texts.error);
      assert.equal((await shown(page)).buttonDisabled, false);

      await page.click('#connect');
      await waitForText(page, '#status', texts.connecting);
      await launcher.settle('connect', { resolve: null });
      await waitForText(page, '#status', texts.retry);
      assert.equal((await shown(page)).buttonDisabled, false);

      const connects = (await launcher.calls()).filter((call) => call.command === 'connect');
      assert.deepEqual(connects, [
        { command: 'connect', args: { language } },
        { command: 'connect', args: { language } },
      ]);
      await closeClean(launcher);
    });

    test(`${language}: outside the desktop program`, async () => {
      const launcher = await openLauncher({ locale: LOCALE_OF[language], host: null });
      const { page } = launcher;
      await waitForText(page, '#status', texts.native);
      const shownNow = await shown(page);
      assert.equal(shownNow.lang, language);
      assert.equal(shownNow.intro, texts.intro);
      assert.equal(shownNow.button, `${texts.connect} →`);
      assert.equal(shownNow.footer, footerFor(language));
      await closeClean(launcher);
    });
  }
});

describe('launcher attempts', () => {
  test('clicks during an attempt make no second connect', async () => {
    const launcher = await openLauncher({ host: { launcher_language: { resolve: 'en' }, connect: 'hold' } });
    const { page } = launcher;
    await waitForText(page, '#status', LAUNCHER_TEXTS.en.connecting);

    const box = await page.locator('#connect').boundingBox();
    for (let i = 0; i < 3; i++) await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await page.locator('#connect').dispatchEvent('click');
    await page.keyboard.press('Enter');
    assert.equal(await launcher.heldCount('connect'), 1);

    await launcher.settle('connect', { resolve: null });
    await waitForText(page, '#status', LAUNCHER_TEXTS.en.retry);
    await page.click('#connect');
    await waitForText(page, '#status', LAUNCHER_TEXTS.en.connecting);
    assert.equal((await launcher.calls()).filter((call) => call.command === 'connect').length, 2);

    // The page keeps nothing: the stored language is only ever read.
    const stored = await page.evaluate(() => [localStorage.length, sessionStorage.length, document.cookie]);
    assert.deepEqual(stored, [0, 0, '']);
    await closeClean(launcher);
  });

  test('a click before the language is known does nothing', async () => {
    const launcher = await openLauncher({
      locale: 'de-DE',
      host: { launcher_language: 'hold', connect: 'hold' },
    });
    const { page } = launcher;
    await page.waitForFunction(() => window.__hostStub.calls.length === 1);
    await page.click('#connect');
    assert.deepEqual(await launcher.calls(), [{ command: 'launcher_language' }]);
    assert.equal(await page.textContent('#status'), '');

    await launcher.settle('launcher_language', { resolve: 'fr' });
    await waitForText(page, '#status', LAUNCHER_TEXTS.fr.connecting);
    assert.deepEqual(await launcher.calls(), [
      { command: 'launcher_language' },
      { command: 'connect', args: { language: 'fr' } },
    ]);
    await closeClean(launcher);
  });

  const outside = [
    { name: 'no __HOST__', host: null },
    { name: '__HOST__ without invoke', host: { withoutInvoke: true } },
  ];
  for (const c of outside) {
    test(`outside the program (${c.name}): every click shows the notice again`, async () => {
      const launcher = await openLauncher({ locale: 'it-IT', host: c.host });
      const { page } = launcher;
      const notice = LAUNCHER_TEXTS.it.native;
      await waitForText(page, '#status', notice);
      for (let i = 0; i < 2; i++) {
        await page.evaluate(() => { document.getElementById('status').textContent = ''; });
        await page.click('#connect');
        await waitForText(page, '#status', notice);
        assert.equal(await page.isEnabled('#connect'), true);
      }
      await closeClean(launcher);
    });
  }
});

describe('launcher page files', () => {
  test('a missing version leaves a bare "v" in the footer', async () => {
    const bare = await startPageServer({ overrides: { '/version.js': '' } });
    try {
      const launcher = await openPage(browser, bare.origin, '/index.html', {
        host: { launcher_language: { resolve: null }, connect: 'hold' },
      });
      await waitForText(launcher.page, '#status', LAUNCHER_TEXTS.en.connecting);
      assert.equal((await shown(launcher.page)).footer, `Desktop · v · ${SERVICE_HOST}`);
      await closeClean(launcher);
    } finally {
      await bare.close();
    }
  });

  test('the logo loads under the policy', async () => {
    const launcher = await openLauncher({ host: null });
    const logo = await launcher.page.evaluate(async () => {
      const img = document.querySelector('img.logo');
      await img.decode();
      return { alt: img.alt, natural: [img.naturalWidth, img.naturalHeight], shown: [img.width, img.height] };
    });
    assert.deepEqual(logo, { alt: PRODUCT_NAME, natural: [512, 512], shown: [88, 88] });
    await closeClean(launcher);
  });

  const schemes = [
    { colorScheme: 'light', background: 'rgb(244, 247, 251)', text: 'rgb(22, 50, 74)', status: 'rgb(49, 90, 120)' },
    { colorScheme: 'dark', background: 'rgb(18, 32, 46)', text: 'rgb(239, 246, 253)', status: 'rgb(170, 192, 211)' },
  ];
  for (const s of schemes) {
    test(`${s.colorScheme} colour scheme`, async () => {
      const launcher = await openLauncher({ colorScheme: s.colorScheme, host: null });
      const colours = await launcher.page.evaluate(() => {
        const style = (selector) => getComputedStyle(document.querySelector(selector));
        return {
          background: style('body').backgroundColor,
          text: style('h1').color,
          status: style('#status').color,
        };
      });
      assert.deepEqual(colours, { background: s.background, text: s.text, status: s.status });
      await closeClean(launcher);
    });
  }

  // Guards the clean-page check itself: the same server and watchers must
  // notice inline script and style, which the pages' policy refuses.
  test('the policy check notices inline script and style', async () => {
    const fixture = await startPageServer({
      overrides: {
        '/inline.html':
          '<!DOCTYPE html><html><head><style>p { color: red; }</style></head>' +
          '<body><p style="color: blue">x</p><script>document.title = "ran";</script></body></html>',
      },
    });
    try {
      const launcher = await openPage(browser, fixture.origin, '/inline.html', { host: null });
      const violations = await launcher.policyViolations();
      assert.ok(violations.some((v) => v.startsWith('script-src')), violations.join('\n'));
      assert.ok(violations.some((v) => v.startsWith('style-src')), violations.join('\n'));
      assert.notEqual(await launcher.page.title(), 'ran');
      await launcher.close();
    } finally {
      await fixture.close();
    }
  });
});
