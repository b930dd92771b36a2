// What a player carries the page for, in headless Chromium: touch controls
// that reach a cartridge's own reading of the controller lines, gamepads
// for both controllers with remembered buttons, save slots that bring back
// identical frames and trade files with the desktop, rewind and
// fast-forward, the single offline file opened from disk and in another
// site's frame, the served site offline, and every control reached and
// named from the keyboard.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import {
  desktopFrameHash, desktopFrameHashFromSnapshot, desktopPng, desktopSnapshot, frameHash, kDemo, kSingleFile, kStick,
  launchBrowser, openPage, openPlainPage, serveSite, waitInPage,
} from './support.mjs';

// The stick cartridge's reading of the four rows (tests/web/asm/stick.s).
const kSeen = 0x30;
const kPasses = 0x34;
const kReleased = 0xff;
// Lines of the rows as the key matrix has them: a closed line reads 0.
const kDown = 0x02, kRight = 0x04, kUp = 0x08, kLeft = 0x20, kFire = 0x80;

let site;
let chromium;
let scratch;
const opened = [];

async function open(query = '', prepare = null) {
  const o = await openPage(chromium.browser, site.origin, query, prepare);
  opened.push(o);
  assert.equal(o.started, true, 'the page started a machine');
  return o;
}

async function frameBytes(page) {
  return Buffer.from(await page.evaluate(() => Array.from(window.quillon.frameBytes())));
}

async function hashNow(page) {
  return frameHash(await frameBytes(page));
}

// The stick cartridge's rows once its reading has settled: the page has
// polled its controls (a few frames), the machine has taken every input
// waiting for a frame end, and the cartridge has read the rows for a whole
// frame after that.
async function rows(page) {
  const start = await page.evaluate(() => window.quillon.framesRun());
  await waitInPage(page, (n) => window.quillon.framesRun() >= n + 3 && window.quillon.pendingEvents() === 0, start);
  const [taken, passes] = await page.evaluate((a) => [window.quillon.framesRun(), window.quillon.memory(a, 1)[0]], kPasses);
  await waitInPage(page, ([n, a, p]) => window.quillon.framesRun() >= n + 1 && window.quillon.memory(a, 1)[0] !== p,
    [taken, kPasses, passes]);
  return page.evaluate((a) => Array.from(window.quillon.memory(a, 4)), kSeen);
}

// The centre of the control with this accessible name.
async function centre(page, name) {
  const handle = await page.$(`aria/${name}`);
  assert.ok(handle, `a control named ${name}`);
  const box = await handle.boundingBox();
  assert.ok(box, `${name} is shown`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

before(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), 'quillon-player-'));
  site = await serveSite({ '/games/stick.bin': kStick });
  chromium = await launchBrowser();
});

after(async () => {
  for (const { page } of opened) await page.close().catch(() => {});
  if (chromium) await chromium.close();
  if (site) await site.close();
  rmSync(scratch, { recursive: true, force: true });
});

describe('touch controls', () => {
  test('the pad and the fire buttons close the controller lines the cartridge reads, several fingers at once', async () => {
    const page = await chromium.browser.newPage();
    await page.setViewport({ width: 900, height: 700, hasTouch: true, isMobile: false });
    await page.goto(`${site.origin}/index.html?rom=games/stick.bin`);
    assert.equal(await page.evaluate(() => window.quillon.ready), true);
    opened.push({ page });
    for (const name of ['Up', 'Down', 'Left', 'Right', 'Fire 1', 'Fire 2', 'Keyboard']) {
      assert.equal(await page.$eval(`aria/${name}`, (e) => e.tagName), 'BUTTON', `${name} is a button`);
    }
    assert.deepEqual(await rows(page), [kReleased, kReleased, kReleased, kReleased]);

    // In landscape the controls sit beside the picture, never over it.
    const picture = await (await page.$('#picture')).boundingBox();
    for (const name of ['Up', 'Left', 'Fire 1', 'Fire 2']) {
      const box = await (await page.$(`aria/${name}`)).boundingBox();
      const overlaps = box.x < picture.x + picture.width && box.x + box.width > picture.x &&
        box.y < picture.y + picture.height && box.y + box.height > picture.y;
      assert.equal(overlaps, false, `${name} lies off the picture`);
    }

    const session = await page.createCDPSession();
    const touch = async (type, names) => {
      const touchPoints = [];
      for (const [i, name] of names.entries()) touchPoints.push({ ...(await centre(page, name)), id: i + 1 });
      await session.send('Input.dispatchTouchEvent', { type, touchPoints });
    };
    const cases = [
      { fingers: ['Up'], fe: kReleased & ~kUp, fd: kReleased },
      { fingers: ['Left', 'Fire 1'], fe: kReleased & ~(kLeft | kFire), fd: kReleased },
      { fingers: ['Down', 'Fire 2'], fe: kReleased & ~kDown, fd: kReleased & ~kFire },
      { fingers: ['Right', 'Fire 1', 'Fire 2'], fe: kReleased & ~(kRight | kFire), fd: kReleased & ~kFire },
      { fingers: ['Up', 'Right'], fe: kReleased & ~(kUp | kRight), fd: kReleased },
    ];
    for (const c of cases) {
      await touch('touchStart', c.fingers);
      const [fe, fd, fb, f7] = await rows(page);
      assert.equal(fe, c.fe, `${c.fingers.join(' + ')}: row FE ${fe.toString(16)}`);
      assert.equal(fd, c.fd, `${c.fingers.join(' + ')}: row FD ${fd.toString(16)}`);
      assert.deepEqual([fb, f7], [kReleased, kReleased], 'the other player\'s rows stay open');
      await session.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      assert.deepEqual(await rows(page), [kReleased, kReleased, kReleased, kReleased], 'all lifted');
    }

    // A finger that slides from Up onto Right holds Right instead, while
    // another finger holds Fire 2.
    await touch('touchStart', ['Up', 'Fire 2']);
    assert.deepEqual((await rows(page)).slice(0, 2), [kReleased & ~kUp, kReleased & ~kFire]);
    const right = await centre(page, 'Right');
    const fire2 = await centre(page, 'Fire 2');
    await session.send('Input.dispatchTouchEvent', { type: 'touchMove',
      touchPoints: [{ ...right, id: 1 }, { ...fire2, id: 2 }] });
    assert.deepEqual((await rows(page)).slice(0, 2), [kReleased & ~kRight, kReleased & ~kFire], 'slid onto Right');
    await session.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    assert.deepEqual(await rows(page), [kReleased, kReleased, kReleased, kReleased]);

    // The Keyboard button opens the console's keys; a tapped key reaches
    // the matrix (Q closes two lines of row FD).
    await touch('touchStart', ['Keyboard']);
    await session.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await waitInPage(page, () => !document.getElementById('keyboard').hidden);
    assert.equal(await page.$eval('aria/Keyboard', (e) => e.getAttribute('aria-expanded')), 'true');
    await touch('touchStart', ['Console key Q']);
    const [, fdWithQ] = await rows(page);
    assert.equal(fdWithQ, kReleased & ~0x18, `Q held: row FD ${fdWithQ.toString(16)}`);
    await session.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    assert.deepEqual(await rows(page), [kReleased, kReleased, kReleased, kReleased]);

    // A gamepad connected: the pad and fire buttons go away.
    await page.evaluate(() => {
      const pad = { index: 0, id: 'test pad', connected: true, mapping: 'standard', axes: [0, 0, 0, 0],
        buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })) };
      navigator.getGamepads = () => [pad, null, null, null];
    });
    await waitInPage(page, () => document.getElementById('touch-pad').getClientRects().length === 0);
    assert.equal(await page.$eval('#touch-buttons', (e) => e.getClientRects().length), 0);
  });
});

describe('gamepads', () => {
  // Two standard gamepads whose state the test sets.
  const twoPads = () => {
    const make = (index) => ({ index, id: 'test pad ' + index, connected: true, mapping: 'standard',
      axes: [0, 0, 0, 0], buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })) });
    window.pads = [make(0), make(1)];
    navigator.getGamepads = () => [window.pads[0], window.pads[1], null, null];
  };

  test('both controllers play, and a remapped button is remembered by the next page', async () => {
    const { page } = await open('?rom=games/stick.bin', twoPads);
    const set = (change) => page.evaluate(change);
    const cases = [
      { change: () => { window.pads[0].buttons[0].pressed = true; }, want: [kReleased & ~kFire, kReleased, kReleased, kReleased] },
      { change: () => { window.pads[0].buttons[1].pressed = true; }, want: [kReleased, kReleased & ~kFire, kReleased, kReleased] },
      { change: () => { window.pads[0].axes[0] = -1; }, want: [kReleased & ~kLeft, kReleased, kReleased, kReleased] },
      // The second gamepad closes player 2's lines: directions and the
      // second fire button on row FB, the first fire button on row F7.
      { change: () => { window.pads[1].axes[1] = -1; }, want: [kReleased, kReleased, kReleased & ~kUp, kReleased] },
      { change: () => { window.pads[1].buttons[15].pressed = true; }, want: [kReleased, kReleased, kReleased & ~kRight, kReleased] },
      { change: () => { window.pads[1].buttons[0].pressed = true; }, want: [kReleased, kReleased, kReleased, kReleased & ~kFire] },
      { change: () => { window.pads[1].buttons[1].pressed = true; }, want: [kReleased, kReleased, kReleased & ~kFire, kReleased] },
    ];
    const release = () => set(() => {
      for (const p of window.pads) {
        p.axes.fill(0);
        for (const b of p.buttons) b.pressed = false;
      }
    });
    for (const c of cases) {
      await set(c.change);
      await waitInPage(page, () => window.quillon.pendingEvents() === 0);
      assert.deepEqual(await rows(page), c.want, c.change.toString());
      await release();
      assert.deepEqual(await rows(page), [kReleased, kReleased, kReleased, kReleased]);
    }

    // Fire 1 of the first controller moves to button 3.
    await page.click('#map-0-fire1');
    await waitInPage(page, () => /Press the button for Fire 1/.test(document.getElementById('message').textContent));
    await set(() => { window.pads[0].buttons[3].pressed = true; });
    await waitInPage(page, () => /Fire 1 is button 3/.test(document.getElementById('message').textContent));
    await release();
    await set(() => { window.pads[0].buttons[3].pressed = true; });
    assert.deepEqual(await rows(page), [kReleased & ~kFire, kReleased, kReleased, kReleased], 'button 3 fires');
    await release();

    const later = await open('?rom=games/stick.bin', twoPads);
    assert.equal(await later.page.$eval('#map-0-fire1', (e) => e.textContent), 'Button 3');
    await later.page.evaluate(() => { window.pads[0].buttons[0].pressed = true; });
    assert.deepEqual(await rows(later.page), [kReleased, kReleased, kReleased, kReleased], 'button 0 no longer fires');
    await later.page.evaluate(() => { window.pads[0].buttons[0].pressed = false; window.pads[0].buttons[3].pressed = true; });
    assert.deepEqual(await rows(later.page), [kReleased & ~kFire, kReleased, kReleased, kReleased], 'button 3 does');
    await later.page.evaluate(() => { window.pads[0].buttons[3].pressed = false; });
    await later.page.click('#gamepad-defaults');
    assert.equal(await later.page.$eval('#map-0-fire1', (e) => e.textContent), 'Button 0');
  });
});

describe('save slots', () => {
  test('a slot saved and loaded gives identical frames, keeps its picture and time, and outlives the page', async () => {
    const { page } = await open();
    await page.evaluate(() => window.quillon.pause(true));
    await page.evaluate(() => window.quillon.reboot());
    await page.evaluate(() => window.quillon.runFrames(120));
    const before = Date.now();
    assert.equal(await page.evaluate(() => window.quillon.saveSlot(3)), true);
    assert.match(await page.$eval('#message', (e) => e.textContent), /Saved cart\.bin in slot 3/);
    const record = await page.evaluate(() => {
      const r = window.quillon.slotRecord(3);
      return { time: r.time, thumbnail: r.thumbnail, size: r.snapshot.length };
    });
    assert.ok(record.time >= before && record.time <= Date.now(), 'the slot has its time');
    assert.match(record.thumbnail, /^data:image\/png;base64,/, 'and its picture');
    assert.match(await page.$eval('#slot-3 .slot-text', (e) => e.textContent), /^Slot 3: (?!empty)/);
    assert.match(await page.$eval('#slot-4 .slot-text', (e) => e.textContent), /^Slot 4: empty/);

    await page.evaluate(() => window.quillon.runFrames(80));
    const after80 = await hashNow(page);
    await page.evaluate(() => window.quillon.runFrames(33));
    assert.equal(await page.evaluate(() => window.quillon.loadSlot(3)), true);
    assert.match(await page.$eval('#message', (e) => e.textContent), /Loaded slot 3 of cart\.bin/);
    await page.evaluate(() => window.quillon.runFrames(80));
    assert.equal(await hashNow(page), after80, 'the same frame 80 frames after the slot');
    assert.equal(after80, await desktopFrameHash(kDemo, 200), 'the desktop\'s frame 200');

    // A new page finds the slot in the browser and plays on from it.
    const later = await open();
    await waitInPage(later.page, () => window.quillon.framesRun() >= 5);
    await later.page.evaluate(() => window.quillon.pause(true));
    await waitInPage(later.page, () => window.quillon.slotRecord(3) !== null);
    assert.equal(await later.page.evaluate(() => window.quillon.loadSlot(3)), true);
    await later.page.evaluate(() => window.quillon.runFrames(80));
    assert.equal(await hashNow(later.page), after80);

    // An empty slot is refused, in the live region.
    assert.equal(await later.page.evaluate(() => window.quillon.loadSlot(9)), false);
    assert.match(await later.page.$eval('#message', (e) => e.textContent), /Slot 9 of cart\.bin is empty/);
    assert.equal(await later.page.$eval('#message', (e) => e.getAttribute('aria-live')), 'polite');
  });

  test('slots trade files with the desktop: export and import, an F7 file in, an exported file loaded by F8', async () => {
    const { page } = await open();
    await page.evaluate(() => window.quillon.pause(true));
    await page.evaluate(() => window.quillon.reboot());
    await page.evaluate(() => window.quillon.runFrames(90));
    await page.evaluate(() => window.quillon.saveSlot(1));
    const exported = await page.evaluate(() => {
      const e = window.quillon.exportSlot(1);
      return { name: e.name, bytes: Array.from(e.bytes) };
    });
    assert.equal(exported.name, 'cart.snp', 'the name the desktop\'s F8 looks for beside cart.bin');
    const exportedFile = path.join(scratch, 'exported.snp');
    writeFileSync(exportedFile, Buffer.from(exported.bytes));
    // The desktop's F8 takes it and plays on to the same frame.
    assert.equal(await desktopFrameHashFromSnapshot(kDemo, exportedFile, 60), await desktopFrameHash(kDemo, 150));

    // Imported into another slot, it loads there too.
    await page.evaluate((bytes) => window.quillon.importSlot(7, new Uint8Array(bytes), 'cart.snp'), exported.bytes);
    assert.match(await page.$eval('#message', (e) => e.textContent), /cart\.snp loaded and kept in slot 7/);
    await page.evaluate(() => window.quillon.runFrames(10));
    assert.equal(await page.evaluate(() => window.quillon.loadSlot(7)), true);
    await page.evaluate(() => window.quillon.runFrames(60));
    assert.equal(await hashNow(page), await desktopFrameHash(kDemo, 150));

    // The desktop's own F7 file at frame 170.
    const f7 = path.join(scratch, 'desktop.snp');
    await desktopSnapshot(kDemo, 170, f7);
    await page.evaluate((bytes) => window.quillon.importSlot(2, new Uint8Array(bytes), 'desktop.snp'),
      Array.from(readFileSync(f7)));
    await page.evaluate(() => window.quillon.runFrames(30));
    assert.equal(await hashNow(page), await desktopFrameHash(kDemo, 200), 'the desktop\'s frame 200');
    await waitInPage(page, () => window.quillon.slotRecord(2).thumbnail !== null);

    // A file that is no snapshot is refused and changes nothing.
    const running = await hashNow(page);
    const refused = await page.evaluate(() => window.quillon.importSlot(4, new Uint8Array([1, 2, 3]), 'junk.snp'));
    assert.equal(refused, false);
    assert.match(await page.$eval('#message', (e) => e.textContent), /junk\.snp refused/);
    assert.equal(await page.evaluate(() => window.quillon.slotRecord(4)), null);
    assert.equal(await hashNow(page), running);
  });
});

describe('rewind and fast-forward', () => {
  test('F6 held plays the game backwards to an earlier frame; F9 held runs it faster than real time', async () => {
    // The display's refreshes come from a clock the test turns by hand.
    const { page } = await open('', () => {
      let pending = null;
      let now = 0;
      window.requestAnimationFrame = (callback) => {
        pending = callback;
        return 1;
      };
      window.refresh = (ms) => {
        now += ms;
        const callback = pending;
        pending = null;
        if (callback) callback(now);
      };
    });
    await page.evaluate(() => window.quillon.pause(true));
    await page.evaluate(() => window.quillon.reboot());
    await page.evaluate(() => window.quillon.runFrames(150));
    const at150 = await hashNow(page);
    await page.evaluate(() => window.quillon.runFrames(50));
    assert.notEqual(await hashNow(page), at150);
    await page.evaluate(() => window.refresh(20));   // the loop's clock starts, paused
    await page.evaluate(() => window.quillon.pause(false));
    await page.keyboard.down('F6');
    // 25 refreshes of 20 ms: 25 frames of time, two history frames each.
    await page.evaluate(() => {
      for (let i = 0; i < 25; ++i) window.refresh(20);
    });
    await page.keyboard.up('F6');
    assert.equal(await hashNow(page), at150, 'fifty frames back');

    // And forward again from there, as the desktop would from frame 150.
    await page.evaluate(() => window.quillon.pause(true));
    await page.evaluate(() => window.quillon.runFrames(25));
    assert.equal(await hashNow(page), await desktopFrameHash(kDemo, 175));

    // The touch button holds it as F6 does.
    await page.evaluate(() => window.quillon.pause(false));
    await page.evaluate(() => {
      window.quillon.holdSpeed('rewind', true);
      for (let i = 0; i < 5; ++i) window.refresh(20);
      window.quillon.holdSpeed('rewind', false);
    });
    await page.evaluate(() => window.quillon.pause(true));
    assert.equal(await hashNow(page), await desktopFrameHash(kDemo, 165), 'ten frames back from 175');
  });

  test('F9 held runs many frames a refresh, and play goes back to 50 a second on release', async () => {
    const { page } = await open();
    await waitInPage(page, () => window.quillon.framesRun() >= 10);
    await page.keyboard.down('F9');
    const start = await page.evaluate(() => [window.quillon.framesRun(), performance.now()]);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const fast = await page.evaluate(() => [window.quillon.framesRun(), performance.now()]);
    await page.keyboard.up('F9');
    const rate = (fast[0] - start[0]) / ((fast[1] - start[1]) / 1000);
    assert.ok(rate > 100, `F9 held: ${rate.toFixed(0)} frames a second`);
    await new Promise((resolve) => setTimeout(resolve, 200));
    const calm = await page.evaluate(() => [window.quillon.framesRun(), performance.now()]);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const later = await page.evaluate(() => [window.quillon.framesRun(), performance.now()]);
    const paced = (later[0] - calm[0]) / ((later[1] - calm[1]) / 1000);
    assert.ok(paced <= 55, `released: ${paced.toFixed(0)} frames a second`);
  });
});

describe('the single offline file', () => {
  test('quillon.html opened from disk shows the frames of quillon-run --png, with no request', async () => {
    const page = await chromium.browser.newPage();
    opened.push({ page });
    const url = pathToFileURL(kSingleFile).href;
    const requests = [];
    await page.setRequestInterception(true);
    page.on('request', (request) => {
      requests.push(request.url());
      if (request.url() === url) request.continue();
      else request.abort();
    });
    await page.goto(url);
    assert.equal(await page.evaluate(() => window.quillon.ready), true);
    await page.evaluate(() => window.quillon.pause(true));
    for (const frames of [60, 180]) {
      await page.evaluate(() => window.quillon.reboot());
      await page.evaluate((n) => window.quillon.runFrames(n), frames);
      const png = await desktopPng(kDemo, frames, path.join(scratch, `frame${frames}.png`));
      const same = await page.evaluate(async (bytes) => {
        const bitmap = await createImageBitmap(new Blob([new Uint8Array(bytes)], { type: 'image/png' }));
        const off = new OffscreenCanvas(bitmap.width, bitmap.height);
        off.getContext('2d').drawImage(bitmap, 0, 0);
        const want = off.getContext('2d').getImageData(0, 0, bitmap.width, bitmap.height).data;
        const c = document.getElementById('picture');
        const shown = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        if (want.length !== shown.length) return 'sizes differ';
        for (let i = 0; i < want.length; ++i) if (want[i] !== shown[i]) return 'byte ' + i + ' differs';
        return 'same';
      }, Array.from(png));
      assert.equal(same, 'same', `frame ${frames}`);
    }
    // The BIOS, the demo, the machine and the sound all came from the file.
    await page.keyboard.press('KeyQ');
    await waitInPage(page, () => window.quillon.sound().state === 'running');
    assert.deepEqual(requests.filter((r) => r !== url && !r.startsWith('data:') && !r.startsWith('blob:')), []);
    assert.deepEqual(requests.filter((r) => r === url), [url], 'one request: the file itself');
  });

  test('quillon.html plays inside a frame of another site', async () => {
    const frameSite = await serveSite({ '/quillon.html': kSingleFile });
    const parentFile = path.join(scratch, 'parent.html');
    writeFileSync(parentFile, `<!DOCTYPE html><title>Another site</title>
<iframe id="game" src="${frameSite.origin}/quillon.html" width="900" height="700"></iframe>`);
    const parentSite = await serveSite({ '/parent.html': parentFile });
    try {
      assert.notEqual(new URL(parentSite.origin).port, new URL(frameSite.origin).port);
      const page = await chromium.browser.newPage();
      opened.push({ page });
      await page.goto(`${parentSite.origin}/parent.html`);
      await waitInPage(page, () => document.getElementById('game').contentWindow !== null);
      let frame = null;
      for (let i = 0; i < 100 && !frame; ++i) {
        frame = page.frames().find((f) => f.url().startsWith(frameSite.origin));
        if (!frame) await new Promise((resolve) => setTimeout(resolve, 50));
      }
      assert.ok(frame, 'the frame loaded');
      assert.equal(await frame.evaluate(() => window.quillon.ready), true);
      await frame.waitForFunction(() => window.quillon.framesRun() >= 50, { timeout: 20000, polling: 50 });
      await frame.evaluate(() => window.quillon.pause(true));
      await frame.evaluate(() => window.quillon.reboot());
      await frame.evaluate(() => window.quillon.runFrames(100));
      const bytes = Buffer.from(await frame.evaluate(() => Array.from(window.quillon.frameBytes())));
      assert.equal(frameHash(bytes), await desktopFrameHash(kDemo, 100));
    } finally {
      await parentSite.close();
      await frameSite.close();
    }
  });
});

describe('the served site', () => {
  test('is an installable app that reloads and plays with the network cut off', async () => {
    // A site of its own, closed for the offline part.
    const own = await serveSite();
    let closed = false;
    try {
      const page = await chromium.browser.newPage();
      opened.push({ page });
      await page.goto(`${own.origin}/index.html`);
      assert.equal(await page.evaluate(() => window.quillon.ready), true);
      const manifest = await page.evaluate(async () => {
        const link = document.querySelector('link[rel="manifest"]');
        return (await fetch(link.href)).json();
      });
      assert.equal(manifest.display, 'standalone');
      assert.ok(manifest.icons.length > 0 && manifest.start_url && manifest.name);
      await page.evaluate(() => navigator.serviceWorker.ready);
      await waitInPage(page, () => navigator.serviceWorker.controller !== null);

      await own.close();
      closed = true;
      // The network is gone: what the worker never kept cannot be had.
      const fetched = await page.evaluate(() => fetch('never-kept.bin').then(() => 'fetched', () => 'failed'));
      assert.equal(fetched, 'failed');
      await page.reload();
      assert.equal(await page.evaluate(() => window.quillon.ready), true, 'the machine started offline');
      await waitInPage(page, () => window.quillon.framesRun() >= 30);
      await page.evaluate(() => window.quillon.pause(true));
      await page.evaluate(() => window.quillon.reboot());
      await page.evaluate(() => window.quillon.runFrames(40));
      assert.equal(await hashNow(page), await desktopFrameHash(kDemo, 40));
    } finally {
      if (!closed) await own.close();
    }
  });
});

describe('keyboard and screen readers', () => {
  test('Tab reaches every control, each named; on the picture Tab is the console\'s key', async () => {
    const { page } = await open();
    await waitInPage(page, () => document.querySelector('#slot-9 .slot-text').textContent !== '');
    const controls = await page.evaluate(() => {
      const shown = (e) => e.getClientRects().length > 0;
      return Array.from(document.querySelectorAll('button, input, select, canvas[tabindex], a[href]'))
        .filter((e) => shown(e) && !e.disabled && e.tabIndex >= 0)
        .map((e) => e.id || e.getAttribute('aria-label') || e.textContent.trim());
    });
    assert.ok(controls.includes('picture') && controls.includes('load-cartridge') && controls.includes('volume'));
    // Shift+Tab from the page's start goes to its end and back through
    // every control to the picture, the first (the touch controls before
    // it are hidden here); from the picture Tab is the console's.
    const focused = () => page.evaluate(() => {
      const e = document.activeElement;
      if (e === document.body) return null;
      return { id: e.id || e.getAttribute('aria-label') || e.textContent.trim(),
        outline: getComputedStyle(e).outlineStyle,
        name: e.getAttribute('aria-label') || e.textContent.trim() || (e.labels && e.labels[0] && e.labels[0].textContent.trim()) };
    });
    const reached = new Set();
    for (let i = 0; i < controls.length + 5; ++i) {
      await page.keyboard.down('Shift');
      await page.keyboard.press('Tab');
      await page.keyboard.up('Shift');
      const focus = await focused();
      assert.ok(focus, 'Shift+Tab lands on a control');
      if (focus.id === 'picture') break;
      reached.add(focus.id);
      assert.notEqual(focus.outline, 'none', `${focus.id} shows its focus`);
      assert.ok(focus.name, `${focus.id} has a name`);
    }
    assert.deepEqual(controls.filter((c) => c !== 'picture' && !reached.has(c)), [], 'every control reached');

    // The picture, focused from the keyboard, shows it and keeps Tab for
    // the console: player 2's second fire button, row FB bit 7 as the BIOS
    // read it (KeyRows + 2 at $0C).
    await page.evaluate(() => document.getElementById('gamepad-defaults').focus());
    await page.evaluate(() => document.getElementById('picture').focus());
    assert.notEqual(await page.$eval('#picture', (e) => getComputedStyle(e).outlineStyle), 'none');
    await page.keyboard.down('Tab');
    await waitInPage(page, () => (window.quillon.memory(0x0c, 1)[0] & 0x80) === 0);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'picture');
    await page.keyboard.up('Tab');
    await waitInPage(page, () => (window.quillon.memory(0x0c, 1)[0] & 0x80) !== 0);
    // Escape, no console key, hands the keyboard back to the page.
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'load-cartridge');

    // Pause is announced in the live region and shown on its button.
    await page.focus('#pause');
    await page.keyboard.press('Enter');
    assert.equal(await page.$eval('#pause', (e) => e.getAttribute('aria-pressed')), 'true');
    assert.match(await page.$eval('#message', (e) => e.textContent), /Paused/);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pause', 'the focus stays on the control');
  });

  test('volume and mute are remembered; fullscreen shows the picture at a whole multiple', async () => {
    const { page } = await open();
    await page.focus('#mute');
    await page.keyboard.press('Enter');
    assert.equal(await page.$eval('#mute', (e) => e.getAttribute('aria-pressed')), 'true');
    await page.$eval('#volume', (e) => {
      e.value = '35';
      e.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const later = await open();
    assert.equal(await later.page.$eval('#volume', (e) => e.value), '35');
    assert.equal(await later.page.$eval('#mute', (e) => e.getAttribute('aria-pressed')), 'false', 'moving the slider unmutes');
    await later.page.focus('#mute');
    await later.page.keyboard.press('Enter');
    const third = await open();
    assert.equal(await third.page.$eval('#mute', (e) => e.getAttribute('aria-pressed')), 'true');
    await third.page.focus('#mute');
    await third.page.keyboard.press('Enter');

    for (const viewport of [{ width: 1280, height: 1100 }, { width: 700, height: 560 }]) {
      await third.page.setViewport(viewport);
      const size = await third.page.$eval('#picture', (e) => [e.clientWidth, e.clientHeight]);
      assert.equal(size[0] % 278, 0, `${viewport.width}x${viewport.height}: width ${size[0]}`);
      assert.equal(size[0] / 278, size[1] / 208, 'the same multiple each way');
    }
    await third.page.click('#fullscreen');
    await waitInPage(third.page, () => document.fullscreenElement !== null);
    const full = await third.page.evaluate(() => {
      const c = document.getElementById('picture');
      return { w: c.clientWidth, h: c.clientHeight, vw: innerWidth, vh: innerHeight };
    });
    const scale = Math.floor(Math.min(full.vw / 278, full.vh / 208));
    assert.deepEqual([full.w, full.h], [278 * scale, 208 * scale], JSON.stringify(full));
    assert.equal(await third.page.evaluate(() => document.activeElement.id), 'picture', 'the keys are the console\'s');
    await third.page.keyboard.press('Escape').catch(() => {});
    await third.page.evaluate(() => document.exitFullscreen().catch(() => {}));
  });
});
