// Loads the scripts that the desktop client injects into the service page and runs them in
// Chromium against fixture pages served from routed origins (no network is touched).
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { DESKTOP_VERSION, PRODUCT_NAME } from './build-version.mjs';

export const SERVICE_ORIGIN = 'https://talverin.de';
export const OTHER_ORIGIN = 'https://other.example';

const SCRIPT_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../ui/service');

// The order in which the client adds them to the main window.
export const FIXED_SCRIPTS = [
  'client-metadata.js',
  'install-controls.js',
  'desktop-version.js',
  'translation-bounds.js',
];
export const LANGUAGE_SCRIPT = 'language-init.js';

export function readScript(name) {
  return readFileSync(path.join(SCRIPT_DIR, name), 'utf8');
}

// The script texts as the client builds them: origin, version and product name filled in, and the language script
// (only when a language is given) made for that code.
export function injectedScripts({ language, only } = {}) {
  const names = only ?? FIXED_SCRIPTS;
  const texts = names.map((name) =>
    readScript(name)
      .replaceAll('@SERVICE_ORIGIN@', SERVICE_ORIGIN)
      .replaceAll('@DESKTOP_VERSION@', DESKTOP_VERSION)
      .replaceAll('@PRODUCT_NAME@', PRODUCT_NAME),
  );
  if (language !== undefined) {
    texts.push(
      readScript(LANGUAGE_SCRIPT)
        .replaceAll('@SERVICE_ORIGIN@', SERVICE_ORIGIN)
        .replaceAll('@DESKTOP_VERSION@', DESKTOP_VERSION)
        .replaceAll('@PRODUCT_NAME@', PRODUCT_NAME)
        .replaceAll('@LANGUAGE_CODE@', language),
    );
  }
  return texts;
}

// The same browser set-up as the local pages' tests.
export { launchChromium } from './local-pages.mjs';

export function html(body, { lang = 'en', head = '' } = {}) {
  return `<!doctype html><html lang="${lang}"><head><meta charset="utf-8">${head}</head><body>${body}</body></html>`;
}

// A context serving `pages` (absolute URL without fragment -> HTML text); every other
// request gets a 404. Pass `context` to open a further page with the same storage.
export async function openClient(browser, { pages, language, only, clock = false, before = [], context } = {}) {
  const ctx = context ?? (await newFixtureContext(browser));
  for (const [url, body] of Object.entries(pages ?? {})) {
    ctx.fixturePages.set(url, body);
  }
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  if (clock) {
    await page.clock.install({ time: 0 });
  }
  for (const script of before) {
    await page.addInitScript(script);
  }
  for (const script of injectedScripts({ language, only })) {
    await page.addInitScript(script);
  }
  return { context: ctx, page, errors, close: () => ctx.close() };
}

async function newFixtureContext(browser) {
  const context = await browser.newContext();
  const fixturePages = new Map();
  context.fixturePages = fixturePages;
  await context.route('**/*', (route) => {
    const body = fixturePages.get(route.request().url());
    if (body === undefined) {
      return route.fulfill({ status: 404, contentType: 'text/plain', body: 'not found' });
    }
    return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body });
  });
  return context;
}
