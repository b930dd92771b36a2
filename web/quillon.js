// The page around the machine: picture, pacing, sound, keys, gamepad, files.
//
// The machine itself is the emulator's machine library compiled to
// WebAssembly (quillon-machine.js, built from web/webhost.cpp). Each machine
// is one instance of that module: loading a cartridge or a BIOS boots a new
// instance with the new image and replaces the running one only when the
// emulator's loaders took the image, so a refused file leaves the game
// running as it was.
//
// Time: an animation-frame loop keeps an account of real time and runs
// whole machine frames at exactly 50 per second against it, 0, 1 or 2 per
// display refresh, whatever the monitor's rate (25 Hz and up). Sound: after
// each run of frames the page pulls that time's samples from the sound
// generator and sends them to an AudioWorklet (or a ScriptProcessor where
// worklets are not available); the number pulled leans by at most 2 % to
// keep the amount waiting at the speaker steady.
'use strict';

(function () {

const kFrameWidth = 278;
const kFrameHeight = 208;
const kFrameBytes = kFrameWidth * kFrameHeight * 4;
const kFramesPerSecond = 50;
const kFrameMs = 1000 / kFramesPerSecond;
const kMostFramesPerTick = 2;        // frames one display refresh may run
const kStallMs = 100;                // a longer gap (hidden tab, busy page) is not caught up
const kSoundLeadFrames = 4;          // sound kept waiting ahead of the speaker, in frames
const kSoundCorrection = 0.02;       // most the samples per pull lean to hold that level
const kSoundDryShare = 0.25;         // less of the lead than this waiting: top it up
const kSampleScale = 1 / 32768;      // 16-bit samples to -1..1
const kFallbackBlock = 1024;         // ScriptProcessor block size
const kAxisNegative = 32768;         // a gamepad axis at -1 is -32768, as SDL gives it
const kAxisPositive = 32767;
const kPadFireButtons = 2;           // the first two gamepad buttons are the fire buttons
// Standard-mapping d-pad buttons, played as the stick.
const kPadUp = 12, kPadDown = 13, kPadLeft = 14, kPadRight = 15;
const kStorage = 'quillon.';         // prefix of everything kept in the browser's storage
const kCartridgeSizesKiB = [4, 6, 8, 10, 12, 16, 18];
const kBiosPath = 'bios/bioscv.rom';
const kFreeBiosUrl = 'bios/bioscv.rom';
const kDemoUrl = 'roms/cart.bin';
const kSnapshotPath = 'page.snp';
const kRunInMonitor = -2;            // webRunFrames: the processor reached the monitor

// Hot keys, in the order the machine's webHotKey numbers them.
const kHotKeys = ['pause', 'reset', 'screenshot', 'saveSnapshot', 'loadSnapshot'];

// KeyboardEvent.code (a key's position) to the name SDL gives the key at that
// position on a US keyboard; the machine turns names into its host keys.
const kKeyNames = {
  Backspace: 'Backspace', Tab: 'Tab', Enter: 'Return', NumpadEnter: 'Return', Escape: 'Escape',
  Space: 'Space', Comma: ',', Minus: '-', Period: '.', Slash: '/', Semicolon: ';', Equal: '=',
  Delete: 'Delete', Insert: 'Insert', Home: 'Home', End: 'End', PageUp: 'PageUp', PageDown: 'PageDown',
  ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right',
  ControlLeft: 'Left Ctrl', ControlRight: 'Right Ctrl', ShiftLeft: 'Left Shift', ShiftRight: 'Right Shift',
};
for (let c = 0; c < 26; ++c) {
  const letter = String.fromCharCode(65 + c);
  kKeyNames['Key' + letter] = letter;
}
for (let d = 0; d <= 9; ++d) kKeyNames['Digit' + d] = String(d);
for (let f = 1; f <= 12; ++f) kKeyNames['F' + f] = 'F' + f;

const page = {
  canvas: document.getElementById('picture'),
  message: document.getElementById('message'),
  cartridgeName: document.getElementById('cartridge-name'),
  biosName: document.getElementById('bios-name'),
  pauseButton: document.getElementById('pause'),
};
page.context = page.canvas.getContext('2d', { alpha: false });
page.image = page.context.createImageData(kFrameWidth, kFrameHeight);

let machine = null;       // the running machine (see bootMachine)
let paused = false;
let compiled = null;      // the compiled module, shared by every instance
let bootCount = 0;        // boots started; a late boot never replaces a newer one
let biosShown = 'the free BIOS';   // which BIOS runs, as the page names it

// ---- messages -------------------------------------------------------------------

function say(text, isError) {
  page.message.textContent = text;
  page.message.classList.toggle('error', !!isError);
}

// What a refused image gets: the loader's own lines (they name the sizes
// it takes), or, should it have printed none, the cartridge sizes.
function refusal(name, size, errors) {
  if (errors.length > 0) return name + ': ' + errors.join('\n');
  return name + ': not a cartridge image the console takes (' + size + ' bytes; images are ' +
      kCartridgeSizesKiB.join(', ') + ' KiB).';
}

// ---- storage ----------------------------------------------------------------------

function toBase64(bytes) {
  let text = '';
  const kChunk = 0x8000;
  for (let i = 0; i < bytes.length; i += kChunk)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + kChunk));
  return btoa(text);
}

function fromBase64(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

function stored(key) {
  try {
    const text = localStorage.getItem(kStorage + key);
    return text === null ? null : fromBase64(text);
  } catch (e) {
    return null;
  }
}

function store(key, bytes) {
  try {
    if (bytes === null) localStorage.removeItem(kStorage + key);
    else localStorage.setItem(kStorage + key, toBase64(bytes));
    return true;
  } catch (e) {
    return false;
  }
}

// ---- the machine --------------------------------------------------------------------

function compiledModule() {
  if (compiled === null) {
    compiled = fetch('quillon-machine.wasm').then((response) => {
      if (!response.ok) throw new Error('quillon-machine.wasm: ' + response.status);
      return response.arrayBuffer();
    }).then((bytes) => WebAssembly.compile(bytes));
  }
  return compiled;
}

// A file name that is safe as one path component in the module's files.
function cleanName(name) {
  const base = String(name).split(/[\\/]/).pop().replace(/[^A-Za-z0-9._ -]/g, '_');
  return base === '' || base === '.' || base === '..' ? 'cartridge.bin' : base;
}

// Boots a new machine instance with these images. Returns { machine } when
// the loaders took both, or { errors } with what they printed.
async function bootMachine(bios, rom, romName) {
  const module = await compiledModule();
  const errors = [];
  const m = await createQuillonMachine({
    // No standard input: the 6502 monitor, which reads its commands there,
    // finds none and ends the run as its "q" would.
    stdin: () => null,
    print: (line) => console.log(line),
    printErr: (line) => {
      errors.push(line);
      console.warn(line);
    },
    instantiateWasm: (imports, receive) => {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
  });
  const romPath = 'roms/' + cleanName(romName);
  m.FS.mkdir('bios');
  m.FS.mkdir('roms');
  m.FS.writeFile(kBiosPath, bios);
  m.FS.writeFile(romPath, rom);
  if (!m.ccall('webBoot', 'number', ['string', 'string'], [kBiosPath, romPath])) return { errors };
  m._webSoundInit(sound.rate);

  const keys = new Map();   // KeyboardEvent.code -> host key
  for (const [code, name] of Object.entries(kKeyNames)) {
    const key = m.ccall('webHostKeyFromName', 'number', ['string'], [name]);
    if (key !== 0) keys.set(code, key);
  }
  const hotKeys = new Map();   // host key -> action name
  kHotKeys.forEach((action, i) => hotKeys.set(m._webHotKey(i), action));
  errors.length = 0;
  return {
    machine: { m, errors, bios, rom, romName: cleanName(romName), romPath, keys, hotKeys, drawn: -1, ended: false },
  };
}

function useMachine(next) {
  machine = next;
  pad.axes = [0, 0];
  pad.buttons = [false, false];
  page.cartridgeName.textContent = 'Cartridge: ' + next.romName;
  page.biosName.textContent = 'BIOS: ' + biosShown;
  draw();
}

// Runs frames in the pieces the loop runs them (1 or 2), for a caller that
// wants a number of frames at once (tests, the benchmark page).
function runFrames(count) {
  let done = 0;
  while (done < count && machine && !machine.ended) {
    const ran = advance(Math.min(kMostFramesPerTick, count - done));
    if (ran === 0) break;
    done += ran;
  }
  draw();
  return done;
}

// Runs `frames` machine frames and pulls their sound. Returns the frames run.
function advance(frames) {
  const m = machine.m;
  let ran;
  try {
    ran = m._webRunFrames(frames);
  } catch (e) {
    // The emulator ends the program on an opcode the processor does not
    // have; here that ends this machine only.
    ran = -1;
  }
  if (ran < 0) {
    machine.ended = true;
    let why = 'the program asked to stop';
    if (machine.errors.length > 0) {
      why = machine.errors.join('\n');
    } else if (ran === kRunInMonitor) {
      const pc = m._webProcessorPc().toString(16).toUpperCase().padStart(4, '0');
      why = 'the program reached the monitor\'s break address at ' + pc + ' (the page has no monitor)';
    }
    say('The machine has stopped: ' + why + '\nReset starts it again.', true);
    return 0;
  }
  pullSound(ran);
  return ran;
}

function draw() {
  if (!machine) return;
  const m = machine.m;
  const shown = m._webPicturesShown();
  if (shown === machine.drawn) return;
  machine.drawn = shown;
  const at = m._webPicture();
  page.image.data.set(m.HEAPU8.subarray(at, at + kFrameBytes));
  page.context.putImageData(page.image, 0, 0);
}

// ---- pacing ---------------------------------------------------------------------------

const clock = { last: null, owed: 0 };   // ms of real time not yet run as frames

function tick(now) {
  requestAnimationFrame(tick);
  if (clock.last === null) clock.last = now;
  clock.owed += now - clock.last;
  clock.last = now;
  if (!machine || machine.ended || paused) {
    clock.owed = 0;
    return;
  }
  pollGamepad();
  if (clock.owed > kStallMs) clock.owed = kFrameMs;
  const frames = Math.min(kMostFramesPerTick, Math.floor(clock.owed / kFrameMs));
  if (frames === 0) return;
  clock.owed -= advance(frames) * kFrameMs;
  draw();
}

// ---- sound -----------------------------------------------------------------------------

const sound = {
  context: null,
  node: null,          // AudioWorkletNode, or the ScriptProcessor fallback
  send: null,          // hands a Float32Array of samples to the output
  rate: 48000,         // until the audio context names its own
  running: false,
  wanted: false,       // a key press or click has asked for sound
  sent: 0,             // samples handed to the output
  played: 0,           // samples the output has played (as last reported)
  missing: 0,          // samples of silence played for want of samples
  peak: 0,             // largest magnitude played
  carry: 0,            // fraction of a sample owed to the next pull
  pulled: 0,           // samples pulled from the machine
};

function soundLead() {
  return kSoundLeadFrames * sound.rate / kFramesPerSecond;
}

function noteSoundReport(report) {
  sound.played = report.played;
  sound.missing = report.missing;
  if (report.peak > sound.peak) sound.peak = report.peak;
}

// The ScriptProcessor's share of what the worklet does, on the page's thread.
function fallbackOutput(context) {
  const queue = { chunks: [], offset: 0, played: 0, missing: 0 };
  const node = context.createScriptProcessor(kFallbackBlock, 0, 1);
  node.onaudioprocess = (event) => {
    const out = event.outputBuffer.getChannelData(0);
    let i = 0;
    let peak = 0;
    while (i < out.length && queue.chunks.length > 0) {
      const chunk = queue.chunks[0];
      const n = Math.min(out.length - i, chunk.length - queue.offset);
      out.set(chunk.subarray(queue.offset, queue.offset + n), i);
      for (let k = 0; k < n; ++k) peak = Math.max(peak, Math.abs(chunk[queue.offset + k]));
      i += n;
      queue.offset += n;
      queue.played += n;
      if (queue.offset === chunk.length) {
        queue.chunks.shift();
        queue.offset = 0;
      }
    }
    if (i < out.length) {
      out.fill(0, i);
      queue.missing += out.length - i;
    }
    noteSoundReport({ played: queue.played, missing: queue.missing, peak });
  };
  return { node, send: (samples) => queue.chunks.push(samples) };
}

async function setUpSound() {
  const Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) return;
  const context = new Context({ latencyHint: 'interactive' });
  sound.context = context;
  sound.rate = context.sampleRate;
  // Where the browser would let it play at once, it still waits for the
  // first key press or click, as it must in most browsers.
  if (!sound.wanted) context.suspend();
  if (machine) machine.m._webSoundInit(sound.rate);
  try {
    await context.audioWorklet.addModule('audio-worklet.js');
    const node = new AudioWorkletNode(context, 'quillon-sound', { numberOfInputs: 0, outputChannelCount: [1] });
    node.port.onmessage = (event) => noteSoundReport(event.data);
    sound.node = node;
    sound.send = (samples) => node.port.postMessage(samples, [samples.buffer]);
  } catch (e) {
    // No worklets (an insecure origin, an older browser).
    const fallback = fallbackOutput(context);
    sound.node = fallback.node;
    sound.send = fallback.send;
  }
  sound.node.connect(context.destination);
  context.onstatechange = () => {
    sound.running = context.state === 'running';
    if (sound.running) primeSound();
  };
}

// Tops the samples waiting at the output up to the lead with silence, so the
// level starts where it is kept: when sound starts, and when the output ran
// dry (a pause, a hidden tab) instead of playing on at the edge of running dry.
function primeSound() {
  const short = Math.round(soundLead() - (sound.sent - sound.played));
  if (short <= 0) return;
  sound.send(new Float32Array(short));   // the buffer moves to the output
  sound.sent += short;
}

// Browsers start sound only from a user's key press or click.
function startSound() {
  sound.wanted = true;
  if (sound.context && sound.context.state !== 'running') sound.context.resume();
}

function pullSound(frames) {
  const m = machine.m;
  let want = frames * sound.rate / kFramesPerSecond;
  if (sound.running && sound.sent - sound.played < soundLead() * kSoundDryShare) primeSound();
  if (sound.running) {
    const waiting = sound.sent - sound.played;
    const error = (soundLead() - waiting) / soundLead();
    want *= 1 + Math.max(-kSoundCorrection, Math.min(kSoundCorrection, error * kSoundCorrection));
  }
  want += sound.carry;
  let count = Math.floor(want);
  sound.carry = want - count;
  const most = m._webSoundBufferSamples();
  while (count > 0) {
    const n = Math.min(count, most);
    const at = m._webSoundRender(n) >> 1;
    count -= n;
    sound.pulled += n;
    if (!sound.running) continue;   // the generator still drains its queue
    const samples = new Float32Array(n);
    const heap = m.HEAP16;
    for (let i = 0; i < n; ++i) samples[i] = heap[at + i] * kSampleScale;
    sound.send(samples);
    sound.sent += n;
  }
}

// ---- keys and gamepad -------------------------------------------------------------------

function onKey(event, pressed) {
  if (pressed) startSound();
  if (!machine) return;
  const key = machine.keys.get(event.code);
  if (key === undefined) return;
  const action = machine.hotKeys.get(key);
  if (action !== undefined) {
    event.preventDefault();
    if (pressed && !event.repeat) hotKey(action);
    return;
  }
  if (!machine.m._webKeyIsMapped(key)) return;
  event.preventDefault();
  // The machine keeps no per-key state, so a repeat changes nothing; keys
  // pressed during a pause are dropped, as on the desktop.
  if (event.repeat || paused || machine.ended) return;
  machine.m._webKey(key, pressed ? 1 : 0);
}

const pad = { axes: [0, 0], buttons: [false, false] };

function axisValue(v) {
  if (!(v === v)) return 0;   // NaN from a disconnected axis
  const clamped = Math.max(-1, Math.min(1, v));
  return Math.round(clamped < 0 ? clamped * kAxisNegative : clamped * kAxisPositive);
}

function pollGamepad() {
  if (!navigator.getGamepads) return;
  const pads = navigator.getGamepads();
  let gamepad = null;
  for (const p of pads) {
    if (p && p.connected) {
      gamepad = p;
      break;
    }
  }
  if (!gamepad) return;
  const held = (i) => gamepad.buttons[i] !== undefined && gamepad.buttons[i].pressed;
  const axes = [axisValue(gamepad.axes[0]), axisValue(gamepad.axes[1])];
  if (gamepad.mapping === 'standard') {
    if (held(kPadLeft)) axes[0] = -kAxisNegative;
    if (held(kPadRight)) axes[0] = kAxisPositive;
    if (held(kPadUp)) axes[1] = -kAxisNegative;
    if (held(kPadDown)) axes[1] = kAxisPositive;
  }
  for (let axis = 0; axis < 2; ++axis) {
    if (axes[axis] !== pad.axes[axis]) {
      pad.axes[axis] = axes[axis];
      machine.m._webJoystickAxis(axis, axes[axis]);
    }
  }
  for (let button = 0; button < kPadFireButtons; ++button) {
    const down = held(button);
    if (down !== pad.buttons[button]) {
      pad.buttons[button] = down;
      machine.m._webJoystickButton(button, down ? 1 : 0);
    }
  }
}

// ---- hot keys ------------------------------------------------------------------------------

function setPaused(on) {
  paused = on;
  page.pauseButton.textContent = on ? 'Resume' : 'Pause';
  say(on ? 'Paused (F2 resumes).' : '');
}

async function reset() {
  if (!machine) return;
  if (machine.ended) {
    // A stopped machine starts again from a fresh boot of the same images.
    const result = await bootMachine(machine.bios, machine.rom, machine.romName);
    if (result.machine) {
      useMachine(result.machine);
      say('');
    }
    return;
  }
  machine.m._webKey(machine.m._webHotKey(kHotKeys.indexOf('reset')), 1);
}

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

function screenshot() {
  if (!machine || machine.ended) return null;
  const m = machine.m;
  machine.errors.length = 0;
  const path = m.UTF8ToString(m._webScreenshot());
  let bytes = null;
  try {
    bytes = m.FS.readFile(path);
  } catch (e) {
    bytes = null;
  }
  if (bytes === null || machine.errors.length > 0) {
    say('Screenshot failed: ' + (machine.errors.join('\n') || 'no picture'), true);
    return null;
  }
  const name = path.split('/').pop();
  download(bytes, name, 'image/png');
  say('Screenshot ' + name + ' saved.');
  return { name, bytes };
}

function snapshotKey() {
  return 'snapshot.' + machine.romName;
}

function saveSnapshot() {
  if (!machine || machine.ended) return false;
  const m = machine.m;
  machine.errors.length = 0;
  if (!m.ccall('webSnapshotSave', 'number', ['string'], [kSnapshotPath])) {
    say('Snapshot not saved: ' + machine.errors.join('\n'), true);
    return false;
  }
  if (!store(snapshotKey(), m.FS.readFile(kSnapshotPath))) {
    say('Snapshot not saved: the browser\'s storage refused it.', true);
    return false;
  }
  say('Snapshot of ' + machine.romName + ' saved in this browser (F8 loads it).');
  return true;
}

function loadSnapshot() {
  if (!machine || machine.ended) return false;
  const bytes = stored(snapshotKey());
  if (bytes === null) {
    say('No snapshot of ' + machine.romName + ' saved in this browser (F7 saves one).', true);
    return false;
  }
  const m = machine.m;
  m.FS.writeFile(kSnapshotPath, bytes);
  machine.errors.length = 0;
  if (!m.ccall('webSnapshotLoad', 'number', ['string'], [kSnapshotPath])) {
    say('Snapshot refused: ' + (machine.errors.join('\n') || 'not a snapshot of this machine'), true);
    return false;
  }
  say('Snapshot of ' + machine.romName + ' loaded.');
  return true;
}

function hotKey(action) {
  switch (action) {
  case 'pause': setPaused(!paused); break;
  case 'reset': reset(); break;
  case 'screenshot': screenshot(); break;
  case 'saveSnapshot': saveSnapshot(); break;
  case 'loadSnapshot': loadSnapshot(); break;
  }
}

// ---- loading images ---------------------------------------------------------------------------

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(url + ': ' + response.status + ' ' + response.statusText);
  return new Uint8Array(await response.arrayBuffer());
}

// Boots the running BIOS with a new cartridge. The running game goes on
// until the new machine is up, and goes on regardless when the image is
// refused.
async function loadCartridge(bytes, name) {
  const boot = ++bootCount;
  const result = await bootMachine(machine.bios, bytes, name);
  if (!result.machine) {
    say(refusal(cleanName(name), bytes.length, result.errors), true);
    return false;
  }
  if (boot !== bootCount) return false;
  useMachine(result.machine);
  say(result.machine.romName + ' loaded.');
  return true;
}

// A BIOS of the user's own: kept in the browser's storage once it boots.
async function loadBios(bytes, name) {
  const boot = ++bootCount;
  const result = await bootMachine(bytes, machine.rom, machine.romName);
  if (!result.machine) {
    say(refusal(cleanName(name), bytes.length, result.errors), true);
    return false;
  }
  if (boot !== bootCount) return false;
  const kept = store('bios', bytes);
  biosShown = 'your own, ' + cleanName(name) + (kept ? ', kept in this browser (Free BIOS forgets it)' : '');
  useMachine(result.machine);
  say(cleanName(name) + ' loaded as the BIOS' + (kept ? ' (kept in this browser).' : '.'));
  return true;
}

async function useFreeBios() {
  store('bios', null);
  const boot = ++bootCount;
  const result = await bootMachine(await fetchBytes(kFreeBiosUrl), machine.rom, machine.romName);
  if (result.machine && boot === bootCount) {
    biosShown = 'the free BIOS';
    useMachine(result.machine);
    say('The free BIOS is back.');
  }
}

async function loadFile(file, asBios) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  return asBios ? loadBios(bytes, file.name) : loadCartridge(bytes, file.name);
}

// ?rom=path: a cartridge from this site, so an author can link to a game.
async function startingCartridge() {
  const wanted = new URLSearchParams(location.search).get('rom');
  if (wanted) {
    const url = new URL(wanted, location.href);
    if (url.origin !== location.origin) {
      say('?rom= takes a cartridge from this site only: ' + wanted, true);
    } else {
      try {
        return { bytes: await fetchBytes(url.href), name: decodeURIComponent(url.pathname.split('/').pop()) };
      } catch (e) {
        say('Cannot load ' + wanted + ': ' + e.message, true);
      }
    }
  }
  return { bytes: await fetchBytes(kDemoUrl), name: 'cart.bin' };
}

async function start() {
  const cartridge = await startingCartridge();
  const ownBios = stored('bios');
  let result = null;
  if (ownBios !== null) {
    result = await bootMachine(ownBios, cartridge.bytes, cartridge.name);
    if (result.machine) biosShown = 'your own, kept in this browser (Free BIOS forgets it)';
    else say('The BIOS kept in this browser was refused; the free BIOS runs instead.', true);
  }
  if (!result || !result.machine) {
    result = await bootMachine(await fetchBytes(kFreeBiosUrl), cartridge.bytes, cartridge.name);
  }
  if (!result.machine) {
    const refused = refusal(cleanName(cartridge.name), cartridge.bytes.length, result.errors);
    say(refused + '\nThe demo cartridge runs instead.', true);
    result = await bootMachine(await fetchBytes(kFreeBiosUrl), await fetchBytes(kDemoUrl), 'cart.bin');
  }
  useMachine(result.machine);
  requestAnimationFrame(tick);
}

// ---- wiring -------------------------------------------------------------------------------------

function wire() {
  document.addEventListener('keydown', (event) => onKey(event, true));
  document.addEventListener('keyup', (event) => onKey(event, false));
  document.addEventListener('pointerdown', startSound);

  const cartridgeInput = document.getElementById('cartridge-file');
  cartridgeInput.addEventListener('change', () => {
    if (cartridgeInput.files.length > 0) loadFile(cartridgeInput.files[0], false);
    cartridgeInput.value = '';
  });
  const biosInput = document.getElementById('bios-file');
  biosInput.addEventListener('change', () => {
    if (biosInput.files.length > 0) loadFile(biosInput.files[0], true);
    biosInput.value = '';
  });

  const buttons = {
    'free-bios': useFreeBios,
    pause: () => setPaused(!paused),
    reset,
    screenshot,
    'save-snapshot': saveSnapshot,
    'load-snapshot': loadSnapshot,
  };
  for (const [id, action] of Object.entries(buttons)) {
    document.getElementById(id).addEventListener('click', (event) => {
      event.currentTarget.blur();   // keys go to the machine, not the button
      action();
    });
  }

  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    const files = event.dataTransfer && event.dataTransfer.files;
    if (files && files.length > 0) loadFile(files[0], false);
  });
}

// What the page's tests and the benchmark page reach.
function copyOf(pointer, length) {
  return machine.m.HEAPU8.slice(pointer, pointer + length);
}

window.quillon = {
  ready: null,
  isPaused: () => paused,
  pause: (on) => setPaused(on),
  runFrames,
  reboot: async () => {
    const result = await bootMachine(machine.bios, machine.rom, machine.romName);
    if (result.machine) useMachine(result.machine);
    return !!result.machine;
  },
  framesRun: () => machine.m._webFramesRun(),
  frameBytes: () => copyOf(machine.m._webFrameBuffer(), kFrameBytes),
  memory: (address, length) => copyOf(machine.m._webMemory() + address, length),
  videoRam: () => copyOf(machine.m._webVideoRam(), 0x4000),
  videoRegister: (index) => machine.m._webVideoRegister(index),
  pendingEvents: () => machine.m._webPendingEvents(),
  // Queues a host key by SDL's name for the next frame end, paused or not.
  queueKey: (name, pressed) => machine.m._webKey(
    machine.m.ccall('webHostKeyFromName', 'number', ['string'], [name]), pressed ? 1 : 0),
  cartridge: () => machine.romName,
  ended: () => machine.ended,
  sound: () => ({
    state: sound.context ? sound.context.state : 'none',
    rate: sound.rate, sent: sound.sent, played: sound.played, missing: sound.missing,
    peak: sound.peak, pulled: sound.pulled,
  }),
  screenshot,
  saveSnapshot,
  loadSnapshot,
  loadCartridge,
};

wire();
window.quillon.ready = setUpSound().catch(() => {}).then(start).then(() => true, (e) => {
  say('The machine could not start: ' + e.message, true);
  return false;
});

})();
