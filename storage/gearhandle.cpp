/*
 * Reads, repairs and updates one profile's CPI state: seven level objects under GearData, each
 * with a position, a value and an enabled flag. The getters read levels leniently from an object
 * the caller holds. The setters change that object and write it whole to the profile's file, with
 * isUsable and createDefault deciding when a damaged object is replaced by defaults. load picks
 * between the file and freshly written defaults. placeLevels uses the enabled flags to put the CPI
 * values read from the mouse back into their rows.
 */
#include "storage/gearhandle.h"

#include "model/mousetype.h"
#include "storage/jsonhandle.h"
#include "storage/paths.h"
#include "storage/safefile.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
const QString kGearVariable = QStringLiteral("GearVariable");
const QString kGearData = QStringLiteral("GearData");
const QString kGearPosition = QStringLiteral("GearPosition");
const QString kGearCurrentValue = QStringLiteral("GearCurrentValue");
const QString kGearEnable = QStringLiteral("GearEnable");
} // namespace

GearHandle::GearHandle(QObject *parent) : QObject(parent) {}

QJsonObject GearHandle::createDefault(int mouseType) const
{
    QJsonArray levels;
    for (int i = 0; i < kLevelCount; ++i)
        levels.append(QJsonObject{{kGearPosition, i + 1}, {kGearCurrentValue, 0}, {kGearEnable, 1}});
    const QJsonObject object{{kGearVariable, isFamilyA(mouseType)}, {kGearData, levels}};
    qDebug() << "++++++++++----------" << object;
    return object;
}

QJsonObject GearHandle::writeDefault(int mouseType, int number, bool *ok) const
{
    const QJsonObject object = createDefault(mouseType);
    const bool written = write(mouseType, number, object);
    if (ok)
        *ok = written;
    return object;
}

QJsonObject GearHandle::read(int mouseType, int number) const
{
    QJsonObject object;
    JsonHandle::readObject(currentCpiSettingFilePath(mouseType, number), &object);
    return object;
}

QJsonObject GearHandle::load(int mouseType, int number, bool *ok) const
{
    const QString path = currentCpiSettingFilePath(mouseType, number);
    KxSafeFile::PathLocker lock(path);
    QJsonObject object;
    QString damage;
    const JsonHandle::Parsed parsed = JsonHandle::readObject(path, &object, &damage);
    if (parsed == JsonHandle::Parsed::Object) {
        if (isUsable(object)) {
            if (ok)
                *ok = true;
            return object;
        }
        // A parsed object without seven level objects counts as damage, the same as a file that
        // does not parse.
        damage = QStringLiteral("\"%1\" does not hold %2 levels").arg(kGearData).arg(kLevelCount);
    }
    // An unreadable file, or a damaged one that cannot be moved aside, gets defaults in memory
    // only. A missing file carries no damage and falls through to writing the defaults, as does a
    // damaged one once it has been moved aside.
    if (parsed == JsonHandle::Parsed::Unreadable || (!damage.isEmpty() && !JsonHandle::keepDamagedFile(path, damage))) {
        if (ok)
            *ok = false;
        return createDefault(mouseType);
    }
    return writeDefault(mouseType, number, ok);
}

int GearHandle::getGearCurrentValue(const QJsonObject &object, int level)
{
    // A level out of range, or a missing member, yields 0 through QJsonValue's Undefined defaults.
    return object.value(kGearData).toArray().at(level).toObject().value(kGearCurrentValue).toInt();
}

bool GearHandle::isUsable(const QJsonObject &object)
{
    const QJsonValue data = object.value(kGearData);
    // Entries beyond the seventh are allowed; only the first seven must be objects.
    if (!data.isArray() || data.toArray().size() < kLevelCount)
        return false;
    const QJsonArray levels = data.toArray();
    for (int i = 0; i < kLevelCount; ++i)
        if (!levels.at(i).isObject())
            return false;
    return true;
}

void GearHandle::setLevelMember(QJsonObject &object, int level, const QString &key, const QJsonValue &value)
{
    // The JSON containers are values, so the level is copied out, changed, put back into the
    // array, and the array put back into the object.
    QJsonArray levels = object.value(kGearData).toArray();
    QJsonObject entry = levels.at(level).toObject();
    entry.insert(key, value);
    levels.replace(level, entry);
    object.insert(kGearData, levels);
}

bool GearHandle::setGearCurrentValue(int mouseType, int number, QJsonObject &object, int level, int value) const
{
    if (level < 0 || level >= kLevelCount) {
        qWarning() << "CPI level out of range:" << level;
        return false;
    }
    // Unlike setGearEnable, a missing GearData does not refuse the change: the object is rebuilt
    // from the defaults.
    if (!isUsable(object))
        object = createDefault(mouseType);
    setLevelMember(object, level, kGearCurrentValue, value);
    return write(mouseType, number, object);
}

bool GearHandle::setGearEnable(int mouseType, int number, QJsonObject &object, int level, bool enabled) const
{
    if (level < 0 || level >= kLevelCount) {
        qWarning() << "CPI level out of range:" << level;
        return false;
    }
    if (!object.contains(kGearData))
        return false;
    if (!isUsable(object))
        object = createDefault(mouseType);
    setLevelMember(object, level, kGearEnable, enabled);
    return write(mouseType, number, object);
}

bool GearHandle::isGearEnabled(const QJsonObject &object, int level)
{
    const QJsonValue v = object.value(kGearData).toArray().at(level).toObject().value(kGearEnable);
    if (v.isBool())
        return v.toBool();
    // A number is on unless it is 0; strings, null or an absent member all count as on.
    return !v.isDouble() || v.toDouble() != 0;
}

// Example: with index 1 off and the others on, a family A read of [400,800,1600,3200,6400,12800,0]
// has six values on and six enabled rows [0,2,3,4,5,6], so it becomes
// [400,0,800,1600,3200,6400,12800].
QList<DWORD> GearHandle::placeLevels(const QList<DWORD> &read, const QJsonObject &gear)
{
    if (!isUsable(gear))
        return read;
    // Only the first seven entries are rearranged; any beyond them stay as read.
    const int rows = qMin(int(read.size()), int(kLevelCount));
    QList<DWORD> on;
    for (int i = 0; i < rows; ++i)
        if (read.at(i) != 0)
            on.append(read.at(i));
    QList<int> enabledRows;
    for (int i = 0; i < rows; ++i)
        if (isGearEnabled(gear, i))
            enabledRows.append(i);
    // The counts must match exactly, or the positions could not be paired one to one.
    if (on.size() != enabledRows.size())
        return read;
    QList<DWORD> placed = read;
    for (int i = 0; i < rows; ++i)
        placed[i] = 0;
    for (int k = 0; k < enabledRows.size(); ++k)
        placed[enabledRows.at(k)] = on.at(k);
    return placed;
}

bool GearHandle::write(int mouseType, int number, const QJsonObject &object) const
{
    return KxSafeFile::writeAtomic(currentCpiSettingFilePath(mouseType, number),
                                   QJsonDocument(object).toJson(QJsonDocument::Compact));
}
