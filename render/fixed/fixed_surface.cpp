// CubeGrid::drawSurface: the extraction walk with a consumer that sends every crossed
// cube to OpenGL at once, as toon-shaded triangles and then as their outlined back faces.
#include "render/walk/surface_walk.h"

#include "render/gl.h"

namespace {

// The outline pass draws the back faces of the same triangles as wide black lines, which
// survive the depth test only beyond the filled surface, along its silhouette. Its state
// is set and put back around each cube's batch; the blend function stays as set.
void beginOutlinePass() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPolygonMode(GL_BACK, GL_LINE);
    glLineWidth(kOutlineWidth);
    glCullFace(GL_FRONT);
    glDepthFunc(GL_LEQUAL);
    glColor3f(0.0f, 0.0f, 0.0f);
}

void endOutlinePass() {
    glDepthFunc(GL_LESS);
    glCullFace(GL_BACK);
    glPolygonMode(GL_BACK, GL_FILL);
    glDisable(GL_BLEND);
}

// Issues one crossed cube's two batches. Table triangles are sent as t0, t2, t1, which
// makes them counter-clockwise seen from the low-field side, the outside of the blobs.
struct GlSurfaceEmitter {
    void operator()(const CrossedCube& cube) const {
        // Filled pass: the ramp coordinate comes from the eye-space normal.
        glEnable(GL_TEXTURE_1D);
        // Zeroed: after the window has closed there is no context, and the read writes nothing.
        float modelView[16] = {};
        glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
        glColor3f(1.0f, 1.0f, 1.0f);
        glBegin(GL_TRIANGLES);
        for (const int* t = cube.triangles; *t != -1; t += 3) {
            shadedVertex(modelView, cube.edges[t[0]]);
            shadedVertex(modelView, cube.edges[t[2]]);
            shadedVertex(modelView, cube.edges[t[1]]);
        }
        glEnd();
        glDisable(GL_TEXTURE_1D);

        beginOutlinePass();
        glBegin(GL_TRIANGLES);
        for (const int* t = cube.triangles; *t != -1; t += 3) {
            glVertex3fv(&cube.edges[t[0]].position.x);
            glVertex3fv(&cube.edges[t[2]].position.x);
            glVertex3fv(&cube.edges[t[1]].position.x);
        }
        glEnd();
        endOutlinePass();
    }

    static void shadedVertex(const float (&modelView)[16], const EdgeVertex& vertex) {
        glTexCoord1f(shadingCoordinate(modelView, vertex.normal));
        glVertex3fv(&vertex.position.x);
    }
};

}  // namespace

namespace {

// The renderer's one piece of state between frames: the crossing points of the cube being
// drawn, zeroed before the first call and overwritten edge by edge after that.
EdgeVertex edgeVertices[kCubeEdgeCount];

template <class Classified>
void drawGridSurface(const CubeGrid& grid, const Classified& below) {
    glColor3f(1.0f, 1.0f, 1.0f);
    GlSurfaceEmitter emitter;
    extractSurface(grid, below, edgeVertices, emitter);
}

}  // namespace

void CubeGrid::drawSurface(float threshold) const { drawGridSurface(*this, threshold); }

void CubeGrid::drawSurface(const SurfaceClassification& below) const { drawGridSurface(*this, below); }
