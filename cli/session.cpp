/*
 * Session opens the mouse through a blocking DeviceSession and gathers what the coordinator
 * reports into m_report. The constructor connects each coordinator signal it needs with a direct
 * connection, so the lambdas fill the report on the device thread while the main thread waits.
 * succeeded() then judges an operation by its sig_OperationDone result together with the absence
 * of any warning.
 */
#include "cli/session.h"

#include <QMetaObject>
#include <cstdio>

Session::Session()
{
    DeviceSession::Options o;
    o.blocking = true;
    o.openRetryMs = -1; // one run, one attempt: the failure is told at once
    m_device = std::make_unique<DeviceSession>(o);
    m_handle = m_device->coordinator();
    // The main thread waits while the device thread works, so the collectors
    // run directly on the device thread without racing anything.
    auto *h = m_handle;
    // The collectors capture the report by reference, so none of them may fire after the Session
    // is gone.
    auto &r = m_report;
    const auto direct = Qt::DirectConnection;
    QObject::connect(
        h, &DCDataHandle::sig_OpenDeviceResult, h,
        [&r](bool ok, int type, bool wireless) {
            r.openResult = ok;
            r.mouseType = type;
            r.wireless = wireless;
        },
        direct);
    QObject::connect(
        h, &DCDataHandle::sig_VersionNumber, h, [&r](int v) { r.firmware = v; }, direct);
    QObject::connect(
        h, &DCDataHandle::sig_SetCurrentConfigure, h, [&r](int n) { r.configuration = n; }, direct);
    QObject::connect(
        h, &DCDataHandle::sig_SetCurrentCpiListValueOnPage, h, [&r](QList<DWORD> c) { r.cpi = c; }, direct);
    QObject::connect(
        h, &DCDataHandle::sig_SetCurrentReportRate, h, [&r](int v) { r.reportRate = v; }, direct);
    QObject::connect(
        h, &DCDataHandle::sig_SetSilentHeightOnPage, h, [&r](int v) { r.liftHeight = v; }, direct);
    QObject::connect(
        h, &DCDataHandle::sig_SetLightParameterOnPage, h, [&r](LightColorParam p) { r.light = p; }, direct);
    QObject::connect(
        h, &DCDataHandle::sig_BatteryPower, h, [&r](DWORD b) { r.battery = b; }, direct);
    // Warnings pile up across the whole session; a single one makes succeeded false for every
    // operation after it.
    QObject::connect(
        h, &DCDataHandle::sig_ShowWarningDialog, h, [&r](int w) { r.warnings << w; }, direct);
    QObject::connect(
        h, &DCDataHandle::sig_ConfigurationRefused, h, [&r](QString text) { r.fileProblems << text; }, direct);
    // Told at once, whatever the command prints: the file's content was not used.
    QObject::connect(
        h, &DCDataHandle::sig_DamagedFile, h,
        [](const QString &path, const QString &reason) {
            std::fprintf(stderr, "kxctl: damaged configuration file %s: %s; defaults used\n", qUtf8Printable(path),
                         qUtf8Printable(reason));
        },
        direct);
    QObject::connect(
        h, &DCDataHandle::sig_TrueMouseValue, h,
        [&r](int b, int t, int v, int m) {
            // Rows are keyed by their first value, the button, so a repeated report for a button
            // replaces its row instead of adding a second one.
            for (auto &row : r.buttons)
                if (row.value(0) == b) {
                    row = {b, t, v, m};
                    return;
                }
            r.buttons.append({b, t, v, m});
        },
        direct);
    // A repeated operation name overwrites the earlier result, so succeeded sees only the latest
    // outcome.
    QObject::connect(
        h, &DCDataHandle::sig_OperationDone, h, [&r](QString op, bool ok) { r.operations[op] = ok; }, direct);
    QObject::connect(
        h, &DCDataHandle::sig_startCode, h, [&r](bool ok) { r.pairingStarted = ok; }, direct);
    QObject::connect(
        h, &DCDataHandle::sig_finishCode, h, [&r](bool ok) { r.pairingFinished = ok; }, direct);
    QObject::connect(
        h, &DCDataHandle::sig_ScreenPicture, h, [&r](const QImage &picture) { r.screen = picture; }, direct);
}

// The device session closes the mouse and ends the coordinator's thread.
Session::~Session() = default;

// Every coordinator call goes through here, so it runs on the device thread where the collectors
// also run.
void Session::run(const std::function<void(DCDataHandle *)> &fn) { m_device->runOnDevice(fn); }

const DeviceState &Session::openChosen() { return m_device->openChosen(); }

bool Session::succeeded(const QString &operation) const
{
    // An operation that was never reported counts as failed through value's false default.
    return m_report.operations.value(operation, false) && m_report.warnings.isEmpty();
}
