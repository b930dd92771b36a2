// Unpaced frames per second of the page's machine in headless Chromium
// (bench.html: the free BIOS and the demo, no picture drawn, no sound pulled,
// the best of three runs), of running time and of the page thread's
// processor time, against the native machine benchmark (bench_machine's
// machine_fps, the emulation thread's frames per second of processor time,
// and machine_wall_fps), as "name: value" lines. Run by `make web-bench`.
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';

import { kBuild, launchBrowser, serveSite } from './support.mjs';

const kFrames = 10000;
const kRuns = 3;   // the best of three, as the machine is shared
const kPollMs = 200;        // asking for the progress costs the page next to nothing
const kReadyPollMs = 20;    // the start of the timed run is met promptly
// The page runs in slices and answers between them, so a wait ends only
// when it has run no frame at all for this long (a hung page), however
// busy the machine is.
const kStallMs = 120000;

// The main thread's processor time of the page, in seconds.
async function threadTime(session) {
  const { metrics } = await session.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'ThreadTime').value;
}

// One run of bench.html: its frames per second of the time spent running
// them (wall time inside its slices) and of the processor time its thread
// got meanwhile, which is what the native figure counts too, so the two
// compare on a busy machine as on a quiet one.
async function benchRun(browser, origin) {
  const page = await browser.newPage();
  try {
    const session = await page.createCDPSession();
    await session.send('Performance.enable');
    await page.goto(`${origin}/bench.html?frames=${kFrames}&wait`);
    let progress = -1;
    let moved = Date.now();
    let cpuStart = null;
    for (;;) {
      const state = await page.evaluate(() => ({
        result: window.benchResult, progress: window.benchProgress, phase: window.benchPhase,
      }));
      if (state.result !== undefined) {
        if (!state.result.ok) return state.result;
        const cpuSeconds = (await threadTime(session)) - cpuStart;
        return { ...state.result, cpuSeconds, cpuFps: kFrames / cpuSeconds };
      }
      if (state.phase === 'ready' && cpuStart === null) {
        cpuStart = await threadTime(session);
        await page.evaluate(() => { window.benchGo = true; });
      }
      if (state.progress !== progress) {
        progress = state.progress;
        moved = Date.now();
      } else if (Date.now() - moved > kStallMs) {
        throw new Error(`the benchmark page ran no frame for ${kStallMs / 1000} s (at ${progress})`);
      }
      await new Promise((resolve) => setTimeout(resolve, cpuStart === null ? kReadyPollMs : kPollMs));
    }
  } finally {
    await page.close();
  }
}

const site = await serveSite();
const chromium = await launchBrowser({ benchmark: true });
let best = { fps: 0, cpuFps: 0 };
try {
  for (let i = 0; i < kRuns; ++i) {
    const result = await benchRun(chromium.browser, site.origin);
    if (!result.ok) throw new Error('the page\'s machine did not boot');
    best = { fps: Math.max(best.fps, result.fps), cpuFps: Math.max(best.cpuFps, result.cpuFps) };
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
console.log(`web_machine_fps: ${best.fps.toFixed(0)}`);
console.log(`web_machine_cpu_fps: ${best.cpuFps.toFixed(0)}`);
console.log(`native_machine_fps: ${native.toFixed(0)}`);
console.log(`native_machine_wall_fps: ${nativeWall.toFixed(0)}`);
// Processor time against processor time: the page's main thread and the
// native emulation thread.
console.log(`web_to_native_ratio: ${(best.cpuFps / native).toFixed(2)}`);
// The page's running time against the native wall-time figure: the two
// runs share whatever else the machine is doing.
console.log(`web_to_native_wall_ratio: ${(best.fps / nativeWall).toFixed(2)}`);
