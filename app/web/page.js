// The page around the program (web_main.cpp): checks what the browser offers, loads the program
// and the ramp from this folder, sizes the canvas's drawing buffer and runs the address's mode.
// - (none): the animation at 1/60 s a step, pause, full screen, the panel and keys (controls.js);
// - ?frame=N: animation frame N (1 to 3600) drawn once; ?digest: the field digest of a cycle;
// - ?measure: milliseconds per frame of the core and the whole frame;
// - every mode takes ?balls=, ?cells=, ?threshold=, ?speed=, ?camera= as the demo's options;
// - document.body.dataset.state: running, drawn, done or failed; dataset.paused while paused;
// - cross-origin isolated, it loads the build with the field threads on Web Workers (same bits).
'use strict';

const kProgram = window.crossOriginIsolated ? 'tessaloon-threads' : 'tessaloon';
const kCssWidth = 600;
const kCssHeight = 300;
const kLastFrame = 3600;
const kCycleFrames = 360;
// The most of the ramp file the reader ever takes: 32 lines, read in pieces of at most 254
// characters. Any longer file reads the same from these first bytes.
const kRampBytes = 32 * 254;
// i32.const 0, i8x16.splat: a function WebAssembly accepts only where it has SIMD.
const kSimdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
                                   10, 8, 1, 6, 0, 65, 0, 253, 15, 11]);
const kWasmMagic = [0, 97, 115, 109];

const canvas = document.getElementById('tessaloon');
const stage = document.getElementById('stage');
const failure = document.getElementById('failure');
const controls = document.getElementById('controls');
const panel = document.getElementById('panel');
const pauseButton = document.getElementById('pause');
const fullscreenButton = document.getElementById('fullscreen');
const statusLine = document.getElementById('status');
const output = document.getElementById('output');
const state = document.body.dataset;

// The last line the program wrote on standard error, already on the console.
let programError = '';

var Module = {
  print: (line) => { output.hidden = false; output.textContent += line + '\n'; },
  printErr: (line) => {
    programError = line;
    console.error(line);
  },
  instantiateWasm: (imports, receive) => {
    instantiateProgram(imports).then((result) => receive(result.instance, result.module),
                                     (error) => fail('tessaloon: cannot load ' + kProgram + '.wasm (' + error.message + ')'));
    return {};
  },
  onAbort: (what) => fail('tessaloon: the program stopped (' + String(what) + ')'),
};

// What JSON leaves as it is and a line must not show raw: DEL and the C1 controls, and the
// characters that are not shown but change how the text around them is (Unicode's format
// characters: the bidirectional overrides and isolates, the zero-width ones, the byte-order
// mark; the line and paragraph separators), the same the native programs escape.
const kUnshown = new RegExp('[\\u007f-\\u009f\\u00ad\\u0600-\\u0605\\u061c\\u06dd\\u070f\\u0890\\u0891\\u08e2\\u180e' +
                            '\\u200b-\\u200f\\u2028-\\u202e\\u2060-\\u2064\\u2066-\\u206f\\ufeff\\ufff9-\\ufffb' +
                            '\\u{110bd}\\u{110cd}\\u{13430}-\\u{1343f}\\u{1bca0}-\\u{1bca3}\\u{1d173}-\\u{1d17a}' +
                            '\\u{e0001}\\u{e0020}-\\u{e007f}]', 'gu');

// A value echoed in a message: quoted, control characters escaped, long ones cut (between
// characters, never inside one).
function quoted(text) {
  const characters = [...text];
  const cut = characters.length > 40 ? characters.slice(0, 40).join('') + '...' : text;
  return JSON.stringify(cut).replace(kUnshown, (c) => {
    const point = c.codePointAt(0);
    return point <= 0xffff ? '\\u' + point.toString(16).padStart(4, '0') : '\\u{' + point.toString(16) + '}';
  });
}

// Any failure: one line in place of the canvas, the same line on the console, state failed.
// Returns false, for the callers that stop there.
function fail(line) {
  stage.hidden = true;
  canvas.hidden = true;
  controls.hidden = true;
  panel.hidden = true;
  document.getElementById('keys').hidden = true;
  failure.textContent = line;
  failure.hidden = false;
  if (line !== programError) console.error(line);
  state.state = 'failed';
  return false;
}

function clearFailure(running) {
  failure.hidden = true;
  stage.hidden = document.documentElement.classList.contains('frame');
  canvas.hidden = false;
  controls.hidden = !running;
  panel.hidden = !running;
}

// --- The address -------------------------------------------------------------------------

// The page's modes and whether each takes a value.
const kModes = new Map([['frame', true], ['digest', false], ['measure', false]]);

function frameNumber(text) {
  if (!/^[0-9]+$/.test(text)) return 0;
  const n = Number(text);
  return n >= 1 && n <= kLastFrame ? n : 0;
}

// { mode, frame, parameters } from the query, or { refused: line }.
function readAddress(query) {
  const given = new Map();
  const parameters = new Map();
  for (const [name, value] of new URLSearchParams(query)) {
    if (given.has(name) || parameters.has(name)) return { refused: 'tessaloon: ?' + name + ' is given twice; give it once' };
    if (TessaloonControls.isParameter(name)) {
      parameters.set(name, value);
      continue;
    }
    if (!kModes.has(name)) {
      return { refused: 'tessaloon: unknown address parameter ' + quoted(name) + ' (the page takes ?frame=N, ?digest or ?measure, ' +
                        'and ' + TessaloonControls.kParameters.map((p) => '?' + p + '=').join(', ') + ')' };
    }
    if (!kModes.get(name) && value !== '') return { refused: 'tessaloon: ?' + name + ' takes no value, not ' + quoted(value) };
    given.set(name, value);
  }
  const names = [...given.keys()];
  if (names.length > 1) {
    return { refused: 'tessaloon: ?' + names[0] + ' and ?' + names[1] + ' are different modes; give one of them' };
  }
  if (names.length === 0) return { mode: 'animation', frame: 0, parameters };
  if (names[0] !== 'frame') return { mode: names[0], frame: 0, parameters };
  const frame = frameNumber(given.get('frame'));
  if (frame === 0) {
    return { refused: 'tessaloon: ?frame= takes a frame number from 1 to ' + kLastFrame + ', not ' + quoted(given.get('frame')) };
  }
  return { mode: 'frame', frame, parameters };
}

// --- What the browser must offer ---------------------------------------------------------

// The first thing missing for the program to run here, as a line; '' when nothing is.
function missingFeature() {
  if (location.protocol === 'file:') {
    return 'tessaloon: the page cannot run from a file (file://): browsers refuse it its own files; ' +
           'serve the folder, e.g. python3 -m http.server, and open it through http://';
  }
  if (typeof WebAssembly !== 'object') return 'tessaloon: this browser has no WebAssembly';
  if (!WebAssembly.validate(kSimdProbe)) return 'tessaloon: this browser has no WebAssembly SIMD, which the program needs';
  if (typeof WebGL2RenderingContext === 'undefined') return 'tessaloon: this browser has no WebGL 2, which the page draws with';
  return '';
}

// --- Loading -------------------------------------------------------------------------------

async function instantiateProgram(imports) {
  const response = await fetch(kProgram + '.wasm');
  if (!response.ok) throw new Error('HTTP ' + response.status);
  const bytes = new Uint8Array(await response.arrayBuffer());
  if (kWasmMagic.some((b, i) => bytes[i] !== b)) {
    throw new Error('the server sent no WebAssembly program (' + quoted(response.headers.get('content-type') || 'no type') + ')');
  }
  return WebAssembly.instantiate(bytes, imports);
}

// Resolves when the program's runtime is up; a script that does not load is a failure.
function loadProgram() {
  return new Promise((resolve) => {
    Module.onRuntimeInitialized = resolve;
    const script = document.createElement('script');
    script.src = kProgram + '.js';
    script.onerror = () => fail('tessaloon: cannot load ' + kProgram + '.js');
    document.body.appendChild(script);
  });
}

// Why a response is not the ramp file itself, or '' when it is.
function notTheFile(response) {
  // A folder, whatever the server then answers for it (a listing, or nothing).
  if (response.redirected && new URL(response.url).pathname.endsWith('/')) {
    return 'it is a directory: the server redirected it to ' + quoted(new URL(response.url).pathname);
  }
  if (!response.ok) return 'HTTP ' + response.status;
  if (/^\s*(text\/html|application\/xhtml)/i.test(response.headers.get('content-type') || '')) {
    return 'the server sent an HTML page, not the file';
  }
  return '';
}

// The start of a response body, at most limit bytes; the rest is never downloaded.
async function firstBytes(response, limit) {
  const bytes = new Uint8Array(limit);
  let length = 0;
  const reader = response.body.getReader();
  try {
    while (length < limit) {
      const { done, value } = await reader.read();
      if (done) break;
      const take = Math.min(value.length, limit - length);
      bytes.set(value.subarray(0, take), length);
      length += take;
    }
  } finally {
    reader.cancel().catch(() => {});
  }
  return bytes.subarray(0, length);
}

// The ramp file's bytes, as much as the reader takes, or null (after one console line) when
// there is no file to read.
async function fetchRamp() {
  let reason;
  try {
    const response = await fetch('data/shader.txt', { cache: 'no-store' });
    reason = notTheFile(response);
    if (!reason) return await firstBytes(response, kRampBytes);
    response.body && response.body.cancel().catch(() => {});
  } catch (error) {
    reason = String(error);
  }
  console.warn('tessaloon: cannot read data/shader.txt (' + reason + '); the ramp is all zero');
  return null;
}

// Runs what with bytes copied into the program's memory (pointer and length, 0 and 0 for
// none), then frees the copy: the program has read them by then.
function withBytesInProgram(bytes, what) {
  if (bytes === null) return what(0, 0);
  const pointer = Module._malloc(bytes.length + 1);
  Module.HEAPU8.set(bytes, pointer);
  try {
    return what(pointer, bytes.length);
  } finally {
    Module._free(pointer);
  }
}

// --- The drawing buffer --------------------------------------------------------------------

let gl = null;
let paused = false;

// The drawing buffer at the canvas's shown size times the density, as large as the browser
// allows it with the aspect kept; the program takes the buffer's real size.
function sizeCanvas() {
  const box = canvas.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0 || gl === null || gl.isContextLost()) return;
  const ratio = window.devicePixelRatio || 1;
  let width = Math.max(1, Math.round(box.width * ratio));
  let height = Math.max(1, Math.round(box.height * ratio));
  const viewport = gl.getParameter(gl.MAX_VIEWPORT_DIMS);
  const renderbuffer = gl.getParameter(gl.MAX_RENDERBUFFER_SIZE);
  let scale = Math.min(1, Math.min(viewport[0], renderbuffer) / width, Math.min(viewport[1], renderbuffer) / height);
  for (let tries = 0; tries < 4; ++tries) {
    const wantedWidth = Math.max(1, Math.floor(width * scale));
    const wantedHeight = Math.max(1, Math.floor(height * scale));
    if (canvas.width !== wantedWidth) canvas.width = wantedWidth;
    if (canvas.height !== wantedHeight) canvas.height = wantedHeight;
    // A browser may give a smaller buffer than asked, not always in proportion.
    if (gl.drawingBufferWidth === wantedWidth && gl.drawingBufferHeight === wantedHeight) break;
    scale *= Math.min(gl.drawingBufferWidth / wantedWidth, gl.drawingBufferHeight / wantedHeight) * 0.999;
  }
  Module._tessaloonResize(gl.drawingBufferWidth, gl.drawingBufferHeight, gl.drawingBufferWidth / box.width);
  // A new size clears the buffer: a picture that stands still is drawn again.
  if (state.state === 'drawn' || paused) Module._tessaloonRedraw();
}

// Follows the shown size (a narrower window, full screen) and the density (a zoom, a move to
// another screen: no resize, only a new resolution).
function followSize() {
  new ResizeObserver(() => sizeCanvas()).observe(canvas);
  const followDensity = () => {
    matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)').addEventListener('change', () => {
      sizeCanvas();
      followDensity();
    }, { once: true });
  };
  followDensity();
}

// --- The animation's controls --------------------------------------------------------------

function setPaused(on, why) {
  paused = on;
  state.paused = String(on);
  if (on) Module._tessaloonPause();
  else Module._tessaloonResume();
  pauseButton.textContent = on ? 'Resume' : 'Pause';
  statusLine.textContent = on ? why || 'Paused.' : '';
}

function toggleFullscreen() {
  if (!stage.requestFullscreen) return;  // a browser that shows no element full screen
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else {
    stage.requestFullscreen().catch((error) => { statusLine.textContent = 'Full screen was refused: ' + error.message; });
  }
}

function startControls(startPaused) {
  pauseButton.addEventListener('click', () => setPaused(!paused));
  fullscreenButton.addEventListener('click', toggleFullscreen);
  document.getElementById('leave').addEventListener('click', toggleFullscreen);
  canvas.addEventListener('dblclick', toggleFullscreen);
  fullscreenButton.hidden = !document.fullscreenEnabled || !stage.requestFullscreen;
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey || event.repeat || state.state !== 'running') return;
    // A focused button takes Space and Enter itself.
    const onControl = event.target instanceof Element && event.target.closest('button, input, select, textarea, a');
    if (event.key === ' ' && !onControl) {
      event.preventDefault();
      setPaused(!paused);
    } else if (event.key === 'f' || event.key === 'F') {
      event.preventDefault();
      toggleFullscreen();
    }
  });
  controls.hidden = false;
  if (startPaused) setPaused(true, 'Paused on the first frame, as your system asks for reduced motion: Resume or Space plays it.');
  else state.paused = 'false';
}

// A lost context stops the drawing and says so; a restored one starts it again.
function followContext(frame) {
  canvas.addEventListener('webglcontextlost', (event) => {
    event.preventDefault();  // asks the browser for a restore
    Module._tessaloonContextLost();
    fail('tessaloon: the WebGL context was lost; the picture comes back if the browser restores it');
  });
  canvas.addEventListener('webglcontextrestored', () => {
    if (!Module._tessaloonContextRestored()) {
      fail(programError || 'tessaloon: cannot start drawing again on the restored WebGL context');
      return;
    }
    clearFailure(frame === 0);
    state.state = frame > 0 ? 'drawn' : 'running';
    sizeCanvas();  // draws a frame that stands still again
    if (frame === 0 && !paused) Module._tessaloonResume();
  });
}

// --- Start-up ------------------------------------------------------------------------------

async function main() {
  if (typeof TessaloonControls === 'undefined') return fail('tessaloon: cannot load controls.js');
  const address = readAddress(location.search);
  if (address.refused) return fail(address.refused);
  if (address.mode === 'frame') {
    document.documentElement.classList.add('frame');
    for (const element of document.body.children) element.hidden = element.tagName !== 'SCRIPT';
    document.body.prepend(canvas);
    canvas.hidden = false;
  }
  const missing = missingFeature();
  if (missing) return fail(missing);

  const [ramp] = await Promise.all([fetchRamp(), loadProgram()]);
  if (state.state === 'failed') return false;
  Module._tessaloonSetTitle();

  const refusal = TessaloonControls.applyAddress(address.parameters, quoted);
  if (refusal) return fail(refusal);
  if (address.mode === 'digest') {
    stage.hidden = true;
    // The field's settings as the program read them from the address.
    const [cells, balls, threshold] = ['cells', 'balls', 'threshold'].map((name) => Number(TessaloonControls.parameter(name)));
    const printed = withBytesInProgram(ramp, (pointer, length) =>
      Module._tessaloonPrintDigests(pointer, length, cells, balls, threshold));
    if (!printed) return fail(programError);
    state.state = 'done';
    return true;
  }
  const frame = address.frame;
  // A drawn frame is kept for whoever reads the canvas afterwards; the animation needs not.
  const started = withBytesInProgram(ramp, (pointer, length) => Module._tessaloonStart(pointer, length, frame > 0 ? 1 : 0));
  if (!started) return fail(programError || 'tessaloon: cannot start drawing');
  gl = canvas.getContext('webgl2');
  sizeCanvas();
  followContext(frame);
  if (address.mode === 'measure') {
    Module._tessaloonMeasure(kCycleFrames);
    state.state = 'done';
    return true;
  }
  followSize();
  if (frame > 0) {
    Module._tessaloonShowFrame(frame);
    state.state = 'drawn';
    return true;
  }
  const reduceMotion = matchMedia('(prefers-reduced-motion: reduce)').matches;
  state.state = 'running';
  startControls(reduceMotion);
  TessaloonControls.start(canvas, () => state.state === 'running');
  Module._tessaloonAnimate(reduceMotion ? 1 : 0);
  return true;
}

main();
