#pragma once
// Abstract profile manager: owns the configuration model of the open mouse and
// moves it between the mouse (through its driver) and the configuration files.
// The base succeeds without doing anything for operations a family lacks.
#include "protocol/dizovusbdriver.h"
#include "protocol/sharedtypes.h"

#include <QImage>
#include <QObject>
#include <QStringList>

class USBDriverManger : public QObject
{
    Q_OBJECT
    // clang-format off
public:
    explicit USBDriverManger(QObject *parent = nullptr) : QObject(parent) {}
    ~USBDriverManger() override = default;

    virtual void SetUSBDriver(DizovUSBDriver *driver) { Q_UNUSED(driver) }
    virtual bool OpenDevice() { return true; }
    virtual void CloseDevice() {}
    virtual void InitButtonLayout(USHORT productId, USHORT vendorId) { Q_UNUSED(productId) Q_UNUSED(vendorId) }
    virtual bool SetCurrentProfile(BYTE block) { Q_UNUSED(block) return true; }
    virtual bool GetCurrentProfile(DWORD *block) { Q_UNUSED(block) return true; }
    virtual bool GetReportRate(int *index, DWORD block) { Q_UNUSED(index) Q_UNUSED(block) return true; }
    virtual bool SetReportRate(int index, DWORD block) { Q_UNUSED(index) Q_UNUSED(block) return true; }
    // Succeeds by default: a family without power saving has nothing to write.
    virtual bool SetPowerSaving(bool on) { Q_UNUSED(on) return true; }
    virtual bool GetPowerSaving() { return false; }
    virtual bool GetSilentHeight(int *value) { Q_UNUSED(value) return true; }
    virtual bool SetSilentHeight(int value) { Q_UNUSED(value) return true; }
    virtual bool GetCPIStageMatrix(DWORD *cpi, DWORD block) { Q_UNUSED(cpi) Q_UNUSED(block) return true; }
    virtual bool SetDPIStageMatrix(const QList<DWORD> &cpi, int currentLevel, DWORD block)
    { Q_UNUSED(cpi) Q_UNUSED(currentLevel) Q_UNUSED(block) return true; }
    virtual bool setCPIListValueOnMouse(const QList<DWORD> &cpi) { Q_UNUSED(cpi) return true; }
    virtual bool GetScreenByte1(BYTE *value) { Q_UNUSED(value) return true; }
    virtual bool SetScreenByte1(BYTE value) { Q_UNUSED(value) return true; }
    virtual bool SetLightParameter(LightColorParam param, DWORD block) { Q_UNUSED(param) Q_UNUSED(block) return true; }
    virtual bool GetLightParameter(LightColorParam *param, DWORD block) { Q_UNUSED(param) Q_UNUSED(block) return true; }
    virtual bool SetMouseColor(bool isWheelLightChange, const QList<COLORREF> &colors)
    { Q_UNUSED(isWheelLightChange) Q_UNUSED(colors) return true; }
    virtual bool SetMouseLightMode(bool isWheelLightChange, int mode, DWORD block)
    { Q_UNUSED(isWheelLightChange) Q_UNUSED(mode) Q_UNUSED(block) return true; }
    virtual bool SetMouseContinueLightDegree(bool isWheelLightChange, int degree, DWORD block)
    { Q_UNUSED(isWheelLightChange) Q_UNUSED(degree) Q_UNUSED(block) return true; }
    virtual bool SetMouseBreathSpeed(bool isWheelLightChange, int speed, DWORD block)
    { Q_UNUSED(isWheelLightChange) Q_UNUSED(speed) Q_UNUSED(block) return true; }
    virtual bool SetChangeButtonToKey(int button, uint vkCode, int modifyKey, int changeType, DWORD block)
    { Q_UNUSED(button) Q_UNUSED(vkCode) Q_UNUSED(modifyKey) Q_UNUSED(changeType) Q_UNUSED(block) return true; }
    virtual bool WriteSingleMacro(int button, const QString &macroPath)
    { Q_UNUSED(button) Q_UNUSED(macroPath) return true; }
    virtual bool WriteListMacro(const QStringList &macroPaths) { Q_UNUSED(macroPaths) return true; }
    virtual bool SetChangeButtonToMacro(int macroType, int button, uint address)
    { Q_UNUSED(macroType) Q_UNUSED(button) Q_UNUSED(address) return true; }
    virtual bool writeImageToMouse(const QString &pictureName, int pictureIndex, DWORD block)
    { Q_UNUSED(pictureName) Q_UNUSED(pictureIndex) Q_UNUSED(block) return true; }
    virtual bool ReadImageFromMouse(int index, QImage *image) { Q_UNUSED(index) Q_UNUSED(image) return true; }
    // Sends a picture to the screen and shows it there (any image: it is brought
    // to the screen's form first). A model without a screen takes none: false.
    virtual bool writeScreenPicture(const QImage &picture) { Q_UNUSED(picture) return false; }
    // The picture the screen holds, lit dots white; false without a screen.
    virtual bool readScreenPicture(QImage *picture) { Q_UNUSED(picture) return false; }
    virtual bool SetScreenTableByte(int index, BYTE value, DWORD block)
    { Q_UNUSED(index) Q_UNUSED(value) Q_UNUSED(block) return true; }
    virtual bool GetScreenParameters() { return true; }
    virtual bool GetMousePid(BYTE *low, BYTE *high) { Q_UNUSED(low) Q_UNUSED(high) return true; }
    virtual bool SetOLEDScreenParameter(int behaviour) { Q_UNUSED(behaviour) return true; }
    virtual bool SetOLEDScreenLightIntensity(int intensity) { Q_UNUSED(intensity) return true; }
    virtual void SetMouseName(const QString &modelKey) { Q_UNUSED(modelKey) }
    virtual int CompareMouseAndLocalFileData() { return 6; }
    virtual bool GetProfileData() { return true; }
    virtual bool SetProfileData() { return true; }
    virtual bool GetFirmwareVersion(DWORD *version) { Q_UNUSED(version) return true; }
    virtual void SetCurrentConfigureNumber(int number) { Q_UNUSED(number) }
    virtual bool LoadConfigFileByNumber(int number) { Q_UNUSED(number) return true; }
    virtual bool LoadOnlyMouseConfigFileByNumber(int number) { Q_UNUSED(number) return true; }
    virtual bool SaveConfigFileByConfigureNumber(int number) { Q_UNUSED(number) return true; }
    virtual bool WriteProfileIntoMouse() { return true; }
    virtual bool GetBatteryPower(DWORD *level) { Q_UNUSED(level) return true; }
    virtual int GetOLEDScreenParameter() { return 0; }
    virtual void TurnOldTxtFileToNewJsonFile() {}
    virtual void TurnNewFileToOldFile() {}
    virtual void RemoveConfigFiles() {}
    virtual int GetOLEDScreenLightIntensity() { return 0; }
    virtual void warningReadOrWriteError() {}
    virtual void checkAllMouseButtonIsOriginalMouseButton() {}

    // Why the last configuration load refused its file without touching the
    // mouse ("file: part: reason"); empty when it was not refused for its contents.
    virtual QString lastFileProblem() const { return QString(); }

    // The macros the buttons play, read after the open so that the image equals
    // the mouse. Reads one bound macro this run does not know yet and answers
    // how many remain (0: all known), -1 when the read failed.
    virtual int readNextBoundMacro() { return 0; }
    // Why the last operation failed when it was refused rather than lost on
    // the wire: a warning type (kWarning... below); 0 when the exchange with the
    // mouse failed. Taking it clears it.
    int takeRefusal()
    {
        const int r = m_refusal;
        m_refusal = 0;
        return r;
    }
    bool hasRefusal() const { return m_refusal != 0; }
    static constexpr int kWarningMacroTooLong = 27;
    static constexpr int kWarningCannotEncode = 60; // the family has no word for the change
    static constexpr int kWarningChecksum = 61;     // the record fails its checksum: not sent
    static constexpr int kWarningCannotSave = 62;   // the configuration file may not be written

    // True when the macros the buttons play (as far as read) equal configuration number's.
    virtual bool boundMacrosEqualFile(int number) const
    {
        Q_UNUSED(number)
        return true;
    }

protected:
    void refuse(int warning) { m_refusal = warning; }

private:
    int m_refusal = 0;

Q_SIGNALS:
    void sig_CurrentButtonIsOriginalButton(bool state, int button);
    void sig_WarningOnlyLeftButton(int);
    void sig_DizovMouseUpdateResult(bool);
    void sig_TrueMouseValue(int currentButton, int changeType, int trueValue, int modifyValue);
    void sig_ShowUpdateWidget(bool isChangeable, bool isLocalUpdateState, int mouseType, bool isUpdateNow);
    // clang-format on
};
