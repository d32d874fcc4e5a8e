#pragma once
// Which macro file sits on which button of which configuration.
//
// The configuration files keep only the encoded macro that went into the mouse,
// so nothing there says which of the user's macro files it came from. This
// record does: one small file per model, "MacroButtons.json", in the model's
// profile folder ("AFile", which holds the configuration files), so a profile
// backup and its restore carry it along with the configurations it describes:
//
//   {"Version": 1,
//    "Configurations": {"1": {"4": ["PlayerCustom/20260101120000000.json"]},
//                       "3": {"7": ["PlayerCustom/20260101120000000.json"]}},
//    "Unnoted": [2]}
//
// Configuration 1..5 -> button 4..17 -> the macro files on it (a list: the left
// button of some models plays several), each named relative to the macro
// folder, so a moved data folder or a restored backup keeps them true. The
// file name, not the macro's "Name", is the key: renaming a macro changes its
// "Name" only, and the button shows the new name at once. "Unnoted" lists the
// configurations whose buttons may hold macros nobody noted: those that were
// there before the record began (saved by an earlier version), and one that
// took its buttons from the mouse.
//
// The record is written by whoever changes a button (the device coordinator,
// just before the mouse takes the change, undone when it refuses) and cleared
// where a button loses its macro. A model without a record (configurations
// from earlier versions) shows no names. A damaged record is kept aside like a
// damaged configuration file and read as empty. Writes are atomic; one lock
// per path keeps the device thread and the window from losing each other's
// updates.
#include <QList>
#include <QString>
#include <QStringList>

namespace MacroAssignments {

constexpr int kFirstConfiguration = 1;
constexpr int kLastConfiguration = 5;

// One button of one configuration of one model that holds a macro.
struct Place {
    int mouseType = 0;
    int configuration = 0;
    int button = 0;
    bool operator==(const Place &o) const
    {
        return mouseType == o.mouseType && configuration == o.configuration && button == o.button;
    }
};

// The record file of a model (nothing is created).
QString recordFilePath(int mouseType);

// A macro file's key in the record: its path relative to the macro folder;
// empty for a file outside that folder (it is not recorded).
QString macroKey(const QString &macroPath);

// The macro files recorded on a button (absolute paths, in play order); empty
// when none is known.
QStringList macrosOn(int mouseType, int configuration, int button);

// Records macroPaths as the button's macros (an empty list clears the button).
// False when the record could not be written.
bool setMacrosOn(int mouseType, int configuration, int button, const QStringList &macroPaths);
bool clearButton(int mouseType, int configuration, int button);
// Forgets every button of one configuration: it holds the factory buttons now.
bool clearConfiguration(int mouseType, int configuration);
// The configuration's buttons came from somewhere else (the mouse): what macro
// files they play is not known.
bool markUnnoted(int mouseType, int configuration);
// Begins the model's record when none exists yet and no configuration is
// stored either (a first start): every configuration is noted from then on.
bool startIfFresh(int mouseType);

// Every recorded place of a macro file, over all models, in model, then
// configuration, then button order.
QList<Place> placesOf(const QString &macroPath);
// Removes the macro file from every place it is recorded on (after it was
// deleted). False when a record could not be written.
bool forgetMacro(const QString &macroPath);

// Whether a configuration exists whose buttons may hold a macro nobody noted
// (see "Unnoted"; a model with configuration files and no record has only such).
bool hasUnrecordedConfigurations();

} // namespace MacroAssignments
