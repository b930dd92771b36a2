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
// keep the amount waiting at the speaker steady; a gain node after it
// carries the volume slider and mute.
//
// Controls: keys go to the machine while the picture (or nothing) has the
// focus, and Tab only while the picture has it; elsewhere Tab moves between
// the page's controls. Touch screens get a joystick pad, Fire 1 / Fire 2 and
// an on-screen keyboard; two gamepads play the two controllers with buttons
// the player can remap. Nine save slots per cartridge live in IndexedDB.
//
// The same script runs the served site and the single offline file
// (quillon.html), where window.quillonInline carries the compiled machine,
// the BIOS, the demo and the sound worklet, so that nothing is fetched.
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
const kAxisPressed = 0.5;            // the second controller's keys: a stick past half way
// Standard-mapping d-pad buttons, played as the stick.
const kPadUp = 12, kPadDown = 13, kPadLeft = 14, kPadRight = 15;
const kStorage = 'quillon.';         // prefix of everything kept in the browser's storage
const kCartridgeSizesKiB = [4, 6, 8, 10, 12, 16, 18];
const kBiosPath = 'bios/bioscv.rom';
const kFreeBiosUrl = 'bios/bioscv.rom';
const kDemoUrl = 'roms/cart.bin';
const kSnapshotPath = 'page.snp';
const kRunInMonitor = -2;            // webRunFrames: the processor reached the monitor
const kSlots = 9;                    // save slots per cartridge
const kDatabase = 'quillon';         // IndexedDB database and its one store
const kSlotStore = 'slots';
const kThumbWidth = 139;             // slot pictures: half the frame each way
const kThumbHeight = 104;
const kKeyTapMs = 100;               // a touch or keyboard tap of an on-screen key holds it this long
const kDefaultVolume = 80;           // percent
const kFastShare = 0.6;              // share of a refresh fast-forward spends running frames
const kChromeHeight = 220;           // room the page keeps for its controls beside the picture
const kInline = window.quillonInline || null;   // the single offline file's contents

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
  if (compiled === null && kInline) {
    compiled = WebAssembly.compile(fromBase64(kInline.wasm));
  } else if (compiled === null) {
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
  m._webSetHistory(1);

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
  if (speed.fast) next.m._webFastForward(1);
  stickReset();
  gamepads.held = [{}, {}];
  buildScreenKeyboard();
  refreshSlots();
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
  if (slots.pendingThumb) keepPendingThumbnail();
}

// ---- pacing ---------------------------------------------------------------------------

const clock = { last: null, owed: 0 };   // ms of real time not yet run as frames

function tick(now) {
  requestAnimationFrame(tick);
  if (clock.last === null) clock.last = now;
  clock.owed += now - clock.last;
  clock.last = now;
  pollGamepads();
  if (!machine || machine.ended || paused) {
    clock.owed = 0;
    return;
  }
  if (clock.owed > kStallMs) clock.owed = kFrameMs;
  if (speed.rewind && rewindTick()) {
    clock.owed = 0;
    return;
  }
  if (speed.fast) {
    fastForwardTick(now);
    clock.owed = 0;
    return;
  }
  const frames = Math.min(kMostFramesPerTick, Math.floor(clock.owed / kFrameMs));
  if (frames === 0) return;
  clock.owed -= advance(frames) * kFrameMs;
  draw();
}

// ---- sound -----------------------------------------------------------------------------

const sound = {
  context: null,
  node: null,          // AudioWorkletNode, or the ScriptProcessor fallback
  gain: null,          // volume and mute
  volume: kDefaultVolume,   // percent, remembered
  muted: false,        // remembered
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
    // The offline file carries the worklet's source: a blob URL reads it
    // from memory.
    const workletUrl = kInline
      ? URL.createObjectURL(new Blob([kInline.worklet], { type: 'text/javascript' }))
      : 'audio-worklet.js';
    await context.audioWorklet.addModule(workletUrl);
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
  sound.gain = context.createGain();
  sound.node.connect(sound.gain);
  sound.gain.connect(context.destination);
  applyVolume();
  context.onstatechange = () => {
    sound.running = context.state === 'running';
    document.getElementById('sound-notice').hidden = sound.running;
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

function applyVolume() {
  const slider = document.getElementById('volume');
  const mute = document.getElementById('mute');
  slider.value = String(sound.volume);
  mute.setAttribute('aria-pressed', String(sound.muted));
  mute.textContent = sound.muted ? 'Unmute' : 'Mute';
  if (sound.gain) sound.gain.gain.value = sound.muted ? 0 : sound.volume / 100;
}

function setVolume(volume, muted) {
  sound.volume = Math.max(0, Math.min(100, Math.round(volume)));
  sound.muted = muted;
  try {
    localStorage.setItem(kStorage + 'volume', JSON.stringify({ volume: sound.volume, muted }));
  } catch (e) {
    // Storage refused: the setting lasts for this page only.
  }
  applyVolume();
}

function loadVolume() {
  try {
    const kept = JSON.parse(localStorage.getItem(kStorage + 'volume'));
    if (kept && typeof kept.volume === 'number') {
      sound.volume = kept.volume;
      sound.muted = !!kept.muted;
    }
  } catch (e) {
    // Nothing kept, or unreadable: the defaults.
  }
  applyVolume();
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

// ---- keys -------------------------------------------------------------------------------

// Where keys go: to the machine while the picture has the focus, or while
// nothing does (the page's body); the page's controls keep theirs. Tab is
// the console's only while the picture has the focus, so it always leaves
// a control. The speed and hot keys (F2-F9) work wherever the focus is.
function keysForMachine(event) {
  const focus = document.activeElement;
  if (focus === page.canvas) return true;
  if (event.code === 'Tab') return false;
  return focus === null || focus === document.body || focus === document.documentElement;
}

function onKey(event, pressed) {
  if (pressed) startSound();
  if (event.code === 'Escape' && pressed && document.activeElement === page.canvas && !document.fullscreenElement) {
    // Escape is no console key: it hands the keyboard back to the page.
    document.getElementById('load-cartridge').focus();
    return;
  }
  if (!machine) return;
  if (event.code === 'F6' || event.code === 'F9') {
    event.preventDefault();
    if (!event.repeat) holdSpeed(event.code === 'F6' ? 'rewind' : 'fast', pressed);
    return;
  }
  const key = machine.keys.get(event.code);
  if (key === undefined) return;
  const action = machine.hotKeys.get(key);
  if (action !== undefined) {
    event.preventDefault();
    if (pressed && !event.repeat) hotKey(action);
    return;
  }
  if (!machine.m._webKeyIsMapped(key)) return;
  if (!keysForMachine(event)) return;
  event.preventDefault();
  // The machine keeps no per-key state, so a repeat changes nothing; keys
  // pressed during a pause are dropped, as on the desktop.
  if (event.repeat || paused || machine.ended) return;
  machine.m._webKey(key, pressed ? 1 : 0);
}

// A host key by SDL's name, pressed or released, for the page's own
// controls (touch keyboard, the second gamepad).
function sendKey(name, pressed) {
  if (!machine || paused || machine.ended) return;
  const key = machine.m.ccall('webHostKeyFromName', 'number', ['string'], [name]);
  if (key !== 0) machine.m._webKey(key, pressed ? 1 : 0);
}

// ---- the first controller's lines: touch pad, touch fire buttons, first gamepad ----------

// Each source keeps its own wish; the lines sent to the machine are their
// union, so a touch and a gamepad (or two fingers) never undo each other.
const stick = {
  touch: { up: false, down: false, left: false, right: false, fire1: false, fire2: false },
  pad: { x: 0, y: 0, fire1: false, fire2: false },
  sent: { x: 0, y: 0, fire1: false, fire2: false },
};

function stickUpdate() {
  if (!machine) return;
  const t = stick.touch;
  const p = stick.pad;
  let x = p.x;
  let y = p.y;
  if (t.left !== t.right) x = t.left ? -kAxisNegative : kAxisPositive;
  if (t.up !== t.down) y = t.up ? -kAxisNegative : kAxisPositive;
  const want = { x, y, fire1: t.fire1 || p.fire1, fire2: t.fire2 || p.fire2 };
  const m = machine.m;
  if (want.x !== stick.sent.x) m._webJoystickAxis(0, want.x);
  if (want.y !== stick.sent.y) m._webJoystickAxis(1, want.y);
  for (const fire of [1, 2]) {
    const name = 'fire' + fire;
    if (want[name] !== stick.sent[name]) m._webJoystickButton(m._webFireButton(fire), want[name] ? 1 : 0);
  }
  stick.sent = want;
}

function stickReset() {
  for (const k of Object.keys(stick.touch)) stick.touch[k] = false;
  stick.pad = { x: 0, y: 0, fire1: false, fire2: false };
  stick.sent = { x: 0, y: 0, fire1: false, fire2: false };
}

// ---- gamepads ----------------------------------------------------------------------------

// What a gamepad button can do, and the defaults (standard mapping: A, B,
// the shoulder buttons, Start).
const kPadActions = [
  { id: 'fire1', name: 'Fire 1', button: 0 },
  { id: 'fire2', name: 'Fire 2', button: 1 },
  { id: 'rewind', name: 'Rewind (held)', button: 4 },
  { id: 'fast', name: 'Fast forward (held)', button: 5 },
  { id: 'pause', name: 'Pause', button: 9 },
];
// The second controller is played through its keys: the cursor block and
// its two fire keys.
const kSecondKeys = { up: 'Home', down: 'End', left: 'Delete', right: 'PageDown', fire1: 'Insert', fire2: 'PageUp' };

const gamepads = {
  map: [null, null],          // per controller: action id -> button number
  held: [{}, {}],             // per controller: what was last sent
  learning: null,             // { player, action } while Change waits for a button
};

function defaultPadMap() {
  const map = {};
  for (const a of kPadActions) map[a.id] = a.button;
  return map;
}

function loadPadMaps() {
  let kept = null;
  try {
    kept = JSON.parse(localStorage.getItem(kStorage + 'gamepads'));
  } catch (e) {
    kept = null;
  }
  for (let player = 0; player < 2; ++player) {
    gamepads.map[player] = defaultPadMap();
    const mine = kept && kept[player];
    if (!mine) continue;
    for (const a of kPadActions) {
      if (Number.isInteger(mine[a.id]) && mine[a.id] >= 0) gamepads.map[player][a.id] = mine[a.id];
    }
  }
}

function storePadMaps() {
  try {
    localStorage.setItem(kStorage + 'gamepads', JSON.stringify(gamepads.map));
  } catch (e) {
    // Storage refused: the mapping lasts for this page only.
  }
}

function showPadMaps() {
  for (let player = 0; player < 2; ++player) {
    for (const a of kPadActions) {
      const button = document.getElementById(`map-${player}-${a.id}`);
      const learning = gamepads.learning && gamepads.learning.player === player && gamepads.learning.action === a.id;
      button.textContent = learning ? 'Press a button…' : 'Button ' + gamepads.map[player][a.id];
      button.setAttribute('aria-label', `${a.name}, ${player === 0 ? 'first' : 'second'} controller: ` +
        (learning ? 'press a gamepad button' : 'button ' + gamepads.map[player][a.id] + ', change'));
    }
  }
}

function buildPadTable() {
  const body = document.querySelector('#gamepad-map tbody');
  for (const a of kPadActions) {
    const row = document.createElement('tr');
    const name = document.createElement('th');
    name.scope = 'row';
    name.textContent = a.name;
    row.appendChild(name);
    for (let player = 0; player < 2; ++player) {
      const cell = document.createElement('td');
      const button = document.createElement('button');
      button.type = 'button';
      button.id = `map-${player}-${a.id}`;
      button.addEventListener('click', () => {
        gamepads.learning = { player, action: a.id, seen: null };
        showPadMaps();
        say(`Press the button for ${a.name} on the ${player === 0 ? 'first' : 'second'} gamepad.`);
      });
      cell.appendChild(button);
      row.appendChild(cell);
    }
    body.appendChild(row);
  }
  document.getElementById('gamepad-defaults').addEventListener('click', () => {
    gamepads.map = [defaultPadMap(), defaultPadMap()];
    gamepads.learning = null;
    storePadMaps();
    showPadMaps();
    say('Gamepad buttons back to their defaults.');
  });
  showPadMaps();
}

function axisValue(v) {
  if (!(v === v)) return 0;   // NaN from a disconnected axis
  const clamped = Math.max(-1, Math.min(1, v));
  return Math.round(clamped < 0 ? clamped * kAxisNegative : clamped * kAxisPositive);
}

function connectedPads() {
  if (!navigator.getGamepads) return [];
  return Array.from(navigator.getGamepads()).filter((p) => p && p.connected);
}

// Waiting for a button to remap: the first button pressed that was not
// already down when Change was chosen.
function learnButton(gamepad) {
  const learning = gamepads.learning;
  const down = gamepad.buttons.map((b) => !!(b && b.pressed));
  if (learning.seen === null) {
    learning.seen = down;
    return;
  }
  const button = down.findIndex((d, i) => d && !learning.seen[i]);
  learning.seen = down;
  if (button < 0) return;
  gamepads.map[learning.player][learning.action] = button;
  gamepads.learning = null;
  storePadMaps();
  showPadMaps();
  const action = kPadActions.find((a) => a.id === learning.action);
  say(`${action.name} is button ${button} on the ${learning.player === 0 ? 'first' : 'second'} gamepad.`);
}

function pollGamepads() {
  const pads = connectedPads();
  document.body.classList.toggle('gamepad', pads.length > 0);
  if (!machine) return;
  if (gamepads.learning) {
    const gamepad = pads[gamepads.learning.player];
    if (gamepad) learnButton(gamepad);
    return;
  }
  for (let player = 0; player < 2; ++player) {
    const gamepad = pads[player];
    const map = gamepads.map[player];
    const held = (i) => !!gamepad && gamepad.buttons[i] !== undefined && gamepad.buttons[i].pressed;
    let x = gamepad ? axisValue(gamepad.axes[0]) : 0;
    let y = gamepad ? axisValue(gamepad.axes[1]) : 0;
    if (gamepad && gamepad.mapping === 'standard') {
      if (held(kPadLeft)) x = -kAxisNegative;
      if (held(kPadRight)) x = kAxisPositive;
      if (held(kPadUp)) y = -kAxisNegative;
      if (held(kPadDown)) y = kAxisPositive;
    }
    const now = { fire1: held(map.fire1), fire2: held(map.fire2), rewind: held(map.rewind),
      fast: held(map.fast), pause: held(map.pause) };
    const before = gamepads.held[player];
    if (player === 0) {
      stick.pad = { x, y, fire1: now.fire1, fire2: now.fire2 };
      stickUpdate();
    } else {
      const limit = kAxisPressed * kAxisPositive;
      const lines = { up: y < -limit, down: y > limit, left: x < -limit, right: x > limit,
        fire1: now.fire1, fire2: now.fire2 };
      for (const [line, down] of Object.entries(lines)) {
        if (down !== !!before[line]) sendKey(kSecondKeys[line], down);
      }
      Object.assign(now, lines);
    }
    if (now.rewind !== !!before.rewind) holdSpeed('rewind', now.rewind);
    if (now.fast !== !!before.fast) holdSpeed('fast', now.fast);
    if (now.pause && !before.pause) setPaused(!paused);
    gamepads.held[player] = now;
  }
}

// ---- touch controls ----------------------------------------------------------------------

// A control held by a pointer (a finger, a mouse) while it is down on it;
// each finger is its own pointer, so a direction and a fire button (or two
// directions) are held at once. From the keyboard (Enter, Space) the
// control is tapped: held for kKeyTapMs.
function holdable(element, change) {
  const pointers = new Set();
  const set = (on) => {
    element.classList.toggle('held', on);
    change(on);
  };
  element.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    startSound();
    if (event.pointerType === 'touch') document.body.classList.add('touch-screen');
    pointers.add(event.pointerId);
    // The release comes here wherever the pointer is by then.
    try {
      element.setPointerCapture(event.pointerId);
    } catch (e) {
      // A pointer that is already gone: its up event follows.
    }
    if (pointers.size === 1) set(true);
  });
  const up = (event) => {
    if (!pointers.delete(event.pointerId)) return;
    if (pointers.size === 0) set(false);
  };
  element.addEventListener('pointerup', up);
  element.addEventListener('pointercancel', up);
  element.addEventListener('lostpointercapture', up);
  element.addEventListener('contextmenu', (event) => event.preventDefault());
  element.addEventListener('click', (event) => {
    if (event.detail !== 0 || pointers.size > 0) return;   // a pointer's click: already held
    set(true);
    setTimeout(() => set(false), kKeyTapMs);
  });
}

// The joystick pad: each finger holds the direction under it, and a finger
// that slides onto another direction takes that one instead, as on a
// controller's pad. From the keyboard a direction is tapped.
function wirePad() {
  const pad = document.getElementById('touch-pad');
  const fingers = new Map();   // pointer -> the direction it holds
  const tapped = new Set();    // directions tapped from the keyboard
  const directionAt = (x, y) => {
    const under = document.elementFromPoint(x, y);
    const button = under && under.closest ? under.closest('#touch-pad [data-direction]') : null;
    return button ? button.dataset.direction : null;
  };
  const update = () => {
    const held = new Set([...fingers.values(), ...tapped]);
    for (const button of pad.querySelectorAll('[data-direction]')) {
      const direction = button.dataset.direction;
      stick.touch[direction] = held.has(direction);
      button.classList.toggle('held', held.has(direction));
    }
    stickUpdate();
  };
  pad.addEventListener('pointerdown', (event) => {
    const direction = directionAt(event.clientX, event.clientY);
    if (direction === null) return;
    event.preventDefault();
    startSound();
    if (event.pointerType === 'touch') document.body.classList.add('touch-screen');
    fingers.set(event.pointerId, direction);
    try {
      pad.setPointerCapture(event.pointerId);
    } catch (e) {
      // A pointer that is already gone: its up event follows.
    }
    update();
  });
  pad.addEventListener('pointermove', (event) => {
    if (!fingers.has(event.pointerId)) return;
    const direction = directionAt(event.clientX, event.clientY);
    if (direction === null || direction === fingers.get(event.pointerId)) return;
    fingers.set(event.pointerId, direction);
    update();
  });
  const lift = (event) => {
    if (fingers.delete(event.pointerId)) update();
  };
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) pad.addEventListener(type, lift);
  pad.addEventListener('contextmenu', (event) => event.preventDefault());
  pad.addEventListener('click', (event) => {
    const button = event.target.closest('[data-direction]');
    if (!button || event.detail !== 0) return;   // a pointer's click: already held
    tapped.add(button.dataset.direction);
    update();
    setTimeout(() => {
      tapped.delete(button.dataset.direction);
      update();
    }, kKeyTapMs);
  });
}

function wireTouch() {
  if (navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches) {
    document.body.classList.add('touch-screen');
  }
  wirePad();
  for (const button of document.querySelectorAll('#touch-buttons [data-fire]')) {
    holdable(button, (on) => {
      stick.touch['fire' + button.dataset.fire] = on;
      stickUpdate();
    });
  }
  for (const button of document.querySelectorAll('#touch-buttons [data-hold]')) {
    holdable(button, (on) => holdSpeed(button.dataset.hold, on));
  }
  const keyboardButton = document.getElementById('touch-keyboard');
  keyboardButton.addEventListener('click', () => {
    const keyboard = document.getElementById('keyboard');
    keyboard.hidden = !keyboard.hidden;
    keyboardButton.setAttribute('aria-expanded', String(!keyboard.hidden));
  });
}

// The console's keys on the screen, as SDL names them, in rows; keys the
// running model lacks are left out.
const kScreenKeys = [
  ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 'Backspace'],
  ['Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 'Return'],
  ['A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ';'],
  ['Left Shift', 'Z', 'X', 'C', 'V', 'B', 'N', 'M', ',', '.', '/', 'Left Ctrl'],
  ['Space'],
];
const kScreenKeyLabels = { 'Left Shift': 'Shift', 'Left Ctrl': 'Ctrl', Return: 'Return', Backspace: 'Backspace' };

function buildScreenKeyboard() {
  const keyboard = document.getElementById('keyboard');
  keyboard.textContent = '';
  for (const row of kScreenKeys) {
    for (const name of row) {
      const key = machine.m.ccall('webHostKeyFromName', 'number', ['string'], [name]);
      if (key === 0 || !machine.m._webKeyIsMapped(key)) continue;
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = kScreenKeyLabels[name] || name;
      button.setAttribute('aria-label', 'Console key ' + name);
      holdable(button, (on) => sendKey(name, on));
      keyboard.appendChild(button);
    }
  }
}

// ---- hot keys ------------------------------------------------------------------------------

function setPaused(on) {
  paused = on;
  page.pauseButton.textContent = on ? 'Resume' : 'Pause';
  page.pauseButton.setAttribute('aria-pressed', String(on));
  say(on ? 'Paused (F2 resumes).' : 'Running.');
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

// ---- rewind and fast-forward ----------------------------------------------------------------

// F6 and F9 held (or the touch buttons, or a gamepad's): each source that
// holds one counts, and the speed key is up when none does.
const speed = { rewind: false, fast: false, holders: { rewind: 0, fast: 0 } };

function holdSpeed(which, on) {
  speed.holders[which] = Math.max(0, speed.holders[which] + (on ? 1 : -1));
  const held = speed.holders[which] > 0;
  if (held === speed[which]) return;
  speed[which] = held;
  // The player's frame switches fast-forward (and its sound) at the next
  // frame end; a rewind is asked for frame by frame (rewindTick).
  if (which === 'fast' && machine && !machine.ended) machine.m._webFastForward(held ? 1 : 0);
}

// Fast-forward: as many frames as fit in most of a display refresh,
// unheard, one picture drawn.
function fastForwardTick(now) {
  const budget = kFrameMs * kFastShare;
  const start = performance.now();
  const m = machine.m;
  while (performance.now() - start < budget) {
    let ran;
    try {
      ran = m._webRunFrames(kMostFramesPerTick);
    } catch (e) {
      ran = -1;
    }
    if (ran < 0) {
      advance(0);
      return;
    }
  }
  draw();
}

// Rewind: the history plays backwards, one shown frame (two history
// frames, as on the desktop) per 20 ms of time. Returns false when there is
// no history left (play goes on forwards).
function rewindTick() {
  const frames = Math.floor(clock.owed / kFrameMs);
  if (frames === 0) return true;
  if (machine.m._webRewind(frames) === 0) return false;
  draw();
  return true;
}

// ---- save slots -------------------------------------------------------------------------------

// Nine slots per cartridge in IndexedDB, keyed "cartridge name#slot": the
// desktop's snapshot file, the time it was saved and a half-size picture.
const slots = { db: null, records: new Array(kSlots).fill(null), pendingThumb: null };

function openDatabase() {
  if (slots.db) return Promise.resolve(slots.db);
  return new Promise((resolve, reject) => {
    if (!window.indexedDB) {
      reject(new Error('this browser keeps no databases'));
      return;
    }
    const request = indexedDB.open(kDatabase, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(kSlotStore);
    request.onsuccess = () => {
      slots.db = request.result;
      resolve(slots.db);
    };
    request.onerror = () => reject(request.error || new Error('the database did not open'));
  });
}

function slotKey(slot) {
  return machine.romName + '#' + slot;
}

async function slotStore(mode, work) {
  const db = await openDatabase();
  return new Promise((resolve, reject) => {
    const transaction = db.transaction(kSlotStore, mode);
    const result = work(transaction.objectStore(kSlotStore));
    transaction.oncomplete = () => resolve(result.result);
    transaction.onerror = () => reject(transaction.error || new Error('the database refused'));
    transaction.onabort = () => reject(transaction.error || new Error('the database refused'));
  });
}

function thumbnail() {
  const canvas = document.createElement('canvas');
  canvas.width = kThumbWidth;
  canvas.height = kThumbHeight;
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = true;
  context.drawImage(page.canvas, 0, 0, kThumbWidth, kThumbHeight);
  return canvas.toDataURL('image/png');
}

function slotTime(time) {
  return new Date(time).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
}

function buildSlots() {
  const list = document.getElementById('slots');
  for (let slot = 1; slot <= kSlots; ++slot) {
    const item = document.createElement('li');
    item.id = 'slot-' + slot;
    const picture = document.createElement('canvas');
    picture.width = kThumbWidth;
    picture.height = kThumbHeight;
    picture.setAttribute('role', 'img');
    const text = document.createElement('span');
    text.className = 'slot-text';
    const buttons = document.createElement('div');
    buttons.className = 'slot-buttons';
    const actions = [['Save', () => saveSlot(slot)], ['Load', () => loadSlot(slot)],
      ['Export', () => exportSlot(slot)], ['Import', () => chooseImport(slot)]];
    for (const [name, action] of actions) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = name;
      button.dataset.action = name.toLowerCase();
      button.setAttribute('aria-label', `${name} slot ${slot}`);
      button.addEventListener('click', (event) => {
        if (event.detail !== 0) focusPicture();
        action();
      });
      buttons.appendChild(button);
    }
    item.append(picture, text, buttons);
    list.appendChild(item);
  }
  const input = document.getElementById('slot-file');
  input.addEventListener('change', () => {
    if (input.files.length > 0 && slots.importing) importSlot(slots.importing, input.files[0]);
    input.value = '';
  });
}

function showSlot(slot) {
  const record = slots.records[slot - 1];
  const item = document.getElementById('slot-' + slot);
  const picture = item.querySelector('canvas');
  const context = picture.getContext('2d');
  context.fillStyle = '#000';
  context.fillRect(0, 0, kThumbWidth, kThumbHeight);
  item.querySelector('.slot-text').textContent = record
    ? `Slot ${slot}: ${slotTime(record.time)}` : `Slot ${slot}: empty`;
  picture.setAttribute('aria-label', record ? `Slot ${slot}'s picture` : `Slot ${slot} is empty`);
  for (const name of ['load', 'export']) item.querySelector(`[data-action="${name}"]`).disabled = !record;
  if (record && record.thumbnail) {
    const image = new Image();
    image.onload = () => context.drawImage(image, 0, 0);
    image.src = record.thumbnail;
  }
}

async function refreshSlots() {
  if (!machine) return;
  const name = machine.romName;
  let records = new Array(kSlots).fill(null);
  try {
    records = await Promise.all(records.map((_, i) => slotStore('readonly', (store) => store.get(name + '#' + (i + 1)))));
  } catch (e) {
    // No database: every slot shows empty, and saving says why.
  }
  if (!machine || machine.romName !== name) return;
  slots.records = records.map((r) => r || null);
  for (let slot = 1; slot <= kSlots; ++slot) showSlot(slot);
}

// The machine's state as the desktop's snapshot file.
function snapshotBytes() {
  const m = machine.m;
  machine.errors.length = 0;
  if (!m.ccall('webSnapshotSave', 'number', ['string'], [kSnapshotPath])) return null;
  return m.FS.readFile(kSnapshotPath);
}

// Loads snapshot file bytes into the machine; the loader changes nothing
// when it refuses them. Returns the refusal, or null.
function snapshotTake(bytes) {
  const m = machine.m;
  m.FS.writeFile(kSnapshotPath, bytes);
  machine.errors.length = 0;
  if (m.ccall('webSnapshotLoad', 'number', ['string'], [kSnapshotPath])) return null;
  return machine.errors.join('\n') || 'not a snapshot of this machine';
}

async function writeSlot(slot, bytes, picture) {
  const record = { cartridge: machine.romName, slot, time: Date.now(), snapshot: bytes, thumbnail: picture };
  await slotStore('readwrite', (store) => store.put(record, slotKey(slot)));
  slots.records[slot - 1] = record;
  showSlot(slot);
  return record;
}

async function saveSlot(slot) {
  if (!machine || machine.ended) return false;
  const bytes = snapshotBytes();
  if (bytes === null) {
    say(`Slot ${slot} not saved: ` + machine.errors.join('\n'), true);
    return false;
  }
  draw();
  try {
    await writeSlot(slot, bytes, thumbnail());
  } catch (e) {
    say(`Slot ${slot} not saved: the browser's storage refused it (${e.message}).`, true);
    return false;
  }
  say(`Saved ${machine.romName} in slot ${slot}.`);
  return true;
}

async function loadSlot(slot) {
  if (!machine || machine.ended) return false;
  let record = slots.records[slot - 1];
  try {
    record = await slotStore('readonly', (store) => store.get(slotKey(slot)));
  } catch (e) {
    record = null;
  }
  if (!record) {
    say(`Slot ${slot} of ${machine.romName} is empty.`, true);
    return false;
  }
  const refused = snapshotTake(record.snapshot);
  if (refused !== null) {
    say(`Slot ${slot} refused: ${refused}`, true);
    return false;
  }
  say(`Loaded slot ${slot} of ${machine.romName}.`);
  return true;
}

// The slot's file under the name the desktop's F8 looks for beside the
// cartridge ("game.snp" for "game.bin").
function exportName() {
  const name = machine.romName;
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + '.snp';
}

function exportSlot(slot) {
  const record = slots.records[slot - 1];
  if (!machine || !record) {
    say(`Slot ${slot} is empty: nothing to export.`, true);
    return null;
  }
  const name = exportName();
  download(record.snapshot, name, 'application/octet-stream');
  say(`Slot ${slot} exported as ${name}.`);
  return { name, bytes: record.snapshot };
}

function chooseImport(slot) {
  slots.importing = slot;
  document.getElementById('slot-file').click();
}

// A snapshot file (the desktop's F7 file, or an exported slot): loaded into
// the machine, and kept in the slot once the loader takes it. Its picture
// is the next one the machine shows.
async function importSlot(slot, file) {
  if (!machine || machine.ended) return false;
  const bytes = new Uint8Array(await file.arrayBuffer());
  const refused = snapshotTake(bytes);
  if (refused !== null) {
    say(`${cleanName(file.name)} refused: ${refused}`, true);
    return false;
  }
  try {
    await writeSlot(slot, bytes, null);
  } catch (e) {
    say(`${cleanName(file.name)} loaded, but the browser's storage refused to keep it (${e.message}).`, true);
    return false;
  }
  slots.pendingThumb = { slot, romName: machine.romName, shown: machine.m._webPicturesShown() };
  say(`${cleanName(file.name)} loaded and kept in slot ${slot}.`);
  return true;
}

async function keepPendingThumbnail() {
  const pending = slots.pendingThumb;
  if (!pending || !machine || machine.romName !== pending.romName) return;
  if (machine.m._webPicturesShown() === pending.shown) return;
  slots.pendingThumb = null;
  const record = slots.records[pending.slot - 1];
  if (!record) return;
  record.thumbnail = thumbnail();
  try {
    await slotStore('readwrite', (store) => store.put(record, pending.romName + '#' + pending.slot));
  } catch (e) {
    // The slot keeps no picture.
  }
  showSlot(pending.slot);
}

// ---- picture size and fullscreen ------------------------------------------------------------

// Whole multiples of the frame when one fits the room, else the largest
// 4:3 picture that does, never wider than the frame's multiple.
function fitPicture() {
  const screen = document.getElementById('screen');
  const full = document.fullscreenElement === screen;
  const width = full ? window.innerWidth : screen.clientWidth;
  const height = full ? window.innerHeight : Math.max(kFrameHeight, window.innerHeight - kChromeHeight);
  const scale = Math.floor(Math.min(width / kFrameWidth, height / kFrameHeight));
  let w;
  let h;
  if (scale >= 1) {
    w = kFrameWidth * scale;
    h = kFrameHeight * scale;
  } else {
    w = Math.min(width, height * 4 / 3);
    h = w * 3 / 4;
  }
  page.canvas.style.width = Math.floor(w) + 'px';
  page.canvas.style.height = Math.floor(h) + 'px';
}

function toggleFullscreen() {
  const screen = document.getElementById('screen');
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else if (screen.requestFullscreen) {
    screen.requestFullscreen().then(() => focusPicture(), (e) => say('No fullscreen: ' + e.message, true));
  } else {
    say('This browser shows no page fullscreen.', true);
  }
}

function focusPicture() {
  page.canvas.focus({ preventScroll: true });
}

// ---- loading images ---------------------------------------------------------------------------

async function fetchBytes(url) {
  if (kInline && kInline.files[url] !== undefined) return fromBase64(kInline.files[url]);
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

  document.getElementById('load-cartridge').addEventListener('click', () => cartridgeInput.click());
  document.getElementById('load-bios').addEventListener('click', () => biosInput.click());

  const buttons = {
    'free-bios': useFreeBios,
    pause: () => setPaused(!paused),
    reset,
    screenshot,
    'save-snapshot': saveSnapshot,
    'load-snapshot': loadSnapshot,
    fullscreen: toggleFullscreen,
    mute: () => setVolume(sound.volume, !sound.muted),
  };
  for (const [id, action] of Object.entries(buttons)) {
    document.getElementById(id).addEventListener('click', (event) => {
      // Clicked with a pointer: the keys go back to the machine. Chosen
      // from the keyboard: the focus stays where the player is.
      if (event.detail !== 0) focusPicture();
      action();
    });
  }
  document.getElementById('volume').addEventListener('input', (event) => {
    setVolume(Number(event.target.value), false);
  });
  page.canvas.addEventListener('pointerdown', () => focusPicture());
  window.addEventListener('resize', fitPicture);
  document.addEventListener('fullscreenchange', () => {
    const on = document.fullscreenElement !== null;
    document.getElementById('fullscreen').textContent = on ? 'Leave fullscreen' : 'Fullscreen';
    fitPicture();
  });
  window.addEventListener('gamepadconnected', () => document.body.classList.add('gamepad'));
  window.addEventListener('gamepaddisconnected', () => {
    document.body.classList.toggle('gamepad', connectedPads().length > 0);
  });

  wireTouch();
  loadPadMaps();
  buildPadTable();
  buildSlots();
  loadVolume();
  fitPicture();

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
  saveSlot,
  loadSlot,
  exportSlot,
  // Imports snapshot file bytes into a slot, as the Import button does.
  importSlot: (slot, bytes, name) => importSlot(slot, new File([bytes], name)),
  slotRecord: (slot) => slots.records[slot - 1],
  holdSpeed,
  rewindFramesHeld: () => machine.m._webRewindFramesHeld(),
  // The first controller's lines as the touch controls and gamepads last set them.
  stickSent: () => ({ ...stick.sent }),
};

// The served site keeps working offline once visited (sw.js); the single
// file needs no worker, and file:// pages cannot have one.
function registerWorker() {
  if (kInline || !('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
  navigator.serviceWorker.register('sw.js').catch(() => {});
}

wire();
registerWorker();
window.quillon.ready = setUpSound().catch(() => {}).then(start).then(() => true, (e) => {
  say('The machine could not start: ' + e.message, true);
  return false;
});

})();
