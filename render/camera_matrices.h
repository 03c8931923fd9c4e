// The demo's camera as matrices: what the desktop's GL makes of it, for a renderer without
// GL's matrix stack (the WebGL one), so that its ramp coordinates are the desktop's bits.
#pragma once

// The camera of the desktop frame (app/demo_identity.h): what gluPerspective and gluLookAt
// make of it, as the column-major float matrices GL keeps.
struct CameraMatrices {
    float projection[16];
    float modelView[16];
};
CameraMatrices desktopCameraMatrices(int width, int height);
