// Serves our page and the peer page on 127.0.0.1 and runs them alternately in one headless
// Chromium, round after round, each page load timing a 360-frame cycle of its core and one
// of its whole frame (its ?measure mode); prints each round with the load average, and the
// medians with ours/peer. Our page runs twice a round: cross-origin isolated (its threaded
// build) and not (one thread); the peer page is served isolated too, which changes nothing
// for it.
//
// Usage: node compare.mjs --site DIR --three DIR --chromium PATH [--rounds N] [--scene QUERY]
//   --site     our site folder (tools/web/build.sh's build-web/site)
//   --three    the three package npm installed (node_modules/three)
//   --scene    the scene's parameters both pages take, as an address writes them
//              (cells=128&balls=16); the default scene without it
import { spawn } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { median } from '../scene.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repository = resolve(here, '../../..');

const options = { rounds: 5, chromium: 'chromium' };
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i += 2) options[args[i].replace(/^--/, '')] = args[i + 1];
if (!options.site || !options.three) {
    console.error('usage: node compare.mjs --site DIR --three DIR --chromium PATH [--rounds N] [--scene QUERY]');
    process.exit(2);
}

// One folder for both pages: ours at /ours/, the peer page at /peer/web/ beside the scene it
// imports, three where the peer page's import map looks. Copies, not links: the file server
// serves nothing a link leads to outside its folder.
const work = mkdtempSync(join(tmpdir(), 'tess-peer-pages-'));
const root = join(work, 'root');
const children = [];
function cleanUp() {
    for (const child of children) child.kill();
    // The browser's last processes may still be writing its profile for a moment after the kill.
    try {
        rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    } catch (error) {
        console.error(`tessaloon: could not remove the pages' folder '${work}': ${error.message}`);
    }
}
process.on('exit', cleanUp);
process.on('SIGINT', () => process.exit(130));
mkdirSync(root);
cpSync(resolve(options.site), join(root, 'ours'), { recursive: true });
cpSync(join(here, '..', 'scene.mjs'), join(root, 'peer', 'scene.mjs'));
cpSync(here, join(root, 'peer', 'web'), { recursive: true });
for (const part of ['build', 'examples/jsm']) {
    cpSync(join(resolve(options.three), part), join(root, 'three', part), { recursive: true });
}

function fail(message) {
    console.error('compare: ' + message);
    process.exit(1);
}

// tools/web/serve.py on a free port; resolves to its address. Without our page's policy, which
// would refuse the peer page its inline import map and style.
function serve(isolated) {
    const argv = ['-u', join(repository, 'tools/web/serve.py'), ...(isolated ? ['--isolated'] : []), '--no-policy',
                  '--directory', root, '0'];
    const server = spawn('python3', argv, { stdio: ['ignore', 'pipe', 'ignore'] });
    children.push(server);
    return new Promise((resolveUrl, reject) => {
        server.on('error', reject);
        server.on('exit', () => reject(new Error('the file server ended')));
        createInterface({ input: server.stdout }).on('line', (line) => {
            const port = /127\.0\.0\.1 port (\d+)/.exec(line);
            if (port) resolveUrl('http://127.0.0.1:' + port[1]);
        });
    });
}

const kFinished = "wait=['done', 'failed'].includes(document.body.dataset.state)";
const kResult = "eval=document.body.dataset.state + '\\n' + document.getElementById('output').textContent + " +
                "(window.Module ? 'threads ' + Module._tessaloonFieldThreads() + '\\n' : '')";

// What a measuring page printed, as numbers.
function figures(text) {
    if (!text.startsWith('done\n')) return null;
    const value = (name) => Number((new RegExp(name + ' ([0-9.]+)').exec(text) || [])[1]);
    return { core: value('core'), frame: value('frame'), triangles: value('triangles'), threads: value('threads') };
}

const [isolated, plain] = await Promise.all([serve(true), serve(false)]).catch((error) => fail(error.message));
const scene = options.scene ? '&' + options.scene : '';
const pages = [
    { name: 'ours, threaded', url: isolated + '/ours/index.html?measure' + scene },
    { name: 'peer', url: isolated + '/peer/web/index.html?measure' + scene },
    { name: 'ours, one thread', url: plain + '/ours/index.html?measure' + scene },
];
const steps = [];
for (let round = 0; round < Number(options.rounds); ++round) {
    for (const page of pages) steps.push('open=' + page.url, kFinished, kResult);
}
const driver = spawn('node', [join(repository, 'tests/app/web/browser_driver.mjs'), '--chromium', options.chromium,
                              '--profile', join(work, 'profile'), ...steps],
                     { stdio: ['ignore', 'pipe', 'inherit'] });
children.push(driver);

const fmt = (ms) => ms.toFixed(3) + ' ms';
const ratio = (a, b) => (a / b).toFixed(2);
const loads = () => loadavg().map((l) => l.toFixed(2)).join(' ');
console.log(`load average before: ${loads()}`);
const results = pages.map(() => []);
let done = 0;
for await (const line of createInterface({ input: driver.stdout })) {
    if (line.startsWith('driver: ') || line.startsWith('exception ') || line.startsWith('console error ')) {
        fail(line);
    }
    if (!line.startsWith('value ')) continue;
    const page = done % pages.length;
    const result = figures(JSON.parse(line.slice(6)));
    if (result === null) fail(`${pages[page].name}: the page did not measure: ${line}`);
    results[page].push(result);
    if (++done % pages.length !== 0) continue;
    const [threaded, peer, single] = results.map((r) => r[r.length - 1]);
    console.log(`round ${done / pages.length} (load average ${loads()}):`);
    console.log(`  core:  ours ${fmt(threaded.core)} (${threaded.threads} threads), ${fmt(single.core)} (1 thread); ` +
                `peer ${fmt(peer.core)}; ours/peer ${ratio(threaded.core, peer.core)}, ${ratio(single.core, peer.core)}`);
    console.log(`  frame: ours ${fmt(threaded.frame)} (${threaded.threads} threads), ${fmt(single.frame)} (1 thread); ` +
                `peer ${fmt(peer.frame)}; ours/peer ${ratio(threaded.frame, peer.frame)}, ${ratio(single.frame, peer.frame)}`);
}
const status = await new Promise((resolveStatus) => {
    if (driver.exitCode !== null) resolveStatus(driver.exitCode);
    else driver.on('exit', resolveStatus);
});
if (status !== 0 || done !== pages.length * Number(options.rounds)) fail('the browser run did not finish');

const medianOf = (page, what) => median(results[page].map((r) => r[what]));
// The median of the rounds, and their range.
const spread = (page, what) => {
    const values = results[page].map((r) => r[what]);
    return `${fmt(medianOf(page, what))} (${Math.min(...values).toFixed(3)}-${Math.max(...values).toFixed(3)})`;
};
console.log(`median of ${options.rounds} rounds, per frame (load average after: ${loads()}):`);
for (const what of ['core', 'frame']) {
    const peer = medianOf(1, what);
    console.log(`  ${what}: ours ${spread(0, what)} threaded, ${spread(2, what)} one thread; peer ${spread(1, what)}; ` +
                `ours/peer ${ratio(medianOf(0, what), peer)} threaded, ${ratio(medianOf(2, what), peer)} one thread`);
}
console.log(`  triangles per frame: ours ${medianOf(0, 'triangles')}, peer ${medianOf(1, 'triangles')}`);
process.exit(0);
