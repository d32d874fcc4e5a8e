/*
 * Holds the tables that name mouse buttons, modifier masks, basic functions and keys, and the
 * lookups that turn codes into display text or typed text into button changes. Each table is a
 * constant array or a vector built once on first use, and every lookup is a linear scan that
 * returns its first match. Button titles and offered functions depend on the model, reached
 * through openableModel and the family tests. parseNamedAssignment reads "key:", "func:",
 * "macro:", "disable" and "default" and turns them into a ButtonChange, using the same
 * availability checks that decide which basic functions a button offers.
 */
#include "protocol/keycatalogue.h"

#include "model/mousetype.h"
#include "protocol/familyb/codec.h"
#include "storage/language.h"

#include <initializer_list>

namespace KeyCatalogue {
namespace {

// A linear scan of a brace list, used for the short button sets below.
bool oneOf(int value, std::initializer_list<int> set)
{
    for (int v : set)
        if (v == value)
            return true;
    return false;
}

// Title of a button: `text`, or the text of the variant for the model's button group.
struct TitleVariant {
    ButtonGroup group;
    int text;
};
// One row per button code 4..17: its ini key name (empty for 9 and 10), its default title text
// number, its titles for particular button groups, and whether a matching variant's title loses
// its '+' characters.
struct ButtonRow {
    int button;
    const char *iniName;
    int text;
    std::initializer_list<TitleVariant> variants;
    bool variantDropsPlus;
};

using BG = ButtonGroup;
// The RA440 group has side buttons on both sides: each is titled by its side.
// Buttons 7 and 8 are forward and back everywhere else (family B's factory
// words say so too), which keeps the side buttons 15..17 apart from them.
const ButtonRow kButtons[] = {
    {4, "LeftKey", 263, {}, false},
    {5, "MidKey", 264, {}, false},
    {6, "RightKey", 265, {}, false},
    {7, "FowardKey", 266, {{BG::RA440, 371}}, false},
    {8, "BackKey", 268, {{BG::RA440, 372}}, false},
    {9, "", 273, {{BG::RA440, 373}}, false},
    {10, "", 274, {{BG::RA440, 374}}, false},
    {11, "WheelFoward", 271, {}, false},
    {12, "WheelBack", 270, {}, false},
    {13, "DPIAdd", 290, {{BG::KX410, 275}}, true},
    {14, "DPIReduce", 276, {{BG::KX530, 142}}, false},
    {15, "Custom1", 269, {{BG::KX420, 272}, {BG::KX410, 272}}, false},
    {16, "Custom2", 267, {}, false},
    {17, "Custom3", 273, {}, false},
};

// Null for any code outside the table, which makes the name and title lookups return an empty
// string or 0.
const ButtonRow *buttonRow(int button)
{
    for (const ButtonRow &row : kButtons)
        if (row.button == button)
            return &row;
    return nullptr;
}

// The variant of a row for a model that can be opened; null: the row's own text.
const TitleVariant *titleVariant(const ButtonRow &row, int mouseType)
{
    // An unknown or unopenable model gives null, so every variant is skipped and the row's own
    // text applies; otherwise the first variant whose group equals the model's button group wins.
    const ModelInfo *model = openableModel(mouseType);
    for (const TitleVariant &v : row.variants)
        if (model && v.group == model->buttons)
            return &v;
    return nullptr;
}

// Indexed by the modifier mask, with bit 1 CTRL, 2 SHIFT, 4 ALT and 8 WIN as the names show; mask
// 5, for example, gives "CTRL + ALT".
const char *const kModifierNames[16] = {
    "",
    "CTRL",
    "SHIFT",
    "CTRL + SHIFT",
    "ALT",
    "CTRL + ALT",
    "SHIFT + ALT",
    "CTRL + SHIFT + ALT",
    "WIN",
    "CTRL + WIN",
    "SHIFT + WIN",
    "CTRL + SHIFT + WIN",
    " ALT + WIN",
    "CTRL + ALT + WIN",
    "SHIFT + ALT + WIN",
    "CTRL + SHIFT + ALT + WIN",
};

// Function code -> name: a UI text number, or a literal.
struct FunctionNameRow {
    int code;
    int textNumber;
    const char *literal;
};
// The codes are not contiguous, so lookup goes by value; several codes may share one text number,
// as 42 and 45 both use 290.
const FunctionNameRow kFunctionNames[] = {
    {0, 125, nullptr},  {1, 126, nullptr},  {2, 127, nullptr},  {3, 128, nullptr},  {4, 129, nullptr},
    {5, 130, nullptr},  {6, 131, nullptr},  {48, 132, nullptr}, {49, 133, nullptr}, {50, 134, nullptr},
    {51, 135, nullptr}, {52, 136, nullptr}, {39, 137, nullptr}, {38, 138, nullptr}, {37, 139, nullptr},
    {35, 140, nullptr}, {47, 141, nullptr}, {44, 142, nullptr}, {55, 143, nullptr}, {56, 238, nullptr},
    {36, 235, nullptr}, {42, 290, nullptr}, {45, 290, nullptr}, {46, 276, nullptr},
};

// A literal, when present, takes precedence over the translated UI text.
QString textOf(int textNumber, const char *literal)
{
    return literal ? QString::fromUtf8(literal) : uiText(textNumber);
}

// Names of the modifier words accepted before a key name, with their bits.
struct ModifierWord {
    const char *word;
    int bit;
};
const ModifierWord kModifierWords[] = {{"CTRL", ModCtrl}, {"SHIFT", ModShift}, {"ALT", ModAlt}, {"WIN", ModWin}};

// The match ignores case; 0 means the word is no modifier, which is what stops the parser below
// from reading further modifiers.
int modifierWordBit(const QString &word)
{
    for (const ModifierWord &m : kModifierWords)
        if (word.compare(QLatin1String(m.word), Qt::CaseInsensitive) == 0)
            return m.bit;
    return 0;
}

// Only the error text is set; every other field keeps its default.
NamedAssignment invalid(const QString &why)
{
    NamedAssignment a;
    a.error = why;
    return a;
}

NamedAssignment change(int button, int changeType, int trueValue, int modifier)
{
    NamedAssignment a;
    a.kind = NamedAssignment::Change;
    a.change = ButtonChange{button, changeType, trueValue, modifier};
    return a;
}

} // namespace

// ---- buttons -----------------------------------------------------------------

QList<int> modelButtons(int mouseType)
{
    // A model that cannot be opened has no buttons; family A always gets the fixed list 4..14.
    const ModelInfo *model = openableModel(mouseType);
    if (!model)
        return {};
    if (model->family == Family::A)
        return {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    // A family B button without a factory function is not on that model.
    QList<int> buttons;
    // Buttons 9 and 10 are never listed on family B, and only 16 and 17 are checked against the
    // factory word; every lower candidate is kept.
    for (int b : {4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17})
        if (b < 16 || FamilyB::originalButtonWord(mouseType, b) != 0)
            buttons << b;
    return buttons;
}

QString buttonIniName(int button)
{
    const ButtonRow *row = buttonRow(button);
    return row ? QString::fromLatin1(row->iniName) : QString();
}

int buttonTitleTextNumber(int button, int mouseType)
{
    const ButtonRow *row = buttonRow(button);
    if (!row)
        return 0;
    const TitleVariant *variant = titleVariant(*row, mouseType);
    return variant ? variant->text : row->text;
}

QString buttonTitle(int button, int mouseType)
{
    const ButtonRow *row = buttonRow(button);
    if (!row)
        return QString();
    QString title = uiText(buttonTitleTextNumber(button, mouseType));
    // Every '+' is removed only when a variant applied: button 13 on the KX410 group shows text
    // 275 without its '+', while the row's own text 290 keeps it.
    if (row->variantDropsPlus && titleVariant(*row, mouseType))
        title.remove(QLatin1Char('+'));
    return title;
}

// ---- modifiers -----------------------------------------------------------------

QString modifierName(int mask)
{
    // Keeps the index inside the 16-entry table; 0 (no modifier) and any mask above 15 give an
    // empty name.
    if (mask < 1 || mask > 15)
        return QString();
    return QString::fromLatin1(kModifierNames[mask]);
}

// ---- basic functions -----------------------------------------------------------

const QVector<BasicFunction> &basicFunctions()
{
    // Built once on first call; item codes run 0..21 in order, and each row carries the change
    // type, value and modifier that basicFunctionChange copies into a ButtonChange.
    static const QVector<BasicFunction> rows = {
        {0, 125, nullptr, CT_KeyCombination, 0x57, ModCtrl},
        {1, 126, nullptr, CT_KeyCombination, 0x4C, ModWin},
        {2, 127, nullptr, CT_KeyCombination, 0x52, ModWin},
        {3, 128, nullptr, CT_KeyCombination, 0x44, ModWin},
        {4, 129, nullptr, CT_KeyCombination, 0xBB, ModCtrl},
        {5, 130, nullptr, CT_KeyCombination, 0xBD, ModCtrl},
        {6, 131, nullptr, CT_KeyCombination, 0x46, ModCtrl},
        {7, 132, nullptr, CT_LeftClick, 0xF0, 0},
        {8, 133, nullptr, CT_RightClick, 0xF1, 0},
        {9, 134, nullptr, CT_MiddleClick, 0xF2, 0},
        {10, 135, nullptr, CT_ForwardClick, 0xF7, 0},
        {11, 136, nullptr, CT_BackClick, 0xF8, 0},
        {12, 137, nullptr, CT_MediaPlayer, 0x83, 1},
        {13, 138, nullptr, CT_VolumeDown, 0xEA, 0},
        {14, 139, nullptr, CT_VolumeUp, 0xE9, 0},
        {15, 140, nullptr, CT_Mute, 0xE2, 0},
        {16, 141, nullptr, CT_CpiInstant, 0, 0},
        {17, 142, nullptr, CT_LeftClickVariant, 0, 0},
        // The same words as the CPI buttons' own titles: "CPI up", "CPI down".
        {18, 290, nullptr, CT_CpiUp, 0, 0},
        {19, 276, nullptr, CT_CpiDown, 0, 0},
        {20, 143, nullptr, CT_SwitchMacro, 0, 0},
        {21, 238, nullptr, CT_ProfileLoop, 0, 0},
    };
    return rows;
}

const BasicFunction *basicFunctionByItemCode(int itemCode)
{
    // Null for any code not in the table, including the -1 the parser uses for text it could not
    // read.
    for (const BasicFunction &row : basicFunctions())
        if (row.itemCode == itemCode)
            return &row;
    return nullptr;
}

QString basicFunctionText(const BasicFunction &row) { return textOf(row.textNumber, row.literal); }

bool isBasicFunctionOffered(int itemCode, int button, int mouseType)
{
    if (!basicFunctionByItemCode(itemCode))
        return false;
    // Only items 16, 20 and 21 depend on the button or the model; every other known item is
    // offered on every button.
    switch (itemCode) {
    case 16: // instant CPI: not on the wheel, nor on the family A CPI+ button
        return !oneOf(button, {11, 12}) && !(button == 13 && isFamilyA(mouseType));
    case 20: // switching macros needs the macro list, which lives on the left button
        return button != kLeftButton;
    case 21: // profile cycling exists only on family B
        return !isFamilyA(mouseType);
    default:
        return true;
    }
}

QList<int> offeredBasicFunctions(int button, int mouseType)
{
    QList<int> codes;
    // Keeps the table's order, so the list comes out sorted by item code.
    for (const BasicFunction &row : basicFunctions())
        if (isBasicFunctionOffered(row.itemCode, button, mouseType))
            codes << row.itemCode;
    return codes;
}

ButtonChange basicFunctionChange(int button, const BasicFunction &row)
{
    return ButtonChange{button, row.changeType, row.trueValue, row.modifier};
}

QString functionName(int code)
{
    // Empty for a code without a name row; assignmentText then shows only the bare function label.
    for (const FunctionNameRow &row : kFunctionNames)
        if (row.code == code)
            return textOf(row.textNumber, row.literal);
    return QString();
}

// ---- key names -------------------------------------------------------------------

const QVector<KeyName> &keyNameTable()
{
    // Built once; the lambda places generated runs between the literal rows: digits 1..9 as
    // 49..57, F1..F12 as 112..123 and NUM 1..NUM 9 as 97..105. Lookups stop at the first match, so
    // an entry listed twice resolves as its first occurrence.
    static const QVector<KeyName> table = [] {
        QVector<KeyName> t = {
            {"Q", 81}, {"W", 87}, {"E", 69}, {"R", 82}, {"T", 84}, {"Y", 89},  {"U", 85}, {"I", 73},
            {"O", 79}, {"P", 80}, {"A", 65}, {"S", 83}, {"D", 68}, {"F", 70},  {"G", 71}, {"H", 72},
            {"J", 74}, {"K", 75}, {"L", 76}, {"Z", 90}, {"K", 75}, {"L", 76},  {"Z", 90}, {"X", 88},
            {"C", 67}, {"V", 86}, {"B", 66}, {"N", 78}, {"M", 77}, {"~", 192},
        };
        static const char *const digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
        for (int i = 0; i < 9; ++i)
            t.append({digits[i], 49 + i});
        t += QVector<KeyName>{
            {"0", 48},     {"-", 189},       {"=", 187},      {"Backspace", 8}, {"|", 220},      {"[", 219},
            {"]", 221},    {";", 186},       {"/'", 222},     {"Enter", 13},    {"<", 188},      {">", 190},
            {"?", 191},    {"Tab", 9},       {"Cap", 20},     {"L_Shift", 160}, {"L_Ctrl", 162}, {"L_Alt", 164},
            {"L_Win", 91}, {"R_Shift", 161}, {"R_Ctrl", 163}, {"R_Alt", 165},   {"L_Alt", 164},  {"R_Win", 92},
            {"Space", 32}, {"ESC", 27},
        };
        static const char *const fkeys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
        for (int i = 0; i < 12; ++i)
            t.append({fkeys[i], 112 + i});
        static const char *const numpad[] = {"NUM 1", "NUM 2", "NUM 3", "NUM 4", "NUM 5",
                                             "NUM 6", "NUM 7", "NUM 8", "NUM 9"};
        for (int i = 0; i < 9; ++i)
            t.append({numpad[i], 97 + i});
        t += QVector<KeyName>{
            {"NUM 0", 96},      {"NUM -", 109},     {"NUM +", 107},      {"NUM *", 106},       {"NUM /", 111},
            {"NUM Enter", 108}, {"NUM Del", 110},   {"NUM Lock", 144},   {"Print", 42},        {"Scroll", 145},
            {"Pause", 19},      {"Insert", 45},     {"Home", 36},        {"Delete", 46},       {"End", 35},
            {"Page Up", 33},    {"Page Down", 34},  {"UP", 38},          {"DOWN", 40},         {"LEFT", 37},
            {"RIGHT", 39},      {"Left Button", 1}, {"Right Button", 2}, {"Middle Button", 4},
        };
        return t;
    }();
    return table;
}

QString keyName(int code)
{
    for (const KeyName &k : keyNameTable())
        if (k.code == code)
            return QString::fromUtf8(k.name);
    return QString();
}

int keyCodeForName(const QString &name, Qt::CaseSensitivity cs)
{
    // Case sensitivity is the caller's choice; -1 means no name matched, which the parser reads as
    // "not a key name".
    for (const KeyName &k : keyNameTable())
        if (name.compare(QString::fromUtf8(k.name), cs) == 0)
            return k.code;
    return -1;
}

const QMap<QString, int> &combinationKeyMap()
{
    // Built once: letters map to their own character codes, digits to 0x30 + d, F1..F12 to 0x70 +
    // i and NUMPAD0..9 to 0x60 + i; several names may share one code.
    static const QMap<QString, int> map = [] {
        QMap<QString, int> m;
        m.insert(QStringLiteral("ESCAPE"), 0x1B);
        for (int i = 0; i < 12; ++i)
            m.insert(QStringLiteral("F%1").arg(i + 1), 0x70 + i);
        for (int c = 'A'; c <= 'Z'; ++c)
            m.insert(QString(QChar(c)), c);
        for (int d = 0; d <= 9; ++d)
            m.insert(QString::number(d), 0x30 + d);
        const std::initializer_list<std::pair<const char *, int>> named = {
            {"TAB", 0x09},         {"CAPITAL", 0x14},     {"RETURN", 0x0D},      {"BACK", 0x08},     {"SPACE", 0x20},
            {";:", 0xBA},          {"+", 0xBB},           {",", 0xBC},           {"-", 0xBD},        {".", 0xBE},
            {"/?", 0xBF},          {"`~", 0xC0},          {"[{", 0xDB},          {"|", 0xDC},        {"]}", 0xDD},
            {"PrintScreen", 0x2C}, {"Scroll Lock", 0x91}, {"Pause Break", 0x13}, {"INSERT", 0x2D},   {"HOME", 0x24},
            {"PageUp", 0x21},      {"DELETE", 0x2E},      {"END", 0x23},         {"PageDown", 0x22}, {"↑", 0x26},
            {"↓", 0x28},           {"←", 0x25},           {"→", 0x27},           {"ADD", 0x6B},      {"SUB", 0x6D},
            {"*", 0x6A},           {"/", 0x6F},           {"NumLock", 0x90},     {"Enter", 0x0D},    {"Del", 0x6E},
            {"Ctrl", 0xA2},        {"Shfit", 0xA0},       {"Alt", 0xA4},         {"Win", 0x5B},      {"'\"", 0xDE},
        };
        for (const auto &entry : named)
            m.insert(QString::fromUtf8(entry.first), entry.second);
        for (int i = 0; i <= 9; ++i)
            m.insert(QStringLiteral("NUMPAD%1").arg(i), 0x60 + i);
        return m;
    }();
    return map;
}

QString combinationKeyName(int code)
{
    // QMap keeps its keys in QString order, which compares UTF-16 code units.
    const QMap<QString, int> &map = combinationKeyMap();
    // A reverse lookup by value: when names share a code, the first in key order is returned, so
    // for 0x0D "Enter" is shown rather than "RETURN", because 'E' sorts before 'R'.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.value() == code)
            return it.key();
    return QString();
}

// ---- current assignment --------------------------------------------------------

QString assignmentText(int changeType, int trueValue, int modifyKey)
{
    switch (changeType) {
    // With modifyKey 1 and trueValue 0x41 the result is uiText(293) followed by "CTRL + A"; with
    // modifyKey 0 only a space and "A" follow; a key code missing from the map leaves the modifier
    // name and a trailing space.
    case CT_Key: {
        const QString key = combinationKeyName(trueValue);
        QString text = uiText(293) + modifierName(modifyKey);
        if (!key.isEmpty() && modifyKey != 0)
            text += QStringLiteral(" +");
        return text + QLatin1Char(' ') + key;
    }
    case CT_Function: {
        const QString name = functionName(trueValue);
        // The "label: name" form appears only when the function code has a name.
        return name.isEmpty() ? uiText(123) : uiText(123) + QStringLiteral(": ") + name;
    }
    case CT_Macro:
        return uiText(292);
    case CT_Disabled:
        return uiText(291);
    default:
        return QString();
    }
}

// ---- macros ------------------------------------------------------------------------

int macroCheckLimit(int button, int mouseType)
{
    // A button other than the left one takes a single macro file; the left button takes a list of
    // up to 3 on family A and up to 4 on family B.
    if (button != kLeftButton)
        return 1;
    return isFamilyA(mouseType) ? 3 : 4;
}

bool refusesHeldMacro(int button, int mouseType)
{
    // The wheel buttons 11 and 12 refuse while-held macros on every model; the CPI buttons 13 and
    // 14 refuse them only on family A.
    return oneOf(button, {11, 12}) || (oneOf(button, {13, 14}) && isFamilyA(mouseType));
}

int singleMacroWarning(int button, int mouseType, int macroType, int eventCount)
{
    // This is checked before the event count, so an empty while-held macro on a refusing button
    // reports the refusal; 0 means no warning.
    if (macroType == kMacroTypeWhileHeld && refusesHeldMacro(button, mouseType))
        return kWarningHeldMacroRefused;
    if (eventCount <= 0)
        return kWarningEmptyMacro;
    return 0;
}

// ---- named assignments -----------------------------------------------------------

NamedAssignment parseNamedAssignment(int button, const QString &text, int mouseType)
{
    // The range check comes first, so an out-of-range button is refused whatever the text says.
    if (button < kFirstButton || button > kLastButton)
        return invalid(
            QStringLiteral("button %1 is not a mouse button (%2..%3)").arg(button).arg(kFirstButton).arg(kLastButton));
    // Only the whole spec is trimmed; "disable" and "default" must match all of it, in any case.
    const QString spec = text.trimmed();
    if (spec.compare(QLatin1String("disable"), Qt::CaseInsensitive) == 0)
        return change(button, CT_Disabled, 0, 0);
    if (spec.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0)
        return change(button, CT_Restore, 0, 0);

    // The split is at the first colon only; a spec without a colon that is neither keyword falls
    // through to the final error.
    const int colon = spec.indexOf(QLatin1Char(':'));
    const QString kind = colon < 0 ? spec : spec.left(colon);
    const QString value = colon < 0 ? QString() : spec.mid(colon + 1);

    if (colon >= 0 && kind.compare(QLatin1String("key"), Qt::CaseInsensitive) == 0) {
        int mask = 0;
        QString rest = value;
        // Modifier words end with "+"; what remains is the key name, which may
        // itself contain "+" ("NUM +").
        for (;;) {
            // For "ctrl+shift+A" the loop sets Ctrl and Shift and leaves "A"; in "NUM +" the text
            // before '+' is no modifier word, so the whole "NUM +" stays the key name; a '+' at
            // position 0 also stops the loop, so "+" alone stays a name.
            const int plus = rest.indexOf(QLatin1Char('+'));
            if (plus <= 0)
                break;
            const int bit = modifierWordBit(rest.left(plus).trimmed());
            if (!bit)
                break;
            mask |= bit;
            rest = rest.mid(plus + 1);
        }
        const QString name = rest.trimmed();
        // "ctrl+" leaves nothing behind, which gives a modifiers-only change with key code 0; a
        // bare "key:" has neither a mask nor a name and is refused.
        if (name.isEmpty()) {
            if (mask == 0)
                return invalid(QStringLiteral("key: needs a key name"));
            return change(button, CT_Key, 0, mask);
        }
        // The name is looked up in the key-name table, not in the combination map that
        // assignmentText uses for display.
        const int code = keyCodeForName(name, Qt::CaseInsensitive);
        if (code >= 0)
            return change(button, CT_Key, code, mask);
        // This catches a last modifier written without a trailing '+': "ctrl+alt" leaves "alt",
        // which matches no key name, so Alt joins the mask and the key code stays 0.
        if (const int bit = modifierWordBit(name)) // a combination of modifiers only
            return change(button, CT_Key, 0, mask | bit);
        return invalid(QStringLiteral("unknown key name \"%1\"").arg(name));
    }

    if (colon >= 0 && kind.compare(QLatin1String("func"), Qt::CaseInsensitive) == 0) {
        const QString code = value.trimmed();
        int item = -1;
        // "DPI" is what many mice call it; both words are understood.
        if (code.compare(QLatin1String("CPI+"), Qt::CaseInsensitive) == 0 ||
            code.compare(QLatin1String("DPI+"), Qt::CaseInsensitive) == 0) {
            item = 18;
        } else if (code.compare(QLatin1String("CPI-"), Qt::CaseInsensitive) == 0 ||
                   code.compare(QLatin1String("DPI-"), Qt::CaseInsensitive) == 0) {
            item = 19;
        } else {
            bool ok = false;
            // Anything else must be a decimal item code; text that does not parse becomes -1,
            // which no row has.
            item = code.toInt(&ok, 10);
            if (!ok)
                item = -1;
        }
        const BasicFunction *row = basicFunctionByItemCode(item);
        if (!row)
            return invalid(
                QStringLiteral("unknown function \"%1\" (0..%2, CPI+, CPI-)").arg(code).arg(kBasicFunctionCount - 1));
        // The same rule offeredBasicFunctions applies, so a typed function reaches only the
        // buttons that list it.
        if (!isBasicFunctionOffered(item, button, mouseType))
            return invalid(
                QStringLiteral("function %1 is not available for button %2 on this mouse").arg(item).arg(button));
        NamedAssignment a;
        a.kind = NamedAssignment::Change;
        a.change = basicFunctionChange(button, *row);
        return a;
    }

    if (colon >= 0 && kind.compare(QLatin1String("macro"), Qt::CaseInsensitive) == 0) {
        if (value.trimmed().isEmpty())
            return invalid(QStringLiteral("macro: needs a file"));
        NamedAssignment a;
        a.kind = NamedAssignment::Macro;
        // The value here is -1; the macro file is carried only by macroPath.
        a.change = ButtonChange{button, CT_Macro, -1, 0};
        a.macroPath = value; // file names may begin or end with blanks
        return a;
    }

    // Reached for an unknown kind, and also for "key", "func" or "macro" written without a colon.
    return invalid(QStringLiteral("unknown assignment \"%1\" (key:…, func:…, macro:…, disable, default)").arg(spec));
}

} // namespace KeyCatalogue
