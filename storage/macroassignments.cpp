/*
 * Keeps one JSON record per model that maps each configuration to its buttons and each button to
 * the macro files on it, plus an "Unnoted" list of configurations whose buttons are not accounted
 * for. Every read goes through readRecord, which checks the shape with shapeProblem and sets
 * damaged files aside. Every change goes through updateRecord, which holds the record path's lock
 * across reading, changing and writing. update narrows a change to the "Configurations" object.
 * Public functions turn absolute macro paths into folder-relative keys with macroKey, and the
 * functions that span all models visit one mouse type per model folder.
 */
#include "storage/macroassignments.h"

#include "model/mousetype.h"
#include "storage/jsonhandle.h"
#include "storage/paths.h"
#include "storage/safefile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace MacroAssignments {
namespace {

const char kFileName[] = "MacroButtons.json";
const char kVersion[] = "Version";
const char kConfigurations[] = "Configurations";
const char kUnnoted[] = "Unnoted";
// Stamped on every write by writeRecord; shapeProblem never looks at "Version", so reading does
// not depend on it.
constexpr int kFormatVersion = 1;
// Buttons 1..32 are what shapeProblem and setMacrosOn accept and what placesOf scans, in numeric
// order.
constexpr int kFirstButton = 1;
constexpr int kLastButton = 32;
// More macros than any button plays: a longer list is not one we wrote.
constexpr int kMaxMacrosPerButton = 8;

// A key names a file below the macro folder: relative, no way out of it.
bool isSafeKey(const QString &key)
{
    // Rejects empty keys, keys over 512 characters, backslashes and absolute paths before
    // splitting, so only forward-slash relative keys reach the part check.
    if (key.isEmpty() || key.size() > 512 || key.contains(QLatin1Char('\\')) || QDir::isAbsolutePath(key))
        return false;
    // A doubled or trailing slash yields an empty part, so "a//b.json" and "a/" fail just as
    // "../x.json" and "./x.json" do.
    const QStringList parts = key.split(QLatin1Char('/'));
    return std::none_of(parts.cbegin(), parts.cend(), [](const QString &p) {
        return p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..");
    });
}

// Writes the parsed number to *value even when the key is rejected; callers only use it after a
// true result.
bool inRange(const QString &key, int low, int high, int *value)
{
    bool ok = false;
    *value = key.toInt(&ok);
    // The round trip through QString::number accepts only the canonical decimal form: "04" parses
    // to 4, but "4" != "04", so that key is refused.
    return ok && *value >= low && *value <= high && QString::number(*value) == key;
}

// What is wrong with the record's shape; empty when it is one we can use.
// Members we do not know are left alone (a later version may add some).
QString shapeProblem(const QJsonObject &record)
{
    // An absent "Unnoted" is fine; a present one must be an array of at most five entries.
    const QJsonValue unnoted = record.value(QLatin1String(kUnnoted));
    if (!unnoted.isUndefined()) {
        if (!unnoted.isArray() || unnoted.toArray().size() > kLastConfiguration)
            return QStringLiteral("\"Unnoted\" is not a list of configurations");
        for (const QJsonValue &c : unnoted.toArray())
            if (!c.isDouble() || c.toInt() < kFirstConfiguration || c.toInt() > kLastConfiguration ||
                c.toDouble() != c.toInt())
                return QStringLiteral("\"Unnoted\" names no configuration of 1..5");
    }
    const QJsonValue configurations = record.value(QLatin1String(kConfigurations));
    // A record without "Configurations" (for example one begun by startIfFresh) is usable as it
    // is.
    if (configurations.isUndefined())
        return QString();
    if (!configurations.isObject())
        return QStringLiteral("\"Configurations\" is not an object");
    const QJsonObject byConfig = configurations.toObject();
    for (auto c = byConfig.constBegin(); c != byConfig.constEnd(); ++c) {
        int number = 0;
        // Every configuration key must be canonical 1..5 and hold an object of buttons.
        if (!inRange(c.key(), kFirstConfiguration, kLastConfiguration, &number) || !c.value().isObject())
            return QStringLiteral("configuration \"%1\" is not one of 1..5 with buttons").arg(c.key());
        const QJsonObject byButton = c.value().toObject();
        for (auto b = byButton.constBegin(); b != byButton.constEnd(); ++b) {
            int button = 0;
            // Every button key must be canonical 1..32 and hold an array of at most
            // kMaxMacrosPerButton entries.
            if (!inRange(b.key(), kFirstButton, kLastButton, &button) || !b.value().isArray() ||
                b.value().toArray().size() > kMaxMacrosPerButton)
                return QStringLiteral("button \"%1\" of configuration %2 is not a list of macros")
                    .arg(b.key(), c.key());
            // Each entry must be a string passing isSafeKey, so macrosOn can join it to the macro
            // folder without leaving it.
            for (const QJsonValue &file : b.value().toArray())
                if (!file.isString() || !isSafeKey(file.toString()))
                    return QStringLiteral("button %1 of configuration %2 names no macro file below the macro folder")
                        .arg(b.key(), c.key());
        }
    }
    return QString();
}

// The record of a model; a damaged one is kept aside and read as empty.
// The caller holds the path's lock.
QJsonObject readRecord(const QString &path, bool *usable)
{
    QJsonObject record;
    QString damage;
    const JsonHandle::Parsed parsed = JsonHandle::readObject(path, &record, &damage);
    *usable = true;
    if (parsed == JsonHandle::Parsed::Missing)
        return QJsonObject();
    // The shape is only checked for a parsed object; any other outcome keeps the damage text that
    // readObject gave.
    if (parsed == JsonHandle::Parsed::Object)
        damage = shapeProblem(record);
    if (parsed == JsonHandle::Parsed::Object && damage.isEmpty())
        return record;
    // Unreadable, or damaged and not movable: it must not be replaced.
    if (parsed == JsonHandle::Parsed::Unreadable || !JsonHandle::keepDamagedFile(path, damage))
        *usable = false;
    // The caller gets an empty object in every failing case and tells "empty, may be replaced"
    // from "must not be replaced" only through *usable. Once a damaged file has been moved aside,
    // updateRecord finds no file and begins a fresh record.
    return QJsonObject();
}

bool writeRecord(const QString &path, QJsonObject record)
{
    // The record is taken by value, so inserting "Version" leaves the caller's object untouched;
    // the compact JSON is written atomically.
    record.insert(QLatin1String(kVersion), kFormatVersion);
    return KxSafeFile::writeAtomic(path, QJsonDocument(record).toJson(QJsonDocument::Compact));
}

// The configurations stored so far (their files exist).
QJsonArray storedConfigurations(int mouseType)
{
    // Configurations 1..5 whose current configuration file exists, in ascending order.
    QJsonArray stored;
    for (int c = kFirstConfiguration; c <= kLastConfiguration; ++c)
        if (QFileInfo::exists(JsonHandle::currentConfigJsonFilePath(mouseType, c)))
            stored.append(c);
    return stored;
}

// Reads, changes and writes a model's record under its lock. change returns
// false when it changed nothing (nothing is written then). A record begun now
// starts with the configurations stored before it as unnoted.
template <typename Change> bool updateRecord(int mouseType, Change change)
{
    // The lock is held from the read through the write, so two concurrent changes to one model
    // cannot overwrite each other.
    const QString path = recordFilePath(mouseType);
    KxSafeFile::PathLocker lock(path);
    bool usable = true;
    QJsonObject record = readRecord(path, &usable);
    // An unreadable record, or a damaged one that could not be moved aside, is never overwritten;
    // the change is not applied.
    if (!usable)
        return false;
    // Checked after readRecord, so both a missing file and one just moved aside count as a new
    // record and take the stored configurations as unnoted.
    if (!QFileInfo::exists(path)) {
        const QJsonArray stored = storedConfigurations(mouseType);
        if (!stored.isEmpty())
            record.insert(QLatin1String(kUnnoted), stored);
    }
    // An unchanged record is not written, so a seeded "Unnoted" list only reaches disk together
    // with a real change; the call still reports success.
    if (!change(&record))
        return true;
    return writeRecord(path, record);
}

// The same for a change of the buttons of the configurations.
template <typename Change> bool update(int mouseType, Change change)
{
    // A missing or non-object "Configurations" member reads as an empty object here, and the
    // member is written back only when the inner change reports a change.
    return updateRecord(mouseType, [&](QJsonObject *record) {
        QJsonObject byConfig = record->value(QLatin1String(kConfigurations)).toObject();
        if (!change(&byConfig))
            return false;
        record->insert(QLatin1String(kConfigurations), byConfig);
        return true;
    });
}

// Adds a configuration to the unnoted ones, or takes it out; false when it
// already was (or was not) there.
bool setUnnoted(QJsonObject *record, int configuration, bool unnoted)
{
    QJsonArray list = record->value(QLatin1String(kUnnoted)).toArray();
    // Covers both no-op cases: adding a configuration already listed, or removing one that is
    // absent.
    if (list.contains(configuration) == unnoted)
        return false;
    // Removal walks backwards and drops every copy, so indices stay valid and a repeated entry is
    // removed in full.
    if (unnoted)
        list.append(configuration);
    else
        for (int i = list.size() - 1; i >= 0; --i)
            if (list.at(i).toInt() == configuration)
                list.removeAt(i);
    // An empty list removes the member rather than storing [].
    if (list.isEmpty())
        record->remove(QLatin1String(kUnnoted));
    else
        record->insert(QLatin1String(kUnnoted), list);
    return true;
}

// Forgets the configuration's buttons and marks it noted or unnoted. Always
// written: a record begun here must be kept.
bool resetConfiguration(int mouseType, int configuration, bool unnoted)
{
    // The lambda reports a change even when nothing differs, so the record is always written. A
    // first call therefore creates the file, and "Configurations" may be stored as an empty
    // object.
    return updateRecord(mouseType, [&](QJsonObject *record) {
        QJsonObject byConfig = record->value(QLatin1String(kConfigurations)).toObject();
        byConfig.remove(QString::number(configuration));
        record->insert(QLatin1String(kConfigurations), byConfig);
        setUnnoted(record, configuration, unnoted);
        return true;
    });
}

// Ignores usability: a damaged or unreadable record reads as having no configurations.
QJsonObject configurationsOf(int mouseType)
{
    const QString path = recordFilePath(mouseType);
    KxSafeFile::PathLocker lock(path);
    bool usable = true;
    return readRecord(path, &usable).value(QLatin1String(kConfigurations)).toObject();
}

// One mouse type per model folder (variants share their model's folder).
QList<int> typesWithOwnFolder()
{
    // The first type met in allModels order stands for each folder, so that order decides the
    // order of placesOf; types of Family::None are skipped.
    QList<int> types;
    QSet<QString> folders;
    for (const ModelInfo &m : allModels()) {
        if (m.family == Family::None)
            continue;
        const QString folder = modelFolderName(m.type);
        if (!folders.contains(folder)) {
            folders.insert(folder);
            types.append(m.type);
        }
    }
    return types;
}

} // namespace

QString recordFilePath(int mouseType)
{
    // The record sits beside the configuration files in the model's local folder.
    return currentConfigMouseLocalFilePath(mouseType) + QLatin1Char('/') + QLatin1String(kFileName);
}

QString macroKey(const QString &macroPath)
{
    // Both paths are cleaned first, so "a/./b" and "a/../a/b" compare equal. A relative macroPath
    // is resolved against the current directory by absoluteFilePath.
    const QString root = QDir::cleanPath(macroDirPath());
    const QString file = QDir::cleanPath(QFileInfo(macroPath).absoluteFilePath());
    // Requiring root plus "/" rejects both the folder itself and a sibling such as
    // "<root>Extra/x.json".
    if (!file.startsWith(root + QLatin1Char('/')))
        return QString();
    // Example: root "/data/macro" and file "/data/macro/PlayerCustom/a.json" give the key
    // "PlayerCustom/a.json".
    const QString key = file.mid(root.size() + 1);
    return isSafeKey(key) ? key : QString();
}

QStringList macrosOn(int mouseType, int configuration, int button)
{
    // Each missing level yields an empty value, so an unknown model, configuration or button ends
    // as an empty array; the files are not checked for existence.
    const QJsonArray files = configurationsOf(mouseType)
                                 .value(QString::number(configuration))
                                 .toObject()
                                 .value(QString::number(button))
                                 .toArray();
    QStringList paths;
    // Keys are joined to the macro folder as it is now, which is why a moved data folder keeps
    // them valid.
    for (const QJsonValue &file : files)
        paths.append(macroDirPath() + QLatin1Char('/') + file.toString());
    return paths;
}

bool setMacrosOn(int mouseType, int configuration, int button, const QStringList &macroPaths)
{
    // Out-of-range numbers are refused before the record is read or locked.
    if (configuration < kFirstConfiguration || configuration > kLastConfiguration || button < kFirstButton ||
        button > kLastButton)
        return false;
    // Paths outside the macro folder are dropped silently, and only the first eight valid ones are
    // kept in order. A list whose paths all lie outside the folder therefore clears the button.
    QJsonArray keys;
    for (const QString &path : macroPaths) {
        const QString key = macroKey(path);
        if (!key.isEmpty() && keys.size() < kMaxMacrosPerButton)
            keys.append(key);
    }
    return update(mouseType, [&](QJsonObject *byConfig) {
        const QString c = QString::number(configuration);
        QJsonObject byButton = byConfig->value(c).toObject();
        const QString b = QString::number(button);
        // Clearing a button that holds nothing is no change, so nothing is written and the call
        // still succeeds.
        if (keys.isEmpty() && !byButton.contains(b))
            return false;
        if (keys.isEmpty())
            byButton.remove(b);
        else
            byButton.insert(b, keys);
        // An emptied configuration is removed, so the record holds no empty button objects.
        if (byButton.isEmpty())
            byConfig->remove(c);
        else
            byConfig->insert(c, byButton);
        return true;
    });
}

bool clearButton(int mouseType, int configuration, int button)
{
    // The empty list goes down the clearing path of setMacrosOn.
    return setMacrosOn(mouseType, configuration, button, QStringList());
}

bool clearConfiguration(int mouseType, int configuration)
{
    // Drops the configuration's buttons and takes it off the unnoted list.
    return resetConfiguration(mouseType, configuration, false);
}

// Drops the configuration's buttons, since their files are unknown, and adds it to the unnoted
// list.
bool markUnnoted(int mouseType, int configuration) { return resetConfiguration(mouseType, configuration, true); }

bool startIfFresh(int mouseType)
{
    const QString path = recordFilePath(mouseType);
    KxSafeFile::PathLocker lock(path);
    // Nothing is written when a record exists or any configuration is already stored; the latter
    // case is left to updateRecord's unnoted seeding.
    if (QFileInfo::exists(path) || !storedConfigurations(mouseType).isEmpty())
        return true;
    // Writes just {"Version":1}; later updates then find the file and seed no unnoted
    // configurations.
    return writeRecord(path, QJsonObject());
}

QList<Place> placesOf(const QString &macroPath)
{
    // A path outside the macro folder cannot be recorded, so it has no places.
    const QString key = macroKey(macroPath);
    QList<Place> places;
    if (key.isEmpty())
        return places;
    // Each model's record is read under its own lock, one after another, not as one snapshot. A
    // button listing the key twice still yields one Place.
    for (int type : typesWithOwnFolder()) {
        const QJsonObject byConfig = configurationsOf(type);
        for (int c = kFirstConfiguration; c <= kLastConfiguration; ++c) {
            const QJsonObject byButton = byConfig.value(QString::number(c)).toObject();
            for (int b = kFirstButton; b <= kLastButton; ++b)
                if (byButton.value(QString::number(b)).toArray().contains(key))
                    places.append({type, c, b});
        }
    }
    return places;
}

bool forgetMacro(const QString &macroPath)
{
    const QString key = macroKey(macroPath);
    // A file outside the macro folder was never recorded, so there is nothing to forget.
    if (key.isEmpty())
        return true;
    bool ok = true;
    for (int type : typesWithOwnFolder()) {
        // Models without a record are skipped, so forgetting a macro never begins a record or
        // seeds unnoted configurations.
        if (!QFileInfo::exists(recordFilePath(type)))
            continue;
        // update is evaluated before "&& ok", so every model is still attempted after an earlier
        // failure, and any single failure makes the result false.
        ok = update(type,
                    [&](QJsonObject *byConfig) {
                        bool changed = false;
                        // keys() returns copies, so members can be removed while iterating;
                        // emptied buttons and configurations are pruned as in setMacrosOn.
                        for (const QString &c : byConfig->keys()) {
                            QJsonObject byButton = byConfig->value(c).toObject();
                            for (const QString &b : byButton.keys()) {
                                QJsonArray files = byButton.value(b).toArray();
                                for (int i = files.size() - 1; i >= 0; --i)
                                    if (files.at(i).toString() == key) {
                                        files.removeAt(i);
                                        changed = true;
                                    }
                                if (files.isEmpty())
                                    byButton.remove(b);
                                else
                                    byButton.insert(b, files);
                            }
                            if (byButton.isEmpty())
                                byConfig->remove(c);
                            else
                                byConfig->insert(c, byButton);
                        }
                        return changed;
                    }) &&
             ok;
    }
    return ok;
}

bool hasUnrecordedConfigurations()
{
    // Returns on the first model found; each model's check holds that model's lock.
    for (int type : typesWithOwnFolder()) {
        const QString path = recordFilePath(type);
        KxSafeFile::PathLocker lock(path);
        // Without a record, any stored configuration counts as unnoted.
        if (!QFileInfo::exists(path)) {
            if (!storedConfigurations(type).isEmpty())
                return true;
            continue;
        }
        bool usable = true;
        // A damaged or unreadable record reads as empty, so it contributes no unnoted
        // configurations.
        if (!readRecord(path, &usable).value(QLatin1String(kUnnoted)).toArray().isEmpty())
            return true;
    }
    return false;
}

} // namespace MacroAssignments
