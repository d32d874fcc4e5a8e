#pragma once
// What a mouse button can be set to, in one place: the button titles, the
// basic functions with the rules that decide which buttons offer them, the two
// key-name tables, the texts that describe a button's current assignment, and
// the named assignments of the command-line tool. The key assignment dialog,
// the main settings page, the macro editor and kxctl all read from here, so the
// window and scripts agree on every value.
#include "protocol/sharedtypes.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

namespace KeyCatalogue {

// ---- buttons -----------------------------------------------------------------
constexpr int kFirstButton = 4;
constexpr int kLastButton = 17;
constexpr int kLeftButton = 4;

// The buttons a model has: family A 4..14, family B 4..8 and 11..15, with 16
// and 17 where the model gives them a factory function; none for a code that
// opens no mouse.
QList<int> modelButtons(int mouseType);
// INI group name of a button ("LeftKey", …); empty for 9, 10 and unknown buttons.
QString buttonIniName(int button);
// UI text number of the button's title on a model; 0 for unknown buttons.
int buttonTitleTextNumber(int button, int mouseType);
// The title itself (button 13 on types 4 and 6 drops every "+").
QString buttonTitle(int button, int mouseType);

// ---- modifiers -----------------------------------------------------------------
enum ModifierBit : int { ModCtrl = 1, ModShift = 2, ModAlt = 4, ModWin = 8 };
// "CTRL", "SHIFT", "CTRL + SHIFT", … for masks 1..15; empty otherwise.
QString modifierName(int mask);

// ---- basic functions -----------------------------------------------------------
struct BasicFunction {
    int itemCode;   // 0..21, the row's identity
    int textNumber; // UI text of the row, 0 when `literal` is used
    const char *literal;
    int changeType;
    int trueValue;
    int modifier;
};
constexpr int kBasicFunctionCount = 22;
const QVector<BasicFunction> &basicFunctions();
const BasicFunction *basicFunctionByItemCode(int itemCode);
QString basicFunctionText(const BasicFunction &row);
// Whether the basic function list of `button` on `mouseType` holds the row.
bool isBasicFunctionOffered(int itemCode, int button, int mouseType);
// Item codes of the list, in list order.
QList<int> offeredBasicFunctions(int button, int mouseType);
// The assignment a row produces for a button.
ButtonChange basicFunctionChange(int button, const BasicFunction &row);

// Display name of a function code (reported with change type 31); empty when it has none.
QString functionName(int code);

// ---- key names -------------------------------------------------------------------
struct KeyName {
    const char *name; // UTF-8
    int code;         // Windows virtual-key code
};
// The key-to-name table (110 entries) shared with the macro editor; searched
// from the first entry, first match wins.
const QVector<KeyName> &keyNameTable();
// Name of a key code from that table; empty when it has none.
QString keyName(int code);
// Code of a name from that table (first match), -1 when none.
int keyCodeForName(const QString &name, Qt::CaseSensitivity cs = Qt::CaseSensitive);

// The dialog's name-to-key map (99 entries).
const QMap<QString, int> &combinationKeyMap();
// A key code shown by the first name, in UTF-16 order, that maps to it; empty when none.
QString combinationKeyName(int code);

// ---- current assignment --------------------------------------------------------
// Change types the profile managers report for display.
constexpr int kShowNothing = -1;
// Text describing a reported assignment, as the dialog's label and the changed
// hotspot show it; empty for change types without a description.
QString assignmentText(int changeType, int trueValue, int modifyKey);

// ---- macros ------------------------------------------------------------------------
constexpr int kMacroTypeWhileHeld = 4;
constexpr int kWarningHeldMacroRefused = 43;
constexpr int kWarningEmptyMacro = 50;
constexpr int kWarningEmptyMacroInList = 51;
// How many macros may be checked together for a button (a list only on button 4).
int macroCheckLimit(int button, int mouseType);
// Whether a play-while-held macro is refused on the button.
bool refusesHeldMacro(int button, int mouseType);
// Warning raised when one macro file is assigned; 0 when it may be assigned.
int singleMacroWarning(int button, int mouseType, int macroType, int eventCount);

// ---- named assignments (kxctl set-button) ---------------------------------------
//   key:[CTRL+][SHIFT+][ALT+][WIN+]NAME   NAME from the key-to-name table, any case
//   func:CODE                             basic function item 0..21, "DPI+" = 18, "DPI-" = 19
//   macro:FILE                            a macro file
//   disable | default
struct NamedAssignment {
    enum Kind { Invalid, Change, Macro };
    Kind kind = Invalid;
    ButtonChange change; // Change
    QString macroPath;   // Macro
    QString error;       // Invalid: why
};
NamedAssignment parseNamedAssignment(int button, const QString &text, int mouseType);

} // namespace KeyCatalogue
