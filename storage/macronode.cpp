/*
 * Converts a MacroNode to and from a JSON object through a table of member pointers. The table
 * pairs each key with a qint32 field, so both directions handle the seven integers the same way,
 * while Text is handled on its own as a string.
 */
#include "storage/macronode.h"

namespace {
const QString kValueType = QStringLiteral("ValueType");
const QString kMouseValue = QStringLiteral("MouseValue");
const QString kKeyValue = QStringLiteral("KeyValue");
const QString kTimeLapse = QStringLiteral("TimeLapse");
const QString kCoordinateX = QStringLiteral("CoordinateX");
const QString kCoordinateY = QStringLiteral("CoordinateY");
const QString kState = QStringLiteral("State");
const QString kText = QStringLiteral("Text");

// The integer members as data: key and field.
struct IntMember {
    const QString *key;
    qint32 MacroNode::*field;
};
// Adding an integer member needs one row here, and both conversions pick it up.
const IntMember kIntMembers[] = {
    {&kValueType, &MacroNode::ValueType},
    {&kMouseValue, &MacroNode::MouseValue},
    {&kKeyValue, &MacroNode::KeyValue},
    {&kTimeLapse, &MacroNode::TimeLapse},
    {&kCoordinateX, &MacroNode::CoordinateX},
    {&kCoordinateY, &MacroNode::CoordinateY},
    {&kState, &MacroNode::State},
};
} // namespace

QJsonObject MacroNode::toJsonObject() const
{
    QJsonObject o;
    for (const IntMember &m : kIntMembers)
        o.insert(*m.key, this->*m.field);
    o.insert(kText, Text);
    return o;
}

MacroNode MacroNode::fromJsonObject(const QJsonObject &object)
{
    MacroNode node;
    for (const IntMember &m : kIntMembers) {
        const auto it = object.constFind(*m.key);
        // An absent key leaves the member at its default from the struct.
        if (it != object.constEnd())
            node.*m.field = it->toInt();
    }
    const auto text = object.constFind(kText);
    if (text != object.constEnd())
        node.Text = text->toString();
    return node;
}

void registerMacroNodeMetaTypes()
{
    qRegisterMetaType<MacroNode>("MacroNode");
    qRegisterMetaType<QList<MacroNode>>("QList<MacroNode>");
}
