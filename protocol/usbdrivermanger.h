#pragma once
// Abstract profile manager: owns the configuration model of the open mouse and
// moves it between the mouse (through its driver) and the configuration files.
//
// The interface holds what the coordinator asks of any family. What both
// families do is pure here, so each family says how; an operation one family
// does not have answers "unsupported" (false, and takeRefusal() gives
// kWarningUnsupported), never a silent success. Family-only calls stay on the
// family's own class.
//
// Several calls take `configNumber`: the coordinator's configuration number
// (1..5). Neither family uses it (each keeps the number it was given with
// SetCurrentConfigureNumber); it is never a memory block of the mouse, which
// one layer down is a different word (block 0: factory, block 1: user).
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

    // ---- what every family does
    virtual void SetUSBDriver(DizovUSBDriver *driver) = 0;
    virtual bool OpenDevice() = 0;
    virtual void CloseDevice() = 0;
    virtual void InitButtonLayout(USHORT productId, USHORT vendorId) = 0;
    virtual bool GetReportRate(int *index, DWORD configNumber) = 0;
    virtual bool SetReportRate(int index, DWORD configNumber) = 0;
    virtual bool GetSilentHeight(int *value) = 0;
    virtual bool SetSilentHeight(int value) = 0;
    virtual bool GetCPIStageMatrix(DWORD *cpi, DWORD configNumber) = 0;
    virtual bool setCPIListValueOnMouse(const QList<DWORD> &cpi) = 0;
    virtual bool GetLightParameter(LightColorParam *param, DWORD configNumber) = 0;
    virtual bool SetMouseColor(bool isWheelLightChange, const QList<COLORREF> &colors) = 0;
    virtual bool SetMouseLightMode(bool isWheelLightChange, int mode, DWORD configNumber) = 0;
    virtual bool SetMouseContinueLightDegree(bool isWheelLightChange, int degree, DWORD configNumber) = 0;
    virtual bool SetMouseBreathSpeed(bool isWheelLightChange, int speed, DWORD configNumber) = 0;
    virtual bool SetChangeButtonToKey(int button, uint vkCode, int modifyKey, int changeType,
                                      DWORD configNumber) = 0;
    virtual bool WriteSingleMacro(int button, const QString &macroPath) = 0;
    virtual bool WriteListMacro(const QStringList &macroPaths) = 0;
    virtual bool writeImageToMouse(const QString &pictureName, int pictureIndex, DWORD configNumber) = 0;
    // Sends a picture to the screen and shows it there (any image: it is brought
    // to the screen's form first). A model without a screen takes none: false.
    virtual bool writeScreenPicture(const QImage &picture) = 0;
    // The picture the screen holds, lit dots white; false without a screen.
    virtual bool readScreenPicture(QImage *picture) = 0;
    virtual void SetMouseName(const QString &modelKey) = 0;
    // Number of the configuration file the mouse equals, or above 5 for none.
    virtual int CompareMouseAndLocalFileData() = 0;
    virtual bool GetProfileData() = 0;
    virtual bool GetFirmwareVersion(DWORD *version) = 0;
    virtual void SetCurrentConfigureNumber(int number) = 0;
    virtual bool LoadConfigFileByNumber(int number) = 0;
    virtual bool LoadOnlyMouseConfigFileByNumber(int number) = 0;
    virtual bool SaveConfigFileByConfigureNumber(int number) = 0;
    // Files of earlier releases: converted to the current form, written back in
    // the old form (for an older program), removed. A family that never had
    // such files says so in its own empty body.
    virtual void TurnOldTxtFileToNewJsonFile() = 0;
    virtual void TurnNewFileToOldFile() = 0;
    virtual void RemoveConfigFiles() = 0;
    virtual int GetOLEDScreenParameter() = 0;
    virtual void checkAllMouseButtonIsOriginalMouseButton() = 0;

    // Why the last configuration load refused its file without touching the
    // mouse ("file: part: reason"); empty when it was not refused for its contents.
    virtual QString lastFileProblem() const = 0;

    // The macros the buttons play, read after the open so that the image equals
    // the mouse. Reads one bound macro this run does not know yet and answers
    // how many remain (0: all known), -1 when the read failed.
    virtual int readNextBoundMacro() = 0;
    // True when the macros the buttons play (as far as read) equal configuration number's.
    virtual bool boundMacrosEqualFile(int number) const = 0;

    // ---- what one family lacks: unsupported unless the family has it
    virtual bool SetPowerSaving(bool on) { Q_UNUSED(on) return unsupported(); }
    // The power-saving switch (false: off, or unsupported).
    virtual bool GetPowerSaving() { return unsupported(); }
    // Binds a button to a macro block the mouse already holds.
    virtual bool SetChangeButtonToMacro(int macroType, int button, uint address)
    { Q_UNUSED(macroType) Q_UNUSED(button) Q_UNUSED(address) return unsupported(); }
    // The product id of the mouse paired with the receiver.
    virtual bool GetMousePid(BYTE *low, BYTE *high) { Q_UNUSED(low) Q_UNUSED(high) return unsupported(); }
    virtual bool SetOLEDScreenParameter(int behaviour) { Q_UNUSED(behaviour) return unsupported(); }
    virtual bool SetOLEDScreenLightIntensity(int intensity) { Q_UNUSED(intensity) return unsupported(); }
    virtual bool GetBatteryPower(DWORD *level) { Q_UNUSED(level) return unsupported(); }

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
    // The last operation is one this family does not have (the refusal stays).
    bool lastWasUnsupported() const { return m_refusal == kWarningUnsupported; }
    static constexpr int kWarningMacroTooLong = 27;
    static constexpr int kWarningCannotEncode = 60; // the family has no word for the change
    static constexpr int kWarningChecksum = 61;     // the record fails its checksum: not sent
    static constexpr int kWarningCannotSave = 62;   // the configuration file may not be written
    static constexpr int kWarningUnsupported = 80;  // this mouse does not have the function

protected:
    void refuse(int warning) { m_refusal = warning; }
    // The answer of an operation the family does not have.
    bool unsupported()
    {
        refuse(kWarningUnsupported);
        return false;
    }

private:
    int m_refusal = 0;

Q_SIGNALS:
    void sig_CurrentButtonIsOriginalButton(bool state, int button);
    void sig_WarningOnlyLeftButton(int);
    void sig_TrueMouseValue(int currentButton, int changeType, int trueValue, int modifyValue);
    // clang-format on
};
