// The frame's error check, for builds made with TESSALOON_GL_CHECK (./test.sh's).
#pragma once

// The errors GL has recorded since it was last asked, named on one line of standard error (the
// program's name first), then abort; GL_OUT_OF_MEMORY alone is let pass, and with no context
// current nothing is asked.
void stopOnGLErrors(const char* program);
