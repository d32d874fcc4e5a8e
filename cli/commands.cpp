/*
 * Defines kxctl's command table and the dispatcher that runs one row of it. runCommand finds the
 * row by its first word and builds CommandArgs, taking --wheel out for rows that accept it. It
 * then runs the row's check, which fills in the parsed fields before any device is touched. Next
 * it opens the mouse unless the row is NoMouse, and refuses rows without WhenUnmatched when the
 * mouse's settings match no configuration. Last, it calls the row's run function. Run functions
 * drive the coordinator (DCDataHandle) through Session::run or Cli::operate and read the results
 * back from the SessionReport.
 */
#include "cli/commands.h"

#include "analytics/analyticsconfig.h"
#include "cli/accountcommands.h"
#include "cli/cli.h"
#include "cli/cloudcommands.h"
#include "cli/screencommands.h"
#include "cli/updatecommands.h"
#include "model/mousetype.h"
#include "protocol/cpiranges.h"
#include "protocol/keycatalogue.h"
#include "protocol/lightsettings.h"
#include "protocol/sharedtypes.h"
#include "storage/jsonhandle.h"
#include "storage/paths.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>

// set-light's properties: the coordinator slot each one sets, the same the
// lighting page uses; the operation it reports is "set-light-" and the name.
struct LightProperty {
    // Matched against the property of the range that Lighting::rangeByName finds for the name the
    // user gave.
    Lighting::Property property;
    // A pointer to a member function, called in runLight as (h->*set)(wheel, value) once for each
    // zone.
    void (DCDataHandle::*set)(bool wheel, int value);
};

// A command's arguments once checked, filled in by the row's check and read by its run function.
struct CommandArgs {
    // The command's name, used in usage messages such as "set-rate takes ...".
    QString command;
    QStringList words; // the arguments as given, without --wheel
    bool wheel = false;
    int number = 0; // configuration, rate index, button id or light value
    QList<DWORD> cpi;
    ButtonChange change; // set-button's raw form
    // Points into kLightProperties; it stays null until checkLight recognises the property name.
    const LightProperty *light = nullptr;
    COLORREF color = 0;
    bool on = false;
};

namespace {
// A name whose range has a property missing from this table yields null in lightProperty, so
// set-light refuses it.
const LightProperty kLightProperties[] = {
    {Lighting::Property::Mode, &DCDataHandle::slot_setMouseLightMode},
    {Lighting::Property::Speed, &DCDataHandle::slot_MouseBreathSpeed},
    {Lighting::Property::Degree, &DCDataHandle::slot_MouseContinueLightDegree},
};

// The lookup has two steps: the name gives a range, and the range's property gives the table row.
const LightProperty *lightProperty(const QString &name)
{
    const Lighting::Range *range = Lighting::rangeByName(name);
    if (!range)
        return nullptr;
    for (const LightProperty &p : kLightProperties)
        if (p.property == range->property)
            return &p;
    return nullptr;
}

// This is the reverse lookup, from a property to its range's name. An unknown property gives "",
// so the operation would be named just "set-light-".
const char *lightPropertyName(Lighting::Property property)
{
    int count = 0;
    const Lighting::Range *ranges = Lighting::ranges(&count);
    for (int i = 0; i < count; ++i)
        if (ranges[i].property == property)
            return ranges[i].name;
    return "";
}

// --wheel on a model with only the main light is a usage error, named before the mouse is touched.
int refuseWheel(Cli &cli, const CommandArgs &a)
{
    // The mouse type comes from the session report, so this may run only after the mouse has been
    // opened, that is, from a run function.
    const int type = cli.report().mouseType;
    if (!a.wheel || Lighting::hasWheelLight(type))
        return ExitOk;
    // A type with no model entry is named just "mouse" in the message.
    const ModelInfo *model = modelByType(type);
    return cli.usage(QStringLiteral("%1: the %2 has no wheel light; leave out --wheel")
                         .arg(a.command, QLatin1String(model ? model->name : "mouse")));
}

// --- output pieces shared by the commands

QString productIdText(uint pid) { return QStringLiteral("0x%1").arg(pid, 4, 16, QLatin1Char('0')); }

// In the info output this is given r.wireless, so a wireless mouse shows as "receiver".
QString linkText(bool receiver) { return receiver ? QStringLiteral("receiver") : QStringLiteral("cable"); }

// Each channel is two lowercase hex digits, red first. For example, red 0x12, green 0xab and blue
// 0x05 give "12ab05".
QString colorText(COLORREF c)
{
    return QStringLiteral("%1%2%3")
        .arg(RedOf(c), 2, 16, QLatin1Char('0'))
        .arg(GreenOf(c), 2, 16, QLatin1Char('0'))
        .arg(BlueOf(c), 2, 16, QLatin1Char('0'));
}

QString batteryText(DWORD level)
{
    // Values 0 to 100 are a percentage; the two named sentinels are handled next, and any other
    // value reads "no reading".
    if (level <= 100)
        return QString::number(level) + QLatin1Char('%');
    if (level == BatteryCharging)
        return QStringLiteral("charging");
    return level == BatteryCharged ? QStringLiteral("charged") : QStringLiteral("no reading");
}

QJsonObject zoneJson(const LightZone &z)
{
    // By index, copying each value: the colours sit misaligned in the packed
    // record, and a range-for would bind a reference to them.
    QJsonArray colors;
    for (int i = 0; i < 3; ++i)
        colors.append(colorText(z.colors[i]));
    return {{"mode", z.lightMode}, {"speed", z.breathSpeed}, {"degree", z.lightDegree}, {"colors", colors}};
}

// --- argument checks

// Change types a button can be given (31 and 33 only appear in what the mouse reports).
constexpr int kRapidFire = 40;
// The accepted set is 29, 30, 32, 34 to 52, 55 and 56; rapid fire (40) lies inside the 34 to 52
// range.
bool isAssignableChangeType(int type)
{
    return type == 29 || type == 30 || type == 32 || (type >= 34 && type <= 52) || type == 55 || type == 56;
}

// "50..16000 in steps of 50" for the model's CPI row.
QString cpiRangeText(const CpiRange &r)
{
    // With made-up numbers minimum 100, maximum 26000, small step 50, threshold 10000 and large
    // step 100, this gives "100..26000 in steps of 50 up to 10000, of 100 above".
    QString text = QStringLiteral("%1..%2 in steps of %3").arg(r.minimum).arg(r.maximum).arg(r.smallStep);
    if (r.largeStep != r.smallStep)
        text += QStringLiteral(" up to %1, of %2 above").arg(r.threshold).arg(r.largeStep);
    return text;
}

// The CPI list against the open model: its level count, its range and grid, one level on.
QString cpiProblem(const QList<DWORD> &cpi, int mouseType)
{
    const ModelInfo *model = modelByType(mouseType);
    if (!model)
        return QStringLiteral("set-cpi: unknown model");
    // A list may be shorter than the model's level count; only a longer one is refused.
    if (cpi.size() > model->cpiLevels)
        return QStringLiteral("set-cpi: the %1 has %2 CPI levels")
            .arg(QLatin1String(model->name))
            .arg(model->cpiLevels);
    const CpiRange range = cpiRangeForType(mouseType);
    bool anyOn = false;
    for (DWORD v : cpi) {
        // A 0 switches a level off and skips the range check.
        if (v == 0)
            continue;
        anyOn = true;
        // A value is accepted only if it does not exceed the maximum and snapCpi returns it
        // unchanged, so any value snapCpi would move, for example one off the step grid, is
        // refused.
        if (v > DWORD(range.maximum) || snapCpi(range, int(v)) != int(v))
            return QStringLiteral("set-cpi: %1 is not a CPI value of the %2 (%3)")
                .arg(v)
                .arg(QLatin1String(model->name), cpiRangeText(range));
    }
    // An empty list never gets here, because checkCpi refuses empty items, so this catches only a
    // list made entirely of zeros.
    return anyOn ? QString() : QStringLiteral("set-cpi: at least one level must stay on");
}

// A missing word reads as an empty string, which fails toInt. *out is written only on success.
bool intWord(const CommandArgs &a, int index, int lo, int hi, int *out)
{
    bool ok = false;
    const int v = a.words.value(index).toInt(&ok);
    if (!ok || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

QString noArguments(CommandArgs &a)
{
    return a.words.isEmpty() ? QString() : QStringLiteral("%1 takes no arguments").arg(a.command);
}

QString checkConfiguration(CommandArgs &a)
{
    // The word count and the value are both checked, so "load-config 6" and "load-config 1 2" get
    // the same message.
    if (a.words.size() != 1 || !intWord(a, 0, 1, 5, &a.number))
        return QStringLiteral("load-config takes a configuration number 1..5");
    return {};
}

QString checkRate(CommandArgs &a)
{
    if (a.words.size() != 1 || !intWord(a, 0, 0, 3, &a.number))
        return QStringLiteral("set-rate takes an index 0..3 (125, 250, 500, 1000 Hz)");
    return {};
}

QString checkCpi(CommandArgs &a)
{
    // This parses before the word count is checked. With no words, value(0) is "", which splits
    // into one empty item and fails. Any empty item, as in "400,,800" or a trailing comma, fails
    // the same way.
    for (const QString &item : a.words.value(0).split(QLatin1Char(','))) {
        bool ok = false;
        const uint v = item.trimmed().toUInt(&ok);
        // The 100000 cap is only a coarse limit; the model's own range and step grid are checked
        // in cpiProblem once the mouse is open.
        if (!ok || v > 100000)
            return QStringLiteral("set-cpi takes CPI values separated by commas, e.g. 400,800,1600");
        a.cpi << DWORD(v);
    }
    // Eight values is the most allowed here; the model's actual level count is checked in
    // cpiProblem.
    if (a.words.size() != 1 || a.cpi.size() > 8)
        return QStringLiteral("set-cpi takes 1 to 8 CPI values");
    return {};
}

QString checkButton(CommandArgs &a)
{
    // The named form is checked against the model once the mouse is open.
    if (a.words.size() == 2)
        return intWord(a, 0, 4, 17, &a.number) ? QString() : QStringLiteral("set-button: the button id is 4..17");
    if (a.words.size() != 4)
        return QStringLiteral(
            "set-button takes ID CHANGETYPE TRUEVALUE MODIFIER, or ID key:NAME|func:CODE|"
            "macro:FILE|disable|default");
    int record[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // Base 0 lets Qt read a "0x" prefix as hex and a leading 0 as octal, so "0x1e" gives 30.
        record[i] = a.words.at(i).toInt(&ok, 0);
        if (!ok)
            return QStringLiteral("set-button: '%1' is not a number").arg(a.words.at(i));
    }
    a.change.button = record[0];
    a.change.changeType = record[1];
    a.change.trueValue = record[2];
    a.change.modifyKey = record[3];
    // The id is copied into number so that runButton can check it against the model's buttons, the
    // same way for both forms.
    a.number = a.change.button;
    if (a.change.button < 4 || a.change.button > 17)
        return QStringLiteral("set-button: the button id is 4..17");
    if (!isAssignableChangeType(a.change.changeType))
        return QStringLiteral("set-button: %1 is not a change type that can be assigned").arg(a.change.changeType);
    // The repeat count of rapid fire is a byte; every other modifier is a mask of four keys.
    const int maxModifier = a.change.changeType == kRapidFire ? 255 : 15;
    // For example, with change type 40 a modifier of 200 passes, while the same 200 with change
    // type 30 is refused because the limit is 15.
    if (a.change.modifyKey < 0 || a.change.modifyKey > maxModifier)
        return QStringLiteral("set-button: the modifier is 0..%1").arg(maxModifier);
    return {};
}

QString checkLift(CommandArgs &a)
{
    if (a.words.size() != 1 || !intWord(a, 0, 0, 255, &a.number))
        return QStringLiteral("set-lift takes a value 0..255");
    return {};
}

QString checkLight(CommandArgs &a)
{
    // The widest range of any model here; the mouse's own is checked once it is known.
    a.light = lightProperty(a.words.value(0));
    // widest is 0 for an unknown name, but !a.light already refuses that case. The message names
    // the shared speed and degree limits, while mode's 0..5 is written into the text.
    const int widest = a.light ? Lighting::widestValue(a.light->property) : 0;
    if (a.words.size() != 2 || !a.light || !intWord(a, 1, 0, widest, &a.number))
        return QStringLiteral("set-light takes mode 0..5, speed 0..%1 or degree 0..%2")
            .arg(Lighting::kBreathSpeedMax)
            .arg(Lighting::kDegreeMax);
    return {};
}

QString checkColor(CommandArgs &a)
{
    // An optional leading '#' followed by exactly six hex digits, so "#1a2b3c" and "1A2B3C" both
    // match.
    static const QRegularExpression hex(QStringLiteral("^#?([0-9a-fA-F]{6})$"));
    const auto m = hex.match(a.words.value(0));
    if (a.words.size() != 1 || !m.hasMatch())
        return QStringLiteral("set-color takes RRGGBB");
    const uint rgb = m.captured(1).toUInt(nullptr, 16);
    // For example, "1a2b3c" gives rgb 0x1a2b3c; the shifts and BYTE truncation give red 0x1a,
    // green 0x2b and blue 0x3c.
    a.color = RGBColor(BYTE(rgb >> 16), BYTE(rgb >> 8), BYTE(rgb));
    return {};
}

// A forward declaration, because checkAnalytics falls back to it before its definition further
// down.
QString checkOnOff(CommandArgs &a);

QString checkAnalytics(CommandArgs &a)
{
    const QString v = a.words.value(0);
    // "status" on its own is accepted as is; any other input must be on or off, which also sets
    // a.on.
    if (a.words.size() == 1 && v == QLatin1String("status"))
        return {};
    return checkOnOff(a);
}

int runAnalytics(Cli &cli, const CommandArgs &a)
{
    // "status" stores nothing. on or off stores the consent, and failing to store it is reported
    // with the ini path.
    if (a.words.value(0) != QLatin1String("status") && !AnalyticsConfig::setConsent(a.on))
        return cli.fail(QStringLiteral("cannot store the setting in %1").arg(systemIniPath()));
    const bool consent = AnalyticsConfig::consent();
    const QString endpoint = AnalyticsConfig::endpoint();
    const QString problem = AnalyticsConfig::problem(endpoint);
    // Statistics count as configured only when the endpoint has no problem and a tracking id is
    // set; consent alone is not enough.
    const bool configured = problem.isEmpty() && !AnalyticsConfig::trackingId().isEmpty();
    if (cli.json()) {
        cli.printJson({{"ok", true}, {"consent", consent}, {"configured", configured}, {"endpoint", endpoint}});
        return ExitOk;
    }
    std::printf("usage statistics: %s\n", consent ? "on" : "off");
    // The reason shown is the endpoint's problem if there is one, else the missing tracking id.
    if (!configured)
        std::printf("nothing is sent: %s\n",
                    qPrintable(!problem.isEmpty() ? problem : QStringLiteral("no tracking id is set")));
    else
        std::printf("collection address: %s\n", qPrintable(endpoint));
    return ExitOk;
}

QString checkOnOff(CommandArgs &a)
{
    const QString v = a.words.value(0);
    if (a.words.size() != 1 || (v != QLatin1String("on") && v != QLatin1String("off")))
        return QStringLiteral("%1 takes on or off").arg(a.command);
    a.on = v == QLatin1String("on");
    return {};
}

// --- the commands

int runDevices(Cli &cli, const CommandArgs &)
{
    const auto present = presentDevices();
    QJsonArray list;
    for (const Present &p : present) {
        const QString pid = productIdText(p.pid);
        if (cli.json())
            list.append(QJsonObject{
                {"productId", pid}, {"model", QLatin1String(p.model->key)}, {"link", linkText(p.receiver)}});
        else
            std::printf("%s  %-8s %s\n", qPrintable(pid), p.model->key, qPrintable(linkText(p.receiver)));
    }
    // --json prints the list even when it is empty, and the exit code is still ExitFailed in that
    // case.
    if (cli.json())
        cli.printJson({{"devices", list}});
    if (present.isEmpty()) {
        // --json already said it: an empty list.
        if (!cli.json())
            std::fprintf(stderr, "kxctl: %s\n", qPrintable(noDeviceText()));
        return ExitFailed;
    }
    return ExitOk;
}

// Asks until a level shows; the smoothing filter shows one once three readings agree.
void askBattery(Session &session, int times)
{
    // At most `times` requests are made, and the loop stops as soon as the report holds a battery
    // value.
    for (int i = 0; i < times && !session.report().battery; ++i)
        session.run([](DCDataHandle *h) { h->slot_GetBatteryPower(); });
}

// A wireless mouse's level: asked once when the mouse reports it as it is, else until the filter shows one.
void readBattery(Session &session)
{
    const auto &r = session.report();
    // A wireless mouse whose model and firmware report the level directly gets one request,
    // another wireless mouse up to three, and a wired mouse none.
    if (r.wireless && hasBatteryReport(r.mouseType, r.firmware))
        session.run([](DCDataHandle *h) { h->slot_GetBatteryPower(); });
    else if (r.wireless)
        askBattery(session, 3);
}

// Light zone 0 is the wheel and zone 1 the main light. configuration is null when unmatched,
// battery is null when there is no reading, and the light values are defaults when none were read.
QJsonObject infoJson(const SessionReport &r, uint pid, bool unmatched)
{
    const ModelInfo *model = modelByType(r.mouseType);
    QJsonArray cpi, buttons;
    for (DWORD c : r.cpi)
        cpi.append(qint64(c));
    for (const auto &b : r.buttons)
        buttons.append(QJsonObject{{"button", b[0]}, {"changeType", b[1]}, {"trueValue", b[2]}, {"modifier", b[3]}});
    const LightColorParam light = r.light.value_or(LightColorParam{});
    return {{"ok", true},
            {"model", QLatin1String(model ? model->key : "")},
            {"productId", productIdText(pid)},
            {"link", linkText(r.wireless)},
            {"firmware", r.firmware},
            {"configuration", unmatched ? QJsonValue() : QJsonValue(r.configuration)},
            {"cpi", cpi},
            {"reportRate", r.reportRate},
            {"liftHeight", r.liftHeight},
            {"light", QJsonObject{{"wheel", zoneJson(light.zone[0])}, {"main", zoneJson(light.zone[1])}}},
            {"battery", r.battery ? QJsonValue(qint64(*r.battery)) : QJsonValue()},
            {"buttons", buttons}};
}

void printInfo(const SessionReport &r, uint pid, bool unmatched)
{
    // Indexed by the report-rate index, with the bounds checked where it is used.
    static const char *const kRates[] = {"125 Hz", "250 Hz", "500 Hz", "1000 Hz"};
    const ModelInfo *model = modelByType(r.mouseType);
    std::printf("model:         %s (%s)\n", model ? model->key : "?", model ? model->name : "?");
    std::printf("product id:    %s (%s)\n", qPrintable(productIdText(pid)), qPrintable(linkText(r.wireless)));
    std::printf("firmware:      %d\n", r.firmware);
    if (unmatched)
        std::printf("configuration: none (the mouse matches no configuration; see kxctl adopt)\n");
    else
        std::printf("configuration: %d\n", r.configuration);
    QStringList cpiText;
    for (DWORD c : r.cpi)
        cpiText << (c ? QString::number(c) : QStringLiteral("off"));
    std::printf("cpi:           %s\n", qPrintable(cpiText.join(QLatin1Char(' '))));
    std::printf("report rate:   %d (%s)\n", r.reportRate,
                r.reportRate >= 0 && r.reportRate < 4 ? kRates[r.reportRate] : "?");
    std::printf("lift height:   %d\n", r.liftHeight);
    const LightColorParam light = r.light.value_or(LightColorParam{});
    const LightZone z = light.zone[1];
    std::printf("light:         mode %d, speed %d, degree %d, colours %s %s %s\n", z.lightMode, z.breathSpeed,
                z.lightDegree, qPrintable(colorText(z.colors[0])), qPrintable(colorText(z.colors[1])),
                qPrintable(colorText(z.colors[2])));
    // The wheel line appears only for models with more than one light zone, and it shows only the
    // wheel's first colour.
    if (model && model->lightZones > 1) {
        const LightZone w = light.zone[0];
        std::printf("wheel light:   mode %d, speed %d, degree %d, colour %s\n", w.lightMode, w.breathSpeed,
                    w.lightDegree, qPrintable(colorText(w.colors[0])));
    }
    std::printf("battery:       %s\n", r.battery ? qPrintable(batteryText(*r.battery)) : "n/a");
    // An empty button list means no button has been reassigned, so it prints as "all original".
    if (r.buttons.isEmpty())
        std::printf("buttons:       all original\n");
    for (const auto &b : r.buttons)
        std::printf("button %-2d      changeType %d trueValue %d modifier %d\n", b[0], b[1], b[2], b[3]);
}

int runInfo(Cli &cli, const CommandArgs &)
{
    // The battery is read first so that the report holds it; the product id is read through the
    // coordinator, inside the session.
    readBattery(cli.session());
    uint pid = 0;
    cli.session().run([&pid](DCDataHandle *h) { pid = h->currentProductId(); });
    if (cli.json())
        cli.printJson(infoJson(cli.report(), pid, cli.unmatched()));
    else
        printInfo(cli.report(), pid, cli.unmatched());
    return ExitOk;
}

int runLoadConfig(Cli &cli, const CommandArgs &a)
{
    // The configuration reported afterwards is whatever the session report holds once the load has
    // run.
    cli.session().run([n = a.number](DCDataHandle *h) { h->slot_LoadLocalConfigFileAndWriteIntoMouse(n); });
    return cli.finish(QStringLiteral("load-config"), {{"configuration", cli.report().configuration}});
}

int runAdopt(Cli &cli, const CommandArgs &)
{
    // adopt keeps the mouse's current settings as configuration 1 and is reported as the
    // save-config operation.
    cli.session().run([](DCDataHandle *h) { h->slot_SaveProfileToConfig1(); });
    return cli.finish(QStringLiteral("save-config"), {{"configuration", cli.report().configuration}});
}

int runReset(Cli &cli, const CommandArgs &)
{
    // operate wraps the session run and finish in one call, unlike runLoadConfig and runAdopt,
    // which call them separately.
    return cli.operate(QStringLiteral("reset"), [](DCDataHandle *h) { h->slot_ResetConfigToOriginal(); });
}

int runRate(Cli &cli, const CommandArgs &a)
{
    return cli.operate(QStringLiteral("set-rate"), [n = a.number](DCDataHandle *h) { h->slot_ChangeUsbReportRate(n); });
}

int runCpi(Cli &cli, const CommandArgs &a)
{
    // The model-specific CPI check can run only now that the mouse type is known, yet a failure
    // still ends as a usage error.
    const QString problem = cpiProblem(a.cpi, cli.report().mouseType);
    if (!problem.isEmpty())
        return cli.usage(problem);
    return cli.operate(QStringLiteral("set-cpi"),
                       [cpi = a.cpi](DCDataHandle *h) { h->slot_setCPIListValueOnMouse(cpi); });
}

int assignButton(Cli &cli, const ButtonChange &c)
{
    return cli.operate(QStringLiteral("set-button"), [c](DCDataHandle *h) {
        // The slot takes the values in a different order from the record: button, true value,
        // modifier, change type.
        h->slot_ChangeButtonToKey(c.button, uint(c.trueValue), c.modifyKey, c.changeType);
    });
}

int writeMacro(Cli &cli, int button, const QString &path)
{
    JsonHandle json;
    // The macro file is validated before the mouse is written. Then singleMacroWarning checks the
    // button, model, macro type and node count, and a non-zero warning fails with that warning's
    // number.
    const QString problem = macroFileProblem(json.getMacroFile(path));
    if (!problem.isEmpty())
        return cli.fail(QStringLiteral("%1: %2").arg(path, problem));
    if (const int warning = KeyCatalogue::singleMacroWarning(button, cli.report().mouseType, json.getMacroType(path),
                                                             json.getMacroNodeCount(path)))
        return cli.failWarning(warning);
    return cli.operate(QStringLiteral("write-macro"),
                       [button, path](DCDataHandle *h) { h->slot_WriteSingleMacro(button, path); });
}

int runButton(Cli &cli, const CommandArgs &a)
{
    const int type = cli.report().mouseType;
    // Both the raw and the named form are checked against the model's button ids, and a refusal
    // lists those ids.
    const QList<int> buttons = KeyCatalogue::modelButtons(type);
    if (!buttons.contains(a.number)) {
        QStringList ids;
        for (int b : buttons)
            ids << QString::number(b);
        return cli.usage(QStringLiteral("set-button: the %1 has no button %2 (its buttons: %3)")
                             .arg(QLatin1String(modelByType(type) ? modelByType(type)->name : "mouse"))
                             .arg(a.number)
                             .arg(ids.join(QLatin1Char(' '))));
    }
    // Four words means the raw record that checkButton has already parsed and range-checked.
    if (a.words.size() == 4)
        return assignButton(cli, a.change);
    // The same catalogue as the key assignment dialog decides what is offered.
    const auto named = KeyCatalogue::parseNamedAssignment(a.number, a.words.at(1), cli.report().mouseType);
    // Invalid becomes a usage error with the catalogue's own text, Macro writes the file, and
    // Change falls through to the plain assignment.
    switch (named.kind) {
    case KeyCatalogue::NamedAssignment::Invalid:
        return cli.usage(QStringLiteral("set-button: %1").arg(named.error));
    case KeyCatalogue::NamedAssignment::Macro:
        return writeMacro(cli, a.number, named.macroPath);
    case KeyCatalogue::NamedAssignment::Change:
        break;
    }
    return assignButton(cli, named.change);
}

int runLift(Cli &cli, const CommandArgs &a)
{
    // Reported under the operation name "set-lift-off".
    return cli.operate(QStringLiteral("set-lift-off"),
                       [v = a.number](DCDataHandle *h) { h->slotSetMouseSilentHeigh(v); });
}

int runLight(Cli &cli, const CommandArgs &a)
{
    // A non-zero rc is the usage error for a --wheel the model cannot take.
    if (const int rc = refuseWheel(cli, a))
        return rc;
    const LightProperty *p = a.light;
    const int type = cli.report().mouseType;
    // checkLight only allowed the widest range of any model; refusal checks the value against this
    // model's own limits.
    const QString why = Lighting::refusal(type, p->property, a.number);
    if (!why.isEmpty()) {
        const ModelInfo *model = modelByType(type);
        return cli.usage(QStringLiteral("set-light: %1 (%2)").arg(why, QLatin1String(model ? model->name : "mouse")));
    }
    // As the lighting page: the zones cycle together (mode 5) on both zones or
    // not at all, so entering or leaving it sets the other zone first.
    QList<bool> zones{a.wheel};
    if (p->property == Lighting::Property::Mode && Lighting::hasModeTogether(type)) {
        const auto &light = cli.report().light;
        // Whether the zones are cycling together is read from the main zone's mode in the report;
        // when no light settings have been read, they count as not together.
        const bool together = light && light->zone[1].lightMode == Lighting::ModeTogether;
        // For example, setting the main light to mode 5 on such a model gives zones {true, false}:
        // the wheel is set first, then the main light, both to 5.
        if (a.number == Lighting::ModeTogether || together)
            zones = {!a.wheel, a.wheel};
    }
    // The operation name comes from the range's name, for example "set-light-mode".
    return cli.operate(QStringLiteral("set-light-%1").arg(QLatin1String(lightPropertyName(p->property))),
                       [p, zones, v = a.number](DCDataHandle *h) {
                           // Every listed zone receives the same value, in list order.
                           for (bool wheel : zones)
                               (h->*p->set)(wheel, v);
                       });
}

int runColor(Cli &cli, const CommandArgs &a)
{
    if (const int rc = refuseWheel(cli, a))
        return rc;
    // One colour, as the lighting page sends it; family A fills its table of three from it.
    return cli.operate(QStringLiteral("set-color"),
                       [wheel = a.wheel, c = a.color](DCDataHandle *h) { h->slot_SetMouseColor(wheel, {c}); });
}

int runPowerSaving(Cli &cli, const CommandArgs &a)
{
    return cli.operate(QStringLiteral("set-power-saving"),
                       [on = a.on](DCDataHandle *h) { h->slot_ChangePowerSaving(on); });
}

int runBattery(Cli &cli, const CommandArgs &)
{
    const auto &r = cli.report();
    // A wired mouse is refused before any request goes to it.
    if (!r.wireless)
        return cli.fail(QStringLiteral("the mouse is on its cable: no battery reading"));
    askBattery(cli.session(), 3);
    // Up to three requests were made; no value at all, or the no-reading sentinel, counts as
    // failure.
    if (!r.battery || *r.battery == BatteryNoReading)
        return cli.fail(QStringLiteral("no valid battery reading"));
    if (cli.json())
        cli.printJson({{"ok", true}, {"battery", qint64(*r.battery)}});
    else
        std::printf("%s\n", qPrintable(batteryText(*r.battery)));
    return ExitOk;
}

int runPair(Cli &cli, const CommandArgs &)
{
    const auto &r = cli.report();
    cli.session().run([](DCDataHandle *h) { h->slot_startCode(); });
    // The coordinator records in the report whether pairing started; a failure prints warning 31's
    // text.
    if (!r.pairingStarted)
        return cli.fail(warningMessage(31));
    std::fprintf(stderr, "kxctl: pairing started; switch the mouse on within 20 seconds\n");
    // Drive the ticks ourselves: the coordinator's own timer needs its thread's loop.
    while (!r.pairingFinished) {
        QThread::msleep(100);
        cli.session().run([](DCDataHandle *h) { h->slot_codetimerout(); });
    }
    if (!*r.pairingFinished)
        return cli.fail(warningMessage(31));
    if (cli.json())
        cli.printJson({{"ok", true}, {"paired", true}});
    else
        std::printf("paired\n");
    return ExitOk;
}

// The screen commands (cli/screencommands.cpp) read their words and the number.
QString checkGetScreen(CommandArgs &a) { return ScreenCommands::checkGetScreen(a.words, &a.number); }
// Only the words are checked here; number is not used for set-screen.
QString checkSetScreen(CommandArgs &a) { return ScreenCommands::checkSetScreen(a.words); }
QString checkScreenMode(CommandArgs &a) { return ScreenCommands::checkMode(a.words, &a.number); }
QString checkScreenBrightness(CommandArgs &a) { return ScreenCommands::checkBrightness(a.words, &a.number); }
int runGetScreen(Cli &cli, const CommandArgs &a) { return ScreenCommands::getScreen(cli, a.words.at(0), a.number); }
int runSetScreen(Cli &cli, const CommandArgs &a) { return ScreenCommands::setScreen(cli, a.words.at(0)); }
int runScreenMode(Cli &cli, const CommandArgs &a) { return ScreenCommands::setMode(cli, a.number); }
int runScreenBrightness(Cli &cli, const CommandArgs &a) { return ScreenCommands::setBrightness(cli, a.number); }

const Command *findCommand(const QString &name)
{
    // A linear search for the exact name; the first matching row wins.
    for (const Command &c : commandTable())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

// The words after the name; a command that takes --wheel takes it anywhere among them.
CommandArgs commandArgs(const Command &c, const QStringList &words)
{
    CommandArgs a;
    a.command = QLatin1String(c.name);
    // mid(1) drops the command name itself.
    a.words = words.mid(1);
    if (c.flags & Command::TakesWheel)
        a.wheel = a.words.removeAll(QLatin1String(kWheelFlag)) > 0;
    return a;
}
} // namespace

const QVector<Command> &commandTable()
{
    // Columns: name, argument text (each line separated by \n is its own usage form), help text,
    // check, run and flags. NoMouse rows never open the mouse, WhenUnmatched rows may run when the
    // settings match no configuration, and 0 means neither.
    static const QVector<Command> table = {
        {"devices", "", "list the supported devices present", noArguments, runDevices, Command::NoMouse},
        {"info", "", "show the mouse's settings", noArguments, runInfo, Command::WhenUnmatched},
        {"load-config", "N", "load configuration N (1..5) into the mouse", checkConfiguration, runLoadConfig,
         Command::WhenUnmatched},
        {"adopt", "", "keep the mouse's settings as configuration 1 (when they match none)", noArguments, runAdopt,
         Command::WhenUnmatched},
        {"reset", "", "reset the mouse and its configurations to factory state", noArguments, runReset,
         Command::WhenUnmatched},
        {"set-rate", "INDEX", "report rate 0..3 (125, 250, 500, 1000 Hz)", checkRate, runRate, 0},
        {"set-cpi", "V1,V2,...", "CPI levels (0 switches a level off)", checkCpi, runCpi, 0},
        {"set-button",
         "ID TYPE VALUE MOD\n"
         "ID key:[CTRL+][SHIFT+][ALT+][WIN+]NAME | func:CODE | macro:FILE | disable | default",
         "assign button ID (4..17, as the model has it): a raw record, or by name", checkButton, runButton, 0},
        {"set-lift", "VALUE", "silent (lift-off) height, 0..255", checkLift, runLift, 0},
        {"set-light", "mode|speed|degree VALUE", "light mode 0..5, breathing speed 0..4 (0 fastest) or brightness 0..9",
         checkLight, runLight, Command::TakesWheel},
        {"set-color", "RRGGBB", "light colour (main zone, or the wheel's)", checkColor, runColor, Command::TakesWheel},
        {"set-power-saving", "on|off", "switch power saving on or off", checkOnOff, runPowerSaving, 0},
        {"battery", "", "battery level of a wireless mouse", noArguments, runBattery, Command::WhenUnmatched},
        {"pair", "", "pair the mouse with its receiver", noArguments, runPair, Command::WhenUnmatched},
        {"get-screen", "FILE.png [SCALE]", "save the picture the mouse's screen holds as a PNG (SCALE 1..16)",
         checkGetScreen, runGetScreen, Command::WhenUnmatched},
        {"set-screen", "FILE", "show a picture (BMP, PNG, JPEG, ...) on the mouse's screen", checkSetScreen,
         runSetScreen, 0},
        {"set-screen-mode", "cpi|apm|off", "what the screen shows: the CPI, actions per minute, nothing",
         checkScreenMode, runScreenMode, 0},
        {"set-screen-brightness", "VALUE", "screen brightness 5..100", checkScreenBrightness, runScreenBrightness, 0},
        // The account service (--service-url); passwords come on standard input.
        {"login", "EMAIL", "log in to the account service",
         [](CommandArgs &a) { return AccountCommands::checkLogin(a.words); },
         [](Cli &c, const CommandArgs &a) { return AccountCommands::login(c, a.words); }, Command::NoMouse},
        {"logout", "", "end the login on the service and forget it here", noArguments,
         [](Cli &c, const CommandArgs &) { return AccountCommands::logout(c); }, Command::NoMouse},
        {"whoami", "", "show the logged-in account", noArguments,
         [](Cli &c, const CommandArgs &) { return AccountCommands::whoami(c); }, Command::NoMouse},
        {"register", "NICK EMAIL", "create an account",
         [](CommandArgs &a) { return AccountCommands::checkRegister(a.words); },
         [](Cli &c, const CommandArgs &a) { return AccountCommands::registerAccount(c, a.words); }, Command::NoMouse},
        // Versions (--service-url) and firmware (NUC123 models; progress on standard error).
        {"check-update", "", "ask the version service about the software and the mouse's firmware", noArguments,
         [](Cli &c, const CommandArgs &) { return UpdateCommands::checkUpdate(c); }, Command::NoMouse},
        {"update-firmware", "FILE [MODEL]", "flash a firmware image (MODEL: for a mouse waiting in its boot loader)",
         [](CommandArgs &a) { return UpdateCommands::checkUpdateFirmware(a.words); },
         [](Cli &c, const CommandArgs &a) { return UpdateCommands::updateFirmware(c, a.words); }, Command::NoMouse},
        // Back up and restore the model's configurations and the macros (the mouse's model, or --model KEY).
        {"cloud-upload", "[--model KEY]", "back up the model's five configurations and the macros",
         [](CommandArgs &a) { return CloudCommands::check(a.words); },
         [](Cli &c, const CommandArgs &a) { return CloudCommands::upload(c, a.words); }, Command::NoMouse},
        {"cloud-download", "[--model KEY]", "restore the model's configurations and the macros from the backup",
         [](CommandArgs &a) { return CloudCommands::check(a.words); },
         [](Cli &c, const CommandArgs &a) { return CloudCommands::download(c, a.words); }, Command::NoMouse},
        // Usage statistics of kxconfig: the user's consent, off unless switched on here or in the program.
        {"analytics", "on|off|status", "share anonymous usage statistics of kxconfig, or show the setting",
         checkAnalytics, runAnalytics, Command::NoMouse},
    };
    return table;
}

QStringList Command::forms() const
{
    QStringList forms;
    // Each line of the argument text gives one form. For example, set-light gives "set-light
    // mode|speed|degree VALUE [--wheel]", and set-button gives two forms.
    for (const QString &arguments : QString::fromLatin1(args).split(QLatin1Char('\n'))) {
        QStringList words{QLatin1String(name)};
        // A command with no arguments gives a form that is just its name.
        if (!arguments.isEmpty())
            words << arguments;
        if (flags & TakesWheel)
            words << QStringLiteral("[%1]").arg(QLatin1String(kWheelFlag));
        forms << words.join(QLatin1Char(' '));
    }
    return forms;
}

int runCommand(Cli &cli, const QStringList &words)
{
    if (words.isEmpty())
        return cli.usage(QStringLiteral("no command given (see kxctl --help)"));
    const Command *c = findCommand(words.first());
    if (!c)
        return cli.usage(QStringLiteral("unknown command '%1' (see kxctl --help)").arg(words.first()));
    // The forms are set before check runs, so a usage error from check or from a run function
    // names this command's forms.
    cli.setUsageForms(c->forms());
    CommandArgs a = commandArgs(*c, words);
    const QString error = c->check(a);
    if (!error.isEmpty())
        return cli.usage(error);
    // A non-zero rc from openMouse is the failure, already reported, and ends the command.
    if (!(c->flags & Command::NoMouse))
        if (const int rc = cli.openMouse())
            return rc;
    // This test comes after opening the mouse, so rows without WhenUnmatched that need the mouse
    // are stopped before they change anything.
    if (cli.unmatched() && !(c->flags & Command::WhenUnmatched))
        return cli.failUnmatched();
    return c->run(cli, a);
}
