// Times three.js's MarchingCubes at a parameter set of BM_Core: resolution CELLS with BALLS
// blobs on our paths (the demo's three, then those derived from a ball's index, as
// field/metaballs.cpp moves them), each sized as our field sizes its ball; prints the median
// time of a frame over five runs.
//
// Usage: node core.mjs PEER_DIR CELLS BALLS FRAMES
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { animationAt, median } from './scene.mjs';

const [peerDir, cellsText, ballsText, framesText] = process.argv.slice(2);
const cells = Number(cellsText);
const balls = Number(ballsText);
const frames = Number(framesText);
const url = pathToFileURL(join(peerDir, 'node_modules/three/examples/jsm/objects/MarchingCubes.js'));
const { MarchingCubes } = await import(url.href);
const cubes = new MarchingCubes(cells, undefined, false, false, 2000000);
const step = animationAt(cubes, balls);
for (let f = 0; f < frames; ++f) step();
const perFrame = [];
let indices = 0;
for (let r = 0; r < 5; ++r) {
    indices = 0;
    const t0 = process.hrtime.bigint();
    for (let f = 0; f < frames; ++f) {
        step();
        indices += cubes.geometry.drawRange.count;
    }
    perFrame.push(Number(process.hrtime.bigint() - t0) / 1e3 / frames);
}
console.log(JSON.stringify({ us: median(perFrame), triangles: indices / 3 / frames }));
