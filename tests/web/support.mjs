// What the page's tests share: a static server for the built site, headless
// Chromium (Debian's, driven by puppeteer-core), a page opener that records
// every request the page makes, and the desktop build's headless runners
// (the frame runner, and quillon-run for scripted input).
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import puppeteer from 'puppeteer-core';

export const kSite = process.env.QUILLON_SITE ?? path.resolve('../../build-web/site');
export const kBuild = process.env.QUILLON_BUILD ?? path.resolve('../../build');
export const kBrowser = process.env.QUILLON_CHROMIUM ?? '/usr/bin/chromium';
export const kFrameRunner = path.join(kBuild, 'tests/frames/frame_runner');
export const kQuillonRun = path.join(kBuild, 'quillon-run');
export const kBios = path.join(kSite, 'bios/bioscv.rom');
export const kDemo = path.join(kSite, 'roms/cart.bin');
export const kBars = path.join(kBuild, 'tests/frames/bars.bin');   // tests/frames/asm/bars.s
export const kStops = path.join(kBuild, 'tests/web/stops.bin');    // tests/web/asm/stops.s
export const kMonitor = path.join(kBuild, 'tests/web/monitor.bin'); // tests/web/asm/monitor.s
export const kStick = path.join(kBuild, 'tests/web/stick.bin');     // tests/web/asm/stick.s
export const kSnapshotTool = path.join(kBuild, 'tests/web/snapshot_tool');
// The single offline file, beside the site (build-web/quillon.html).
export const kSingleFile = process.env.QUILLON_SINGLE_FILE ?? path.join(path.dirname(kSite), 'quillon.html');

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
};

// Serves the site on a free loopback port. `extra` maps further URL paths
// to files (cartridges the tests link to with ?rom=, other pages).
export async function serveSite(extra = {}) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    let file = extra[url.pathname];
    if (file === undefined) {
      const relative = path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, '');
      file = path.join(kSite, relative === '/' ? 'index.html' : relative);
    }
    let body;
    try {
      if (!file.startsWith(kSite) && !Object.values(extra).includes(file)) throw new Error('outside');
      if (statSync(file).isDirectory()) file = path.join(file, 'index.html');
      body = readFileSync(file);
    } catch {
      response.writeHead(404, { 'content-type': 'text/plain' });
      response.end('not found');
      return;
    }
    response.writeHead(200, {
      'content-type': kTypes[path.extname(file)] ?? 'application/octet-stream',
      'cache-control': 'no-store',
    });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    // Also ends the connections a browser keeps open, so the site is gone.
    close: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}

// `benchmark`: a time limit on a call into the browser far beyond any
// benchmark run, and no slowing of timers in pages the browser thinks are
// in the background.
const kBenchProtocolMs = 30 * 60 * 1000;
export async function launchBrowser({ benchmark = false } = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), 'quillon-chromium-'));
  const args = [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    // Sound may start only from a user's gesture, as in a desktop browser.
    '--autoplay-policy=user-gesture-required',
  ];
  if (benchmark) args.push('--disable-background-timer-throttling', '--disable-renderer-backgrounding');
  const browser = await puppeteer.launch({
    executablePath: kBrowser,
    headless: true,
    userDataDir: profile,
    args,
    ...(benchmark ? { protocolTimeout: kBenchProtocolMs } : {}),
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the page (with `query`, e.g. "?rom=...") and waits for its first
// machine. Every request the page makes is recorded in `requests`; one that
// would leave the site is refused.
// `prepare`, when given, runs in the page before its own scripts.
export async function openPage(browser, origin, query = '', prepare = null) {
  const page = await browser.newPage();
  if (prepare) await page.evaluateOnNewDocument(prepare);
  const requests = [];
  const problems = [];
  // Every request goes to the network, where it is recorded, and none is
  // answered by the site's service worker.
  await page.setBypassServiceWorker(true);
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    requests.push(request.url());
    if (isLocal(request.url(), origin)) request.continue();
    else request.abort();
  });
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.goto(origin + '/index.html' + query);
  const started = await page.evaluate(() => window.quillon.ready);
  return { page, requests, problems, started };
}

// Opens the page as a visitor's browser would: no request interception
// (which would also pass the service worker by), the `viewport` given.
export async function openPlainPage(browser, url, viewport = null) {
  const page = await browser.newPage();
  if (viewport) await page.setViewport(viewport);
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.goto(url);
  const started = await page.evaluate(() => window.quillon.ready);
  return { page, problems, started };
}

// The desktop machine library's F7 file of `cartridge` after `frames`
// frames, and the fingerprint of the frame `frames` frames after its F8
// loaded `snapshot`.
export async function desktopSnapshot(cartridge, frames, out) {
  await promisify(execFile)(kSnapshotTool, ['save', kBios, cartridge, String(frames), out]);
}

export async function desktopFrameHashFromSnapshot(cartridge, snapshot, frames) {
  const { stdout } = await promisify(execFile)(kSnapshotTool, ['load', kBios, cartridge, snapshot, String(frames)]);
  return stdout.trim().split('\n').pop();   // after the loader's own line
}

// quillon-run's picture of the frame after `frames` frames, as a PNG file.
export async function desktopPng(cartridge, frames, out) {
  await promisify(execFile)(kQuillonRun, ['--bios', kBios, '--frames', String(frames), '--png', out, cartridge]);
  return readFileSync(out);
}

export function isLocal(url, origin) {
  return url.startsWith(origin + '/') || url.startsWith('blob:' + origin + '/') || url.startsWith('data:');
}

// The frame runner's fingerprint of the frame after `frames` frames.
export async function desktopFrameHash(cartridge, frames) {
  const { stdout } = await promisify(execFile)(kFrameRunner, [kBios, cartridge, String(frames)]);
  return stdout.trim();
}

// The desktop machine's fingerprint after `frames` frames with input events
// [frame, SDL key name, 'down' | 'up'], each applied when that frame has
// ended: quillon-run with the events as its input script.
export async function desktopScriptedFrameHash(cartridge, frames, events) {
  const dir = mkdtempSync(path.join(tmpdir(), 'quillon-script-'));
  try {
    const script = path.join(dir, 'input.txt');
    writeFileSync(script, events.map(([frame, key, state]) => `${frame} ${state} ${key}\n`).join(''));
    const { stdout } = await promisify(execFile)(kQuillonRun,
      ['--bios', kBios, '--frames', String(frames), '--input', script, '--hash', cartridge]);
    return stdout.trim();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The frame runner's fingerprint (frame_hash.h): FNV-1a, 64 bits, over the
// frame buffer's bytes (each 0x00RRGGBB pixel lowest byte first).
export function frameHash(bytes) {
  let hash = 0xcbf29ce484222325n;
  const prime = 0x100000001b3n;
  const mask = (1n << 64n) - 1n;
  for (const byte of bytes) hash = ((hash ^ BigInt(byte)) * prime) & mask;
  return hash.toString(16).padStart(16, '0');
}

// Waits until `predicate` (run in the page) holds.
export async function waitInPage(page, predicate, arg, timeout = 20000) {
  await page.waitForFunction(predicate, { timeout, polling: 50 }, arg);
}
