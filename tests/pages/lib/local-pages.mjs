// Serves the local pages from ui/ the way the desktop program does (host name, version and
// product name filled in, the pages' security policy as a response header) and drives them
// in Debian's chromium with a stand-in for the host's command call.
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { DESKTOP_VERSION, PRODUCT_NAME } from './build-version.mjs';

export const UI_DIR = fileURLToPath(new URL('../../../ui/', import.meta.url));
export const SERVICE_HOST = 'talverin.de';
export const MAKER_DOMAIN = 'ostravane.de';
export const PAGE_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; " +
  'connect-src ipc: http://ipc.localhost';

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
};
const TEXT_TYPES = new Set(['.html', '.js', '.css']);

function fill(body, ext) {
  if (!TEXT_TYPES.has(ext)) return body;
  const text = body
    .toString('utf8')
    .replaceAll('@SERVICE_HOST@', SERVICE_HOST)
    .replaceAll('@MAKER_DOMAIN@', MAKER_DOMAIN)
    .replaceAll('@DESKTOP_VERSION@', DESKTOP_VERSION)
    .replaceAll('@PRODUCT_NAME@', PRODUCT_NAME);
  return Buffer.from(text, 'utf8');
}

async function readPageFile(urlPath, overrides) {
  if (Object.hasOwn(overrides, urlPath)) return Buffer.from(overrides[urlPath], 'utf8');
  const relative = path.posix.normalize(urlPath).replace(/^\/+/, '');
  if (relative.startsWith('..')) return null;
  try {
    return await fs.readFile(path.join(UI_DIR, relative));
  } catch {
    return null;
  }
}

// `overrides` maps a path to replacement file content, for fixtures and for
// pages with a file missing or changed.
export async function startPageServer({ overrides = {} } = {}) {
  const server = http.createServer(async (request, response) => {
    let urlPath = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    if (urlPath === '/') urlPath = '/index.html';
    // The browser asks for a site icon on its own; the pages name none.
    if (urlPath === '/favicon.ico') {
      response.writeHead(204).end();
      return;
    }
    const body = await readPageFile(urlPath, overrides);
    if (body === null) {
      response.writeHead(404).end();
      return;
    }
    const ext = path.extname(urlPath);
    const headers = { 'Content-Type': CONTENT_TYPES[ext] ?? 'application/octet-stream' };
    if (ext === '.html') headers['Content-Security-Policy'] = PAGE_POLICY;
    response.writeHead(200, headers).end(fill(body, ext));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export function launchChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// Runs in the page before its own scripts. Each entry of `answers` tells how
// the stand-in answers a command: {resolve: value}, {reject: text} or 'hold'
// (the test settles it later). Commands without an entry are refused the way
// the host refuses a command outside the window's allow-list.
function installHost(answers) {
  const calls = [];
  const held = [];
  window.__hostStub = {
    calls,
    heldCount: (command) => held.filter((entry) => entry.command === command).length,
    settle(command, outcome) {
      const index = held.findIndex((entry) => entry.command === command);
      if (index < 0) throw new Error(`no held ${command} call to settle`);
      const [entry] = held.splice(index, 1);
      if ('reject' in outcome) entry.reject(outcome.reject);
      else entry.resolve(outcome.resolve);
    },
  };
  window.__HOST__ = {
    invoke(command, args) {
      calls.push(args === undefined ? { command } : { command, args: JSON.parse(JSON.stringify(args)) });
      const answer = answers[command];
      return new Promise((resolve, reject) => {
        if (answer === undefined) reject(`Command ${command} not allowed by ACL`);
        else if (answer === 'hold') held.push({ command, resolve, reject });
        else if ('reject' in answer) reject(answer.reject);
        else resolve(answer.resolve);
      });
    },
  };
}

function watchPolicy() {
  window.__policyViolations = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    window.__policyViolations.push(`${event.violatedDirective} ${event.blockedURI}`.trim());
  });
}

function overrideNavigatorLanguage(tag) {
  Object.defineProperty(Navigator.prototype, 'language', { get: () => tag, configurable: true });
}

// Opens `pagePath` in a fresh browser context.
//   locale:            the browser's locale (navigator.language and Accept-Language)
//   navigatorLanguage: a language tag the browser would not produce itself, e.g. "it_IT"
//   host:              answers of the stand-in command call, or null for no __HOST__ at all,
//                      or {withoutInvoke: true} for a __HOST__ object that has no invoke
//   initScripts:       further functions to run in the page before its own scripts
//   viewport:          the window's inner size, {width, height}
export async function openPage(browser, origin, pagePath, options = {}) {
  const { locale = 'en-US', colorScheme = 'light', viewport } = options;
  const context = await browser.newContext({ locale, colorScheme, ...(viewport ? { viewport } : {}) });
  return preparePage(context, origin, origin + pagePath, options);
}

// Opens `url` at an origin of the program's own (the local page origins, the service's) in a
// fresh context that answers every request from ui/ as the program serves it, whatever the
// origin, and a request for `framePage` with that HTML text.
//   clock:         install the fake clock (at 0) before the page runs
//   reducedMotion: 'reduce' or 'no-preference'
//   initScripts:   functions run in the page before its own scripts
export async function openRoutedPage(browser, url, options = {}) {
  const { locale = 'en-US', reducedMotion = 'no-preference', clock = false, framePage } = options;
  const context = await browser.newContext({ locale, reducedMotion });
  await context.route('**/*', async (route) => {
    const requested = new URL(route.request().url());
    if (framePage && requested.pathname === '/frame.html') {
      return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: framePage });
    }
    const body = await readPageFile(requested.pathname, {});
    if (body === null) return route.fulfill({ status: 404, body: '' });
    const ext = path.extname(requested.pathname);
    const headers = { 'Content-Type': CONTENT_TYPES[ext] ?? 'application/octet-stream' };
    if (ext === '.html') headers['Content-Security-Policy'] = PAGE_POLICY;
    return route.fulfill({ status: 200, headers, body: fill(body, ext) });
  });
  const origin = new URL(url).origin;
  return preparePage(context, origin, url, options);
}

async function preparePage(context, origin, url, options) {
  const { navigatorLanguage, host = null, clock = false, initScripts = [] } = options;
  const page = await context.newPage();
  if (clock) await page.clock.install({ time: 0 });
  const problems = [];
  const foreignRequests = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()} (${message.location().url})`);
  });
  page.on('request', (request) => {
    if (!request.url().startsWith(origin + '/')) foreignRequests.push(request.url());
  });
  await page.addInitScript(watchPolicy);
  if (navigatorLanguage !== undefined) await page.addInitScript(overrideNavigatorLanguage, navigatorLanguage);
  if (host?.withoutInvoke) await page.addInitScript(() => { window.__HOST__ = {}; });
  else if (host) await page.addInitScript(installHost, host);
  for (const script of initScripts) await page.addInitScript(script);
  await page.goto(url);

  return {
    page,
    calls: () => page.evaluate(() => (window.__hostStub ? window.__hostStub.calls : [])),
    settle: (command, outcome) => page.evaluate(([c, o]) => window.__hostStub.settle(c, o), [command, outcome]),
    heldCount: (command) => page.evaluate((c) => window.__hostStub.heldCount(c), command),
    policyViolations: () => page.evaluate(() => window.__policyViolations),
    // Console errors, uncaught exceptions and requests that leave the page's origin.
    problems: () => [...problems, ...foreignRequests.map((url) => `request outside the page: ${url}`)],
    close: () => context.close(),
  };
}

// Waits until the text content of `selector` is `expected`; on time-out fails
// with the text actually shown.
// Every page test ends here: the page must have run under its policy without a
// refusal, an error (an unhandled rejection included) or a request leaving its origin.
export async function closeClean(page) {
  try {
    assert.deepEqual(await page.policyViolations(), [], 'security policy violations');
    assert.deepEqual(page.problems(), [], 'errors or foreign requests');
  } finally {
    await page.close();
  }
}

export async function waitForText(page, selector, expected, timeout = 5000) {
  try {
    await page.waitForFunction(
      ([s, e]) => document.querySelector(s)?.textContent === e,
      [selector, expected],
      { timeout },
    );
  } catch {
    const actual = await page.evaluate((s) => document.querySelector(s)?.textContent, selector);
    throw new Error(`${selector} shows ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
  }
}
