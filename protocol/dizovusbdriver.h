#pragma once
// Abstract mouse driver: one vendor HID protocol. Every operation a family does
// not implement succeeds (returns true) without doing anything.
#include "platform/wintypes.h"

#include <QList>
#include <QObject>
#include <QString>

class DizovUSBDriver : public QObject
{
    Q_OBJECT
    // clang-format off
public:
    explicit DizovUSBDriver(QObject *parent = nullptr) : QObject(parent) {}
    ~DizovUSBDriver() override = default;

    virtual bool InitDevice() = 0;
    virtual void UnInitDevice() {}
    virtual void SetVidPid(USHORT vid, USHORT pid) { Q_UNUSED(vid) Q_UNUSED(pid) }
    virtual bool WriteMacros(const QList<int> &macroIndexes) { Q_UNUSED(macroIndexes) return true; }
    virtual bool SetSystemBlock(const DWORD *src) { Q_UNUSED(src) return true; }
    virtual bool GetSystemBlock(DWORD *dest) { Q_UNUSED(dest) return true; }
    virtual bool GetProfileData(DWORD *dest) { Q_UNUSED(dest) return true; }
    virtual bool SetProfileData(const DWORD *src) { Q_UNUSED(src) return true; }
    virtual bool SetCurrentProfile(BYTE block) { Q_UNUSED(block) return true; }
    virtual bool GetCurrentProfile(DWORD *block) { Q_UNUSED(block) return true; }
    virtual bool GetFirmwareVersion(DWORD *version) { Q_UNUSED(version) return true; }
    virtual bool ReservedOperation(DWORD a, DWORD b) { Q_UNUSED(a) Q_UNUSED(b) return true; }
    virtual bool Command0xA7() { return true; }
    virtual bool Command0xA8() { return true; }
    virtual bool Command0xA9(USHORT *out) { Q_UNUSED(out) return true; }
    virtual bool GetBattery(DWORD *raw) { Q_UNUSED(raw) return true; }
    virtual bool Command0xAB(BYTE value) { Q_UNUSED(value) return true; }
    virtual bool ReadProfileBlock(BYTE *dest, DWORD len, DWORD block)
    { Q_UNUSED(dest) Q_UNUSED(len) Q_UNUSED(block) return true; }
    virtual bool WriteProfileBlock(const BYTE *src, DWORD len, DWORD block)
    { Q_UNUSED(src) Q_UNUSED(len) Q_UNUSED(block) return true; }
    virtual bool ReadBlock(BYTE *dest, DWORD len, DWORD block, DWORD offset)
    { Q_UNUSED(dest) Q_UNUSED(len) Q_UNUSED(block) Q_UNUSED(offset) return true; }
    virtual bool WriteBlock(const BYTE *src, DWORD len, DWORD block, DWORD offset)
    { Q_UNUSED(src) Q_UNUSED(len) Q_UNUSED(block) Q_UNUSED(offset) return true; }
    virtual bool GetButton(int index, DWORD *value, DWORD block)
    { Q_UNUSED(index) Q_UNUSED(value) Q_UNUSED(block) return true; }
    virtual bool SetButton(int index, DWORD value, DWORD block)
    { Q_UNUSED(index) Q_UNUSED(value) Q_UNUSED(block) return true; }
    virtual bool GetReportRate(DWORD *code, DWORD block) { Q_UNUSED(code) Q_UNUSED(block) return true; }
    virtual bool SetReportRate(DWORD code, DWORD block) { Q_UNUSED(code) Q_UNUSED(block) return true; }
    virtual bool GetSilentHeight(DWORD *value, DWORD block) { Q_UNUSED(value) Q_UNUSED(block) return true; }
    virtual bool SetSilentHeight(DWORD value, DWORD block) { Q_UNUSED(value) Q_UNUSED(block) return true; }
    virtual bool GetCPIRaw(BYTE *dest, DWORD len, DWORD block)
    { Q_UNUSED(dest) Q_UNUSED(len) Q_UNUSED(block) return true; }
    virtual bool SetCPIRaw(const BYTE *src, DWORD len, DWORD block)
    { Q_UNUSED(src) Q_UNUSED(len) Q_UNUSED(block) return true; }
    virtual bool GetLightWord(BYTE *b0, BYTE *b1, BYTE *b2, BYTE *b3, DWORD block)
    { Q_UNUSED(b0) Q_UNUSED(b1) Q_UNUSED(b2) Q_UNUSED(b3) Q_UNUSED(block) return true; }
    virtual bool SetLightWord(BYTE b0, BYTE b1, BYTE b2, BYTE b3, DWORD block)
    { Q_UNUSED(b0) Q_UNUSED(b1) Q_UNUSED(b2) Q_UNUSED(b3) Q_UNUSED(block) return true; }
    virtual bool GetCurrentCPILevel(BYTE *level, DWORD block) { Q_UNUSED(level) Q_UNUSED(block) return true; }
    virtual bool SetCurrentCPILevel(BYTE level, DWORD block) { Q_UNUSED(level) Q_UNUSED(block) return true; }
    virtual bool GetLightMode(BYTE *mode, DWORD block) { Q_UNUSED(mode) Q_UNUSED(block) return true; }
    virtual bool SetLightMode(BYTE mode, DWORD block) { Q_UNUSED(mode) Q_UNUSED(block) return true; }
    virtual bool GetBreathSpeed(BYTE *speed, DWORD block) { Q_UNUSED(speed) Q_UNUSED(block) return true; }
    virtual bool SetBreathSpeed(BYTE speed, DWORD block) { Q_UNUSED(speed) Q_UNUSED(block) return true; }
    virtual bool GetLightDegree(BYTE *degree, DWORD block) { Q_UNUSED(degree) Q_UNUSED(block) return true; }
    virtual bool SetLightDegree(BYTE degree, DWORD block) { Q_UNUSED(degree) Q_UNUSED(block) return true; }
    virtual bool GetScreenWord(DWORD *word, DWORD block) { Q_UNUSED(word) Q_UNUSED(block) return true; }
    virtual bool SetScreenWord(DWORD word, DWORD block) { Q_UNUSED(word) Q_UNUSED(block) return true; }
    virtual bool GetScreenLightIntensity(BYTE *value, DWORD block) { Q_UNUSED(value) Q_UNUSED(block) return true; }
    virtual bool SetScreenLightIntensity(BYTE value, DWORD block) { Q_UNUSED(value) Q_UNUSED(block) return true; }
    virtual bool SetScreenBehaviour(BYTE behaviour, BYTE isMode3, DWORD block)
    { Q_UNUSED(behaviour) Q_UNUSED(isMode3) Q_UNUSED(block) return true; }
    virtual bool GetScreenByte1(BYTE *value, DWORD block) { Q_UNUSED(value) Q_UNUSED(block) return true; }
    virtual bool SetScreenByte1(BYTE value, DWORD block) { Q_UNUSED(value) Q_UNUSED(block) return true; }
    virtual bool GetColourEntry(DWORD *value, DWORD offset, DWORD block)
    { Q_UNUSED(value) Q_UNUSED(offset) Q_UNUSED(block) return true; }
    virtual bool SetColourEntry(DWORD value, DWORD offset, DWORD block)
    { Q_UNUSED(value) Q_UNUSED(offset) Q_UNUSED(block) return true; }
    virtual bool SetLedColorMatrixAll(const COLORREF *src, DWORD count, DWORD block)
    { Q_UNUSED(src) Q_UNUSED(count) Q_UNUSED(block) return true; }
    virtual bool GetBatteryRaw(DWORD *raw) { Q_UNUSED(raw) return true; }
    virtual void SetWiredWirelessString(const QString &cableId, const QString &receiverId)
    { Q_UNUSED(cableId) Q_UNUSED(receiverId) }

    // What the coordinator asks of any family without knowing which one it is.
    // The power-saving state of a wireless mouse; a family without one succeeds
    // and leaves *on as it was.
    virtual bool GetPowerSavingState(bool *on) { Q_UNUSED(on) return true; }
    // A command to the 2.4 GHz receiver itself, and a read of its reply; a family
    // without a receiver fails both.
    virtual bool SendReceiverCommand(const BYTE *payload, DWORD length)
    { Q_UNUSED(payload) Q_UNUSED(length) return false; }
    virtual bool ReadReceiverReply(BYTE *reply, DWORD length) { Q_UNUSED(reply) Q_UNUSED(length) return false; }
    // clang-format on
};
