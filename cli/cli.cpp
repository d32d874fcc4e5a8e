#include "cli/cli.h"

#include "model/mousetype.h"
#include "model/usbids.h"
#include "platform/hid.h"
#include "protocol/devicefactory.h"
#include "storage/language.h"
#include "storage/warningcatalogue.h"

#include <QJsonDocument>
#include <cstdio>
#include <optional>

namespace {
// Why there is no mouse to open: one waiting for a firmware update, no access, or none at all.
QString noMouseText()
{
    if (auto backend = hidBackend()) {
        for (const HidInterfaceInfo &info : backend->enumerate(VENDOR_ID, PID_UPDATE_MODE))
            return QStringLiteral("a mouse is in firmware update mode (%1)").arg(info.productString);
    }
    return noDeviceText();
}

// What the window shows for a state that is no open mouse, in its words.
QString notOpenText(const DeviceState &state)
{
    if (state.presence == DeviceState::Presence::UpdateMode) {
        // The window offers the firmware update for it.
        const ModelInfo *model = modelByType(state.updateMouseType);
        if (state.productId == BOOT_PRODUCT_ID)
            return QStringLiteral(
                       "a mouse waits in its boot loader for a firmware update (%1); "
                       "the maker's updater repairs it")
                .arg(model ? QLatin1String(model->name) : QLatin1String("model unknown"));
        return noMouseText();
    }
    if (state.bootLoaderWaiting) {
        // The need-device cover with its repair button, as the window shows it.
        loadTextsOnce();
        return QStringLiteral("%1: %2 (kxctl update-firmware FILE MODEL repairs it)").arg(uiText(252), uiText(253));
    }
    return noMouseText();
}
} // namespace

QList<Present> presentDevices()
{
    QList<Present> list;
    auto backend = hidBackend();
    if (!backend)
        return list;
    for (const HidInterfaceInfo &info : backend->enumerate(VENDOR_ID, 0)) {
        bool receiver = false;
        const ModelInfo *model = modelByProductId(info.productId, &receiver);
        if (!model)
            continue;
        bool seen = false;
        for (const Present &p : list)
            seen = seen || p.pid == info.productId;
        if (!seen)
            list.append({info.productId, model, receiver});
    }
    return list;
}

QString noDeviceText()
{
    const QString permission = hidPermissionProblem();
    return permission.isEmpty() ? QStringLiteral("no supported mouse found") : permission;
}

namespace {
QString g_warningLanguage;
}

void setWarningLanguage(const QString &code) { g_warningLanguage = code; }

void loadTextsOnce()
{
    // The language file is read only when a text is to be told; without it
    // the warning is still told by number, and the user learns why.
    static const bool loaded = loadChosenLanguage(g_warningLanguage);
    static const bool told = loaded || (std::fprintf(stderr, "kxctl: %s\n", qPrintable(languageLoadError())), true);
    Q_UNUSED(told)
}

QString warningMessage(int type)
{
    // Warning texts in the user's language, as the window shows them.
    loadTextsOnce();
    // kxctl has no website button: texts that point to one say it without, as
    // the window does where no website is configured.
    const QString text = WarningCatalogue::warningText(type, MouseType.load(), false);
    return text.isEmpty() ? QStringLiteral("warning %1").arg(type)
                          : QStringLiteral("warning %1: %2").arg(type).arg(text);
}

void Cli::printJson(const QJsonObject &o) const
{
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
}

int Cli::fail(const QString &message, int code)
{
    if (m_json) {
        QJsonObject o{{"ok", false}, {"error", message}};
        if (m_warning)
            o.insert("warning", m_warning);
        printJson(o);
    }
    std::fprintf(stderr, "kxctl: %s\n", qPrintable(message));
    return code;
}

int Cli::failWarning(int warning)
{
    m_warning = warning;
    return fail(warningMessage(warning));
}

int Cli::usage(const QString &message)
{
    fail(message, ExitUsage);
    for (int i = 0; i < m_usageForms.size(); ++i)
        std::fprintf(stderr, "%s kxctl [options] %s\n", i ? "      " : "usage:", qPrintable(m_usageForms.at(i)));
    return ExitUsage;
}

int Cli::openMouse()
{
    // The device session chooses and opens, by the window's rules.
    m_session = std::make_unique<Session>();
    const DeviceState &state = m_session->openChosen();
    if (!state.isOpen()) {
        if (state.presence == DeviceState::Presence::Absent || state.presence == DeviceState::Presence::UpdateMode)
            return fail(notOpenText(state));
        bool receiver = false;
        const ModelInfo *model = modelByProductId(state.productId, &receiver);
        if (model && !hasDevicePair(*model))
            return fail(
                QStringLiteral("%1 found, but this version cannot configure it yet").arg(QLatin1String(model->name)));
        return failOpen(model);
    }
    // Whether a configuration is current rests also on the macros the buttons
    // play: they are read before anything is answered.
    m_session->run([](DCDataHandle *h) { h->finishMacroReads(); });
    auto &r = report();
    if (r.operations.value(QStringLiteral("read"), false) && r.warnings.contains(kNoMatchingConfiguration))
        r.operations[QStringLiteral("read")] = false;
    if (!r.operations.value(QStringLiteral("read"), false) && !r.warnings.isEmpty()) {
        if (r.warnings.first() != kNoMatchingConfiguration)
            return failWarning(r.warnings.first());
        m_unmatched = true;
    }
    r.warnings.clear();
    return ExitOk;
}

int Cli::failUnmatched()
{
    m_warning = kNoMatchingConfiguration;
    return fail(warningMessage(kNoMatchingConfiguration) +
                QStringLiteral(" Keep the mouse's settings as configuration 1 with 'kxctl adopt', or replace "
                               "them with 'kxctl load-config N' or 'kxctl reset'."));
}

int Cli::failOpen(const ModelInfo *model)
{
    // A receiver paired with another model: warning 44, as the window shows it.
    if (const int warning = report().warnings.value(0))
        return failWarning(warning);
    const QString permission = hidPermissionProblem();
    const QString name = model ? QLatin1String(model->name) : QStringLiteral("mouse");
    return fail(permission.isEmpty() ? QStringLiteral("cannot open the %1").arg(name) : permission);
}

int Cli::operate(const QString &operation, const std::function<void(DCDataHandle *)> &fn)
{
    m_session->run(fn);
    return finish(operation);
}

int Cli::finish(const QString &operation, const QJsonObject &extra)
{
    const auto &r = report();
    // A file at fault says which and why; the mouse was fine.
    if (!r.fileProblems.isEmpty())
        return fail(r.fileProblems.join(QStringLiteral("; ")));
    // Notices (37: macros written, 30: paired) are not failures.
    for (int w : r.warnings)
        if (w != 37 && w != 30) {
            m_warning = w;
            break;
        }
    if (m_warning)
        return fail(warningMessage(m_warning));
    if (!r.operations.value(operation, false))
        return fail(QStringLiteral("%1 failed").arg(operation));
    if (!m_json) {
        std::printf("ok\n");
        return ExitOk;
    }
    QJsonObject o = extra;
    o.insert("ok", true);
    printJson(o);
    return ExitOk;
}
