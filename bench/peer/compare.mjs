// Times three.js's MarchingCubes at our job and prints our time beside it, with the ratio.
// - The peer: resolution 43 (our 40 cells inside its one-cell apron), three balls on the demo's
//   paths sized to its radii; a frame is reset(), three addBall() and update(), timed over
//   whole 360-frame cycles as BM_FieldAndSurface is.
// - How the jobs differ (every ball at every vertex in double against each ball within its
//   reach, analytic normals against differences): docs/performance.md.
//
// Usage: node compare.mjs PEER_DIR OURS_JSON
//   PEER_DIR   the folder npm installed three into (holding node_modules/three)
//   OURS_JSON  Google Benchmark's JSON of BM_FieldAndSurface (with repetitions), or - for the
//              peer's time alone as JSON ({"us", "triangles"}), for compare.sh's rounds
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { animation, kCycleFrames, kResolution, median } from './scene.mjs';

const kCyclesPerRun = 20;
const kRepetitions = 5;
const kWarmUpCycles = 5;

async function timePeer(peerDir) {
    const url = pathToFileURL(join(peerDir, 'node_modules/three/examples/jsm/objects/MarchingCubes.js'));
    const { MarchingCubes } = await import(url.href);
    const cubes = new MarchingCubes(kResolution, undefined, false, false, 20000);
    const step = animation(cubes);
    let indices = 0;
    const frame = () => {
        step();
        indices += cubes.geometry.drawRange.count;
    };
    for (let f = 0; f < kWarmUpCycles * kCycleFrames; ++f) frame();
    const perFrame = [];
    for (let r = 0; r < kRepetitions; ++r) {
        indices = 0;
        const t0 = process.hrtime.bigint();
        for (let f = 0; f < kCyclesPerRun * kCycleFrames; ++f) frame();
        const t1 = process.hrtime.bigint();
        perFrame.push(Number(t1 - t0) / 1e3 / (kCyclesPerRun * kCycleFrames));
    }
    return { us: median(perFrame), triangles: indices / 3 / (kCyclesPerRun * kCycleFrames) };
}

// Our per-frame times from the benchmark's JSON: the median repetition of each benchmark.
function ourTimes(file) {
    const report = JSON.parse(readFileSync(file, 'utf8'));
    const times = new Map();
    for (const run of report.benchmarks) {
        if (run.run_type === 'aggregate' && run.aggregate_name === 'median') {
            times.set(run.run_name, run.per_frame * 1e6);
        }
    }
    return times;
}

const [peerDir, oursFile] = process.argv.slice(2);
if (oursFile === '-') {
    console.log(JSON.stringify(await timePeer(peerDir)));
    process.exit(0);
}
const ours = ourTimes(oursFile);
const peer = await timePeer(peerDir);
const fmt = (us) => `${us.toFixed(1)} us`;
console.log(`peer: three.js MarchingCubes, resolution ${kResolution}, 3 balls: ${fmt(peer.us)} per frame` +
            ` (${Math.round(peer.triangles)} triangles)`);
// The ratio only where our grid is the peer's: 40 cells a side.
for (const [name, us] of ours) {
    const sameGrid = !name.includes('size:') || name.includes('size:40/');
    console.log(`${name}: ${fmt(us)} per frame` + (sameGrid ? `, ours/peer = ${(us / peer.us).toFixed(3)}` : ''));
}
