// The key assignment catalogue: tables, availability rules, display texts and
// the named assignments of kxctl.
#include "protocol/keycatalogue.h"
#include "storage/language.h"

#include <QSet>
#include <QtTest>

using namespace KeyCatalogue;

// Registers ButtonChange with Qt's metatype system so it can be a QTest data column, as in
// rowValues and namedAssignments, and be read back with QFETCH.
Q_DECLARE_METATYPE(ButtonChange)

namespace {
// Model codes used below.
constexpr int KX420 = 2;  // family B
constexpr int KX510 = 3;  // family B
constexpr int KX410 = 4;  // family B
// The family noted beside each code matters: several data rows below expect different answers for
// the same button depending on whether the model is in family A or family B.
constexpr int VA440R = 7; // family A, RA440 group
constexpr int KX520 = 11; // family A
constexpr int KX530 = 12; // family A
constexpr int RA440 = 13; // family A
constexpr int ZA430 = 14; // family B
} // namespace

// Calls the KeyCatalogue functions directly, with no device or rig. Each case is a lookup in the
// tables or the loaded language, so initTestCase holds the only shared state.
class TestKeyCatalogue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Must run before any text test. Titles and assignment texts are compared against uiText
        // values, and a comparison of two empty strings would prove nothing, so the check below
        // fails early if no text was loaded.
        loadLanguage(1);
        QVERIFY2(!uiText(263).isEmpty(), "Language/translate.json was not built beside the program");
    }

    void tableSizes()
    {
        // The loop requires each basic function's itemCode to equal its position. availability
        // relies on this when it builds its expected list by counting from 0 to
        // kBasicFunctionCount - 1.
        QCOMPARE(keyNameTable().size(), 110);
        QCOMPARE(combinationKeyMap().size(), 99);
        QCOMPARE(basicFunctions().size(), kBasicFunctionCount);
        for (int i = 0; i < basicFunctions().size(); ++i)
            QCOMPARE(basicFunctions().at(i).itemCode, i);
    }

    // Each row gives the name the key table returns and the name the combination table returns for
    // one code. An empty string means the table has no entry: code 1 is only in the key table, and
    // 0x87 and 0 are in neither. Row labels record which entry wins where a code has two names.
    void keyNames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("keyToName");
        QTest::addColumn<QString>("comboName");
        QTest::newRow("Enter: 'Enter' sorts before 'RETURN'") << 0x0D << "Enter"
                                                              << "Enter";
        QTest::newRow("K appears twice") << 75 << "K"
                                         << "K";
        QTest::newRow("left alt") << 164 << "L_Alt"
                                  << "Alt";
        QTest::newRow("apostrophe key") << 0xDE << "/'"
                                        << "'\"";
        QTest::newRow("numpad 5") << 0x65 << "NUM 5"
                                  << "NUMPAD5";
        QTest::newRow("minus") << 0xBD << "-"
                               << "-";
        QTest::newRow("numpad decimal") << 0x6E << "NUM Del"
                                        << "Del";
        QTest::newRow("arrow up") << 0x26 << "UP"
                                  << "↑";
        QTest::newRow("mouse button only in the key table") << 1 << "Left Button"
                                                            << "";
        QTest::newRow("F12") << 0x7B << "F12"
                             << "F12";
        QTest::newRow("unknown code") << 0x87 << ""
                                      << "";
        QTest::newRow("zero") << 0 << ""
                              << "";
    }
    void keyNames()
    {
        QFETCH(int, code);
        QFETCH(QString, keyToName);
        QFETCH(QString, comboName);
        QCOMPARE(keyName(code), keyToName);
        QCOMPARE(combinationKeyName(code), comboName);
    }

    void keyCodeForNameIsCaseAware()
    {
        // Matching is case-sensitive by default, so "enter" fails until Qt::CaseInsensitive is
        // passed, which yields 13. Either mode answers -1 when nothing matches, and a name may
        // contain a blank.
        QCOMPARE(keyCodeForName(QStringLiteral("enter")), -1);
        QCOMPARE(keyCodeForName(QStringLiteral("enter"), Qt::CaseInsensitive), 13);
        QCOMPARE(keyCodeForName(QStringLiteral("Page Down")), 34);
        QCOMPARE(keyCodeForName(QStringLiteral("nothing"), Qt::CaseInsensitive), -1);
    }

    // The mask bits are CTRL 1, SHIFT 2, ALT 4, WIN 8, and names are joined with " + " in that
    // order. For example, 3 = 1 + 2 gives "CTRL + SHIFT". 0, 16 and -1 all give an empty string.
    void modifierNames_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "";
        QTest::newRow("ctrl") << 1 << "CTRL";
        QTest::newRow("ctrl shift") << 3 << "CTRL + SHIFT";
        // The leading blank is part of the expected text, and the "29 alt+win+F1" row in
        // assignmentTexts depends on it.
        QTest::newRow("alt win keeps its leading blank") << 12 << " ALT + WIN";
        QTest::newRow("all") << 15 << "CTRL + SHIFT + ALT + WIN";
        QTest::newRow("16") << 16 << "";
        QTest::newRow("negative") << -1 << "";
    }
    void modifierNames()
    {
        QFETCH(int, mask);
        QFETCH(QString, name);
        QCOMPARE(modifierName(mask), name);
    }

    // Each row gives the expected uiText number of a button's title, where 0 means no title.
    // Several buttons depend on the model: button 7 is 266 on KX520 and on family B, but 371 on
    // RA440.
    void buttonTitles_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("mouseType");
        QTest::addColumn<int>("textNumber");
        QTest::newRow("left") << 4 << KX520 << 263;
        QTest::newRow("forward on KX520 group") << 7 << KX520 << 266;
        QTest::newRow("forward on family B") << 7 << KX420 << 266;
        // The RA440 group has side buttons on both sides, each titled by its side.
        QTest::newRow("7 on RA440: left side 1") << 7 << RA440 << 371;
        QTest::newRow("8 on RA440 group: left side 2") << 8 << VA440R << 372;
        QTest::newRow("back on type 15") << 8 << 15 << 268;
        QTest::newRow("back on family B") << 8 << KX420 << 268;
        QTest::newRow("9 on RA440 group: right side 1") << 9 << VA440R << 373;
        QTest::newRow("9 elsewhere") << 9 << KX520 << 273;
        QTest::newRow("10 on RA440: right side 2") << 10 << RA440 << 374;
        QTest::newRow("10 elsewhere") << 10 << KX520 << 274;
        QTest::newRow("wheel up") << 11 << KX520 << 271;
        QTest::newRow("wheel down") << 12 << KX520 << 270;
        QTest::newRow("13 on KX410") << 13 << KX410 << 275;
        QTest::newRow("13 elsewhere") << 13 << KX520 << 290;
        QTest::newRow("14 on KX530") << 14 << KX530 << 142;
        QTest::newRow("14 elsewhere") << 14 << KX520 << 276;
        QTest::newRow("15 on ZA430") << 15 << ZA430 << 272;
        QTest::newRow("15 on KX410") << 15 << KX410 << 272;
        QTest::newRow("15 on KX510") << 15 << KX510 << 269;
        QTest::newRow("17") << 17 << KX520 << 273;
        QTest::newRow("unknown button") << 3 << KX520 << 0;
    }
    void familyBButtonsAreThoseWithAFactoryFunction()
    {
        // Each model lists its buttons in ascending order. KX510 adds 16 and 17 to KX420's list,
        // and KX520 has 9 and 10 but not 15.
        QCOMPARE(modelButtons(KX510), (QList<int>{4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17}));
        QCOMPARE(modelButtons(KX420), (QList<int>{4, 5, 6, 7, 8, 11, 12, 13, 14, 15}));
        QCOMPARE(modelButtons(KX520), (QList<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
        QVERIFY(modelButtons(16).isEmpty()); // a firmware-only code opens no mouse
    }
    void buttonTitles()
    {
        QFETCH(int, button);
        QFETCH(int, mouseType);
        QFETCH(int, textNumber);
        QCOMPARE(buttonTitleTextNumber(button, mouseType), textNumber);
    }

    void cpiPlusTitleDropsPlusOnlyWhereTheRuleSays()
    {
        // This check makes the test meaningful: if text 275 had no '+', removing it would change
        // nothing. On KX410 and type 6, button 13 is titled with text 275 minus its '+'. On KX520
        // it is text 290, unchanged.
        QVERIFY(uiText(275).contains(QLatin1Char('+')));
        QString expected = uiText(275);
        expected.remove(QLatin1Char('+'));
        QCOMPARE(buttonTitle(13, KX410), expected);
        QCOMPARE(buttonTitle(13, 6), expected);
        QCOMPARE(buttonTitle(13, KX520), uiText(290));
        QCOMPARE(buttonIniName(7), QStringLiteral("FowardKey"));
        // Button 9 has no ini key, so the empty QString is the expected answer.
        QCOMPARE(buttonIniName(9), QString());
    }

    // missing lists the basic-function codes a button does not offer on that model. For example,
    // the left button loses 20 and 21 on family A but only 20 on family B.
    void availability_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("mouseType");
        QTest::addColumn<QList<int>>("missing");
        QTest::newRow("left button, family A: no macro switch, no profile cycle") << 4 << KX520 << QList<int>{20, 21};
        QTest::newRow("left button, family B") << 4 << KX420 << QList<int>{20};
        QTest::newRow("wheel up: no instant CPI") << 11 << KX520 << QList<int>{16, 21};
        QTest::newRow("wheel down, family B") << 12 << KX420 << QList<int>{16};
        QTest::newRow("CPI+ on family A: no instant CPI") << 13 << RA440 << QList<int>{16, 21};
        QTest::newRow("CPI+ on family B keeps instant CPI") << 13 << KX420 << QList<int>{};
        QTest::newRow("side button family B: everything") << 7 << ZA430 << QList<int>{};
        QTest::newRow("side button family A") << 7 << KX520 << QList<int>{21};
    }
    void availability()
    {
        QFETCH(int, button);
        QFETCH(int, mouseType);
        QFETCH(QList<int>, missing);
        QList<int> expected;
        // The expected list is every code from 0 to kBasicFunctionCount - 1 in ascending order,
        // minus the missing ones. offeredBasicFunctions must therefore return its codes sorted,
        // with no other gaps.
        for (int code = 0; code < kBasicFunctionCount; ++code)
            if (!missing.contains(code))
                expected << code;
        QCOMPARE(offeredBasicFunctions(button, mouseType), expected);
        for (int code : missing)
            QVERIFY(!isBasicFunctionOffered(code, button, mouseType));
        // Code 22 and code -1 lie outside the table and must be refused for every button and
        // model.
        QVERIFY(!isBasicFunctionOffered(22, button, mouseType));
        QVERIFY(!isBasicFunctionOffered(-1, button, mouseType));
    }

    // Each row is the ButtonChange that basicFunctionChange builds for button 7. The button comes
    // first, followed by the change type and two values. For example, left click gives type 48
    // with value 0xF0, and DPI+ gives type 45 with both values 0.
    void rowValues_data()
    {
        QTest::addColumn<int>("itemCode");
        QTest::addColumn<ButtonChange>("change");
        QTest::newRow("close window") << 0 << ButtonChange{7, 30, 0x57, 1};
        QTest::newRow("lock") << 1 << ButtonChange{7, 30, 0x4C, 8};
        QTest::newRow("zoom in") << 4 << ButtonChange{7, 30, 0xBB, 1};
        QTest::newRow("left click") << 7 << ButtonChange{7, 48, 0xF0, 0};
        QTest::newRow("back click") << 11 << ButtonChange{7, 52, 0xF8, 0};
        QTest::newRow("media player usage 0x0183") << 12 << ButtonChange{7, 39, 0x83, 1};
        QTest::newRow("mute") << 15 << ButtonChange{7, 35, 0xE2, 0};
        QTest::newRow("instant CPI") << 16 << ButtonChange{7, 47, 0, 0};
        QTest::newRow("DPI+") << 18 << ButtonChange{7, 45, 0, 0};
        QTest::newRow("DPI-") << 19 << ButtonChange{7, 46, 0, 0};
        QTest::newRow("switch macro") << 20 << ButtonChange{7, 55, 0, 0};
        QTest::newRow("profile cycle") << 21 << ButtonChange{7, 56, 0, 0};
    }
    void rowValues()
    {
        QFETCH(int, itemCode);
        QFETCH(ButtonChange, change);
        const BasicFunction *row = basicFunctionByItemCode(itemCode);
        QVERIFY(row);
        QCOMPARE(basicFunctionChange(7, *row), change);
    }

    void rowTexts()
    {
        // One word for the CPI functions everywhere: the CPI buttons' own titles.
        QCOMPARE(basicFunctionText(*basicFunctionByItemCode(18)), uiText(290));
        QCOMPARE(basicFunctionText(*basicFunctionByItemCode(19)), uiText(276));
        QCOMPARE(basicFunctionText(*basicFunctionByItemCode(21)), uiText(238));
        QSet<QString> texts;
        for (const BasicFunction &row : basicFunctions()) {
            QVERIFY2(!basicFunctionText(row).isEmpty(), qPrintable(QString::number(row.itemCode)));
            texts.insert(basicFunctionText(row));
        }
        QCOMPARE(texts.size(), kBasicFunctionCount);
    }

    // For type 31, the expected text is text 123 followed by ": " and the function's name; both 45
    // and 42 name CPI up. With an unknown value such as 99, only text 123 is expected. For type
    // 29, text 293 is joined directly with the modifier text and the key name. With no modifier, a
    // blank comes before the key; a modifier with no key leaves a trailing blank.
    void assignmentTexts_data()
    {
        QTest::addColumn<int>("changeType");
        QTest::addColumn<int>("trueValue");
        QTest::addColumn<int>("modifier");
        QTest::addColumn<QString>("text");
        const QString key = uiText(293);
        QTest::newRow("31/45 shows CPI up") << 31 << 45 << 0 << uiText(123) + ": " + uiText(290);
        QTest::newRow("31/42 shows CPI up") << 31 << 42 << 0 << uiText(123) + ": " + uiText(290);
        QTest::newRow("31/46 shows CPI down") << 31 << 46 << 0 << uiText(123) + ": " + uiText(276);
        QTest::newRow("31/36 play") << 31 << 36 << 0 << uiText(123) + ": " + uiText(235);
        QTest::newRow("31/0 close window") << 31 << 0 << 0 << uiText(123) + ": " + uiText(125);
        QTest::newRow("31 without a name") << 31 << 99 << 0 << uiText(123);
        QTest::newRow("29 Enter") << 29 << 0x0D << 0 << key + " Enter";
        QTest::newRow("29 ctrl+A") << 29 << 0x41 << 1 << key + "CTRL + A";
        QTest::newRow("29 alt+win+F1") << 29 << 0x70 << 12 << key + " ALT + WIN + F1";
        QTest::newRow("29 modifier without key") << 29 << 0 << 3 << key + "CTRL + SHIFT ";
        QTest::newRow("macro") << 33 << -1 << 0 << uiText(292);
        QTest::newRow("disabled") << 41 << 0 << 0 << uiText(291);
        QTest::newRow("other type") << 48 << 0xF0 << 0 << "";
    }
    void assignmentTexts()
    {
        QFETCH(int, changeType);
        QFETCH(int, trueValue);
        QFETCH(int, modifier);
        QFETCH(QString, text);
        QCOMPARE(assignmentText(changeType, trueValue, modifier), text);
    }

    // The limit is 3 for the left button on family A, 4 for the left button on family B, and 1
    // elsewhere. The while-held play type gets warning 43 on the wheel buttons and on 13 and 14
    // for family A, but not on 13 for family B.
    void macroRules_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("mouseType");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("heldWarning");
        QTest::newRow("left, family A") << 4 << KX520 << 3 << 0;
        QTest::newRow("left, family B") << 4 << KX420 << 4 << 0;
        QTest::newRow("side") << 7 << KX520 << 1 << 0;
        QTest::newRow("wheel up") << 11 << KX420 << 1 << 43;
        QTest::newRow("wheel down") << 12 << KX520 << 1 << 43;
        QTest::newRow("13 family A") << 13 << RA440 << 1 << 43;
        QTest::newRow("14 family A") << 14 << KX530 << 1 << 43;
        QTest::newRow("13 family B") << 13 << KX420 << 1 << 0;
    }
    void macroRules()
    {
        QFETCH(int, button);
        QFETCH(int, mouseType);
        QFETCH(int, limit);
        QFETCH(int, heldWarning);
        QCOMPARE(macroCheckLimit(button, mouseType), limit);
        QCOMPARE(singleMacroWarning(button, mouseType, kMacroTypeWhileHeld, 4), heldWarning);
        // Other play types pass; an empty macro is warning 50 unless 43 comes first.
        QCOMPARE(singleMacroWarning(button, mouseType, 2, 4), 0);
        QCOMPARE(singleMacroWarning(button, mouseType, 0, 0), kWarningEmptyMacro);
        QCOMPARE(singleMacroWarning(button, mouseType, kMacroTypeWhileHeld, 0),
                 heldWarning ? heldWarning : kWarningEmptyMacro);
    }

    // Key names may be preceded by modifiers joined with '+', in any order and case, which are
    // summed into the mask: win+ctrl gives 8 + 1 = 9. A key name that itself holds a '+' or a
    // blank still parses, and modifiers alone give key value 0. The func form accepts a code or
    // DPI/CPI plus or minus in any case. It refuses any code the availability rules deny for that
    // button and model. Buttons 3 and 18 are refused whatever the text.
    void namedAssignments_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mouseType");
        QTest::addColumn<ButtonChange>("change"); // changeType 0 = refused
        QTest::newRow("plain key") << 7 << "key:A" << KX520 << ButtonChange{7, 29, 0x41, 0};
        QTest::newRow("any case") << 7 << "KEY:enter" << KX520 << ButtonChange{7, 29, 13, 0};
        QTest::newRow("all modifiers") << 7 << "key:CTRL+SHIFT+ALT+WIN+F5" << KX520 << ButtonChange{7, 29, 0x74, 15};
        QTest::newRow("modifier order free, lower case")
            << 5 << "key:win+ctrl+b" << KX520 << ButtonChange{5, 29, 0x42, 9};
        QTest::newRow("name holding a plus") << 7 << "key:CTRL+NUM +" << KX520 << ButtonChange{7, 29, 107, 1};
        QTest::newRow("name with a blank") << 7 << "key:Page Down" << KX520 << ButtonChange{7, 29, 34, 0};
        QTest::newRow("modifiers only") << 7 << "key:CTRL+SHIFT" << KX520 << ButtonChange{7, 29, 0, 3};
        QTest::newRow("unknown key") << 7 << "key:CTRL+Banana" << KX520 << ButtonChange{};
        QTest::newRow("empty key") << 7 << "key:" << KX520 << ButtonChange{};
        QTest::newRow("function by code") << 7 << "func:9" << KX520 << ButtonChange{7, 50, 0xF2, 0};
        QTest::newRow("DPI+ on the wheel") << 11 << "func:DPI+" << KX520 << ButtonChange{11, 45, 0, 0};
        QTest::newRow("CPI- on the wheel") << 11 << "func:cpi-" << KX520 << ButtonChange{11, 46, 0, 0};
        QTest::newRow("dpi- lower case") << 7 << "func:dpi-" << KX520 << ButtonChange{7, 46, 0, 0};
        QTest::newRow("instant CPI refused on the wheel") << 11 << "func:16" << KX520 << ButtonChange{};
        QTest::newRow("instant CPI refused on 13, family A") << 13 << "func:16" << RA440 << ButtonChange{};
        QTest::newRow("instant CPI on 13, family B") << 13 << "func:16" << KX420 << ButtonChange{13, 47, 0, 0};
        QTest::newRow("macro switch refused on left") << 4 << "func:20" << KX420 << ButtonChange{};
        QTest::newRow("profile cycle refused on family A") << 7 << "func:21" << KX520 << ButtonChange{};
        QTest::newRow("profile cycle on family B") << 7 << "func:21" << KX420 << ButtonChange{7, 56, 0, 0};
        QTest::newRow("code out of range") << 7 << "func:22" << KX520 << ButtonChange{};
        QTest::newRow("code not a number") << 7 << "func:x1" << KX520 << ButtonChange{};
        QTest::newRow("disable") << 6 << "disable" << KX520 << ButtonChange{6, 41, 0, 0};
        QTest::newRow("default") << 6 << "Default" << KX520 << ButtonChange{6, 32, 0, 0};
        QTest::newRow("button below range") << 3 << "disable" << KX520 << ButtonChange{};
        QTest::newRow("button above range") << 18 << "disable" << KX520 << ButtonChange{};
        QTest::newRow("unknown form") << 7 << "press:A" << KX520 << ButtonChange{};
        QTest::newRow("empty") << 7 << "" << KX520 << ButtonChange{};
    }
    void namedAssignments()
    {
        QFETCH(int, button);
        QFETCH(QString, text);
        QFETCH(int, mouseType);
        QFETCH(ButtonChange, change);
        const NamedAssignment a = parseNamedAssignment(button, text, mouseType);
        // A refused row is written as a default ButtonChange, whose changeType 0 selects this
        // branch. A refusal must also carry a non-empty error message.
        if (change.changeType == 0) {
            QCOMPARE(a.kind, NamedAssignment::Invalid);
            QVERIFY(!a.error.isEmpty());
        } else {
            QCOMPARE(a.kind, NamedAssignment::Change);
            QCOMPARE(a.change, change);
        }
    }

    void namedMacro()
    {
        // The text after "macro:" is kept verbatim as the path, blank included, and the button is
        // still recorded in change.button. An empty path is refused.
        const NamedAssignment a = parseNamedAssignment(4, QStringLiteral("macro:/tmp/a b.json"), KX520);
        QCOMPARE(a.kind, NamedAssignment::Macro);
        QCOMPARE(a.macroPath, QStringLiteral("/tmp/a b.json"));
        QCOMPARE(a.change.button, 4);
        QCOMPARE(parseNamedAssignment(4, QStringLiteral("macro:"), KX520).kind, NamedAssignment::Invalid);
    }
};

// QTEST_GUILESS_MAIN runs these tests under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestKeyCatalogue)
#include "tst_keycatalogue.moc"
