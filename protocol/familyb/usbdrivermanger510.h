#pragma once
// Profile manager of the family B mice (UsbDriverManger_510) and of the ZA430
// (UsbDriverManger_430).
//
// Where family A writes single values into mouse memory, this family rewrites
// the whole profile after every change: the manager keeps the 476-byte profile
// as last read (the fixed first half stays as the mouse gave it, the user half
// 242..475 is the working copy the configuration files store) and the macros
// by file position (position p lives in macro block 0x8C + 4p). A change edits
// the copy, writes the profile, and only when the mouse took it saves it into
// the current configuration file; when the write fails the copy goes back to
// what it was, so the page, the file and the mouse agree.
//
// Used only from the device thread; every call that reaches the mouse blocks.
#include "protocol/familyb/codec.h"
#include "protocol/familyb/profilefile.h"
#include "protocol/usbdrivermanger.h"
#include "storage/jsonhandle.h"

#include <QMap>
#include <QString>

#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class USBDriver_510;

class UsbDriverManger_510 : public USBDriverManger
{
    Q_OBJECT
public:
    static constexpr int kOnlyLeftButtonWarning = 6;
    static constexpr int kMacroTooLongWarning = 27;
    using Macros = QMap<int, MacroDataRoroz>; // by file position 0..15

    explicit UsbDriverManger_510(int mouseType, QObject *parent = nullptr);
    ~UsbDriverManger_510() override;

    // ---- USBDriverManger (what the coordinator asks of any family) ----
    // Takes ownership; a driver of another family is refused and stays the caller's.
    void SetUSBDriver(DizovUSBDriver *driver) override;
    bool OpenDevice() override;
    void CloseDevice() override;
    // Hands the ids to the driver, which looks for them when it opens.
    void InitButtonLayout(USHORT productId, USHORT vendorId) override;
    bool GetReportRate(int *index, DWORD configNumber) override;
    // Index 0..3 (125, 250, 500, 1000 reports per second); others are refused.
    bool SetReportRate(int index, DWORD configNumber) override;
    bool GetSilentHeight(int *value) override;
    bool SetSilentHeight(int value) override;
    // cpi receives 7 entries (0 = level off).
    bool GetCPIStageMatrix(DWORD *cpi, DWORD configNumber) override;
    bool setCPIListValueOnMouse(const QList<DWORD> &cpi) override;
    bool GetLightParameter(LightColorParam *param, DWORD configNumber) override;
    bool SetMouseColor(bool isWheelLightChange, const QList<COLORREF> &colors) override;
    bool SetMouseLightMode(bool isWheelLightChange, int mode, DWORD configNumber) override;
    bool SetMouseContinueLightDegree(bool isWheelLightChange, int degree, DWORD configNumber) override;
    bool SetMouseBreathSpeed(bool isWheelLightChange, int speed, DWORD configNumber) override;
    bool SetChangeButtonToKey(int button, uint vkCode, int modifyKey, int changeType, DWORD configNumber) override;
    bool WriteSingleMacro(int button, const QString &macroPath) override;
    // One to four macro files for the left button.
    bool WriteListMacro(const QStringList &macroPaths) override;
    // Binds a button to a macro block the mouse already holds.
    bool SetChangeButtonToMacro(int macroType, int button, uint address) override;
    bool writeImageToMouse(const QString &pictureName, int pictureIndex, DWORD configNumber) override;
    bool writeScreenPicture(const QImage &picture) override;
    bool readScreenPicture(QImage *picture) override;
    void SetMouseName(const QString &modelKey) override;
    int CompareMouseAndLocalFileData() override;
    bool GetProfileData() override;
    // The device's release number.
    bool GetFirmwareVersion(DWORD *version) override;
    void SetCurrentConfigureNumber(int number) override;
    bool LoadConfigFileByNumber(int number) override;
    bool LoadOnlyMouseConfigFileByNumber(int number) override;
    bool SaveConfigFileByConfigureNumber(int number) override;
    // Older family B releases kept no text files this program knows: nothing
    // to convert, write back or remove.
    void TurnOldTxtFileToNewJsonFile() override {}
    void TurnNewFileToOldFile() override {}
    void RemoveConfigFiles() override {}
    // The screen has no mode word: it always shows the configuration's own
    // picture (8, as family A's picture mode), or a blank one.
    int GetOLEDScreenParameter() override { return 8; }
    void checkAllMouseButtonIsOriginalMouseButton() override;
    QString lastFileProblem() const override { return m_lastFileProblem; }
    int readNextBoundMacro() override;
    bool boundMacrosEqualFile(int number) const override;

    // ---- family B additions ----
    // Kept, not sent: the mouse has one profile.
    bool SetCurrentProfile(BYTE block);
    bool GetCurrentProfile(DWORD *block);
    bool SetLightParameter(LightColorParam param, DWORD configNumber);
    bool WriteProfileIntoMouse();
    void SetFlagByte(BYTE flag) { m_flagByte = flag; }
    BYTE GetStoredConfigureByte() const { return m_storedConfigure; }
    void SetStoredConfigureByte(BYTE value) { m_storedConfigure = value; }
    virtual DWORD buildDPIValue(BYTE low, BYTE high) const;
    virtual void SetCPIStageMatrix(int mouseType, DWORD cpi, BYTE *low, BYTE *high) const;
    virtual int returnDefaultDPIGear() const { return 3; }
    static BYTE LightModeToDevice(int mode) { return BYTE(lightModeToDevice(mode)); }
    static int LightModeFromDevice(BYTE code) { return lightModeFromDevice(code); }

    // ---- state (for the coordinator and tests) ----
    USBDriver_510 *driver() const { return m_driver; }
    int mouseType() const { return m_mouseType; }
    const FamilyB::Profile &profile() const { return m_profile; }
    MouseDataRoroz record() const;
    const Macros &macros() const { return m_macros; }
    int currentConfigureNumber() const { return m_configNumber; }
    int readFailures() const { return m_readFailures; }
    DWORD currentButtonWord(int button) const;
    DWORD originalButtonWord(int button) const;

private:
    bool haveDriver(const char *what) const;
    // The profile as it must be before a write: read from the mouse (its first
    // half is the mouse's own) and the device open.
    bool canWrite(const char *what) const;
    // Edits the working copy, writes the profile and saves it; on a failed
    // write everything goes back to what it was.
    bool change(const char *what, const std::function<void()> &edit);
    bool save() { return SaveConfigFileByConfigureNumber(m_configNumber); }
    // True when the change must not happen because it takes away the only left click.
    bool refusedAsOnlyLeftClick(int button, DWORD newWord);
    // Positions of the macros a word plays.
    static QList<int> positionsOfWord(DWORD word);
    void dropMacrosOf(DWORD word);
    bool macroFromFile(const QString &path, MacroDataRoroz *macro, bool *tooLong);
    void afterRefusedProfile(const Macros &written);
    QSet<int> boundPositions() const;
    bool loadFile(int number, bool withMacros);
    QString fileProblem(const MouseDataRoroz &record, const Macros &macros) const;
    void setUserHalf(const MouseDataRoroz &record);

    USBDriver_510 *m_driver = nullptr; // owned
    std::unique_ptr<JsonHandle> m_json;
    int m_mouseType;
    QString m_modelKey;
    FamilyB::Profile m_profile{};
    Macros m_macros;
    int m_configNumber = 1;
    int m_readFailures = 0;
    BYTE m_flagByte = 0;
    BYTE m_storedConfigure = 0;
    bool m_open = false;
    // The first half came from this mouse: only then may a profile be written.
    bool m_haveMouseProfile = false;
    // The working copy holds a profile (read or loaded); before that nothing is
    // saved over a configuration file.
    bool m_imageValid = false;
    QString m_lastFileProblem;
    // What the mouse holds as far as this run knows (its reads and writes):
    // the profile, and the macro block of each position. An open reads no
    // macro block; until a position is loaded, written or read, saves keep the
    // matched configuration file's macro for it.
    // Bound positions whose macro this run has not read or written yet.
    QSet<int> m_unknownPositions;
    bool writeMacroBlock(int position, const QByteArray &block);
};

// The ZA430: its own CPI gear map (the first map until its own is known).
class UsbDriverManger_430 : public UsbDriverManger_510
{
    Q_OBJECT
public:
    explicit UsbDriverManger_430(int mouseType, QObject *parent = nullptr) : UsbDriverManger_510(mouseType, parent) {}
    DWORD buildDPIValue(BYTE low, BYTE high) const override;
    void SetCPIStageMatrix(int mouseType, DWORD cpi, BYTE *low, BYTE *high) const override;
    int returnDefaultDPIGear() const override;
};
