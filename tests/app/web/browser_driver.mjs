// Drives a browser through a list of steps, for the web page's tests and measurements.
// - headless Chromium over the DevTools protocol (--remote-debugging-pipe: no port opened);
// - Firefox over WebDriver BiDi (its remote agent on a 127.0.0.1 port it picks), on the X display
//   DISPLAY names, since Firefox draws WebGL 2 only with a display;
// - the steps and what it prints are listed before the command line's reading, below.
import { execFileSync, spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { connect } from 'node:net';

const kWaitMs = 60000;
const kStartMs = 60000;

function fail(message) {
  process.stdout.write('driver: ' + message + '\n');
  process.exit(1);
}

function say(line) {
  process.stdout.write(line.replace(/\n/g, '\\n') + '\n');
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// --- The command line ---------------------------------------------------------------------
//
//   node browser_driver.mjs [--engine chromium|firefox] [--browser PATH] --profile DIR
//                           [--scale F] [--reduced-motion] STEP...
//     open=URL       navigate and wait for the load event
//     wait=EXPR      poll the page until the expression is truthy (at most 60 s)
//     eval=EXPR      print "value " and the expression's value as JSON
//     shot=PATH      write the viewport as a PNG (at the screen's density)
//     clip=SELECTOR  later shots show only that element's box ("clip=" for the viewport again)
//     sleep=MS       wait
//     viewport=W,H[,F]  the viewport's size in CSS pixels, and the density (default: as before)
//     preload=JS     run JS before the page's own scripts on every later navigation
//     key=NAME       press and release a key (Space, F, Escape, or a letter or sign typed as
//                    itself: b, B, ?), as a person does
//     click=SELECTOR, dblclick=SELECTOR   click (twice) in the middle of the element
//     drag=SELECTOR,DX,DY[,touch]  press the left button (or a finger) in the middle of the
//                    element, move it DX, DY CSS pixels in ten steps, and let go
//     wheel=SELECTOR,DY  turn the wheel over the middle of the element (DY pixels; negative
//                    scrolls up, away from the viewer)
//     activate       make the page's window the active one (Firefox: a real click of the X
//                    pointer in the page's top left corner; needs xdotool and a window manager)
//
// The viewport starts at 600 x 300 CSS pixels at density --scale (default 1); --reduced-motion
// makes the page's prefers-reduced-motion "reduce". Prints "console LEVEL TEXT" for every
// console message, "exception TEXT" for every uncaught exception and "log LEVEL TEXT" for
// every browser log entry (failed loads among them, Chromium only), as they arrive. Exits 0
// when every step ran, 1 after a "driver: ..." line when one failed.
const args = process.argv.slice(2);
const options = { engine: 'chromium', browser: '', profile: '', scale: 1, reducedMotion: false };
const steps = [];
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--engine') options.engine = args[++i];
  else if (args[i] === '--browser' || args[i] === '--chromium') options.browser = args[++i];
  else if (args[i] === '--profile') options.profile = args[++i];
  else if (args[i] === '--scale') options.scale = Number(args[++i]);
  else if (args[i] === '--reduced-motion') options.reducedMotion = true;
  else steps.push(args[i]);
}
if (!options.profile) fail('--profile DIR is needed');
if (!options.browser) options.browser = options.engine === 'firefox' ? 'firefox-esr' : 'chromium';

// A pending command's promise, settled by the reply with its id.
class Replies {
  constructor() {
    this.nextId = 1;
    this.pending = new Map();
  }
  expect() {
    const id = this.nextId++;
    return [id, new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }))];
  }
  settle(id, error, result) {
    const waiter = this.pending.get(id);
    if (!waiter) return false;
    this.pending.delete(id);
    if (error) waiter.reject(new Error(error));
    else waiter.resolve(result);
    return true;
  }
  failAll(why) {
    for (const { reject } of this.pending.values()) reject(new Error(why));
    this.pending.clear();
  }
}

// Waiters for one-off events: resolve(params) when the test says so.
class Events {
  constructor() {
    this.listeners = [];
  }
  next(test) {
    return new Promise((resolve) => {
      const listener = (message) => {
        const params = test(message);
        if (params === undefined) return;
        this.listeners.splice(this.listeners.indexOf(listener), 1);
        resolve(params);
      };
      this.listeners.push(listener);
    });
  }
  dispatch(message) {
    for (const listener of this.listeners.slice()) listener(message);
  }
}

// The keys the steps press, as each protocol names them.
const kKeys = {
  Space: { key: ' ', code: 'Space', keyCode: 32, text: ' ', bidi: ' ' },
  F: { key: 'f', code: 'KeyF', keyCode: 70, text: 'f', bidi: 'f' },
  Escape: { key: 'Escape', code: 'Escape', keyCode: 27, text: '', bidi: '\uE00C' },
};
// A key named by the character it types: a letter (upper case with Shift held) or a sign.
function keyOf(name) {
  if (kKeys[name]) return kKeys[name];
  if (name.length !== 1 || name < '!' || name > '~') return null;
  const letter = /[a-zA-Z]/.test(name);
  const upper = name.toUpperCase();
  return { key: name, code: letter ? 'Key' + upper : '', keyCode: letter ? upper.charCodeAt(0) : 0, text: name,
           bidi: name, shift: letter && name === upper };
}

// --- Closing ---------------------------------------------------------------------------------

// Resolves when the browser's process has ended.
function exitOf(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => child.once('exit', resolve));
}

// Waits for a browser asked to close to end, so that its profile is no longer written when the
// driver exits (whoever made the folder removes it next); killed if it takes over 5 s.
async function closedOrKilled(child, exited) {
  await Promise.race([exited, sleep(5000)]);
  if (child.exitCode === null && child.signalCode === null) {
    child.kill();
    await Promise.race([exited, sleep(5000)]);
  }
}

// --- Chromium over the DevTools protocol -----------------------------------------------------

class Chromium {
  async start() {
    const flags = [
      '--headless=new', '--remote-debugging-pipe', '--user-data-dir=' + options.profile,
      // Software WebGL; no first-run work and no connections of the browser's own.
      '--enable-unsafe-swiftshader', '--use-angle=swiftshader', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-default-apps', '--disable-extensions', '--mute-audio', '--hide-scrollbars',
      // Containers often have a small /dev/shm; shared memory files go to /tmp instead.
      '--disable-dev-shm-usage',
      'about:blank',
    ];
    // Chromium's sandbox cannot start as root (CI runs as root); users keep it.
    if (process.getuid && process.getuid() === 0) flags.unshift('--no-sandbox');
    this.replies = new Replies();
    this.events = new Events();
    this.process = spawn(options.browser, flags, { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
    this.process.on('error', (error) => fail('cannot start ' + options.browser + ': ' + error.message));
    this.process.on('exit', () => this.replies.failAll('the browser exited'));
    this.toBrowser = this.process.stdio[3];
    let received = Buffer.alloc(0);
    this.process.stdio[4].on('data', (chunk) => {
      received = Buffer.concat([received, chunk]);
      let end;
      while ((end = received.indexOf(0)) >= 0) {
        const message = JSON.parse(received.subarray(0, end).toString('utf8'));
        received = received.subarray(end + 1);
        if (message.id !== undefined) this.replies.settle(message.id, message.error && message.error.message, message.result);
        else if (message.method) this.event(message);
      }
    });

    const { targetInfos } = await this.send('Target.getTargets');
    const page = targetInfos.find((t) => t.type === 'page');
    if (!page) throw new Error('the browser has no page');
    ({ sessionId: this.session } = await this.send('Target.attachToTarget', { targetId: page.targetId, flatten: true }));
    await this.send('Runtime.enable', {}, this.session);
    await this.send('Log.enable', {}, this.session);
    await this.send('Page.enable', {}, this.session);
    if (options.reducedMotion) {
      await this.send('Emulation.setEmulatedMedia',
        { features: [{ name: 'prefers-reduced-motion', value: 'reduce' }] }, this.session);
    }
  }

  send(method, params = {}, sessionId = undefined) {
    const [id, reply] = this.replies.expect();
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.toBrowser.write(JSON.stringify(message) + '\0');
    return reply;
  }

  event(message) {
    const p = message.params;
    if (message.method === 'Runtime.consoleAPICalled') {
      const text = p.args.map((a) => (a.value !== undefined ? String(a.value) : a.description || a.type)).join(' ');
      say('console ' + p.type + ' ' + text);
    } else if (message.method === 'Runtime.exceptionThrown') {
      const d = p.exceptionDetails;
      say('exception ' + (d.exception && d.exception.description ? d.exception.description : d.text));
    } else if (message.method === 'Log.entryAdded') {
      say('log ' + p.entry.level + ' ' + p.entry.text + (p.entry.url ? ' ' + p.entry.url : ''));
    }
    this.events.dispatch(message);
  }

  async setViewport(width, height, scale) {
    await this.send('Emulation.setDeviceMetricsOverride',
      { width, height, deviceScaleFactor: scale, mobile: false, screenWidth: width, screenHeight: height }, this.session);
  }

  async open(url) {
    const loaded = this.events.next((m) => (m.method === 'Page.loadEventFired' && m.sessionId === this.session ? m.params : undefined));
    const { errorText } = await this.send('Page.navigate', { url }, this.session);
    if (errorText) throw new Error('cannot open ' + url + ': ' + errorText);
    await loaded;
  }

  async evaluate(expression) {
    const result = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true }, this.session);
    if (result.exceptionDetails) throw new Error('evaluating ' + expression + ': ' + result.exceptionDetails.text);
    return result.result.value;
  }

  async screenshot(box) {
    const params = { format: 'png' };
    if (box) params.clip = { ...box, scale: 1 };
    const { data } = await this.send('Page.captureScreenshot', params, this.session);
    return Buffer.from(data, 'base64');
  }

  async preload(source) {
    await this.send('Page.addScriptToEvaluateOnNewDocument', { source }, this.session);
  }

  async key(name) {
    const k = keyOf(name);
    const common = { key: k.key, code: k.code, windowsVirtualKeyCode: k.keyCode, nativeVirtualKeyCode: k.keyCode,
                     modifiers: k.shift ? 8 : 0 };
    await this.send('Input.dispatchKeyEvent', { type: k.text ? 'keyDown' : 'rawKeyDown', text: k.text, ...common }, this.session);
    await this.send('Input.dispatchKeyEvent', { type: 'keyUp', ...common }, this.session);
  }

  async click(x, y, count) {
    await this.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y }, this.session);
    for (let n = 1; n <= count; ++n) {
      for (const type of ['mousePressed', 'mouseReleased']) {
        await this.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', buttons: type === 'mousePressed' ? 1 : 0, clickCount: n }, this.session);
      }
    }
  }

  // The mouse's drag with the left button held, or a finger's (touch events: the page sees
  // them as pointer events of a touch pointer).
  async drag(x, y, dx, dy, touch) {
    const points = [];
    for (let i = 0; i <= 10; ++i) points.push([x + dx * i / 10, y + dy * i / 10]);
    if (touch) {
      await this.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 }, this.session);
      const at = ([px, py]) => [{ x: px, y: py, id: 1 }];
      await this.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(points[0]) }, this.session);
      for (const p of points.slice(1)) {
        await this.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at(p) }, this.session);
      }
      await this.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] }, this.session);
      return;
    }
    await this.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y }, this.session);
    await this.send('Input.dispatchMouseEvent', { type: 'mousePressed', x, y, button: 'left', buttons: 1, clickCount: 1 },
                    this.session);
    for (const [px, py] of points.slice(1)) {
      await this.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: px, y: py, button: 'left', buttons: 1 },
                      this.session);
    }
    const [ex, ey] = points[points.length - 1];
    await this.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x: ex, y: ey, button: 'left', buttons: 0,
                                                   clickCount: 1 }, this.session);
  }

  async wheel(x, y, dy) {
    await this.send('Input.dispatchMouseEvent', { type: 'mouseWheel', x, y, deltaX: 0, deltaY: dy }, this.session);
  }

  // A headless browser's page is always the active one.
  async activate() {}

  async close() {
    const exited = exitOf(this.process);
    await this.send('Browser.close').catch(() => {});
    await closedOrKilled(this.process, exited);
  }

  kill() {
    this.process.kill();
  }
}

// --- Firefox over WebDriver BiDi -------------------------------------------------------------

// A WebSocket client (RFC 6455) with just what BiDi needs: text messages both ways, pings
// answered. Node's own WebSocket is missing or experimental in the versions Debian ships.
function openWebSocket(url, onMessage, onClose) {
  const { hostname, port, pathname } = new URL(url);
  return new Promise((resolve, reject) => {
    const socket = connect(Number(port), hostname);
    const key = randomBytes(16).toString('base64');
    let received = Buffer.alloc(0);
    let open = false;
    let pieces = [];
    const frame = (opcode, payload) => {
      const mask = randomBytes(4);
      const length = payload.length;
      const head = length < 126 ? Buffer.from([0x80 | opcode, 0x80 | length])
        : length < 65536 ? Buffer.from([0x80 | opcode, 0x80 | 126, length >> 8, length & 255])
          : Buffer.concat([Buffer.from([0x80 | opcode, 0x80 | 127]), (() => { const b = Buffer.alloc(8); b.writeBigUInt64BE(BigInt(length)); return b; })()]);
      const body = Buffer.from(payload);
      for (let i = 0; i < body.length; ++i) body[i] ^= mask[i & 3];
      socket.write(Buffer.concat([head, mask, body]));
    };
    const send = (text) => frame(1, Buffer.from(text, 'utf8'));
    socket.on('connect', () => {
      socket.write('GET ' + pathname + ' HTTP/1.1\r\nHost: ' + hostname + ':' + port + '\r\nUpgrade: websocket\r\n' +
                   'Connection: Upgrade\r\nSec-WebSocket-Key: ' + key + '\r\nSec-WebSocket-Version: 13\r\n\r\n');
    });
    socket.on('error', (error) => (open ? onClose(error.message) : reject(error)));
    socket.on('close', () => onClose('the connection closed'));
    socket.on('data', (chunk) => {
      received = Buffer.concat([received, chunk]);
      if (!open) {
        const end = received.indexOf('\r\n\r\n');
        if (end < 0) return;
        const head = received.subarray(0, end).toString('latin1');
        const accept = createHash('sha1').update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
        if (!/^HTTP\/1\.1 101/.test(head) || !head.includes(accept)) {
          reject(new Error('no WebSocket at ' + url + ': ' + head.split('\r\n')[0]));
          socket.destroy();
          return;
        }
        open = true;
        received = received.subarray(end + 4);
        resolve({ send, close: () => { frame(8, Buffer.alloc(0)); socket.end(); } });
      }
      for (;;) {
        if (received.length < 2) return;
        const fin = (received[0] & 0x80) !== 0;
        const opcode = received[0] & 15;
        let length = received[1] & 127;
        let at = 2;
        if (length === 126) {
          if (received.length < 4) return;
          length = received.readUInt16BE(2);
          at = 4;
        } else if (length === 127) {
          if (received.length < 10) return;
          length = Number(received.readBigUInt64BE(2));
          at = 10;
        }
        if (received.length < at + length) return;
        const payload = received.subarray(at, at + length);
        received = received.subarray(at + length);
        if (opcode === 9) frame(10, payload);
        else if (opcode === 8) socket.end();
        else if (opcode === 1 || opcode === 0) {
          pieces.push(payload);
          if (fin) {
            const text = Buffer.concat(pieces).toString('utf8');
            pieces = [];
            onMessage(text);
          }
        }
      }
    });
  });
}

// Firefox's preferences for a test profile: nothing of its own fetched or shown at start, full
// screen without its transition, and the page's reduced-motion query when asked for.
function firefoxPreferences() {
  const prefs = {
    'browser.shell.checkDefaultBrowser': false,
    'browser.startup.homepage_override.mstone': 'ignore',
    'browser.startup.page': 0,
    'browser.aboutwelcome.enabled': false,
    'browser.newtabpage.enabled': false,
    'datareporting.policy.dataSubmissionEnabled': false,
    'toolkit.telemetry.reportingpolicy.firstRun': false,
    'app.update.disabledForTesting': true,
    'app.normandy.enabled': false,
    'extensions.update.enabled': false,
    'browser.safebrowsing.malware.enabled': false,
    'browser.safebrowsing.phishing.enabled': false,
    'network.captive-portal-service.enabled': false,
    'network.connectivity-service.enabled': false,
    'browser.region.network.url': '',
    'browser.search.update': false,
    'services.settings.server': 'http://127.0.0.1:9/',
    'media.gmp-manager.url': '',
    'full-screen-api.transition-duration.enter': '0 0',
    'full-screen-api.transition-duration.leave': '0 0',
    'full-screen-api.warning.timeout': 0,
    'ui.prefersReducedMotion': options.reducedMotion ? 1 : 0,
  };
  return Object.entries(prefs).map(([name, value]) => 'user_pref(' + JSON.stringify(name) + ', ' + JSON.stringify(value) + ');\n').join('');
}

// A BiDi value (script.evaluate's result) as the plain value it stands for.
function plainValue(remote) {
  switch (remote.type) {
    case 'undefined': return undefined;
    case 'null': return null;
    case 'string': case 'boolean': return remote.value;
    case 'number': return typeof remote.value === 'number' ? remote.value : Number(remote.value);
    case 'array': return remote.value.map(plainValue);
    case 'object': return Object.fromEntries(remote.value.map(([k, v]) => [typeof k === 'string' ? k : plainValue(k), plainValue(v)]));
    default: return remote.type;
  }
}

class Firefox {
  async start() {
    writeFileSync(options.profile + '/user.js', firefoxPreferences());
    this.replies = new Replies();
    this.events = new Events();
    this.process = spawn(options.browser, ['--remote-debugging-port=0', '--profile', options.profile, '--no-remote',
                                           '--new-instance', 'about:blank'],
                         { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, MOZ_CRASHREPORTER_DISABLE: '1' } });
    this.process.on('error', (error) => fail('cannot start ' + options.browser + ': ' + error.message));
    const address = await new Promise((resolve, reject) => {
      let text = '';
      const timer = setTimeout(() => reject(new Error('Firefox did not open its remote agent: ' + text.slice(-400))), kStartMs);
      this.process.stderr.on('data', (chunk) => {
        text += chunk.toString();
        const match = /WebDriver BiDi listening on (ws:\/\/\S+)/.exec(text);
        if (match) {
          clearTimeout(timer);
          resolve(match[1]);
        }
      });
      this.process.on('exit', () => reject(new Error('Firefox exited: ' + text.slice(-400))));
    });
    this.process.on('exit', () => this.replies.failAll('the browser exited'));
    this.socket = await openWebSocket(address.replace(/\/$/, '') + '/session', (text) => this.message(JSON.parse(text)),
                                      (why) => this.replies.failAll(why));
    await this.send('session.new', { capabilities: {} });
    const { contexts } = await this.send('browsingContext.getTree', { maxDepth: 0 });
    this.context = contexts[0].context;
    await this.send('session.subscribe', { events: ['log.entryAdded', 'browsingContext.load'] });
  }

  send(method, params = {}) {
    const [id, reply] = this.replies.expect();
    this.socket.send(JSON.stringify({ id, method, params }));
    return reply;
  }

  message(message) {
    if (message.type === 'success' || message.type === 'error') {
      if (message.id !== undefined) this.replies.settle(message.id, message.type === 'error' && message.error + ': ' + message.message, message.result);
      return;
    }
    if (message.method === 'log.entryAdded') {
      const p = message.params;
      if (p.type === 'console') {
        const levels = { warn: 'warning', error: 'error', assert: 'assert', info: 'info', debug: 'debug' };
        say('console ' + (levels[p.method] || 'log') + ' ' + p.text);
      } else {
        say('exception ' + p.text);
      }
    }
    this.events.dispatch(message);
  }

  async setViewport(width, height, scale) {
    await this.send('browsingContext.setViewport', { context: this.context, viewport: { width, height }, devicePixelRatio: scale });
  }

  async open(url) {
    await this.send('browsingContext.navigate', { context: this.context, url, wait: 'complete' });
  }

  async evaluate(expression) {
    const result = await this.send('script.evaluate',
      { expression, target: { context: this.context }, awaitPromise: true, resultOwnership: 'none', userActivation: false });
    if (result.type === 'exception') throw new Error('evaluating ' + expression + ': ' + result.exceptionDetails.text);
    return plainValue(result.result);
  }

  async screenshot(box) {
    const params = { context: this.context, origin: 'viewport' };
    if (box) params.clip = { type: 'box', ...box };
    const { data } = await this.send('browsingContext.captureScreenshot', params);
    return Buffer.from(data, 'base64');
  }

  async preload(source) {
    await this.send('script.addPreloadScript', { functionDeclaration: '() => {\n' + source + '\n}' });
  }

  async key(name) {
    const k = keyOf(name);
    const value = k.bidi;
    const shift = k.shift ? [{ type: 'keyDown', value: '\uE008' }] : [];
    await this.send('input.performActions', { context: this.context, actions: [
      { type: 'key', id: 'keyboard', actions: [...shift, { type: 'keyDown', value }, { type: 'keyUp', value },
                                               ...(k.shift ? [{ type: 'keyUp', value: '\uE008' }] : [])] }] });
  }

  async drag(x, y, dx, dy, touch) {
    const moves = [];
    for (let i = 1; i <= 10; ++i) {
      moves.push({ type: 'pointerMove', x: Math.round(x + dx * i / 10), y: Math.round(y + dy * i / 10), origin: 'viewport' });
    }
    await this.send('input.performActions', { context: this.context, actions: [
      { type: 'pointer', id: touch ? 'finger' : 'mouse', parameters: { pointerType: touch ? 'touch' : 'mouse' },
        actions: [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' },
                  { type: 'pointerDown', button: 0 }, ...moves, { type: 'pointerUp', button: 0 }] }] });
  }

  async wheel(x, y, dy) {
    await this.send('input.performActions', { context: this.context, actions: [
      { type: 'wheel', id: 'wheel', actions: [{ type: 'scroll', x: Math.round(x), y: Math.round(y), deltaX: 0,
                                                 deltaY: dy, origin: 'viewport' }] }] });
  }

  async click(x, y, count) {
    const presses = [];
    for (let n = 0; n < count; ++n) presses.push({ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 });
    await this.send('input.performActions', { context: this.context, actions: [
      { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' }, ...presses] }] });
  }

  // Firefox grants full screen only to the page of the window the window manager made active,
  // and input sent over BiDi does not make it so: a real click of the X server's pointer (by
  // xdotool) in the top left corner of the page does, as a person's first click does.
  async activate() {
    const [x, y] = await this.evaluate('[window.mozInnerScreenX, window.mozInnerScreenY]');
    execFileSync('xdotool', ['mousemove', '--sync', String(Math.round(x) + 2), String(Math.round(y) + 2), 'click', '1']);
    const until = Date.now() + kWaitMs;
    while (!(await this.evaluate('document.hasFocus()'))) {
      if (Date.now() > until) throw new Error('the window never became active');
      await sleep(50);
    }
  }

  async close() {
    const exited = exitOf(this.process);
    await Promise.race([this.send('browser.close').catch(() => {}), sleep(5000)]);
    await closedOrKilled(this.process, exited);
  }

  kill() {
    this.process.kill();
  }
}

// --- The steps -------------------------------------------------------------------------------

async function boxOf(browser, selector) {
  const box = await browser.evaluate('(() => { const e = document.querySelector(' + JSON.stringify(selector) + ');' +
    ' if (!e) return null; const r = e.getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height }; })()');
  if (!box) throw new Error('no element ' + selector);
  return box;
}

async function run(browser) {
  await browser.start();
  let width = 600, height = 300, scale = options.scale;
  await browser.setViewport(width, height, scale);
  let clip = '';
  for (const step of steps) {
    const cut = step.indexOf('=');
    const [kind, argument] = cut < 0 ? [step, ''] : [step.slice(0, cut), step.slice(cut + 1)];
    if (kind === 'open') {
      await browser.open(argument);
    } else if (kind === 'wait') {
      const until = Date.now() + kWaitMs;
      while (!(await browser.evaluate(argument))) {
        if (Date.now() > until) throw new Error('still not true after ' + kWaitMs + ' ms: ' + argument);
        await sleep(50);
      }
    } else if (kind === 'eval') {
      say('value ' + JSON.stringify(await browser.evaluate(argument)));
    } else if (kind === 'shot') {
      writeFileSync(argument, await browser.screenshot(clip ? await boxOf(browser, clip) : null));
    } else if (kind === 'clip') {
      clip = argument;
    } else if (kind === 'sleep') {
      await sleep(Number(argument));
    } else if (kind === 'viewport') {
      const [w, h, s] = argument.split(',').map(Number);
      [width, height, scale] = [w, h, s > 0 ? s : scale];
      await browser.setViewport(width, height, scale);
    } else if (kind === 'activate') {
      await browser.activate();
    } else if (kind === 'preload') {
      await browser.preload(argument);
    } else if (kind === 'key') {
      if (!keyOf(argument)) throw new Error('unknown key ' + argument);
      await browser.key(argument);
    } else if (kind === 'drag' || kind === 'wheel') {
      const [selector, ...numbers] = argument.split(',');
      const box = await boxOf(browser, selector);
      const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
      if (kind === 'drag') await browser.drag(x, y, Number(numbers[0]), Number(numbers[1]), numbers[2] === 'touch');
      else await browser.wheel(x, y, Number(numbers[0]));
    } else if (kind === 'click' || kind === 'dblclick') {
      const box = await boxOf(browser, argument);
      await browser.click(box.x + box.width / 2, box.y + box.height / 2, kind === 'click' ? 1 : 2);
    } else {
      throw new Error('unknown step ' + step);
    }
  }
}

const browser = options.engine === 'firefox' ? new Firefox() : new Chromium();
if (!['chromium', 'firefox'].includes(options.engine)) fail('--engine is chromium or firefox, not ' + options.engine);
run(browser).then(
  async () => {
    await browser.close();
    process.exit(0);
  },
  (error) => {
    if (browser.process) browser.kill();
    fail(error.message);
  });
