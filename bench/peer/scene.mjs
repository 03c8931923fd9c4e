// The demo's scene as three.js's MarchingCubes takes it, shared by the peer in node
// (compare.mjs) and the peer page (web/peer.mjs): resolution 43 (40 cells a side inside its
// one-cell apron, the lattice of our grid), three balls moving along the demo's paths and
// sized so that a lone ball's surface has the demo's radius.

export const kResolution = 43;
export const kCycleFrames = 360;

// Our lattice spans [-10, 10] in 40 cells; the peer's active cells are points 1 ... 41 of
// 43 in [0, 1], so one of our units is 2/43 of the peer's.
const kScale = 2 / kResolution;
const toPeer = (w) => (1 + 2 * (w + 10)) / kResolution;
// The peer's ball is strength / d^2 - subtract, drawn where it equals the isolation.
export const kIsolation = 80;
const kSubtract = 12;
const strengthFor = (squaredRadius) => squaredRadius * kScale * kScale * (kIsolation + kSubtract);
const kStrengths = [5, 6, 7].map(strengthFor);
// The peer's mesh spans [-1, 1] with lattice point i at 2i/43 - 1; this scale and offset put
// it where our lattice is in world units.
export const kMeshScale = kResolution / 4;
export const kMeshOffset = 0.25;

// The demo's paths: whole-degree angles on a sine table made with pi taken as 3.14159.
const sine = (deg) => Math.fround(Math.sin((deg * 3.14159) / 180));
function ballPositions(a, b) {
    const sA = sine(a), cA = sine(a + 90), sB = sine(b), cB = sine(b + 90);
    const c = 2 * cA;
    const fifth = Math.fround(0.2);
    return [
        [-4 * cA - c, 0, 4 * sA - c],
        [5 * sB + c, 5 * cB - c, 0],
        [-5 * cB - fifth * sA, 0, 5 * sB - fifth * sB],
    ];
}

// The animation as the demo steps it: each call is one frame, the balls moved and the
// peer's field and triangles made for them (reset, three addBall, update).
export function animation(cubes) {
    return stepped(cubes, (a, b) => ballPositions(a, b).forEach(([x, y, z], i) =>
        cubes.addBall(toPeer(x), toPeer(y), toPeer(z), kStrengths[i], kSubtract)));
}

// A frame's steps, the angles moved as the demo moves them and the balls added for them.
function stepped(cubes, addBalls) {
    cubes.isolation = kIsolation;
    let a = 0;
    let b = 0;
    return () => {
        a = (a + 1) % 360;
        b = (b + 2) % 360;
        cubes.reset();
        addBalls(a, b);
        cubes.update();
    };
}

export function median(values) {
    const sorted = [...values].sort((x, y) => x - y);
    const m = sorted.length >> 1;
    return sorted.length % 2 ? sorted[m] : (sorted[m - 1] + sorted[m]) / 2;
}

// The same at any resolution and count: our lattice of CELLS cells spans the peer's
// resolution whole, each ball's strength scaled to the demo's radius at that scale, and the
// balls beyond the third on the paths field/metaballs.cpp derives from their index.
export function animationAt(cubes, count) {
    const place = (w) => (w + 10) / 20;
    const strengths = [];
    for (let i = 0; i < count; ++i) {
        const squaredRadius = Math.fround((5 + (i % 3)) * Math.sqrt(3 / count));
        // One of our units is a twentieth of the peer's box.
        strengths.push((squaredRadius / 400) * (kIsolation + kSubtract));
    }
    return stepped(cubes, (a, b) => {
        const positions = ballPositions(a, b).slice(0, count);
        for (let h = 0; h + 3 < count; ++h) {
            const reach = 6 - 0.5 * (h % 5);
            const at = (f, phase) => (a * f + phase) % 360;
            positions.push([reach * sine(at(1 + (h % 3), 47 * h + 30)),
                            reach * sine(at(1 + (Math.floor(h / 3) % 3), 83 * h + 150)),
                            reach * sine(at(1 + (Math.floor(h / 9) % 3), 131 * h + 270) + 90)]);
        }
        positions.forEach(([x, y, z], i) => cubes.addBall(place(x), place(y), place(z), strengths[i], kSubtract));
    });
}
