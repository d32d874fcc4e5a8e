/*
 * Fills a MacroNode for a key event or a pointer move; fields not set keep MacroNode's own initial
 * values.
 */
#include "macronodes.h"

MacroNode keyNode(int vk, int state, int delay)
{
    MacroNode n;
    n.ValueType = 3;
    n.KeyValue = vk;
    n.State = state;
    n.TimeLapse = delay;
    return n;
}

MacroNode moveNode(int x, int y, int delay)
{
    MacroNode n;
    n.ValueType = 6;
    n.CoordinateX = x;
    n.CoordinateY = y;
    n.TimeLapse = delay;
    return n;
}
