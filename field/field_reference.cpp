// The plain field evaluation: one pass per ball over the array of grid vertices.
#include "field/field_reference.h"

#include "field/field_evaluation.h"

// Sums, at each vertex, r2 / q into the value and r2 / q² times the offset from the ball into the
// normal, which is left unnormalised. Both are rounded to float between balls, so changing the
// ball order can change the low bits.
void evaluateFieldBaseline(CubeGrid& grid, const Metaball* balls, int ballCount) {
    GridVertex* const vertices = grid.vertices;
    for (int i = grid.vertexCount - 1; i >= 0; --i) {
        vertices[i].value = 0.0f;
        vertices[i].normal = Vector3(0.0f, 0.0f, 0.0f);
    }

    for (int b = ballCount - 1; b >= 0; --b) {
        const Metaball& ball = balls[b];
        const double r2 = ball.squaredRadius;
        for (int i = grid.vertexCount - 1; i >= 0; --i) {
            GridVertex& vertex = vertices[i];
            const double dx = static_cast<double>(vertex.position.x) - static_cast<double>(ball.position.x);
            const double dy = static_cast<double>(vertex.position.y) - static_cast<double>(ball.position.y);
            const double dz = static_cast<double>(vertex.position.z) - static_cast<double>(ball.position.z);
            double q = dx * dx + dy * dy + dz * dz;
            // Without this, a vertex on a centre would divide by zero, and its normal would become
            // NaN from infinity times a zero offset. With r2 = 1 it gains about 10000 in value and
            // nothing in its normal.
            if (q == 0.0) {
                q = kCoincidentDistanceSquared;
            }
            vertex.value = static_cast<float>(static_cast<double>(vertex.value) + r2 / q);
            const double w = r2 / (q * q);
            // The offset is narrowed to float before the multiply, though q used it in double;
            // dropping that cast could change the bits. With r2 = 1 and offset (2, 0, 0), q = 4,
            // value gains 0.25, w = 0.0625 and normal.x gains 0.125.
            vertex.normal.x = static_cast<float>(static_cast<double>(vertex.normal.x) +
                                                 w * static_cast<double>(static_cast<float>(dx)));
            vertex.normal.y = static_cast<float>(static_cast<double>(vertex.normal.y) +
                                                 w * static_cast<double>(static_cast<float>(dy)));
            vertex.normal.z = static_cast<float>(static_cast<double>(vertex.normal.z) +
                                                 w * static_cast<double>(static_cast<float>(dz)));
        }
    }
}
