// Unpaced frames per second of the page's machine in headless Chromium
// (bench.html: the free BIOS and the demo, no picture drawn, no sound pulled,
// the best of three runs) against the native machine benchmark
// (bench_machine's machine_fps, the emulation thread's frames per second of
// processor time, and machine_wall_fps), as "name: value" lines. Run by
// `make web-bench`.
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';

import { kBuild, launchBrowser, serveSite } from './support.mjs';

const kFrames = 10000;
const kRuns = 3;   // the best of three, as the machine is shared
const kPollMs = 1000;
// The page runs in slices and answers between them, so a wait ends only
// when it has run no frame at all for this long (a hung page), however
// busy the machine is.
const kStallMs = 120000;

async function benchRun(browser, origin) {
  const page = await browser.newPage();
  try {
    await page.goto(`${origin}/bench.html?frames=${kFrames}`);
    let progress = -1;
    let moved = Date.now();
    for (;;) {
      const state = await page.evaluate(() => ({ result: window.benchResult, progress: window.benchProgress }));
      if (state.result !== undefined) return state.result;
      if (state.progress !== progress) {
        progress = state.progress;
        moved = Date.now();
      } else if (Date.now() - moved > kStallMs) {
        throw new Error(`the benchmark page ran no frame for ${kStallMs / 1000} s (at ${progress})`);
      }
      await new Promise((resolve) => setTimeout(resolve, kPollMs));
    }
  } finally {
    await page.close();
  }
}

const site = await serveSite();
const chromium = await launchBrowser({ benchmark: true });
let best = 0;
try {
  for (let i = 0; i < kRuns; ++i) {
    const result = await benchRun(chromium.browser, site.origin);
    if (!result.ok) throw new Error('the page\'s machine did not boot');
    best = Math.max(best, result.fps);
  }
} finally {
  await chromium.close();
  await site.close();
}

const { stdout } = await promisify(execFile)(path.join(kBuild, 'bench/machine/bench_machine'),
  { env: { ...process.env, SDL_VIDEODRIVER: 'dummy', SDL_AUDIODRIVER: 'dummy' } });
const native = Number(/^machine_fps: (\S+)$/m.exec(stdout)[1]);
const nativeWall = Number(/^machine_wall_fps: (\S+)$/m.exec(stdout)[1]);

console.log(`web_machine_frames: ${kFrames}`);
console.log(`web_machine_fps: ${best.toFixed(0)}`);
console.log(`native_machine_fps: ${native.toFixed(0)}`);
console.log(`native_machine_wall_fps: ${nativeWall.toFixed(0)}`);
console.log(`web_to_native_ratio: ${(best / native).toFixed(2)}`);
// The page's figure is wall time: against the native wall-time figure the
// two runs share whatever else the machine is doing.
console.log(`web_to_native_wall_ratio: ${(best / nativeWall).toFixed(2)}`);
