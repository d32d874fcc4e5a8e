#pragma once
// Profile manager of the family A mice (KX520, KX530, RA440 and variants).
//
// Keeps one image of the mouse's user profile (the 128-byte record and 14
// macro images), reads it from the mouse, finds which of the five
// configuration files it matches, loads a configuration file into the mouse,
// applies single changes and saves each successful change into the current
// configuration file. Talks to the mouse only through USBDriver520 and to the
// files only through JsonHandle.
//
// Blocks. The mouse has a factory block 0 and a user block 1; the
// configNumber the coordinator hands to some operations below is its
// configuration number (1..5), not a block, and is not used here (the manager
// keeps the number SetCurrentConfigureNumber gave). Writes always go to block 1 (a mouse still running
// its factory block gets block 1 as an exact copy and is moved onto it first),
// reads take the block the mouse is running.
//
// Macro images 0..10 are the slots of the eleven buttons (bank 0). Images
// 11..13 are the list slots: the macros of a macro list on button 4 (and the
// rapid-fire macros of older configurations) live in the second macro bank,
// entries 11..13 (0x1B000, 0x1C000, 0x1D000), where no button's own slot is.
//
// Used only from the device thread; every call that reaches the mouse blocks.
#include "protocol/familya/codec.h"
#include "protocol/familya/profilefile.h"
#include "protocol/familya/profilerecord.h"
#include "protocol/usbdrivermanger.h"
#include "storage/jsonhandle.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <array>
#include <memory>
#include <optional>

class USBDriver520;

class UsbDriverManger520 : public USBDriverManger
{
    Q_OBJECT
public:
    static constexpr int kMacroImages = kMacroPositionsDizov; // 14
    static constexpr int kNormalMacroSlots = 11;
    static constexpr int kFirstListSlot = 11;
    static constexpr int kListSlots = 3;
    // Entries of the CPI array GetCPIStageMatrix fills.
    static constexpr int kCpiLevels = 7;

    // The profile image: record, macro sizes (first u16 of each image), macro images.
    struct ProfileImage {
        ProfileRecord record;
        DWORD macroSize[kMacroImages];
        MacroBlockDizov macro[kMacroImages];
    };

    explicit UsbDriverManger520(QObject *parent = nullptr);
    ~UsbDriverManger520() override;

    // ---- USBDriverManger (what the coordinator asks of any family) ----
    // Takes ownership; a driver of another family is refused and stays the caller's.
    void SetUSBDriver(DizovUSBDriver *driver) override;
    bool OpenDevice() override;
    void CloseDevice() override;
    void InitButtonLayout(USHORT productId, USHORT vendorId) override;
    // Index 0..3 (125, 250, 500, 1000 reports per second).
    bool GetReportRate(int *index, DWORD configNumber) override;
    bool SetReportRate(int index, DWORD configNumber) override;
    bool SetPowerSaving(bool on) override;
    bool GetPowerSaving() override;
    bool GetSilentHeight(int *value) override;
    bool SetSilentHeight(int value) override;
    // cpi receives kCpiLevels entries (0 = level off).
    bool GetCPIStageMatrix(DWORD *cpi, DWORD configNumber) override;
    bool setCPIListValueOnMouse(const QList<DWORD> &cpi) override;
    bool GetLightParameter(LightColorParam *param, DWORD configNumber) override;
    bool SetMouseColor(bool isWheelLightChange, const QList<COLORREF> &colors) override;
    bool SetMouseLightMode(bool isWheelLightChange, int mode, DWORD configNumber) override;
    bool SetMouseContinueLightDegree(bool isWheelLightChange, int degree, DWORD configNumber) override;
    bool SetMouseBreathSpeed(bool isWheelLightChange, int speed, DWORD configNumber) override;
    bool SetChangeButtonToKey(int button, uint vkCode, int modifyKey, int changeType, DWORD configNumber) override;
    bool WriteSingleMacro(int button, const QString &macroPath) override;
    // Two or three macro files for button 4 (one is a single macro).
    bool WriteListMacro(const QStringList &macroPaths) override;
    // Family A binds a button to one of its own macro slots (the four-argument
    // call below); a binding by macro address it does not have: unsupported.
    bool SetChangeButtonToMacro(int macroType, int button, uint address) override;
    bool writeImageToMouse(const QString &pictureName, int pictureIndex, DWORD configNumber) override;
    bool writeScreenPicture(const QImage &picture) override;
    bool readScreenPicture(QImage *picture) override;
    bool GetMousePid(BYTE *low, BYTE *high) override;
    bool SetOLEDScreenParameter(int behaviour) override;
    bool SetOLEDScreenLightIntensity(int intensity) override;
    void SetMouseName(const QString &modelKey) override;
    int CompareMouseAndLocalFileData() override;
    bool GetProfileData() override;
    // The firmware version the rest of the program compares: the first
    // version byte of the 0xA3 reply (see the .cpp).
    bool GetFirmwareVersion(DWORD *version) override;
    void SetCurrentConfigureNumber(int number) override;
    bool LoadConfigFileByNumber(int number) override;
    bool LoadOnlyMouseConfigFileByNumber(int number) override;
    bool SaveConfigFileByConfigureNumber(int number) override;
    bool GetBatteryPower(DWORD *level) override;
    int GetOLEDScreenParameter() override;
    void TurnOldTxtFileToNewJsonFile() override;
    void TurnNewFileToOldFile() override;
    void RemoveConfigFiles() override;
    void checkAllMouseButtonIsOriginalMouseButton() override;
    QString lastFileProblem() const override { return m_lastFileProblem; }
    int readNextBoundMacro() override;
    bool boundMacrosEqualFile(int number) const override;

    // ---- family A only (not asked through the interface) ----
    // The number given here is a configuration number, not a mouse block, and
    // is not sent (see the note on blocks above).
    bool SetCurrentProfile(BYTE block);
    bool GetCurrentProfile(DWORD *block);
    bool SetDPIStageMatrix(const QList<DWORD> &cpi, int currentLevel, DWORD configNumber);
    bool GetScreenByte1(BYTE *value);
    bool SetScreenByte1(BYTE value);
    bool SetLightParameter(LightColorParam param, DWORD configNumber);
    bool ReadImageFromMouse(int index, QImage *image);
    bool SetScreenTableByte(int index, BYTE value, DWORD configNumber);
    // Reads the screen words of the running block into the image.
    bool GetScreenParameters();
    bool SetProfileData();
    bool WriteProfileIntoMouse();
    int GetOLEDScreenLightIntensity();
    void SetFlagByte(BYTE flag) { m_flagByte = flag; }
    // Binds button 4..14 to macro slot 0..10 and, with saveToFile, saves the
    // change into the current configuration. block is not used (always 1).
    bool SetChangeButtonToMacro(int button, int macroSlot, bool saveToFile, DWORD block);

    // ---- state (for the coordinator and tests) ----
    USBDriver520 *driver() const { return m_driver; }
    const ProfileImage &image() const { return *m_image; }
    int currentConfigureNumber() const { return m_configNumber; }
    int mouseType() const;
    QString modelKey() const { return m_modelKey; }
    BYTE flagByte() const { return m_flagByte; }
    DWORD originalButtonWord(int button) const;
    DWORD currentButtonWord(int button) const;
    // True when the button's id is 4..14 and it holds the only left click.
    bool checkIsChangeOnlyLeftButton(int button) const;

Q_SIGNALS:
    void sigUpdate(QString text);
    void sigProcessVaule(int percent);

private:
    bool haveDriver(const char *what) const;
    DWORD buttonOffset(int button) const;
    void rebuildButtonMaps();
    // Moves the mouse onto the user block when it still runs its factory block.
    bool ensureUserBlock();
    DWORD readBlock() const;
    bool save();
    // Picture n of the screen's memory, then shown (picture number and behaviour 8).
    bool writePicture(const QImage &picture, int pictureIndex);
    // Writes byte 1..3 of the light word (mode, breath speed, degree) and saves.
    bool setLightWordByte(bool isWheelLightChange, int index, int value);
    bool loadFileImage(int number, ProfileImage *out) const;
    // Makes configuration file number the manager's image (the mouse is not written).
    bool adoptFileImage(int number);
    // Writes the image (the record, and with withMacros every macro slot) in full.
    bool writeImage(const ProfileImage &image, bool withMacros);
    bool writeRecord(const ProfileRecord &record);
    bool writeMacroSlot(int index, const QByteArray &target);
    // Writes the 24-byte windows of target that differ from mouse (all of them when mouse is null).
    bool writeDifferences(DWORD address, const QByteArray &target, const QByteArray *mouse);
    // The macro slots the buttons play (a macro word's slot; the list slots
    // with button 4's macro or a rapid-fire word).
    QList<int> boundMacroSlots() const;
    // Reads every bound slot this run has not read or written yet.
    bool readBoundMacros();
    // Reads a slot into the image (its header once, then the rest).
    bool readMacroFromMouse(int index);
    void forgetAfterFailedWrite();
    bool writeMacroImage(int index, const MacroBlockDizov &block, DWORD size);
    bool clearMacroImage(int index);
    bool clearListSlots();
    bool listSlotsInUse() const;
    // A change of the button that holds the only left click: the user is
    // warned and the change is not made (true).
    bool refusedAsOnlyLeftClick(int button);
    bool writeButtonWord(int button, DWORD word);
    bool restoreSideEffects(int button, DWORD replacedWord);
    bool macroFromFile(const QString &path, const char *what, FamilyA::MacroSource *source, MacroBlockDizov *block,
                       DWORD *size, bool *tooLong = nullptr);
    bool writeCpi(const QList<DWORD> &cpi, int currentLevel);
    static DWORD macroAddress(int index);
    static DWORD imageMacroSize(const MacroBlockDizov &block);

    USBDriver520 *m_driver = nullptr; // owned
    std::unique_ptr<ProfileImage> m_image;
    BYTE m_flagByte = 0;
    std::unique_ptr<JsonHandle> m_json;
    QString m_modelKey = QStringLiteral("kx520");
    QString m_lastFileProblem;
    // Keyed by the full offset of the button word (0x200 .. 0x228).
    QMap<DWORD, DWORD> m_originalButtons;
    QMap<DWORD, DWORD> m_currentButtons;
    int m_mouseType = 0;
    int m_configNumber = 1;
    // Which macro images equal the mouse's slots, from this run's own reads and
    // writes to this unit. Nothing is kept between runs: another unit or
    // program may have written the mouse.
    std::array<bool, kMacroImages> m_imageMacroKnown{};
    // The record as the image says, from this run's read or last full write.
    bool m_mouseRecordKnown = false;
    bool m_writePending = false; // a write began and has not been confirmed
    // The power-saving switch of the user block, once known.
    bool powerSavingKnown();
    bool m_powerSaving = false;
    bool m_powerSavingRead = false;
    // The mouse runs block 1 (as far as this manager knows).
    bool m_userBlockActive = false;
    // The image holds a profile (read from the mouse or loaded from a file);
    // before that nothing is saved over a configuration file.
    bool m_imageValid = false;
};
