// The demo's scene as three.js's MarchingCubes takes it, shared by the peer in node
// (compare.mjs, core.mjs) and the peer page (web/peer.mjs): by default resolution 43 (40 cells
// a side inside its one-cell apron, the lattice of our grid), three balls moving along the
// demo's paths and sized so that a lone ball's surface has the demo's radius.
// - peerScene: the same at our page's parameters (cells, balls, threshold), the apron kept;
// - animationAt: BM_Core's job, our box spanning the peer's resolution whole;
// further balls move on the paths field/metaballs.cpp derives from their index, each sized as
// our field sizes its ball.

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
    // Every further ball on a path of angle A alone, from its index.
    for (let h = 0; h + 3 < count; ++h) {
        const reach = 6 - 0.5 * (h % 5);
        const at = (f, phase) => (a * f + phase) % 360;
        positions.push([reach * sine(at(1 + (h % 3), 47 * h + 30)),
                        reach * sine(at(1 + (Math.floor(h / 3) % 3), 83 * h + 150)),
                        reach * sine(at(1 + (Math.floor(h / 9) % 3), 131 * h + 270) + 90)]);
    }
    return positions;
}

// Each ball's strength, for one of our units being scale of the peer's: our squared radius
// (the demo's 5, 6, 7, ... scaled by sqrt(3 / count)), whose surface lies at d^2 = r2 / threshold.
function strengths(count, threshold, scale) {
    const result = [];
    for (let i = 0; i < count; ++i) {
        const squaredRadius = Math.fround((5 + (i % 3)) * Math.sqrt(3 / count));
        result.push(((squaredRadius / threshold) * scale * scale) * (kIsolation + kSubtract));
    }
    return result;
}

// A frame of steps steps (default one): the angles moved as the demo moves them, then the
// peer's field and triangles made for the balls added there (reset, addBall each, update).
function stepped(cubes, addBalls) {
    cubes.isolation = kIsolation;
    let a = 0;
    let b = 0;
    return (steps = 1) => {
        a = (a + steps) % 360;
        b = (b + 2 * steps) % 360;
        cubes.reset();
        addBalls(a, b);
        cubes.update();
    };
}

// The scene at our page's parameters: the resolution, the mesh's scale and offset that put
// the peer's lattice where ours is in world units, and the animation.
export function peerScene({ cells, balls, threshold } = kDefaultScene) {
    // Our lattice spans [-10, 10] in cells cells; the peer's active cells are points 1 ...
    // cells + 1 of resolution in [0, 1], so one of our units is cells / 20 / resolution of its.
    const resolution = cells + 3;
    const toPeer = (w) => (1 + ((w + 10) * cells) / 20) / resolution;
    const kStrengths = strengths(balls, threshold, cells / 20 / resolution);
    // The peer's mesh spans [-1, 1] with lattice point i at 2i / resolution - 1.
    const meshScale = (10 * resolution) / cells;
    const meshOffset = meshScale - 20 / cells - 10;
    const animation = (cubes) => stepped(cubes, (a, b) => ballPositions(a, b, balls).forEach(([x, y, z], i) =>
        cubes.addBall(toPeer(x), toPeer(y), toPeer(z), kStrengths[i], kSubtract)));
    return { resolution, meshScale, meshOffset, animation };
}

// The default scene, as the node peer takes it.
const kDefault = peerScene();
export const kResolution = kDefault.resolution;
export const kMeshScale = kDefault.meshScale;
export const kMeshOffset = kDefault.meshOffset;
export const animation = kDefault.animation;

// BM_Core's job at any resolution and count: our lattice spans the peer's resolution whole,
// one of our units a twentieth of the peer's box.
export function animationAt(cubes, count) {
    const place = (w) => (w + 10) / 20;
    const kStrengths = strengths(count, 1, 1 / 20);
    return stepped(cubes, (a, b) => ballPositions(a, b, count).forEach(([x, y, z], i) =>
        cubes.addBall(place(x), place(y), place(z), kStrengths[i], kSubtract)));
}

export function median(values) {
    const sorted = [...values].sort((x, y) => x - y);
    const m = sorted.length >> 1;
    return sorted.length % 2 ? sorted[m] : (sorted[m - 1] + sorted[m]) / 2;
}
