import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, openRoutedPage, closeClean } from './lib/local-pages.mjs';
import { DOWNLOAD_STATUS_TEXTS as T } from './lib/download-status-texts.mjs';
import { PRODUCT_NAME } from './lib/build-version.mjs';

const LOCAL = 'http://marindel.localhost/download-status.html';
const SERVICE = 'https://talverin.de/download-status.html';
const LANGUAGES = ['en', 'de', 'fr', 'es', 'it', 'ru'];
const PANEL_STYLE =
  'position:fixed;bottom:20px;right:20px;z-index:2147483647;width:min(360px,calc(100vw - 40px));' +
  'max-height:45vh;overflow:auto;background:#172433;color:#fff;border:1px solid #8aa0b5;border-radius:12px;' +
  'padding:12px;box-shadow:0 4px 24px #0006;font:14px/1.5 system-ui';
const LOCAL_ADDITION = ';bottom:0;right:0;width:calc(100% - 26px);max-height:calc(100vh - 26px);border-radius:8px';
const HOST = {
  downloads_ready: { resolve: null },
  hide_downloads: { resolve: null },
  reveal_download: 'hold',
};

let browser;

before(async () => {
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
});

// Every slide the page starts, by element: the animations themselves run on real time, which
// the fake clock does not move.
function recordSlides() {
  window.__slides = [];
  const animate = Element.prototype.animate;
  Element.prototype.animate = function (frames, options) {
    const what = this.tagName === 'SECTION' ? 'panel' : this.textContent;
    window.__slides.push({ what, frames, options, at: Date.now() });
    return animate.call(this, frames, options);
  };
}

const ENTER = [
  { transform: 'translateY(calc(100% + 40px))', opacity: 0 },
  { transform: 'translateY(0)', opacity: 1 },
];
const LEAVE = [...ENTER].reverse();
const SLIDE = { duration: 220, easing: 'ease-out' };
// When the clock stops, well after any page load, however slow the machine.
const T0 = 100000;

// The page on the fake clock, paused once loaded: time moves only by `run`.
async function openStatus(url = LOCAL, options = {}) {
  const status = await openRoutedPage(browser, url, { host: HOST, clock: true, initScripts: [recordSlides], ...options });
  await status.page.clock.pauseAt(T0);
  status.send = (detail) =>
    status.page.evaluate((d) => {
      window.dispatchEvent(new CustomEvent('talverin-download-status', { detail: d }));
    }, detail);
  status.run = (ms) => status.page.clock.runFor(ms);
  status.rows = () =>
    status.page.evaluate(() =>
      [...document.querySelectorAll('section > div')].map((row) => ({
        text: row.textContent,
        button: row.querySelector('button')
          ? { disabled: row.querySelector('button').disabled, text: row.querySelector('button').textContent }
          : null,
      })),
    );
  status.texts = async () => (await status.rows()).map((row) => row.text);
  status.panels = () => status.page.evaluate(() => document.querySelectorAll('section').length);
  status.slides = () => status.page.evaluate(() => window.__slides);
  status.commands = async () => (await status.calls()).map((c) => c.command);
  return status;
}

function record(state, name, extra = {}) {
  return { id: 'https://talverin.de/files/' + name, lang: null, name, state, ...extra };
}

describe('download status page: rows', () => {
  test('a start and its finish share one row, which stays 5 s after the finish', async () => {
    const s = await openStatus();
    await s.send(record('started', 'report.pdf'));
    assert.deepEqual(await s.texts(), [`${T.en.started}: report.pdf`]);
    await s.run(3000);
    await s.send(record('finished', 'report.pdf'));
    assert.deepEqual(await s.texts(), [`${T.en.finished}: report.pdf`]);
    await s.run(4999);
    assert.deepEqual(await s.texts(), [`${T.en.finished}: report.pdf`], 'kept for 5 s after the finish');
    await s.run(1 + 220);
    assert.deepEqual(await s.texts(), []);
    await closeClean(s);
  });

  test('a result that comes after its start row has gone opens a row of its own', async () => {
    const s = await openStatus();
    await s.send(record('started', 'big.iso'));
    await s.run(5000 + 220);
    assert.equal(await s.panels(), 0);
    await s.send(record('finished', 'big.iso'));
    assert.deepEqual(await s.texts(), [`${T.en.finished}: big.iso`]);
    await closeClean(s);
  });

  test('with two starts of one address, the finish takes the older row', async () => {
    const s = await openStatus();
    await s.send(record('started', 'a.pdf'));
    await s.send(record('started', 'a.pdf', { name: 'a (1).pdf' }));
    await s.send(record('failed', 'a.pdf', { name: '' }));
    assert.deepEqual(await s.texts(), [`${T.en.failed}: a.pdf`, `${T.en.started}: a (1).pdf`]);
    await s.send(record('finished', 'a.pdf', { name: 'a (1).pdf' }));
    assert.deepEqual(await s.texts(), [`${T.en.failed}: a.pdf`, `${T.en.finished}: a (1).pdf`]);
    await closeClean(s);
  });

  test('a failure names the file; an empty name shows the label alone', async () => {
    const s = await openStatus();
    await s.send(record('failed', 'report.pdf'));
    await s.send({ id: 'x', lang: null, name: '', state: 'finished' });
    await s.send({ id: 'y', lang: null, state: 'started' });
    assert.deepEqual(await s.texts(), [
      'Download failed. Please try again.: report.pdf',
      T.en.finished,
      T.en.started,
    ]);
    await closeClean(s);
  });

  test('events without a detail or with another state change nothing', async () => {
    const s = await openStatus();
    await s.send(null);
    await s.send('started');
    await s.send(record('paused', 'a.pdf'));
    await s.send(record('Started', 'a.pdf'));
    await s.page.evaluate(() => window.dispatchEvent(new Event('talverin-download-status')));
    assert.equal(await s.panels(), 0);
    await closeClean(s);
  });
});

describe('download status page: language', () => {
  for (const code of LANGUAGES) {
    test(`the record's language ${code} chooses the labels`, async () => {
      const s = await openStatus();
      await s.send(record('started', 's.bin', { lang: code }));
      await s.send(record('failed', 'f.bin', { lang: code }));
      await s.send(record('finished', 'r.bin', { lang: code, reveal: '1' }));
      await s.send(record('finished', 'n.bin', { lang: code }));
      const rows = await s.rows();
      assert.deepEqual(rows.map((r) => r.text), [
        `${T[code].started}: s.bin`,
        `${T[code].failed}: f.bin`,
        `${T[code].finished}: r.bin · ${T[code].reveal}`,
        `${T[code].finished}: n.bin`,
      ]);
      assert.equal(rows[2].button.text, `${T[code].finished}: r.bin · ${T[code].reveal}`);
      await closeClean(s);
    });
  }

  test('the record, then the stored language, then the document decide; a region is dropped', async () => {
    const s = await openStatus();
    const label = async (lang) => {
      await s.send(record('started', 'x', { lang }));
      const texts = await s.texts();
      return texts[texts.length - 1].replace(': x', '');
    };
    assert.equal(await label('de-AT'), T.de.started);
    assert.equal(await label('pt'), T.en.started);
    assert.equal(await label(null), T.en.started, "the document's language en");
    await s.page.evaluate(() => localStorage.setItem('talverin-ui-lang', 'fr'));
    assert.equal(await label(null), T.fr.started);
    assert.equal(await label(''), T.fr.started);
    assert.equal(await label('it'), T.it.started);
    await s.page.evaluate(() => {
      localStorage.removeItem('talverin-ui-lang');
      document.documentElement.lang = 'ru-RU';
    });
    assert.equal(await label(null), T.ru.started);
    assert.equal(await label('DE'), T.en.started, 'codes are matched exactly');
    await closeClean(s);
  });
});

describe('download status page: panel and window', () => {
  test('the last row leaving removes the panel and hides the window; the next status brings a new panel', async () => {
    const s = await openStatus();
    assert.deepEqual(await s.commands(), ['downloads_ready']);
    await s.send(record('started', 'a.pdf'));
    assert.equal(await s.page.evaluate(() => document.querySelector('section').getAttribute('aria-live')), 'polite');
    assert.deepEqual(await s.slides(), [{ what: 'panel', frames: ENTER, options: SLIDE, at: T0 }]);
    await s.run(5000);
    assert.deepEqual((await s.slides())[1], { what: 'panel', frames: LEAVE, options: SLIDE, at: T0 + 5000 },
      'its only row leaving takes the panel with it');
    await s.run(219);
    assert.equal(await s.panels(), 1);
    assert.deepEqual(await s.commands(), ['downloads_ready']);
    await s.run(1);
    assert.equal(await s.panels(), 0);
    assert.deepEqual(await s.commands(), ['downloads_ready', 'hide_downloads']);

    await s.send(record('started', 'b.pdf'));
    assert.equal(await s.panels(), 1);
    assert.deepEqual((await s.slides()).map((slide) => [slide.what, slide.at]), [['panel', T0], ['panel', T0 + 5000], ['panel', T0 + 5220]]);
    await closeClean(s);
  });

  test('of several rows, only the leaving row slides and the panel stays', async () => {
    const s = await openStatus();
    await s.send(record('started', 'a.pdf'));
    await s.run(1000);
    await s.send(record('started', 'b.pdf'));
    await s.run(4000);
    assert.deepEqual((await s.slides()).slice(1), [{ what: `${T.en.started}: a.pdf`, frames: LEAVE, options: SLIDE, at: T0 + 5000 }]);
    await s.run(220);
    assert.deepEqual(await s.texts(), [`${T.en.started}: b.pdf`]);
    assert.deepEqual(await s.commands(), ['downloads_ready']);
    await closeClean(s);
  });

  test('with reduced motion nothing slides and a row goes exactly 5000 ms after its last status', async () => {
    const s = await openStatus(LOCAL, { reducedMotion: 'reduce' });
    await s.send(record('started', 'a.pdf'));
    await s.run(2000);
    await s.send(record('finished', 'a.pdf'));
    await s.run(4999);
    assert.equal(await s.panels(), 1);
    await s.run(1);
    assert.equal(await s.panels(), 0);
    assert.deepEqual(await s.commands(), ['downloads_ready', 'hide_downloads']);
    assert.deepEqual(await s.slides(), []);
    await closeClean(s);
  });

  test('motion is judged at each slide: turning reduced motion on mid-way stops the next slide', async () => {
    const s = await openStatus();
    await s.send(record('started', 'a.pdf'));
    await s.page.emulateMedia({ reducedMotion: 'reduce' });
    await s.run(5000);
    assert.equal(await s.panels(), 0, 'removed at once, without the 220 ms');
    assert.deepEqual((await s.slides()).map((slide) => slide.what), ['panel']);
    await closeClean(s);
  });

  test('in its own window the panel fills the window', async () => {
    const s = await openStatus();
    await s.send(record('started', 'a.pdf'));
    const style = await s.page.evaluate(() => document.querySelector('section').style.cssText);
    const expected = await s.page.evaluate((text) => {
      const probe = document.createElement('div');
      probe.style.cssText = text;
      return probe.style.cssText;
    }, PANEL_STYLE + LOCAL_ADDITION);
    assert.equal(style, expected);
    const box = await s.page.evaluate(() => {
      document.getAnimations().forEach((animation) => animation.finish());
      const r = document.querySelector('section').getBoundingClientRect();
      return { right: innerWidth - r.right, bottom: innerHeight - r.bottom, width: r.width };
    });
    assert.deepEqual(box, { right: 0, bottom: 0, width: await s.page.evaluate(() => innerWidth) });
    const rowStyle = await s.page.evaluate(() => document.querySelector('section > div').style.cssText);
    assert.equal(rowStyle, 'padding: 8px; overflow-wrap: anywhere;');
    await closeClean(s);
  });
});

describe('download status page: Show in folder', () => {
  test('a click disables the button and trades the token; a refusal enables it again', async () => {
    const s = await openStatus();
    await s.send(record('finished', 'report.pdf', { reveal: '7' }));
    await s.page.evaluate(() => document.querySelector('section button').click());
    assert.deepEqual((await s.rows())[0].button.disabled, true);
    assert.deepEqual((await s.calls()).at(-1), { command: 'reveal_download', args: { token: '7' } });
    // Settling runs the page's promise chain to its end before the next evaluation.
    await s.settle('reveal_download', { reject: 'Download no longer available' });
    assert.equal((await s.rows())[0].button.disabled, false, 'enabled again after a refusal');

    await s.page.evaluate(() => document.querySelector('section button').click());
    await s.settle('reveal_download', { resolve: null });
    await s.run(10);
    assert.equal((await s.rows())[0].button.disabled, true, 'stays disabled after a reveal');
    const style = await s.page.evaluate(() => document.querySelector('section button').style.cssText);
    assert.match(style, /display: block; width: 100%; text-align: left;/);
    assert.equal(await s.page.evaluate(() => document.querySelector('section button').type), 'button');
    await closeClean(s);
  });

  test('a finished status without a token, or any other state with one, shows no button', async () => {
    const s = await openStatus();
    await s.send(record('finished', 'a.pdf'));
    await s.send(record('failed', 'b.pdf', { reveal: '3' }));
    await s.send(record('finished', 'c.pdf', { reveal: 3 }));
    assert.deepEqual((await s.rows()).map((r) => r.button), [null, null, null]);
    await closeClean(s);
  });
});

describe('download status page: where it runs', () => {
  test('on the service origin the rows float over the page, with no button and no host call', async () => {
    const s = await openStatus(SERVICE);
    await s.send(record('finished', 'report.pdf', { reveal: '1' }));
    assert.deepEqual(await s.rows(), [{ text: `${T.en.finished}: report.pdf`, button: null }]);
    const style = await s.page.evaluate(() => document.querySelector('section').style.cssText);
    const expected = await s.page.evaluate((text) => {
      const probe = document.createElement('div');
      probe.style.cssText = text;
      return probe.style.cssText;
    }, PANEL_STYLE);
    assert.equal(style, expected);
    await s.run(5220);
    assert.equal(await s.panels(), 0);
    assert.deepEqual(await s.calls(), []);
    await closeClean(s);
  });

  test('on any other origin, or in a frame, the page does nothing at all', async () => {
    for (const url of ['https://talverin.de.example.org/download-status.html', 'http://127.0.0.1/download-status.html']) {
      const s = await openStatus(url);
      await s.send(record('started', 'a.pdf'));
      assert.equal(await s.panels(), 0, url);
      assert.deepEqual(await s.calls(), [], url);
      await closeClean(s);
    }
    const framed = await openStatus('http://marindel.localhost/frame.html', {
      framePage: '<!doctype html><iframe src="/download-status.html"></iframe>',
    });
    const frame = await framed.page.waitForSelector('iframe').then((el) => el.contentFrame());
    await frame.waitForLoadState('load');
    await frame.evaluate(() =>
      window.dispatchEvent(new CustomEvent('talverin-download-status', { detail: { id: 'a', name: 'a', state: 'started' } })),
    );
    assert.equal(await frame.evaluate(() => document.querySelectorAll('section').length), 0);
    assert.deepEqual(await framed.calls(), []);
    await framed.close();
  });

  test('the page is the one the window loads: its title, language and style', async () => {
    const s = await openStatus();
    const page = await s.page.evaluate(() => ({
      title: document.title,
      lang: document.documentElement.lang,
      viewport: document.querySelector('meta[name=viewport]').content,
      body: getComputedStyle(document.body).backgroundColor,
      color: getComputedStyle(document.body).color,
      margin: getComputedStyle(document.body).margin,
      font: getComputedStyle(document.body).fontSize + ' ' + getComputedStyle(document.body).lineHeight,
      content: [...document.body.children].map((el) => el.tagName),
    }));
    assert.deepEqual(page, {
      title: `${PRODUCT_NAME} downloads`,
      lang: 'en',
      viewport: 'width=device-width,initial-scale=1',
      body: 'rgb(23, 36, 51)',
      color: 'rgb(255, 255, 255)',
      margin: '0px',
      font: '14px 21px',
      content: ['SCRIPT'],
    });
    await closeClean(s);
  });
});
