// The benchmark peer's page: the demo's picture as a person would build it with three.js 0.188
// (docs/performance.md, The page against a three.js page): MarchingCubes at resolution 43 with
// the demo's balls on their paths (../scene.mjs), MeshToonMaterial with a three-level gradient
// map (nearest filtering), through OutlineEffect, 600 x 300, from our camera on our background.
//   (none)      the animation, one step per displayed frame
//   ?measure    milliseconds per frame of the core (the balls added and MarchingCubes' update) and
//               of the whole frame (with the drawing and a one-pixel read), each over a 360-frame
//               cycle, as our page's ?measure prints them
// Either takes our page's ?balls=, ?cells=, ?threshold=, ?speed= and ?camera=YAW,PITCH,ZOOM, in
// their ranges: the resolution is the cells plus the apron.
// document.body.dataset.state says how far it got: running, done or failed.
import * as THREE from 'three';
import { MarchingCubes } from 'three/addons/objects/MarchingCubes.js';
import { OutlineEffect } from 'three/addons/effects/OutlineEffect.js';

import { kCycleFrames, kDefaultScene, peerScene } from '../scene.mjs';

const kWidth = 600;
const kHeight = 300;
// Our outline is 10.1-pixel lines along the back faces' edges, about 5 pixels beyond the
// silhouette; OutlineEffect pushes its outline out by a thickness in clip-space units, which
// is 150 pixels a unit up the canvas and 300 across: 5 pixels at about 212 a unit.
const kOutlineThickness = 5.05 / 212;

const canvas = document.getElementById('peer');
const output = document.getElementById('output');
const state = document.body.dataset;

// Our page's parameters from the address, each a number in its range, or an Error.
function readParameters(query) {
    const ranges = { balls: [1, 64, true], cells: [8, 256, true], threshold: [0.25, 4, false], speed: [0.1, 10, false] };
    const parameters = { ...kDefaultScene, speed: 1, camera: [0, 0, 0] };
    for (const [name, value] of new URLSearchParams(query)) {
        if (name === 'measure') continue;
        if (name === 'camera') {
            const parts = value.split(',').map(Number);
            const [yaw, pitch, zoom] = parts;
            if (parts.length !== 3 || !parts.every(Number.isInteger) || yaw < 0 || yaw > 359 || Math.abs(pitch) > 80 ||
                zoom < -4 || zoom > 8) {
                throw new Error('bad value ' + JSON.stringify(value) + ' for ?camera=');
            }
            parameters.camera = parts;
            continue;
        }
        const range = ranges[name];
        const number = /^[0-9]+(\.[0-9]+)?$/.test(value) ? Number(value) : NaN;
        if (!range || !(number >= range[0] && number <= range[1]) || (range[2] && !Number.isInteger(number))) {
            throw new Error('bad parameter ?' + name + '=' + JSON.stringify(value));
        }
        parameters[name] = number;
    }
    return parameters;
}

// Our camera turned as our page turns it: yaw about y, pitch over the blob, zoom steps of 9/8.
function placeCamera(camera, [yaw, pitch, zoom]) {
    const radians = (degrees) => (degrees * Math.PI) / 180;
    const turn = ([x, y, z]) => {
        const [sp, cp, sy, cy] = [Math.sin(radians(pitch)), Math.cos(radians(pitch)), Math.sin(radians(yaw)),
                                  Math.cos(radians(yaw))];
        const [ty, tz] = [y * cp + z * sp, z * cp - y * sp];
        return [x * cy + tz * sy, ty, tz * cy - x * sy];
    };
    camera.position.set(...turn([0, 0, 20 * Math.pow(9 / 8, zoom)]));
    camera.up.set(...turn([0, 1, 0]));
    camera.lookAt(...turn([0, 0, -8]));
}

function start(parameters) {
    // As our page's context: no alpha channel, no multisampling.
    const renderer = new THREE.WebGLRenderer({ canvas, alpha: false, antialias: false });
    renderer.setPixelRatio(window.devicePixelRatio || 1);
    renderer.setSize(kWidth, kHeight, false);
    // The bands' levels as they are, as our page draws them, on our 0.7 grey.
    renderer.outputColorSpace = THREE.LinearSRGBColorSpace;
    renderer.setClearColor(new THREE.Color(0.7, 0.7, 0.7));

    // Our camera: 45 degrees vertically, from (0, 0, 20) towards (0, 0, -8), turned as asked.
    const camera = new THREE.PerspectiveCamera(45, kWidth / kHeight, 1, 1000);
    placeCamera(camera, parameters.camera);

    // Three levels, 0.4, 0.8 and 1.0 as our ramp's bands, looked up without blending, over
    // 36 texels so that they change where ours do: the material looks up n.l / 2 + 1/2, and
    // texels 28 and 33 start at n.l = 0.556 and 0.833. The light comes from the viewer, as
    // ours; a strength of pi makes the toon material's diffuse term the level itself.
    const levels = new Uint8Array(36).map((_, t) => (t < 28 ? 102 : t < 33 ? 204 : 255));
    const gradient = new THREE.DataTexture(levels, levels.length, 1, THREE.RedFormat);
    gradient.minFilter = THREE.NearestFilter;
    gradient.magFilter = THREE.NearestFilter;
    gradient.generateMipmaps = false;
    gradient.needsUpdate = true;
    const material = new THREE.MeshToonMaterial({ color: 0xffffff, gradientMap: gradient });
    const light = new THREE.DirectionalLight(0xffffff, Math.PI);
    light.position.set(0, 0, 20);

    const peer = peerScene(parameters);
    // Room for the triangles of finer grids and more balls (their surface grows with the
    // square of the cells and about the root of the balls): MarchingCubes keeps a fixed buffer.
    const cells = parameters.cells / 40;
    const triangles = Math.max(20000, Math.round(8000 * cells * cells * Math.sqrt(parameters.balls / 3)));
    const cubes = new MarchingCubes(peer.resolution, material, false, false, triangles);
    cubes.scale.setScalar(peer.meshScale);
    cubes.position.setScalar(peer.meshOffset);

    const scene = new THREE.Scene();
    scene.add(light, cubes);
    const effect = new OutlineEffect(renderer, { defaultThickness: kOutlineThickness, defaultColor: [0, 0, 0] });
    // The effect draws its first pass with its own autoClear, which it leaves unset: every
    // frame would then draw over the last one's colour and depth.
    effect.autoClear = true;
    return { renderer, camera, scene, cubes, effect, step: peer.animation(cubes), speed: parameters.speed };
}

function measure({ renderer, camera, scene, cubes, effect, step }) {
    const gl = renderer.getContext();
    const pixel = new Uint8Array(4);
    const finish = () => gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    const perFrame = (frame) => {
        const t0 = performance.now();
        for (let i = 0; i < kCycleFrames; ++i) frame();
        return (performance.now() - t0) / kCycleFrames;
    };
    // A cycle to warm the compiler up, as our page first times its field update alone.
    perFrame(step);
    let indices = 0;
    const coreMs = perFrame(() => {
        step();
        indices += cubes.geometry.drawRange.count;
    });
    effect.render(scene, camera);  // the shaders, compiled before the timing
    finish();
    const frameMs = perFrame(() => {
        step();
        effect.render(scene, camera);
        finish();
    });
    output.hidden = false;
    output.textContent = `core ${coreMs.toFixed(3)} ms per frame\nframe ${frameMs.toFixed(3)} ms per frame\n` +
                         `triangles ${(indices / 3 / kCycleFrames).toFixed(1)} per frame\n`;
}

// The animation, one tick per displayed frame: a step at speed 1, and as our page counts
// them at any other, ceil(n speed) steps by the n-th tick.
function animate({ renderer, camera, scene, effect, step, speed }) {
    let ticks = 0;
    let steps = 0;
    renderer.setAnimationLoop(() => {
        const due = Math.ceil(Math.round(++ticks * speed * 1000) / 1000);
        if (due > steps) step(due - steps);
        steps = due;
        effect.render(scene, camera);
    });
}

try {
    const peer = start(readParameters(location.search));
    if (new URLSearchParams(location.search).has('measure')) {
        measure(peer);
        state.state = 'done';
    } else {
        animate(peer);
        state.state = 'running';
    }
} catch (error) {
    console.error('peer: ' + error);
    state.state = 'failed';
}
