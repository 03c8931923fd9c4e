// Drives headless Chromium over the DevTools protocol (its --remote-debugging-pipe, so no port
// is opened) through a list of steps, for the web page's tests and measurements:
//
//   node browser_driver.mjs --chromium PATH --profile DIR [--scale F] STEP...
//     open=URL     navigate and wait for the load event
//     wait=EXPR    poll the page until the expression is truthy (at most 60 s)
//     eval=EXPR    print "value " and the expression's value as JSON
//     shot=PATH    write the viewport (600 x 300 CSS pixels) as a PNG
//     sleep=MS     wait
//
// Prints "console LEVEL TEXT" for every console message, "exception TEXT" for every uncaught
// exception and "log LEVEL TEXT" for every browser log entry (failed loads among them), as
// they arrive. Exits 0 when every step ran, 1 after a "driver: ..." line when one failed.
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';

const kViewportWidth = 600;
const kViewportHeight = 300;
const kWaitMs = 60000;

function fail(message) {
  process.stdout.write('driver: ' + message + '\n');
  process.exit(1);
}

const args = process.argv.slice(2);
let chromium = 'chromium';
let profile = '';
let scale = 1;
const steps = [];
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--chromium') chromium = args[++i];
  else if (args[i] === '--profile') profile = args[++i];
  else if (args[i] === '--scale') scale = Number(args[++i]);
  else steps.push(args[i]);
}
if (!profile) fail('--profile DIR is needed');

const flags = [
  '--headless=new', '--remote-debugging-pipe', '--user-data-dir=' + profile,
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

const browser = spawn(chromium, flags, { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
browser.on('error', (error) => fail('cannot start ' + chromium + ': ' + error.message));
const toBrowser = browser.stdio[3];
const fromBrowser = browser.stdio[4];

let nextId = 1;
const pending = new Map();
const listeners = [];
let received = Buffer.alloc(0);

function say(line) {
  process.stdout.write(line.replace(/\n/g, '\\n') + '\n');
}

fromBrowser.on('data', (chunk) => {
  received = Buffer.concat([received, chunk]);
  let end;
  while ((end = received.indexOf(0)) >= 0) {
    const message = JSON.parse(received.subarray(0, end).toString('utf8'));
    received = received.subarray(end + 1);
    if (message.id !== undefined && pending.has(message.id)) {
      const { resolve, reject } = pending.get(message.id);
      pending.delete(message.id);
      if (message.error) reject(new Error(message.error.message));
      else resolve(message.result);
    } else if (message.method) {
      event(message);
    }
  }
});
browser.on('exit', () => {
  for (const { reject } of pending.values()) reject(new Error('the browser exited'));
  pending.clear();
});

function send(method, params = {}, sessionId = undefined) {
  const id = nextId++;
  const message = { id, method, params };
  if (sessionId) message.sessionId = sessionId;
  toBrowser.write(JSON.stringify(message) + '\0');
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}

function event(message) {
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
  for (const listener of listeners.slice()) listener(message);
}

function nextEvent(method, sessionId) {
  return new Promise((resolve) => {
    const listener = (message) => {
      if (message.method === method && message.sessionId === sessionId) {
        listeners.splice(listeners.indexOf(listener), 1);
        resolve(message.params);
      }
    };
    listeners.push(listener);
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function evaluate(session, expression) {
  const result = await send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true }, session);
  if (result.exceptionDetails) throw new Error('evaluating ' + expression + ': ' + result.exceptionDetails.text);
  return result.result.value;
}

async function run() {
  const { targetInfos } = await send('Target.getTargets');
  const page = targetInfos.find((t) => t.type === 'page');
  if (!page) throw new Error('the browser has no page');
  const { sessionId: session } = await send('Target.attachToTarget', { targetId: page.targetId, flatten: true });
  await send('Runtime.enable', {}, session);
  await send('Log.enable', {}, session);
  await send('Page.enable', {}, session);
  await send('Emulation.setDeviceMetricsOverride',
    { width: kViewportWidth, height: kViewportHeight, deviceScaleFactor: scale, mobile: false }, session);

  for (const step of steps) {
    const cut = step.indexOf('=');
    const [kind, argument] = cut < 0 ? [step, ''] : [step.slice(0, cut), step.slice(cut + 1)];
    if (kind === 'open') {
      const loaded = nextEvent('Page.loadEventFired', session);
      const { errorText } = await send('Page.navigate', { url: argument }, session);
      if (errorText) throw new Error('cannot open ' + argument + ': ' + errorText);
      await loaded;
    } else if (kind === 'wait') {
      const until = Date.now() + kWaitMs;
      while (!(await evaluate(session, argument))) {
        if (Date.now() > until) throw new Error('still not true after ' + kWaitMs + ' ms: ' + argument);
        await sleep(50);
      }
    } else if (kind === 'eval') {
      say('value ' + JSON.stringify(await evaluate(session, argument)));
    } else if (kind === 'shot') {
      const { data } = await send('Page.captureScreenshot', { format: 'png' }, session);
      writeFileSync(argument, Buffer.from(data, 'base64'));
    } else if (kind === 'sleep') {
      await sleep(Number(argument));
    } else {
      throw new Error('unknown step ' + step);
    }
  }
}

run().then(
  async () => {
    await send('Browser.close').catch(() => {});
    process.exit(0);
  },
  (error) => {
    browser.kill();
    fail(error.message);
  });
