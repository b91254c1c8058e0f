import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, openPage, startPageServer, waitForText, closeClean } from './lib/local-pages.mjs';
import { UPDATE_TEXTS } from './lib/update-texts.mjs';
import { PRODUCT_NAME } from './lib/build-version.mjs';

const LANGUAGES = ['en', 'de', 'fr', 'es', 'it', 'ru'];
const EMPTY_TEXTS = { title: '', message: '', instruction: '', later: '', download: '' };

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

// The host's answer to update_info, as it builds it: keys in ascending order.
function info(available, language = null) {
  return { resolve: { available, installed: '0.2.0', language } };
}

function openPrompt(options) {
  return openPage(browser, server.origin, '/update.html', options);
}

// The page never uses timers, so once two macrotasks have passed every
// promise chain it started on the stand-in's answers has run to its end.
async function drain(page) {
  for (let i = 0; i < 2; i++) await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

function shown(page) {
  return page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    return {
      lang: document.documentElement.lang,
      brand: document.querySelector('.brand').textContent,
      title: text('title'),
      message: text('message'),
      instruction: text('instruction'),
      later: text('later'),
      download: text('download'),
      focus: document.activeElement?.id ?? null,
      downloadDisabled: document.getElementById('download').disabled,
    };
  });
}

async function commands(prompt) {
  return (await prompt.calls()).map((call) => call.command);
}

function offer(language, available = '0.3.0') {
  const texts = UPDATE_TEXTS[language];
  return {
    title: texts.title,
    message: texts.message.replace('{new}', () => available).replace('{old}', () => '0.2.0'),
    instruction: texts.instruction,
    later: texts.later,
    download: texts.download,
  };
}

describe('update prompt offer', () => {
  test('0.3.0 found, nothing stored, English browser: English offer, focus on Later', async () => {
    const prompt = await openPrompt({ locale: 'en-US', host: { update_info: info('0.3.0') } });
    const { page } = prompt;
    await waitForText(page, '#download', 'Open downloads');
    assert.deepEqual(await shown(page), {
      lang: 'en',
      brand: PRODUCT_NAME,
      title: 'Update available',
      message: 'Version 0.3.0 is available. You have 0.2.0.',
      instruction: 'Open the download page, then run the installer to update Talverin.',
      later: 'Later',
      download: 'Open downloads',
      focus: 'later',
      downloadDisabled: false,
    });
    assert.equal(await page.title(), PRODUCT_NAME);
    // update_info takes no arguments; nothing else is asked before a press.
    assert.deepEqual(await prompt.calls(), [{ command: 'update_info' }]);
    await closeClean(prompt);
  });
});

describe('update prompt language', () => {
  // stored: the answer's `language` (undefined: the key is missing).
  const cases = [
    { name: 'stored "de" with an English browser', locale: 'en-US', stored: 'de', expect: 'de' },
    { name: 'stored "de" with a French browser', locale: 'fr-FR', stored: 'de', expect: 'de' },
    { name: 'stored "ru" with a German browser', locale: 'de-DE', stored: 'ru', expect: 'ru' },
    { name: 'nothing stored, de-AT', locale: 'de-AT', stored: null, expect: 'de' },
    { name: 'nothing stored, de_AT', navigatorLanguage: 'de_AT', stored: null, expect: 'de' },
    { name: 'nothing stored, ES_mx is lower-cased', navigatorLanguage: 'ES_mx', stored: null, expect: 'es' },
    { name: 'nothing stored, pt-BR is not offered', locale: 'pt-BR', stored: null, expect: 'en' },
    { name: 'nothing stored, an empty browser tag', navigatorLanguage: '', stored: null, expect: 'en' },
    { name: 'no language key, it-IT', locale: 'it-IT', stored: undefined, expect: 'it' },
    // The stored choice is taken before the browser's, and only then checked.
    { name: 'stored "pt" falls back to English, not the browser', locale: 'de-DE', stored: 'pt', expect: 'en' },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const answer = info('0.3.0', c.stored);
      if (c.stored === undefined) delete answer.resolve.language;
      const prompt = await openPrompt({
        locale: c.locale,
        navigatorLanguage: c.navigatorLanguage,
        host: { update_info: answer },
      });
      const { page } = prompt;
      await waitForText(page, '#download', UPDATE_TEXTS[c.expect].download);
      const { lang, title, message, instruction, later, download } = await shown(page);
      assert.deepEqual({ lang, title, message, instruction, later, download }, { lang: c.expect, ...offer(c.expect) });
      await closeClean(prompt);
    });
  }
});

describe('update prompt texts and opening in each language', () => {
  for (const language of LANGUAGES) {
    test(`${language}: a failed opening shows the error, a second press tries again`, async () => {
      const prompt = await openPrompt({
        locale: 'en-US',
        host: { update_info: info('0.3.0', language), open_update_downloads: 'hold' },
      });
      const { page } = prompt;
      const texts = UPDATE_TEXTS[language];
      await waitForText(page, '#download', texts.download);
      assert.deepEqual(await shown(page), {
        lang: language,
        brand: PRODUCT_NAME,
        ...offer(language),
        focus: 'later',
        downloadDisabled: false,
      });

      await page.click('#download');
      assert.equal(await page.isDisabled('#download'), true, 'busy while the host opens the page');
      assert.equal(await prompt.heldCount('open_update_downloads'), 1);

      // The host's own failure text is not for the user.
      await prompt.settle('open_update_downloads', { reject: 'no default browser' });
      await waitForText(page, '#message', texts.error);
      assert.equal(await page.isDisabled('#download'), false);

      await page.click('#download');
      assert.equal(await prompt.heldCount('open_update_downloads'), 1);
      await prompt.settle('open_update_downloads', { resolve: null });
      await drain(page);
      assert.deepEqual(await commands(prompt), ['update_info', 'open_update_downloads', 'open_update_downloads']);
      await closeClean(prompt);
    });
  }
});

describe('update prompt message', () => {
  // Only the first "{new}" is replaced, then the first "{old}" of the result;
  // the versions are put in as they are, never read as replacement patterns.
  const cases = [
    { name: 'an available text holding "{new}"', available: '{new}', expect: 'Version {new} is available. You have 0.2.0.' },
    { name: 'an available text holding "{old}"', available: '{old}', expect: 'Version 0.2.0 is available. You have {old}.' },
    { name: 'replacement patterns in the available text', available: "$&$'$1", expect: "Version $&$'$1 is available. You have 0.2.0." },
    { name: 'a replacement pattern in the installed text', available: '0.3.0', installed: "$'", expect: "Version 0.3.0 is available. You have $'." },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const answer = info(c.available, 'en');
      if (c.installed !== undefined) answer.resolve.installed = c.installed;
      const prompt = await openPrompt({ host: { update_info: answer } });
      await waitForText(prompt.page, '#download', 'Open downloads');
      assert.equal(await prompt.page.textContent('#message'), c.expect);
      await closeClean(prompt);
    });
  }
});

describe('update prompt with nothing to offer', () => {
  const cases = [
    { name: 'available null', answer: info(null, 'de') },
    { name: 'available missing', answer: { resolve: { installed: '0.2.0', language: 'de' } } },
    { name: 'available empty', answer: info('', 'de') },
    { name: 'available null and dismiss_update refused', answer: info(null, 'de'), dismiss: { reject: 'gone' } },
  ];

  for (const c of cases) {
    test(`${c.name}: the page dismisses itself and shows nothing`, async () => {
      const prompt = await openPrompt({
        locale: 'de-DE',
        host: {
          update_info: c.answer,
          dismiss_update: c.dismiss ?? { resolve: null },
          open_update_downloads: { resolve: null },
        },
      });
      const { page } = prompt;
      await page.waitForFunction(() => window.__hostStub.calls.length >= 2);
      await drain(page);
      assert.deepEqual(await commands(prompt), ['update_info', 'dismiss_update']);
      const { lang, brand, title, message, instruction, later, download } = await shown(page);
      assert.deepEqual(
        { lang, brand, title, message, instruction, later, download },
        { lang: 'en', brand: PRODUCT_NAME, ...EMPTY_TEXTS },
      );
      await closeClean(prompt);
    });
  }
});

describe('inert update prompt', () => {
  const cases = [
    { name: 'update_info refused', host: { update_info: { reject: 'state missing' } } },
    { name: 'no __HOST__', host: null },
    { name: '__HOST__ without invoke', host: { withoutInvoke: true } },
  ];

  for (const c of cases) {
    test(`${c.name}: empty texts, presses do nothing`, async () => {
      const host = c.host && !c.host.withoutInvoke
        ? { ...c.host, dismiss_update: { resolve: null }, open_update_downloads: { resolve: null } }
        : c.host;
      const prompt = await openPrompt({ locale: 'fr-FR', host });
      const { page } = prompt;
      await drain(page);
      // The empty buttons still have a size from their padding.
      await page.click('#later');
      await page.click('#download');
      await drain(page);
      const callsMade = host && !host.withoutInvoke ? ['update_info'] : [];
      assert.deepEqual(await commands(prompt), callsMade);
      const { lang, brand, title, message, instruction, later, download, downloadDisabled } = await shown(page);
      assert.deepEqual(
        { lang, brand, title, message, instruction, later, download, downloadDisabled },
        { lang: 'en', brand: PRODUCT_NAME, ...EMPTY_TEXTS, downloadDisabled: false },
      );
      await closeClean(prompt);
    });
  }
});

describe('update prompt buttons', () => {
  test('Later asks to close on every press, a refusal changes nothing', async () => {
    const prompt = await openPrompt({
      host: { update_info: info('0.3.0'), dismiss_update: { reject: 'cannot close' } },
    });
    const { page } = prompt;
    await waitForText(page, '#download', 'Open downloads');
    // The focus is on Later, so Enter presses it.
    await page.keyboard.press('Enter');
    await page.click('#later');
    await drain(page);
    assert.deepEqual(await commands(prompt), ['update_info', 'dismiss_update', 'dismiss_update']);
    const now = await shown(page);
    assert.equal(now.message, 'Version 0.3.0 is available. You have 0.2.0.');
    assert.equal(now.downloadDisabled, false);
    await closeClean(prompt);
  });

  test('quick presses of the download button make one call', async () => {
    const prompt = await openPrompt({ host: { update_info: info('0.3.0'), open_update_downloads: 'hold' } });
    const { page } = prompt;
    await waitForText(page, '#download', 'Open downloads');
    await page.dblclick('#download');
    await page.locator('#download').dispatchEvent('click');
    assert.equal(await prompt.heldCount('open_update_downloads'), 1);
    assert.equal(await page.isDisabled('#download'), true);

    // On success the host has closed the prompt already; the page shows no error.
    await prompt.settle('open_update_downloads', { resolve: null });
    await drain(page);
    assert.deepEqual(await commands(prompt), ['update_info', 'open_update_downloads']);
    assert.equal(await page.textContent('#message'), 'Version 0.3.0 is available. You have 0.2.0.');
    await closeClean(prompt);
  });
});

describe('update prompt look', () => {
  test('dark style sheet applies under the page policy', async () => {
    const prompt = await openPrompt({ host: { update_info: info('0.3.0') } });
    const { page } = prompt;
    await waitForText(page, '#download', 'Open downloads');
    const styles = await page.evaluate(() => {
      const pick = (selector, names) => {
        const style = getComputedStyle(document.querySelector(selector));
        return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name)]));
      };
      return {
        root: pick(':root', ['font-size', 'line-height', 'color', 'background-color', 'color-scheme']),
        body: pick('body', ['margin-top', 'margin-left']),
        main: pick('main', ['padding-top', 'padding-left']),
        brand: pick('.brand', ['color', 'margin-top', 'margin-bottom', 'font-weight']),
        h1: pick('h1', ['font-size', 'margin-top', 'margin-bottom']),
        message: pick('#message', ['margin-top', 'margin-bottom']),
        instruction: pick('#instruction', ['color', 'font-size']),
        row: pick('main > div', ['display', 'justify-content', 'column-gap', 'margin-top']),
        later: pick('#later', [
          'padding-top', 'padding-left', 'border-top-width', 'border-top-style', 'border-top-color',
          'border-top-left-radius', 'color', 'background-color', 'cursor', 'font-size',
        ]),
        download: pick('#download', ['background-color', 'border-top-color', 'color']),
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
      main: { 'padding-top': '24px', 'padding-left': '24px' },
      brand: { color: 'rgb(145, 201, 252)', 'margin-top': '0px', 'margin-bottom': '0px', 'font-weight': '600' },
      h1: { 'font-size': '24px', 'margin-top': '8px', 'margin-bottom': '8px' },
      message: { 'margin-top': '8px', 'margin-bottom': '8px' },
      instruction: { color: 'rgb(195, 208, 223)', 'font-size': '13px' },
      row: { display: 'flex', 'justify-content': 'flex-end', 'column-gap': '12px', 'margin-top': '22px' },
      later: {
        'padding-top': '9px',
        'padding-left': '16px',
        'border-top-width': '1px',
        'border-top-style': 'solid',
        'border-top-color': 'rgb(145, 166, 188)',
        'border-top-left-radius': '7px',
        color: 'rgb(240, 245, 250)',
        'background-color': 'rgba(0, 0, 0, 0)',
        cursor: 'pointer',
        'font-size': '15px',
      },
      download: {
        'background-color': 'rgb(145, 201, 252)',
        'border-top-color': 'rgb(145, 201, 252)',
        color: 'rgb(16, 32, 48)',
      },
    });

    // Keyboard focus on the download button draws the white outline.
    await page.keyboard.press('Tab');
    const outline = await page.evaluate(() => {
      const style = getComputedStyle(document.activeElement);
      return [document.activeElement.id, style.outlineStyle, style.outlineWidth, style.outlineColor, style.outlineOffset];
    });
    assert.deepEqual(outline, ['download', 'solid', '2px', 'rgb(255, 255, 255)', '3px']);
    await closeClean(prompt);
  });
});
