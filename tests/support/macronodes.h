#pragma once
// Macro events as the macro editor stores them, for tests that build macros.
#include "storage/macronode.h"

// A key (or mouse button) event: state 0 pressed, 1 released; delay after it in ms.
MacroNode keyNode(int vk, int state, int delay);
// A pointer move by (x, y); delay after it in ms.
MacroNode moveNode(int x, int y, int delay);
