import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';
import {
  launchChromium, openPage, startPageServer, waitForText, closeClean, MAKER_DOMAIN, UI_DIR,
} from './lib/local-pages.mjs';
import { ABOUT_TEXTS } from './lib/about-texts.mjs';
import { PRODUCT_NAME } from './lib/build-version.mjs';

const LANGUAGES = ['en', 'de', 'fr', 'es', 'it', 'ru'];
const COPYRIGHT = '© 2026 Ostravane';
const EULA_FILE = fileURLToPath(new URL('../../EULA.txt', import.meta.url));
// A version the program never had: the page shows whatever about_info says.
const VERSION = '7.8.9';
const TEXT_IDS = ['version', 'by', 'website', 'support', 'facebook', 'facebook-hint', 'status', 'licence', 'copyright', 'close'];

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

// The host's answer to about_info, as it builds it: keys in ascending order.
function info(language = null, version = VERSION) {
  return { resolve: { language, version } };
}

// Counts the page's own window-close calls; a page that the browser opened
// itself could not close its window anyway.
function countWindowClose() {
  window.__windowCloseCalls = 0;
  window.close = () => {
    window.__windowCloseCalls += 1;
  };
}

function openAbout(options = {}) {
  return openPage(browser, server.origin, '/about.html', { ...options, initScripts: [countWindowClose] });
}

// The page uses no timers, so once two macrotasks have passed every promise
// chain it started on the stand-in's answers has run to its end.
async function drain(page) {
  for (let i = 0; i < 2; i++) await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

function shown(page) {
  return page.evaluate((ids) => {
    const texts = Object.fromEntries(ids.map((id) => [id, document.getElementById(id).textContent]));
    return {
      lang: document.documentElement.lang,
      heading: document.querySelector('h1').textContent,
      ...texts,
      byMarkup: document.getElementById('by').innerHTML,
      // Every text but `by` goes in as plain text.
      markupLeft: ids.filter((id) => id !== 'by' && document.getElementById(id).childElementCount > 0),
      focus: document.activeElement?.id ?? null,
    };
  }, TEXT_IDS);
}

function expectedTexts(language, version = VERSION) {
  const t = ABOUT_TEXTS[language];
  return {
    lang: language,
    heading: PRODUCT_NAME,
    version: t.version.replace('{v}', () => version),
    by: t.by.replace(/<\/?strong>/g, '') + MAKER_DOMAIN,
    website: t.website,
    support: t.support,
    facebook: t.facebook,
    'facebook-hint': t.hint,
    status: '',
    licence: t.licence,
    copyright: COPYRIGHT,
    close: t.close,
    byMarkup: t.by + MAKER_DOMAIN,
    markupLeft: [],
    focus: 'close',
  };
}

async function commands(about) {
  return (await about.calls()).map((call) => call.command);
}

function windowCloseCalls(page) {
  return page.evaluate(() => window.__windowCloseCalls);
}

describe('about page texts', () => {
  for (const language of LANGUAGES) {
    test(`stored "${language}" with an English browser`, async () => {
      const about = await openAbout({ locale: 'en-US', host: { about_info: info(language) } });
      await waitForText(about.page, '#close', ABOUT_TEXTS[language].close);
      assert.deepEqual(await shown(about.page), expectedTexts(language));
      assert.equal(await about.page.title(), PRODUCT_NAME);
      // about_info takes no arguments, and nothing else is asked before a click.
      assert.deepEqual(await about.calls(), [{ command: 'about_info' }]);
      await closeClean(about);
    });
  }
});

describe('about page language', () => {
  // stored: the answer's `language` (undefined: the key is missing).
  const cases = [
    { name: 'stored "es" with a German browser', locale: 'de-DE', stored: 'es', expect: 'es' },
    { name: 'nothing stored, fr-CA', locale: 'fr-CA', stored: null, expect: 'fr' },
    { name: 'nothing stored, de_AT', navigatorLanguage: 'de_AT', stored: null, expect: 'de' },
    { name: 'nothing stored, IT-ch is lower-cased', navigatorLanguage: 'IT-ch', stored: null, expect: 'it' },
    { name: 'nothing stored, pt-BR is not offered', locale: 'pt-BR', stored: null, expect: 'en' },
    { name: 'nothing stored, an empty browser tag', navigatorLanguage: '', stored: null, expect: 'en' },
    { name: 'no language key, ru-RU', locale: 'ru-RU', stored: undefined, expect: 'ru' },
    { name: 'an inherited member name is not a language', locale: 'de-DE', stored: 'constructor', expect: 'en' },
    // The stored choice is taken before the browser's, and only then checked.
    { name: 'stored "pt" falls back to English, not the browser', locale: 'de-DE', stored: 'pt', expect: 'en' },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const answer = info(c.stored);
      if (c.stored === undefined) delete answer.resolve.language;
      const about = await openAbout({ locale: c.locale, navigatorLanguage: c.navigatorLanguage, host: { about_info: answer } });
      await waitForText(about.page, '#close', ABOUT_TEXTS[c.expect].close);
      assert.deepEqual(await shown(about.page), expectedTexts(c.expect));
      await closeClean(about);
    });
  }
});

describe('about page version line', () => {
  const cases = [
    { name: 'about_info refused: the browser\'s language, no number', answer: { reject: 'no state' }, locale: 'de-DE', language: 'de', expect: 'Version ' },
    { name: 'about_info answers null', answer: { resolve: null }, locale: 'es-ES', language: 'es', expect: 'Versión ' },
    { name: 'no version key', answer: { resolve: { language: 'it' } }, locale: 'en-US', language: 'it', expect: 'Versione ' },
    { name: 'replacement patterns are put in as they are', answer: info('en', "$&$'{v}"), locale: 'en-US', language: 'en', expect: "Version $&$'{v}" },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const about = await openAbout({ locale: c.locale, host: { about_info: c.answer } });
      await waitForText(about.page, '#close', ABOUT_TEXTS[c.language].close);
      // Everything but the version line is filled in as usual.
      assert.deepEqual(await shown(about.page), { ...expectedTexts(c.language), version: c.expect });
      await closeClean(about);
    });
  }
});

describe('about page links', () => {
  for (const target of ['website', 'support', 'facebook']) {
    test(`${target}: opened, then refused, then opened again`, async () => {
      const about = await openAbout({ locale: 'fr-FR', host: { about_info: info(null), open_about_link: 'hold' } });
      const { page } = about;
      const texts = ABOUT_TEXTS.fr;
      await waitForText(page, '#close', texts.close);

      await page.click(`#${target}`);
      await about.settle('open_about_link', { resolve: null });
      await drain(page);
      assert.equal(await page.textContent('#status'), '');

      // The host's own failure text is not for the user.
      await page.click(`#${target}`);
      await about.settle('open_about_link', { reject: 'no default browser' });
      await waitForText(page, '#status', texts.error);

      // The next click empties the line at once, before the host answers.
      await page.click(`#${target}`);
      assert.equal(await page.textContent('#status'), '');
      await about.settle('open_about_link', { resolve: null });
      await drain(page);
      assert.equal(await page.textContent('#status'), '');

      const calls = await about.calls();
      assert.deepEqual(calls.slice(1), Array(3).fill({ command: 'open_about_link', args: { target } }));
      await closeClean(about);
    });
  }

  test('a double click makes two calls; the buttons stay enabled', async () => {
    const about = await openAbout({ host: { about_info: info('en'), open_about_link: 'hold' } });
    const { page } = about;
    await waitForText(page, '#close', 'Close');
    await page.dblclick('#support');
    assert.equal(await about.heldCount('open_about_link'), 2);
    assert.deepEqual(
      await page.evaluate(() => ['website', 'support', 'facebook'].map((id) => document.getElementById(id).disabled)),
      [false, false, false],
    );
    await about.settle('open_about_link', { reject: 'failed' });
    await about.settle('open_about_link', { resolve: null });
    await waitForText(page, '#status', ABOUT_TEXTS.en.error);
    assert.deepEqual(await commands(about), ['about_info', 'open_about_link', 'open_about_link']);
    await closeClean(about);
  });

  test('the target is the button\'s data-link attribute', async () => {
    const about = await openAbout({ host: { about_info: info('en'), open_about_link: { resolve: null } } });
    const { page } = about;
    await waitForText(page, '#close', 'Close');
    await page.evaluate(() => document.getElementById('facebook').setAttribute('data-link', 'Website'));
    await page.click('#facebook');
    await drain(page);
    assert.deepEqual((await about.calls())[1], { command: 'open_about_link', args: { target: 'Website' } });
    await closeClean(about);
  });
});

describe('about page closing', () => {
  const cases = [
    { name: 'Close with a working close_about', press: (p) => p.click('#close'), answer: { resolve: null }, fallback: 0 },
    { name: 'Enter on the focused Close button', press: (p) => p.keyboard.press('Enter'), answer: { resolve: null }, fallback: 0 },
    { name: 'Space on the focused Close button', press: (p) => p.keyboard.press('Space'), answer: { resolve: null }, fallback: 0 },
    { name: 'Close with close_about refused falls back to window.close', press: (p) => p.click('#close'), answer: { reject: 'not allowed' }, fallback: 1 },
    { name: 'Escape with a working close_about', press: (p) => p.keyboard.press('Escape'), answer: { resolve: null }, fallback: 0 },
    { name: 'Escape with close_about refused does nothing more', press: (p) => p.keyboard.press('Escape'), answer: { reject: 'not allowed' }, fallback: 0 },
    {
      name: 'Escape from inside the open licence box',
      press: async (p) => {
        await p.click('#licence');
        await p.focus('#licence-text');
        await p.keyboard.press('Escape');
      },
      answer: { resolve: null },
      fallback: 0,
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const about = await openAbout({ host: { about_info: info('de'), close_about: c.answer } });
      const { page } = about;
      await waitForText(page, '#close', ABOUT_TEXTS.de.close);
      await c.press(page);
      await drain(page);
      assert.deepEqual(await about.calls(), [{ command: 'about_info' }, { command: 'close_about' }]);
      assert.equal(await windowCloseCalls(page), c.fallback);
      await closeClean(about);
    });
  }
});

describe('about page outside the desktop program', () => {
  const cases = [
    { name: 'no __HOST__', host: null },
    { name: '__HOST__ without invoke', host: { withoutInvoke: true } },
  ];

  for (const c of cases) {
    test(`${c.name}: only the icon and the heading, no command`, async () => {
      const about = await openAbout({ locale: 'de-DE', host: c.host });
      const { page } = about;
      await drain(page);
      await page.click('#website');
      await page.click('#close');
      await page.keyboard.press('Escape');
      await drain(page);
      const now = await shown(page);
      assert.deepEqual(now, {
        lang: 'en',
        heading: PRODUCT_NAME,
        ...Object.fromEntries(TEXT_IDS.map((id) => [id, ''])),
        byMarkup: '',
        markupLeft: [],
        focus: 'close',
      });
      assert.equal(await page.textContent('#licence-text'), '');
      assert.equal(await page.evaluate(() => typeof window.TALVERIN_ABOUT_STRINGS), 'object');
      assert.deepEqual(await about.calls(), []);
      assert.equal(await windowCloseCalls(page), 0);
      // The icon is shown all the same.
      assert.ok(await page.evaluate(() => document.querySelector('header img').naturalWidth > 0));
      await closeClean(about);
    });
  }
});

describe('about page document', () => {
  test('structure, order of elements and scripts', async () => {
    const about = await openAbout({ host: null });
    const structure = await about.page.evaluate(() => {
      const main = document.querySelector('body > main');
      const describe = (el) => [el.tagName.toLowerCase(), el.id].filter(Boolean).join('#');
      const img = document.querySelector('header > img');
      const buttons = [...document.querySelectorAll('button')];
      return {
        viewport: document.querySelector('meta[name=viewport]').content,
        charset: document.characterSet,
        main: [...main.children].map(describe),
        header: [...document.querySelector('header').children].map(describe),
        headerBlock: [...document.querySelector('header > div').children].map(describe),
        nav: [...document.querySelector('nav').children].map((b) => `${b.id}=${b.dataset.link}`),
        buttonTypes: [...new Set(buttons.map((b) => b.type))],
        img: [img.getAttribute('src'), img.width, img.height, img.getAttribute('alt')],
        hintClass: document.getElementById('facebook-hint').className,
        status: [document.getElementById('status').getAttribute('role'), document.getElementById('status').getAttribute('aria-live')],
        details: [describe(document.getElementById('licence-box')), document.getElementById('licence-box').open],
        detailsChildren: [...document.getElementById('licence-box').children].map(describe),
        licenceTabIndex: document.getElementById('licence-text').tabIndex,
        footer: [...document.querySelector('footer').children].map(describe),
        scripts: [...document.scripts].map((s) => s.getAttribute('src')),
        inlineScripts: [...document.scripts].filter((s) => s.textContent.trim() !== '').length,
      };
    });
    assert.deepEqual(structure, {
      viewport: 'width=device-width,initial-scale=1',
      charset: 'UTF-8',
      main: ['header', 'p#by', 'nav', 'p#facebook-hint', 'p#status', 'details#licence-box', 'footer'],
      header: ['img', 'div'],
      headerBlock: ['h1', 'p#version'],
      nav: ['website=website', 'support=support', 'facebook=facebook'],
      buttonTypes: ['button'],
      img: ['icon.png', 56, 56, ''],
      hintClass: 'hint',
      status: ['status', 'polite'],
      details: ['details#licence-box', false],
      detailsChildren: ['summary#licence', 'pre#licence-text'],
      licenceTabIndex: 0,
      footer: ['span#copyright', 'button#close'],
      scripts: ['eula.js', 'about.js'],
      inlineScripts: 0,
    });
    await closeClean(about);
  });
});

describe('licence agreement', () => {
  test('eula.js carries EULA.txt unchanged, in the agreed form', async () => {
    const file = await fs.readFile(EULA_FILE, 'utf8');
    const sandbox = { window: {} };
    vm.runInNewContext(await fs.readFile(`${UI_DIR}eula.js`, 'utf8'), sandbox);
    assert.equal(sandbox.window.TALVERIN_EULA, file);

    // English, then German; the text ends with a line break.
    const lines = file.split('\n');
    assert.equal(lines.length, 87);
    assert.equal(lines.at(-1), '');
    assert.ok(file.length > 6000 && file.length < 7000, `${file.length} characters`);
    const rule = lines.indexOf('='.repeat(70));
    assert.deepEqual(lines.slice(rule - 2, rule + 2), ['', '', '='.repeat(70), '']);
    for (const version of [lines.slice(0, rule - 2), lines.slice(rule + 2, -1)]) {
      assert.equal(version[0], version[0].toUpperCase(), 'title line in capitals');
      assert.ok(version[0].startsWith('TALVERIN MARINDEL EDITION'));
      assert.match(version[2], /Ostravane, https:\/\/ostravane\.de$/);
      const headings = version.filter((line) => /^\d+\. /.test(line)).map((line) => line.split('.')[0]);
      assert.deepEqual(headings, ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10']);
      const section3 = version.indexOf(version.find((line) => line.startsWith('3. ')));
      assert.deepEqual(version.slice(section3 + 2, section3 + 7).map((line) => line.slice(0, 2)), Array(5).fill('- '));
      assert.equal(version[section3 + 7], '');
      assert.match(version.at(-1), /https:\/\/ostravane\.de\/site\/contact$/);
      assert.equal(version.filter((line) => line.startsWith('- ')).length, 5);
    }
    // Only the English version carries the note that the German one follows.
    assert.equal(lines[3], '');
    assert.match(lines[4], /deutsche Fassung.*German version/);
    assert.equal(lines[5], '');
  });

  test('the box opens on the agreement with its line breaks, scrolls within 180 px, also from the keyboard', async () => {
    const about = await openAbout({ viewport: { width: 520, height: 460 }, host: { about_info: info('en') } });
    const { page } = about;
    await waitForText(page, '#close', 'Close');
    assert.equal(await page.evaluate(() => document.getElementById('licence-box').open), false);
    assert.equal(await page.isVisible('#licence-text'), false);

    await page.focus('#licence');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.getElementById('licence-box').open), true);
    assert.equal(await page.textContent('#licence-text'), await fs.readFile(EULA_FILE, 'utf8'));

    const box = await page.evaluate(() => {
      const pre = document.getElementById('licence-text');
      const style = getComputedStyle(pre);
      return {
        height: pre.getBoundingClientRect().height,
        scrollable: pre.scrollHeight > pre.clientHeight,
        whiteSpace: style.whiteSpace,
        overflowY: style.overflowY,
        // No line runs out of the block sideways.
        sideways: pre.scrollWidth > pre.clientWidth,
      };
    });
    assert.deepEqual(box, { height: 180, scrollable: true, whiteSpace: 'pre-wrap', overflowY: 'auto', sideways: false });

    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'licence-text');
    await page.keyboard.press('PageDown');
    await page.waitForFunction(() => document.getElementById('licence-text').scrollTop > 0);
    await closeClean(about);
  });

  test('without TALVERIN_EULA the block is empty and the box still there', async () => {
    const bare = await startPageServer({ overrides: { '/eula.js': '// nothing\n' } });
    try {
      const about = await openPage(browser, bare.origin, '/about.html', { host: { about_info: info('en') } });
      await waitForText(about.page, '#close', 'Close');
      assert.equal(await about.page.textContent('#licence-text'), '');
      assert.equal(await about.page.textContent('#licence'), 'Licence agreement');
      assert.equal(await about.page.textContent('#website'), 'Visit our website');
      await closeClean(about);
    } finally {
      await bare.close();
    }
  });
});

describe('about page look', () => {
  test('dark, whatever the system prefers; footer at the bottom of a 520 x 460 window', async () => {
    const about = await openAbout({ viewport: { width: 520, height: 460 }, colorScheme: 'light', host: { about_info: info('en') } });
    const { page } = about;
    await waitForText(page, '#close', 'Close');
    const styles = await page.evaluate(() => {
      const pick = (selector, names) => {
        const style = getComputedStyle(document.querySelector(selector));
        return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name)]));
      };
      return {
        root: pick(':root', ['font-size', 'line-height', 'color', 'background-color', 'color-scheme']),
        body: pick('body', ['margin-top', 'margin-left']),
        main: pick('main', ['padding-top', 'padding-left', 'display', 'flex-direction', 'row-gap']),
        header: pick('header', ['display', 'align-items', 'column-gap']),
        icon: pick('header img', ['border-top-left-radius']),
        h1: pick('h1', ['font-size', 'margin-top', 'margin-bottom']),
        version: pick('#version', ['color', 'font-size', 'margin-top']),
        hint: pick('.hint', ['color', 'font-size', 'margin-bottom']),
        by: pick('#by', ['margin-top']),
        maker: pick('#by strong', ['color', 'font-weight']),
        nav: pick('nav', ['display', 'flex-wrap', 'column-gap', 'margin-top']),
        support: pick('#support', [
          'padding-top', 'padding-left', 'border-top-width', 'border-top-style', 'border-top-color',
          'border-top-left-radius', 'color', 'background-color', 'cursor', 'font-size',
        ]),
        website: pick('#website', ['background-color', 'border-top-color', 'color']),
        status: pick('#status', ['color', 'font-size', 'min-height']),
        box: pick('#licence-box', ['margin-top']),
        summary: pick('summary', ['color', 'cursor']),
        pre: pick('#licence-text', [
          'font-size', 'line-height', 'background-color', 'border-top-width', 'border-top-color',
          'border-top-left-radius', 'padding-top', 'max-height', 'margin-top',
        ]),
        footer: pick('footer', ['display', 'justify-content', 'align-items', 'column-gap', 'color', 'font-size', 'padding-top']),
        footerBottom: document.querySelector('footer').getBoundingClientRect().bottom,
        copyrightLeft: document.getElementById('copyright').getBoundingClientRect().left,
        closeRight: document.getElementById('close').getBoundingClientRect().right,
        pageScrolls: document.documentElement.scrollHeight > window.innerHeight,
      };
    });
    assert.deepEqual(styles, {
      root: {
        'font-size': '15px',
        'line-height': '22.5px',
        color: 'rgb(240, 245, 250)',
        'background-color': 'rgb(23, 36, 51)',
        'color-scheme': 'dark',
      },
      body: { 'margin-top': '0px', 'margin-left': '0px' },
      main: { 'padding-top': '24px', 'padding-left': '24px', display: 'flex', 'flex-direction': 'column', 'row-gap': '10px' },
      header: { display: 'flex', 'align-items': 'center', 'column-gap': '14px' },
      icon: { 'border-top-left-radius': '12px' },
      h1: { 'font-size': '21px', 'margin-top': '0px', 'margin-bottom': '0px' },
      version: { color: 'rgb(195, 208, 223)', 'font-size': '13px', 'margin-top': '0px' },
      hint: { color: 'rgb(195, 208, 223)', 'font-size': '13px', 'margin-bottom': '0px' },
      by: { 'margin-top': '6px' },
      maker: { color: 'rgb(145, 201, 252)', 'font-weight': '600' },
      nav: { display: 'flex', 'flex-wrap': 'wrap', 'column-gap': '10px', 'margin-top': '4px' },
      support: {
        'padding-top': '8px',
        'padding-left': '14px',
        'border-top-width': '1px',
        'border-top-style': 'solid',
        'border-top-color': 'rgb(145, 166, 188)',
        'border-top-left-radius': '7px',
        color: 'rgb(240, 245, 250)',
        'background-color': 'rgba(0, 0, 0, 0)',
        cursor: 'pointer',
        'font-size': '15px',
      },
      website: { 'background-color': 'rgb(145, 201, 252)', 'border-top-color': 'rgb(145, 201, 252)', color: 'rgb(16, 32, 48)' },
      status: { color: 'rgb(255, 180, 168)', 'font-size': '13px', 'min-height': '1px' },
      box: { 'margin-top': '4px' },
      summary: { color: 'rgb(145, 201, 252)', cursor: 'pointer' },
      pre: {
        'font-size': '12px',
        'line-height': '18px',
        'background-color': 'rgb(15, 26, 38)',
        'border-top-width': '1px',
        'border-top-color': 'rgb(44, 62, 82)',
        'border-top-left-radius': '7px',
        'padding-top': '12px',
        'max-height': '180px',
        'margin-top': '8px',
      },
      footer: {
        display: 'flex',
        'justify-content': 'space-between',
        'align-items': 'center',
        'column-gap': '12px',
        color: 'rgb(195, 208, 223)',
        'font-size': '13px',
        'padding-top': '8px',
      },
      footerBottom: 460 - 24,
      copyrightLeft: 24,
      closeRight: 520 - 24,
      pageScrolls: false,
    });

    // Under the pointer a button's border turns light.
    await page.hover('#support');
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('support')).borderTopColor), 'rgb(240, 245, 250)');

    // Keyboard focus draws the white outline: on the Close button at load, and on the summary line.
    const outline = () => page.evaluate(() => {
      const style = getComputedStyle(document.activeElement);
      return [document.activeElement.id, style.outlineStyle, style.outlineWidth, style.outlineColor, style.outlineOffset];
    });
    assert.deepEqual(await outline(), ['close', 'solid', '2px', 'rgb(255, 255, 255)', '3px']);
    await page.keyboard.press('Shift+Tab');
    assert.deepEqual(await outline(), ['licence', 'solid', '2px', 'rgb(255, 255, 255)', '3px']);
    await closeClean(about);
  });
});
