/*
 * Converts between the macro page's editable rows and the macro file's nodes, and answers the
 * page's questions about a row list. toNodes folds each run of delay rows into the TimeLapse of
 * the event row before it and drops delays that follow no event. fromNodes expands each node into
 * its event row plus delay rows, then passes the result through mergeDelays. delayRows does the
 * clamping and splitting for both fromNodes and mergeDelays, so their output keeps the per-row and
 * per-pause limits. No function keeps state.
 */
#include "pages/macrorows.h"

#include "protocol/keycatalogue.h"

#include <algorithm>

namespace MacroRows {

Row keyRow(int key, int state)
{
    Row r;
    r.kind = KeyRow;
    r.key = key;
    r.state = state;
    return r;
}

Row delayRow(int ms)
{
    Row r;
    r.kind = DelayRow;
    r.time = ms;
    return r;
}

Row positionRow(int x, int y)
{
    Row r;
    r.kind = PositionRow;
    r.x = x;
    r.y = y;
    return r;
}

QList<Row> delayRows(int ms)
{
    QList<Row> rows;
    // A negative pause clamps to 0 and gives no rows. For example, 25000 splits into 9999, 9999
    // and 5002, and 40000 is first cut to 32767, then split into 9999, 9999, 9999 and 2770.
    int rest = std::clamp(ms, 0, kMaxPause);
    while (rest > 0) {
        const int part = std::min(rest, kMaxDelayRow);
        rows << delayRow(part);
        rest -= part;
    }
    return rows;
}

QString rowText(const Row &row)
{
    switch (row.kind) {
    case KeyRow:
        return KeyCatalogue::keyName(row.key);
    case DelayRow:
        return QStringLiteral("%1ms").arg(row.time);
    case PositionRow:
        return QStringLiteral("(%1,%2)").arg(row.x).arg(row.y);
    }
    // Reached only for a kind outside the three enumerators; such a row shows nothing.
    return QString();
}

// For example, rows key, 30, 50, position give a key node with TimeLapse 80 and a position node
// with TimeLapse 0. Leading delay rows are skipped because only an event row starts a node.
QList<MacroNode> toNodes(const QList<Row> &rows, bool withText)
{
    QList<MacroNode> nodes;
    nodes.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        if (row.kind == DelayRow)
            continue;
        MacroNode node;
        // The row kind is stored as the node's type number unchanged, and fromNodes compares it
        // against the same enumerators.
        node.ValueType = row.kind;
        if (row.kind == KeyRow) {
            node.KeyValue = row.key;
            node.State = row.state;
            if (withText)
                node.Text = rowText(row);
        } else {
            node.CoordinateX = row.x;
            node.CoordinateY = row.y;
        }
        int pause = 0;
        // The scan stops at the first non-delay row, so each delay is counted for exactly one
        // event. The cap is applied only after summing.
        for (int j = i + 1; j < rows.size() && rows.at(j).kind == DelayRow; ++j)
            pause += rows.at(j).time;
        node.TimeLapse = std::min(pause, kMaxPause);
        nodes << node;
    }
    return nodes;
}

QList<Row> fromNodes(const QList<MacroNode> &nodes)
{
    QList<Row> rows;
    for (const MacroNode &node : nodes) {
        if (node.ValueType == KeyRow)
            rows << keyRow(node.KeyValue, node.State);
        else if (node.ValueType == PositionRow)
            rows << positionRow(node.CoordinateX, node.CoordinateY);
        // A node of any other type adds no event row but still adds its delay rows. The final
        // merge joins those with the delay rows next to them.
        rows << delayRows(node.TimeLapse);
    }
    return mergeDelays(rows);
}

QList<Row> mergeDelays(const QList<Row> &rows)
{
    QList<Row> merged;
    // i advances inside both branches, not in the loop header.
    for (int i = 0; i < rows.size();) {
        if (rows.at(i).kind != DelayRow) {
            merged << rows.at(i++);
            continue;
        }
        int pause = 0;
        for (; i < rows.size() && rows.at(i).kind == DelayRow; ++i)
            pause = std::min(pause + rows.at(i).time, kMaxPause);
        merged << delayRows(pause);
    }
    return merged;
}

bool isLeadingDelay(const QList<Row> &rows, int index)
{
    // True only for a delay row with nothing but delay rows before it, which are exactly the rows
    // toNodes skips.
    if (index < 0 || index >= rows.size() || rows.at(index).kind != DelayRow)
        return false;
    for (int i = 0; i < index; ++i)
        if (rows.at(i).kind != DelayRow)
            return false;
    return true;
}

int partnerRow(const QList<Row> &rows, int index)
{
    if (index < 0 || index >= rows.size() || rows.at(index).kind != KeyRow)
        return -1;
    const Row &row = rows.at(index);
    // Only the nearest row of the same key in the search direction counts. If that row has the
    // same state (a second press before any release), -1 is returned without searching further.
    // Any state other than 0 is searched as a release.
    if (row.state == 0) {
        for (int i = index + 1; i < rows.size(); ++i) {
            const Row &r = rows.at(i);
            if (r.kind == KeyRow && r.key == row.key)
                return r.state == 1 ? i : -1;
        }
    } else {
        for (int i = index - 1; i >= 0; --i) {
            const Row &r = rows.at(i);
            if (r.kind == KeyRow && r.key == row.key)
                return r.state == 0 ? i : -1;
        }
    }
    return -1;
}

} // namespace MacroRows
