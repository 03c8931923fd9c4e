// Reads back what GL would rasterise, through feedback mode, as polygons and line segments
// with window positions, colours and texture coordinates.
#pragma once

#include <array>
#include <stdexcept>
#include <vector>

#include "render/gl.h"

// Members follow the order in which GL writes a GL_3D_COLOR_TEXTURE vertex in RGBA mode: 3 + 4 + 4
// = 11 floats.
struct FeedbackVertex {
    float x = 0, y = 0, z = 0;  // window coordinates
    float color[4] = {};
    float texture[4] = {};
};

struct FeedbackResult {
    std::vector<std::vector<FeedbackVertex>> polygons;
    std::vector<std::array<FeedbackVertex, 2>> lines;
    int lineResets = 0;  // a reset begins each outlined polygon
    int otherTokens = 0;
};

// Runs draw in feedback mode (GL_3D_COLOR_TEXTURE, RGBA) and parses the buffer.
template <class Draw>
FeedbackResult drawInFeedback(Draw draw, std::size_t capacity = 1 << 16) {
    std::vector<GLfloat> buffer(capacity);
    // GL requires the buffer to be set before feedback mode is entered, and it keeps the pointer,
    // so the vector must not be resized while draw runs.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode yields the number of floats written, or a negative value if they did
    // not fit.
    const GLint used = glRenderMode(GL_RENDER);
    if (used < 0) throw std::runtime_error("feedback buffer overflow");

    FeedbackResult result;
    std::size_t p = 0;
    const std::size_t end = static_cast<std::size_t>(used);
    // Each call moves the shared cursor p on by 11 floats, so calls must follow buffer order.
    auto vertex = [&]() {
        FeedbackVertex v;
        v.x = buffer[p++];
        v.y = buffer[p++];
        v.z = buffer[p++];
        for (float& c : v.color) c = buffer[p++];
        for (float& t : v.texture) t = buffer[p++];
        return v;
    };
    while (p < end) {
        const GLenum token = static_cast<GLenum>(buffer[p++]);
        switch (token) {
        case GL_POLYGON_TOKEN: {
            // Clipping can change the vertex count, so it is read from the buffer; a triangle
            // takes 1 + 1 + 3 * 11 = 35 floats.
            const int count = static_cast<int>(buffer[p++]);
            std::vector<FeedbackVertex> polygon;
            for (int i = 0; i < count; ++i) polygon.push_back(vertex());
            result.polygons.push_back(polygon);
            break;
        }
        case GL_LINE_RESET_TOKEN:
            ++result.lineResets;
            // Both line tokens carry two vertices, so a reset segment is also stored in lines.
            [[fallthrough]];
        case GL_LINE_TOKEN: {
            const FeedbackVertex a = vertex();
            const FeedbackVertex b = vertex();
            result.lines.push_back({a, b});
            break;
        }
        case GL_POINT_TOKEN:
        case GL_BITMAP_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN:
            // The vertex is discarded, but reading it brings p to the next token.
            vertex();
            ++result.otherTokens;
            break;
        case GL_PASS_THROUGH_TOKEN:
            ++p;
            ++result.otherTokens;
            break;
        default:
            throw std::runtime_error("unknown feedback token");
        }
    }
    return result;
}
