// The browser page in headless Chromium: the demo boots and shows its
// picture; frames equal the desktop machine's frames pixel for pixel; the
// arrow keys steer the demo's ship; cartridges load through the file input
// and ?rom=, refused images leave the running game alone with the loader's
// message shown; sound starts on a key press; snapshots and screenshots go
// through the browser; and no request ever leaves the site.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import {
  desktopFrameHash, desktopScriptedFrameHash, frameHash, isLocal, kBars, kBios, kDemo, kMonitor, kStops, launchBrowser, openPage, serveSite, waitInPage,
} from './support.mjs';

const kWidth = 278;
const kHeight = 208;

let site;
let chromium;
const pages = [];   // every page opened, for the request check at the end

async function open(query = '', prepare = null) {
  const opened = await openPage(chromium.browser, site.origin, query, prepare);
  pages.push(opened);
  assert.equal(opened.started, true, 'the page started a machine');
  return opened;
}

// The canvas as 0x00RRGGBB pixels, lowest byte first, like the frame buffer.
async function canvasAsFrameBuffer(page) {
  return Buffer.from(await page.evaluate(() => {
    const canvas = document.getElementById('picture');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const out = new Uint8Array(rgba.length);
    for (let i = 0; i < rgba.length; i += 4) {
      out[i] = rgba[i + 2];
      out[i + 1] = rgba[i + 1];
      out[i + 2] = rgba[i];
      out[i + 3] = 0;
    }
    return Array.from(out);
  }));
}

async function frameBytes(page) {
  return Buffer.from(await page.evaluate(() => Array.from(window.quillon.frameBytes())));
}

// Player 1's ship: sprite 0 of the sprite attribute table (Y, X, name, colour).
async function shipPosition(page) {
  return page.evaluate(() => {
    const q = window.quillon;
    const table = (q.videoRegister(5) & 0x7f) * 0x80;
    const vram = q.videoRam();
    return { y: vram[table], x: vram[table + 1] };
  });
}

// The console's RAM and the video RAM.
async function machineState(page) {
  return page.evaluate(() => ({
    ram: Array.from(window.quillon.memory(0, 0x400)),
    vram: Array.from(window.quillon.videoRam()),
  }));
}

before(async () => {
  site = await serveSite({ '/games/bars.bin': kBars });
  chromium = await launchBrowser();
});

after(async () => {
  for (const { page } of pages) await page.close().catch(() => {});
  if (chromium) await chromium.close();
  if (site) await site.close();
});

describe('the page', () => {
  test('boots the free BIOS and the demo, runs at its own pace and shows its picture', async () => {
    const { page, problems } = await open();
    await waitInPage(page, () => window.quillon.framesRun() >= 60);
    assert.equal(await page.evaluate(() => window.quillon.cartridge()), 'cart.bin');
    await page.evaluate(() => window.quillon.pause(true));
    const shown = await canvasAsFrameBuffer(page);
    assert.deepEqual(shown, await frameBytes(page), 'the canvas shows the frame buffer');
    const colours = new Set();
    for (let i = 0; i < shown.length; i += 4) colours.add(shown.readUInt32LE(i));
    assert.ok(colours.size >= 4, `the title screen has its colours (${colours.size})`);
    assert.deepEqual(problems, []);
  });

  test('runs 50 frames per second of real time at any display rate, without bursts', async () => {
    // The display's refreshes come from a clock the test turns by hand.
    const { page } = await open('', () => {
      let pending = null;
      let now = 0;
      window.requestAnimationFrame = (callback) => {
        pending = callback;
        return 1;
      };
      // Advances the clock `ms` and lets the page draw; returns the frames
      // the machine ran in that refresh.
      window.refresh = (ms) => {
        now += ms;
        const before = window.quillon.framesRun();
        const callback = pending;
        pending = null;
        if (callback) callback(now);
        return window.quillon.framesRun() - before;
      };
    });
    const run = (hz, seconds) => page.evaluate((hz, seconds) => {
      const counts = [];
      for (let i = 0; i < Math.round(hz * seconds); ++i) counts.push(window.refresh(1000 / hz));
      return counts;
    }, hz, seconds);
    await run(60, 1);   // the loop is under way
    for (const hz of [60, 75, 144, 50, 30]) {
      const counts = await run(hz, 10);
      const total = counts.reduce((a, b) => a + b, 0);
      assert.ok(total >= 499 && total <= 501, `${hz} Hz: ${total} frames in 10 s`);
      const most = Math.max(...counts);
      assert.ok(most <= (hz >= 50 ? 1 : 2), `${hz} Hz: up to ${most} frames in one refresh`);
    }
    // A long stall (a hidden tab) is not caught up in a burst.
    const [afterStall] = await page.evaluate(() => [window.refresh(2000), window.refresh(20)]);
    assert.equal(afterStall, 1);
  });

  test('frames equal the desktop machine\'s frames for the same images, pixel for pixel', async () => {
    const { page } = await open();
    await page.evaluate(() => window.quillon.pause(true));
    for (const frames of [5, 10, 50, 137, 250]) {
      assert.equal(await page.evaluate(() => window.quillon.reboot()), true);
      assert.equal(await page.evaluate((n) => window.quillon.runFrames(n), frames), frames);
      const inPage = await frameBytes(page);
      assert.equal(inPage.length, kWidth * kHeight * 4);
      assert.equal(frameHash(inPage), await desktopFrameHash(kDemo, frames), `frame ${frames}`);
      assert.deepEqual(await canvasAsFrameBuffer(page), inPage, `canvas at frame ${frames}`);
    }
  });

  test('with the same input too: keys, fire and reset at the same frame ends', async () => {
    const { page } = await open();
    await page.evaluate(() => window.quillon.pause(true));
    const script = [
      [40, 'Right', 'down'], [80, 'Right', 'up'], [90, 'Left Ctrl', 'down'], [96, 'Left Ctrl', 'up'],
      [100, 'Up', 'down'], [101, 'Left', 'down'], [130, 'Up', 'up'], [131, 'Left', 'up'],
      [140, 'Left Shift', 'down'], [146, 'Left Shift', 'up'], [170, 'F3', 'down'], [171, 'F3', 'up'],
    ];
    for (const checkpoint of [60, 120, 160, 230]) {
      await page.evaluate(() => window.quillon.reboot());
      const events = script.filter(([frame]) => frame <= checkpoint);
      for (const [frame, key, state] of events) {
        // Queued one frame ahead, the event is taken at the end of `frame`,
      // where quillon-run applies the script's line for that frame.
        await page.evaluate((n) => window.quillon.runFrames(n - window.quillon.framesRun()), frame - 1);
        await page.evaluate((k, down) => window.quillon.queueKey(k, down), key, state === 'down');
      }
      await page.evaluate((n) => window.quillon.runFrames(n - window.quillon.framesRun()), checkpoint);
      assert.equal(await page.evaluate(() => window.quillon.framesRun()), checkpoint);
      const desktop = await desktopScriptedFrameHash(kDemo, checkpoint, events);
      assert.equal(frameHash(await frameBytes(page)), desktop, `frame ${checkpoint}`);
      assert.notEqual(desktop, await desktopFrameHash(kDemo, checkpoint), `the input shows at frame ${checkpoint}`);
    }
  });

  test('the arrow keys steer the ship, one way and back', async () => {
    const { page } = await open();
    await waitInPage(page, () => window.quillon.framesRun() >= 30);
    const steps = [
      { key: 'ArrowRight', axis: 'x', sign: 1 },
      { key: 'ArrowLeft', axis: 'x', sign: -1 },
      { key: 'ArrowDown', axis: 'y', sign: 1 },
      { key: 'ArrowUp', axis: 'y', sign: -1 },
    ];
    for (const { key, axis, sign } of steps) {
      const start = await shipPosition(page);
      const frames = await page.evaluate(() => window.quillon.framesRun());
      await page.keyboard.down(key);
      await waitInPage(page, (n) => window.quillon.framesRun() >= n + 25, frames);
      await page.keyboard.up(key);
      await waitInPage(page, () => window.quillon.pendingEvents() === 0);
      const moved = await shipPosition(page);
      assert.ok(Math.sign(moved[axis] - start[axis]) === sign,
        `${key}: ${axis} went from ${start[axis]} to ${moved[axis]}`);
      const other = axis === 'x' ? 'y' : 'x';
      assert.equal(moved[other], start[other], `${key} leaves ${other} alone`);
    }
  });

  test('a gamepad plays the first controller: stick, d-pad and fire', async () => {
    // One standard gamepad whose state the test sets.
    const { page } = await open('', () => {
      const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
      window.pad = { index: 0, id: 'test pad', connected: true, mapping: 'standard', axes: [0, 0, 0, 0], buttons };
      navigator.getGamepads = () => [window.pad, null, null, null];
    });
    await waitInPage(page, () => window.quillon.framesRun() >= 30);
    const hold = async (change, frames) => {
      const start = await page.evaluate(() => window.quillon.framesRun());
      await page.evaluate(change);
      await waitInPage(page, (n) => window.quillon.framesRun() >= n, start + frames);
    };
    const start = await shipPosition(page);
    await hold(() => { window.pad.axes[0] = 0.9; }, 20);             // stick right
    await hold(() => { window.pad.axes[0] = 0.1; }, 5);              // back in the dead zone
    const right = await shipPosition(page);
    assert.ok(right.x > start.x, `stick right: x ${start.x} -> ${right.x}`);
    await hold(() => { window.pad.buttons[12].pressed = true; }, 20);  // d-pad up
    await hold(() => { window.pad.buttons[12].pressed = false; }, 5);
    const up = await shipPosition(page);
    assert.ok(up.y < right.y, `d-pad up: y ${right.y} -> ${up.y}`);
    assert.equal(up.x, right.x, 'the stick was released');
    // The two fire buttons press what Ctrl and Shift press, in the order of
    // the touch buttons: button 0 is Fire 1 (Ctrl's line: in the demo it
    // gives the ship its next colour, sprite 0's colour byte), button 1
    // Fire 2 (Shift's line: the demo shows its next screen, number at $30).
    const colour = () => page.evaluate(() => {
      const q = window.quillon;
      return q.videoRam()[(q.videoRegister(5) & 0x7f) * 0x80 + 3] & 0x0f;
    });
    const screen = () => page.evaluate(() => window.quillon.memory(0x30, 1)[0]);
    const firstColour = await colour();
    await hold(() => { window.pad.buttons[0].pressed = true; }, 5);
    await hold(() => { window.pad.buttons[0].pressed = false; }, 5);
    assert.notEqual(await colour(), firstColour, 'button 0 (Fire 1) recolours the ship');
    assert.equal(await screen(), 0);
    await hold(() => { window.pad.buttons[1].pressed = true; }, 5);
    await hold(() => { window.pad.buttons[1].pressed = false; }, 5);
    assert.equal(await screen(), 1, 'button 1 (Fire 2) shows the next screen');
  });

  test('a cartridge chosen in the file input boots and runs', async () => {
    const { page } = await open();
    const input = await page.$('#cartridge-file');
    await input.uploadFile(kBars);
    await waitInPage(page, () => window.quillon.cartridge() === 'bars.bin');
    assert.match(await page.$eval('#message', (e) => e.textContent), /bars\.bin loaded/);
    await waitInPage(page, () => window.quillon.framesRun() >= 30);
    // The bars picture stands still from its first drawn frame on.
    await page.evaluate(() => window.quillon.pause(true));
    assert.equal(frameHash(await frameBytes(page)), await desktopFrameHash(kBars, 30));
  });

  test('a cartridge dropped on the page boots', async () => {
    const { page } = await open();
    const bytes = Array.from(readFileSync(kBars));
    await page.evaluate((bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'dropped.bin'));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, bytes);
    await waitInPage(page, () => window.quillon.cartridge() === 'dropped.bin');
    await page.evaluate(() => window.quillon.pause(true));
    await page.evaluate(() => window.quillon.reboot());
    await page.evaluate(() => window.quillon.runFrames(30));
    assert.equal(frameHash(await frameBytes(page)), await desktopFrameHash(kBars, 30));
  });

  test('a program that stops the machine gets the reason on the page, and Reset starts it again', async () => {
    const { page, problems } = await open();
    const cases = [
      { cartridge: kStops, name: 'stops.bin', message: /The machine has stopped: Illegal Opcode : 02 @ B0[0-9A-F]{2}/ },
      { cartridge: kMonitor, name: 'monitor.bin', message: /The machine has stopped: the program reached the monitor's break address at 0000/ },
    ];
    for (const c of cases) {
      await (await page.$('#cartridge-file')).uploadFile(c.cartridge);
      await waitInPage(page, (name) => window.quillon.cartridge() === name, c.name);
      await waitInPage(page, () => window.quillon.ended());
      assert.match(await page.$eval('#message', (e) => e.textContent), c.message);
      await page.click('#reset');
      await waitInPage(page, () => !window.quillon.ended() && window.quillon.framesRun() >= 10);
      assert.equal(await page.evaluate(() => window.quillon.cartridge()), c.name);
    }
    assert.deepEqual(problems, []);
  });

  test('?rom= boots a cartridge from the site', async () => {
    const { page } = await open('?rom=games/bars.bin');
    assert.equal(await page.evaluate(() => window.quillon.cartridge()), 'bars.bin');
    await page.evaluate(() => window.quillon.pause(true));
    await page.evaluate(() => window.quillon.reboot());
    await page.evaluate(() => window.quillon.runFrames(100));
    assert.equal(frameHash(await frameBytes(page)), await desktopFrameHash(kBars, 100));
  });

  test('a refused image leaves the running game as it was, with the reason shown', async () => {
    const { page } = await open();
    const cases = [
      { input: '#cartridge-file', name: 'short.bin', size: 5000,
        message: /short\.bin is 5000 bytes; a cartridge is 4096, 6144, 8192, 10240, 12288, 16384 or 18432 bytes/ },
      { input: '#cartridge-file', name: 'empty.bin', size: 0, message: /empty\.bin is 0 bytes; a cartridge is 4096/ },
      { input: '#bios-file', name: 'tiny.rom', size: 100,
        message: /Invalid BIOS size : 100 bytes; this model's BIOS is 2048 bytes/ },
    ];
    const dir = mkdtempSync('/tmp/quillon-refused-');
    for (const c of cases) {
      const file = `${dir}/${c.name}`;
      writeFileSync(file, Buffer.alloc(c.size, 0xea));
      const before = await page.evaluate(() => window.quillon.framesRun());
      await (await page.$(c.input)).uploadFile(file);
      await waitInPage(page, () => document.getElementById('message').classList.contains('error'));
      const message = await page.$eval('#message', (e) => e.textContent);
      assert.match(message, c.message);
      assert.equal(await page.evaluate(() => window.quillon.cartridge()), 'cart.bin', c.name);
      // The same machine goes on counting frames (a new one would start at 0).
      await waitInPage(page, (n) => window.quillon.framesRun() >= n + 10, before);
      await page.evaluate(() => document.getElementById('message').classList.remove('error'));
    }
    rmSync(dir, { recursive: true, force: true });
    // And it is still the demo: the same frames as the desktop's.
    await page.evaluate(() => window.quillon.pause(true));
    await page.evaluate(() => window.quillon.reboot());
    await page.evaluate(() => window.quillon.runFrames(50));
    assert.equal(frameHash(await frameBytes(page)), await desktopFrameHash(kDemo, 50));
  });

  test('a BIOS of the user\'s own boots, the browser remembers it, and Free BIOS forgets it', async () => {
    // The free BIOS with one changed byte where the ROM is unused: the
    // middle of its longest run of fill bytes ($FF).
    const bios = readFileSync(kBios);
    let run = { start: 0, length: 0 };
    for (let i = 0; i < bios.length;) {
      let j = i;
      while (j < bios.length && bios[j] === 0xff) ++j;
      if (j - i > run.length) run = { start: i, length: j - i };
      i = j + 1;
    }
    assert.ok(run.length >= 8, 'the BIOS has unused bytes');
    const offset = run.start + (run.length >> 1);
    const kMarkAddress = 0xf800 + offset;
    bios[offset] = 0x42;
    const dir = mkdtempSync('/tmp/quillon-bios-');
    writeFileSync(`${dir}/mybios.rom`, bios);
    const mark = (page) => page.evaluate((a) => window.quillon.memory(a, 1)[0], kMarkAddress);

    const biosLine = (page) => page.$eval('#bios-name', (e) => e.textContent);
    const { page } = await open();
    assert.equal(await biosLine(page), 'BIOS: the free BIOS');
    await (await page.$('#bios-file')).uploadFile(`${dir}/mybios.rom`);
    await waitInPage(page, () => /mybios\.rom loaded as the BIOS \(kept in this browser\)/
      .test(document.getElementById('message').textContent));
    assert.equal(await mark(page), 0x42);
    assert.match(await biosLine(page), /^BIOS: your own, mybios\.rom, kept in this browser/);
    assert.equal(await page.evaluate(() => window.quillon.cartridge()), 'cart.bin');
    rmSync(dir, { recursive: true, force: true });

    const later = await open();
    assert.equal(await mark(later.page), 0x42, 'a new page boots the kept BIOS');
    assert.match(await biosLine(later.page), /^BIOS: your own, kept in this browser/, 'and says so');
    await waitInPage(later.page, () => window.quillon.framesRun() >= 20);
    await later.page.click('#free-bios');
    await waitInPage(later.page, () => /free BIOS is back/.test(document.getElementById('message').textContent));
    assert.equal(await mark(later.page), 0xff);
    assert.equal(await biosLine(later.page), 'BIOS: the free BIOS');
    assert.equal(await mark((await open()).page), 0xff, 'and new pages boot the free BIOS again');
  });

  test('sound starts with the first key press and plays the tune', async () => {
    const { page } = await open();
    assert.equal((await page.evaluate(() => window.quillon.sound())).state, 'suspended');
    const notice = () => page.$eval('#sound-notice', (e) => !e.hidden && e.getClientRects().length > 0);
    assert.equal(await notice(), true, 'the page says sound waits for a key, click or touch');
    await page.keyboard.press('KeyQ');
    await waitInPage(page, () => {
      const s = window.quillon.sound();
      return s.state === 'running' && s.played > s.rate / 10 && s.peak > 0.01;
    });
    const s = await page.evaluate(() => window.quillon.sound());
    assert.ok(s.sent >= s.played, 'samples played were sent by the page');
    assert.equal(await notice(), false, 'and stops saying so once it plays');
  });

  test('a snapshot saved with F7 and loaded with F8 brings the game back, also after a reload', async () => {
    const { page } = await open();
    await waitInPage(page, () => window.quillon.framesRun() >= 20);
    await page.evaluate(() => window.quillon.pause(true));
    const state = () => machineState(page);
    await page.keyboard.press('F7');
    assert.match(await page.$eval('#message', (e) => e.textContent), /Snapshot of cart\.bin saved/);
    const saved = await state();
    await page.evaluate(() => window.quillon.runFrames(77));
    assert.notDeepEqual(await state(), saved, 'the game moved on');
    await page.keyboard.press('F8');
    assert.match(await page.$eval('#message', (e) => e.textContent), /Snapshot of cart\.bin loaded/);
    assert.deepEqual(await state(), saved);

    // The snapshot lives in the browser's storage: a new page loads it too.
    const again = await open();
    await again.page.evaluate(() => window.quillon.pause(true));
    await again.page.keyboard.press('F8');
    assert.deepEqual(await machineState(again.page), saved);

    // A damaged snapshot is refused and changes nothing.
    await again.page.evaluate(() => localStorage.setItem('quillon.snapshot.cart.bin', btoa('not a snapshot')));
    await again.page.evaluate(() => window.quillon.runFrames(5));
    const running = await again.page.evaluate(() => Array.from(window.quillon.memory(0, 0x400)));
    await again.page.keyboard.press('F8');
    assert.match(await again.page.$eval('#message', (e) => e.textContent), /Snapshot refused/);
    assert.deepEqual(await again.page.evaluate(() => Array.from(window.quillon.memory(0, 0x400))), running);
  });

  test('F5 downloads a PNG of the whole frame', async () => {
    const { page } = await open();
    await waitInPage(page, () => window.quillon.framesRun() >= 40);
    await page.evaluate(() => window.quillon.pause(true));
    const shot = await page.evaluate(async () => {
      const result = window.quillon.screenshot();
      const bitmap = await createImageBitmap(new Blob([result.bytes], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      const rgba = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
      const out = [];
      for (let i = 0; i < rgba.length; i += 4) out.push(rgba[i + 2], rgba[i + 1], rgba[i], 0);
      return { name: result.name, width: bitmap.width, height: bitmap.height, pixels: out };
    });
    assert.equal(shot.name, 'cart-001.png');
    assert.equal(shot.width, kWidth);
    assert.equal(shot.height, kHeight);
    assert.deepEqual(Buffer.from(shot.pixels), await frameBytes(page));
  });

  test('no request leaves the site, and a ?rom= elsewhere is refused', async () => {
    const { page, requests } = await open('?rom=http://example.invalid/game.bin');
    assert.match(await page.$eval('#message', (e) => e.textContent), /from this site only/);
    assert.equal(await page.evaluate(() => window.quillon.cartridge()), 'cart.bin');
    assert.deepEqual(requests.filter((url) => new URL(url).hostname === 'example.invalid'), []);
    for (const opened of pages) {
      const outside = opened.requests.filter((url) => !isLocal(url, site.origin));
      assert.deepEqual(outside, []);
      assert.ok(opened.requests.some((url) => url.endsWith('/quillon-machine.wasm')), opened.requests.join(' '));
    }
  });
});
