#pragma once
// The macro page's event list as data: the rows the user sees (key or mouse
// button events, delays, pointer positions) and the macro file's nodes they
// stand for. Pure functions, so the page's rules can be checked without it.
//
// Rows to nodes: an event row becomes a node whose TimeLapse is the sum of
// the delay rows right after it; delay rows before the first event belong to
// nothing and are not stored (the page greys them). Nodes to rows: each event
// row is followed by its delay, split into rows of at most kMaxDelayRow ms.
#include "storage/macronode.h"

#include <QList>
#include <QString>

namespace MacroRows {

// Row kinds, numbered as the list items carry them.
enum Kind { KeyRow = 3, DelayRow = 4, PositionRow = 6 };

// The longest delay one row holds (what the delay field accepts).
constexpr int kMaxDelayRow = 9999;
// The longest pause after one event: what a family A record's 15-bit delay
// holds; longer recorded or merged pauses are cut to it, never wrapped.
constexpr int kMaxPause = 0x7FFF;

struct Row {
    int kind = KeyRow;
    int key = 0;   // KeyRow: virtual-key code (1 left, 2 right, 4 middle button)
    int state = 0; // KeyRow: 0 pressed, 1 released
    int time = 0;  // DelayRow: milliseconds
    int x = 0;     // PositionRow
    int y = 0;
    bool operator==(const Row &o) const
    {
        return kind == o.kind && key == o.key && state == o.state && time == o.time && x == o.x && y == o.y;
    }
};

Row keyRow(int key, int state);
Row delayRow(int ms);
Row positionRow(int x, int y);

// A pause as delay rows: cut to kMaxPause, split into rows of at most
// kMaxDelayRow ms; none for 0.
QList<Row> delayRows(int ms);

// What the row shows: the key's name, "<ms>ms", or "(x,y)".
QString rowText(const Row &row);

// withText false leaves the nodes' Text empty (what measuring needs: no name look-ups).
QList<MacroNode> toNodes(const QList<Row> &rows, bool withText = true);
QList<Row> fromNodes(const QList<MacroNode> &nodes);

// Every run of delay rows next to each other becomes one pause, cut to
// kMaxPause and split as delayRows does (30 + 50 -> one row of 80).
QList<Row> mergeDelays(const QList<Row> &rows);

// Whether the row is a delay before any event (it is not stored).
bool isLeadingDelay(const QList<Row> &rows, int index);

// The row of the other half of a key event: the release after a press of the
// same key, or the press before a release; -1 when there is none.
int partnerRow(const QList<Row> &rows, int index);

} // namespace MacroRows
