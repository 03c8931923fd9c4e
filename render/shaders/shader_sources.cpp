// The shader renderer's GLSL, one source per shader, written for both GLSL ES 3.00 (WebGL 2)
// and GLSL 3.30: the renderer puts the #version and precision lines before each when it starts.
#include "render/shaders/shader_sources.h"

// The shared start of both vertex shaders: sent vertex i, its position in xyz and its ramp
// coordinate in w.
const char* const kSentVertexSource = R"(
uniform highp sampler2D u_vertices;
vec4 sentVertex(int i) {
    int row = textureSize(u_vertices, 0).x;
    return texelFetch(u_vertices, ivec2(i % row, i / row), 0);
}
)";

const char* const kFillVertexShader = R"(
uniform mat4 u_camera;  // the projection times the model-view matrix
out float v_shade;
void main() {
    vec4 sent = sentVertex(gl_VertexID);
    v_shade = sent.w;
    gl_Position = u_camera * vec4(sent.xyz, 1.0);
}
)";

const char* const kFillFragmentShader = R"(
uniform sampler2D u_ramp;
in float v_shade;
out vec4 colour;
void main() {
    colour = vec4(texture(u_ramp, vec2(v_shade, 0.5)).rgb, 1.0);
}
)";

// Corner v of outlined face f's twelve: edge e = v / 4 (0: corner 0 to 1, 1: 1 to 2, 2: 2 to 0,
// the corners in the order sent), and within its quad the end (0 from, 1 to) and the side. The
// quad reaches past both ends as far as to either side, and the fragment shader rounds it off
// there: where the contour turns, consecutive edges' lines join without a notch. The edge is
// drawn where the texel of its first corner says so (1 in place of a ramp coordinate), else its
// corners are points beyond the far plane. The outlined faces are sent after the front faces,
// from u_firstOutlined on.
const char* const kOutlineVertexShader = R"(
uniform mat4 u_camera;        // the projection times the model-view matrix
uniform vec2 u_halfViewport;  // pixels from the centre to the edge of the drawing buffer
uniform float u_halfWidth;    // pixels
uniform int u_firstOutlined;
flat out vec4 v_segment;      // the edge's ends, pixels from the centre of the drawing buffer
const vec2 kQuad[4] = vec2[4](vec2(0.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
void main() {
    int face = gl_VertexID / 12;
    int vertex = gl_VertexID - 12 * face;
    int edge = vertex / 4;
    vec2 corner = kQuad[vertex - 4 * edge];
    int first = 3 * (u_firstOutlined + face);
    vec4 start = sentVertex(first + edge);
    v_segment = vec4(0.0);
    if (start.w < 0.5) {
        gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
        return;
    }
    vec4 from = u_camera * vec4(start.xyz, 1.0);
    vec4 to = u_camera * vec4(sentVertex(first + (edge == 2 ? 0 : edge + 1)).xyz, 1.0);
    v_segment = vec4(from.xy / from.w, to.xy / to.w) * u_halfViewport.xyxy;
    vec2 d = v_segment.zw - v_segment.xy;
    float len = length(d);
    vec2 along = len > 0.0 ? d / len : vec2(1.0, 0.0);
    vec2 across = vec2(-along.y, along.x);
    // One pixel more than half the width, for the smoothed edge to fade out in.
    float reach = u_halfWidth + 0.5;
    vec4 at = corner.x < 0.5 ? from : to;
    vec2 offset = across * (corner.y * reach) + along * (corner.x < 0.5 ? -reach : reach);
    gl_Position = vec4(at.xy + offset / u_halfViewport * at.w, at.z, at.w);
}
)";

// The outline's cover, as the desktop smooths its lines: opaque to half the width from the edge,
// fading out over the pixel beyond.
const char* const kOutlineFragmentShader = R"(
uniform vec2 u_halfViewport;
uniform float u_halfWidth;
flat in vec4 v_segment;
out vec4 colour;
void main() {
    vec2 p = gl_FragCoord.xy - u_halfViewport - v_segment.xy;
    vec2 d = v_segment.zw - v_segment.xy;
    float along = clamp(dot(p, d) / max(dot(d, d), 1e-6), 0.0, 1.0);
    float cover = clamp(u_halfWidth + 0.5 - length(p - along * d), 0.0, 1.0);
    // Nothing, not even depth, where the line does not reach: the quad's corners beyond its
    // rounded ends would hide the lines drawn after it.
    if (cover <= 0.0) discard;
    colour = vec4(0.0, 0.0, 0.0, cover);
}
)";
