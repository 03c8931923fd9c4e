// The benchmark peer's page: the demo's picture made the way three.js makes it, as a person
// would build it with three.js 0.188: MarchingCubes at resolution 43 with the demo's three
// balls on their paths (../scene.mjs, shared with the peer in node), MeshToonMaterial with a
// three-level gradient map (nearest filtering), drawn through OutlineEffect, 600 x 300, from
// our camera, on our background.
//   (none)      the animation, one step per displayed frame
//   ?measure    milliseconds per frame of the core (the balls added and MarchingCubes'
//               update: field and triangles) and of the whole frame (core, drawing and a
//               one-pixel read, which waits for the drawing), each over a 360-frame cycle,
//               as our page's ?measure prints them
// document.body.dataset.state says how far it got: running, done or failed.
import * as THREE from 'three';
import { MarchingCubes } from 'three/addons/objects/MarchingCubes.js';
import { OutlineEffect } from 'three/addons/effects/OutlineEffect.js';

import { animation, kCycleFrames, kMeshOffset, kMeshScale, kResolution } from '../scene.mjs';

const kWidth = 600;
const kHeight = 300;
// Our outline is 10.1-pixel lines along the back faces' edges, about 5 pixels beyond the
// silhouette; OutlineEffect pushes its outline out by a thickness in clip-space units, which
// is 150 pixels a unit up the canvas and 300 across: 5 pixels at about 212 a unit.
const kOutlineThickness = 5.05 / 212;

const canvas = document.getElementById('peer');
const output = document.getElementById('output');
const state = document.body.dataset;

function start() {
    // As our page's context: no alpha channel, no multisampling.
    const renderer = new THREE.WebGLRenderer({ canvas, alpha: false, antialias: false });
    renderer.setPixelRatio(window.devicePixelRatio || 1);
    renderer.setSize(kWidth, kHeight, false);
    // The bands' levels as they are, as our page draws them, on our 0.7 grey.
    renderer.outputColorSpace = THREE.LinearSRGBColorSpace;
    renderer.setClearColor(new THREE.Color(0.7, 0.7, 0.7));

    // Our camera: 45 degrees vertically, from (0, 0, 20) towards (0, 0, -8).
    const camera = new THREE.PerspectiveCamera(45, kWidth / kHeight, 1, 1000);
    camera.position.set(0, 0, 20);
    camera.lookAt(0, 0, -8);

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

    const cubes = new MarchingCubes(kResolution, material, false, false, 20000);
    cubes.scale.setScalar(kMeshScale);
    cubes.position.setScalar(kMeshOffset);

    const scene = new THREE.Scene();
    scene.add(light, cubes);
    const effect = new OutlineEffect(renderer, { defaultThickness: kOutlineThickness, defaultColor: [0, 0, 0] });
    // The effect draws its first pass with its own autoClear, which it leaves unset: every
    // frame would then draw over the last one's colour and depth.
    effect.autoClear = true;
    return { renderer, camera, scene, cubes, effect, step: animation(cubes) };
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

// The animation, one step per displayed frame.
function animate({ renderer, camera, scene, effect, step }) {
    renderer.setAnimationLoop(() => {
        step();
        effect.render(scene, camera);
    });
}

try {
    const peer = start();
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
