// The demo's scene as three.js's MarchingCubes takes it, shared by the peer in node
// (compare.mjs) and the peer page (web/peer.mjs): by default resolution 43 (40 cells a side
// inside its one-cell apron, the lattice of our grid), three balls moving along the demo's
// paths and sized so that a lone ball's surface has the demo's radius. peerScene takes the
// demo's parameters (cells, balls, threshold): the resolution follows the cells, further
// balls move on the paths the demo derives from their index, and every ball's strength is
// scaled so that its surface has the radius the demo's threshold gives it.

export const kCycleFrames = 360;
// The peer's ball is strength / d^2 - subtract, drawn where it equals the isolation.
export const kIsolation = 80;
const kSubtract = 12;
export const kDefaultScene = { cells: 40, balls: 3, threshold: 1 };

// The demo's paths: whole-degree angles on a sine table made with pi taken as 3.14159.
const sine = (deg) => Math.fround(Math.sin((deg * 3.14159) / 180));
function ballPositions(a, b, count) {
    const sA = sine(a), cA = sine(a + 90), sB = sine(b), cB = sine(b + 90);
    const c = 2 * cA;
    const fifth = Math.fround(0.2);
    const positions = [
        [-4 * cA - c, 0, 4 * sA - c],
        [5 * sB + c, 5 * cB - c, 0],
        [-5 * cB - fifth * sA, 0, 5 * sB - fifth * sB],
    ].slice(0, count);
    // Every further ball on a path of angle A alone, from its index, as field/metaballs.cpp.
    for (let h = 0; h + 3 < count; ++h) {
        const reach = 6 - 0.5 * (h % 5);
        const alongX = (a * (1 + (h % 3)) + (47 * h + 30)) % 360;
        const alongY = (a * (1 + (Math.floor(h / 3) % 3)) + (83 * h + 150)) % 360;
        const alongZ = (a * (1 + (Math.floor(h / 9) % 3)) + (131 * h + 270)) % 360;
        positions.push([reach * sine(alongX), reach * sine(alongY), reach * sine(alongZ + 90)]);
    }
    return positions;
}

// The scene at the demo's parameters: the resolution, the mesh's scale and offset that put
// the peer's lattice where ours is in world units, and the animation.
export function peerScene({ cells, balls, threshold } = kDefaultScene) {
    // Our lattice spans [-10, 10] in cells cells; the peer's active cells are points 1 ...
    // cells + 1 of resolution in [0, 1], so one of our units is cells / 20 / resolution of its.
    const resolution = cells + 3;
    const scale = cells / 20 / resolution;
    const toPeer = (w) => (1 + ((w + 10) * cells) / 20) / resolution;
    // Our ball's squared radius r2 (the demo's 5, 6, 7, ... scaled by sqrt(3 / balls)), whose
    // surface lies at d^2 = r2 / threshold.
    const strengths = [];
    for (let i = 0; i < balls; ++i) {
        const squaredRadius = Math.fround((5 + (i % 3)) * Math.sqrt(3 / balls));
        strengths.push(((squaredRadius / threshold) * scale * scale) * (kIsolation + kSubtract));
    }
    // The peer's mesh spans [-1, 1] with lattice point i at 2i / resolution - 1.
    const meshScale = (10 * resolution) / cells;
    const meshOffset = meshScale - 20 / cells - 10;
    // Each call is one frame of steps steps (default one): the balls moved, the peer's field
    // and triangles made for them (reset, addBall for each, update).
    const animation = (cubes) => {
        cubes.isolation = kIsolation;
        let a = 0;
        let b = 0;
        return (steps = 1) => {
            a = (a + steps) % 360;
            b = (b + 2 * steps) % 360;
            cubes.reset();
            ballPositions(a, b, balls).forEach(([x, y, z], i) =>
                cubes.addBall(toPeer(x), toPeer(y), toPeer(z), strengths[i], kSubtract));
            cubes.update();
        };
    };
    return { resolution, meshScale, meshOffset, animation };
}

// The default scene, as the node peer takes it.
const kDefault = peerScene();
export const kResolution = kDefault.resolution;
export const kMeshScale = kDefault.meshScale;
export const kMeshOffset = kDefault.meshOffset;
export const animation = kDefault.animation;

export function median(values) {
    const sorted = [...values].sort((x, y) => x - y);
    const m = sorted.length >> 1;
    return sorted.length % 2 ? sorted[m] : (sorted[m - 1] + sorted[m]) / 2;
}

// The same at any resolution and count: our lattice of CELLS cells spans the peer's
// resolution whole, each ball's strength scaled to the demo's radius at that scale, and the
// balls beyond the third on the paths field/metaballs.cpp derives from their index.
export function animationAt(cubes, count) {
    cubes.isolation = kIsolation;
    const place = (w) => (w + 10) / 20;
    const strengths = [];
    for (let i = 0; i < count; ++i) {
        const squaredRadius = Math.fround((5 + (i % 3)) * Math.sqrt(3 / count));
        // One of our units is a twentieth of the peer's box.
        strengths.push((squaredRadius / 400) * (kIsolation + kSubtract));
    }
    let a = 0;
    let b = 0;
    return () => {
        a = (a + 1) % 360;
        b = (b + 2) % 360;
        cubes.reset();
        const positions = ballPositions(a, b).slice(0, count);
        for (let h = 0; h + 3 < count; ++h) {
            const reach = 6 - 0.5 * (h % 5);
            const at = (f, phase) => (a * f + phase) % 360;
            positions.push([reach * sine(at(1 + (h % 3), 47 * h + 30)),
                            reach * sine(at(1 + (Math.floor(h / 3) % 3), 83 * h + 150)),
                            reach * sine(at(1 + (Math.floor(h / 9) % 3), 131 * h + 270) + 90)]);
        }
        positions.forEach(([x, y, z], i) => cubes.addBall(place(x), place(y), place(z), strengths[i], kSubtract));
        cubes.update();
    };
}
