#pragma once
// Driver of the family A mice (KX520, KX530, RA440 and their variants): a flat
// mouse memory (two profile blocks, macro slots, screen pictures) reached with
// 24-byte read and write commands, plus a few status commands. Every exchange
// is one transaction of the family A transport (transport/familyatransport.h).
//
// Profile blocks: block b starts at 0x400 x b; block 0 is the factory profile,
// block 1 the profile this program writes. Block arguments are mouse block
// numbers (0 or 1), not configuration numbers; each accessor states which
// blocks it takes.
//
// Used only from the device thread; every call blocks it.
#include "protocol/dizovusbdriver.h"
#include "protocol/familya/codec.h"
#include "protocol/familya/profilerecord.h"
#include "transport/familyatransport.h"

#include <QImage>
#include <QString>

class USBDriver520 : public DizovUSBDriver
{
    Q_OBJECT
public:
    // Memory map.
    static constexpr DWORD kBlockSize = 0x400;
    static constexpr DWORD kPidAddress = 0x0004;
    static constexpr DWORD kButtons = 0x200;
    static constexpr DWORD kReportRate = 0x480;
    static constexpr DWORD kSilentHeight = 0x484;
    static constexpr DWORD kCpiRaw = 0x488;
    static constexpr DWORD kCpiCountWord = 0x494; // byte 2 = highest enabled level
    static constexpr DWORD kLightWord = 0x498;
    static constexpr DWORD kScreenWord = 0x49C;
    static constexpr DWORD kPictureNumber = 0x4A0;
    static constexpr DWORD kScreenTable = 0x4A4;
    static constexpr DWORD kBehaviourWord = 0x4AC;
    static constexpr DWORD kWord4B0 = 0x4B0;
    static constexpr DWORD kWord4B4 = 0x4B4;
    static constexpr DWORD kColourTable = 0x4B8;
    static constexpr DWORD kSettings = 0x480; // 68 bytes through + 0x4C3
    static constexpr DWORD kMacroSlotSize = 0x1000;
    static constexpr int kMaxMacroIndex = 10;
    static constexpr int kMaxPictureIndex = 15;
    static constexpr DWORD kPictureBytes = 384;
    // Below this address only whole words move (address and length multiples of 4).
    static constexpr DWORD kWordAreaEnd = 0x1000;
    static constexpr DWORD kChunk = 24;

    explicit USBDriver520(QObject *parent = nullptr);
    ~USBDriver520() override;

    // ---- link and transport ----
    // 0: the mouse on its cable (link byte 0xFF); 1: through the receiver (0xA5).
    void SetLinkMode(int mode) { m_transport.setLinkMode(mode); }
    int LinkMode() const { return m_transport.linkMode(); }
    void SetPacing(const FamilyAPacing &pacing) { m_transport.setPacing(pacing); }
    FamilyATransport &transport() { return m_transport; }
    // Receiver commands and their acknowledgements (frames without link byte).
    bool SendCommandWithoutLink(const BYTE *payload, DWORD length)
    {
        return m_transport.SendCommandWithoutLink(payload, length);
    }
    bool ReadInputReport(BYTE *reply, DWORD replyLength) { return m_transport.ReadInputReport(reply, replyLength); }
    bool SendReceiverCommand(const BYTE *payload, DWORD length) override
    {
        return SendCommandWithoutLink(payload, length);
    }
    bool ReadReceiverReply(BYTE *reply, DWORD length) override { return ReadInputReport(reply, length); }
    bool hasReceiverChannel() const override { return true; }

    // ---- DizovUSBDriver ----
    bool InitDevice() override;
    void UnInitDevice() override;

    // ---- family A (asked by its manager only) ----
    bool SetCurrentProfile(BYTE block);
    // Also remembers the block; a block number other than 0 or 1 is a failed read.
    bool GetCurrentProfile(DWORD *block);
    // The four version bytes, first byte lowest.
    bool GetFirmwareVersion(DWORD *version);
    bool Command0xA7();
    bool Command0xA8();
    bool Command0xA9(USHORT *out);
    bool GetBattery(DWORD *raw);
    bool Command0xAB(BYTE value);
    // len bytes from the start of a block (0 or 1; writes only block 1), len at most 0x400.
    bool ReadProfileBlock(BYTE *dest, DWORD len, DWORD block);
    bool WriteProfileBlock(const BYTE *src, DWORD len, DWORD block);
    // len bytes at 0x400 x block + offset, block 0 or 1.
    bool ReadBlock(BYTE *dest, DWORD len, DWORD block, DWORD offset);
    bool WriteBlock(const BYTE *src, DWORD len, DWORD block, DWORD offset);
    // Button index 1..11. GetButton takes block 1 or 2, SetButton 0 or 1; both
    // address 0x400 x block + 0x200 + 4 x (index - 1).
    bool GetButton(int index, DWORD *value, DWORD block);
    bool SetButton(int index, DWORD value, DWORD block);
    bool GetReportRate(DWORD *code, DWORD block);
    bool SetReportRate(DWORD code, DWORD block);
    bool GetSilentHeight(DWORD *value, DWORD block);
    bool SetSilentHeight(DWORD value, DWORD block);
    // 16 bytes at + 0x488: seven u16 levels and the word half holding the level count.
    bool GetCPIRaw(BYTE *dest, DWORD len, DWORD block);
    // Writes the seven levels (the first min(len, 14) bytes); the level count
    // beside them is kept as the mouse has it.
    bool SetCPIRaw(const BYTE *src, DWORD len, DWORD block);
    bool GetLightWord(BYTE *b0, BYTE *b1, BYTE *b2, BYTE *b3, DWORD block);
    // The light word and its byte setters always write block 1.
    bool SetLightWord(BYTE b0, BYTE b1, BYTE b2, BYTE b3, DWORD block);
    bool GetCurrentCPILevel(BYTE *level, DWORD block);
    bool SetCurrentCPILevel(BYTE level, DWORD block);
    bool GetLightMode(BYTE *mode, DWORD block);
    bool SetLightMode(BYTE mode, DWORD block);
    bool GetBreathSpeed(BYTE *speed, DWORD block);
    bool SetBreathSpeed(BYTE speed, DWORD block);
    bool GetLightDegree(BYTE *degree, DWORD block);
    bool SetLightDegree(BYTE degree, DWORD block);
    bool GetScreenWord(DWORD *word, DWORD block);
    bool SetScreenWord(DWORD word, DWORD block);
    bool GetScreenLightIntensity(BYTE *value, DWORD block);
    bool SetScreenLightIntensity(BYTE value, DWORD block);
    // Bytes 1 and 2 of the behaviour word, always block 1.
    bool SetScreenBehaviour(BYTE behaviour, BYTE isMode3, DWORD block);
    bool GetScreenByte1(BYTE *value, DWORD block);
    bool SetScreenByte1(BYTE value, DWORD block);
    // Colour entry 0..2; the setter always writes block 1.
    bool GetColourEntry(DWORD *value, DWORD offset, DWORD block);
    bool SetColourEntry(DWORD value, DWORD offset, DWORD block);
    // count 1..3 colours, always block 1.
    bool SetLedColorMatrixAll(const COLORREF *src, DWORD count, DWORD block);
    // Battery by raw poll (frame without link byte): the 16-bit value.
    bool GetBatteryRaw(DWORD *raw);
    void SetWiredWirelessString(const QString &cableId, const QString &receiverId);

    // ---- family A operations ----
    // The whole profile of the mouse's current block. Nothing is written to
    // *record unless the read succeeds.
    bool GetProfileData(ProfileRecord *record);
    // Buttons and settings into block 1; the mouse is switched to block 1 first
    // when it runs the factory block.
    bool SetProfileData(const ProfileRecord *record);
    // Highest enabled CPI level (byte 2 of the word at 0x894).
    bool SetCPILevelCount(BYTE highest);
    bool GetCPICount(BYTE *highest, DWORD block);
    bool GetLedColorMatrixAll(COLORREF *dest, DWORD count, DWORD block);
    bool SetPictureNumber(DWORD number);
    bool GetPictureNumber(DWORD *number, DWORD block);
    // index 0..7; the setter always writes block 1.
    bool SetScreenTableByte(int index, BYTE value, DWORD block);
    bool GetScreenTableByte(int index, BYTE *value, DWORD block);
    bool SetBehaviourWord(DWORD word);
    bool GetBehaviourWord(DWORD *word, DWORD block);
    bool GetBehaviourWordAgain(DWORD *word, DWORD block);
    // Rapid-fire count: byte 2 of the word at 0x89C.
    bool SetGunFireNumber(BYTE count);
    bool GetScreenWordAgain(DWORD *word, DWORD block);
    bool SetWord4B0(DWORD word, DWORD block);
    bool GetWord4B0(DWORD *word, DWORD block);
    bool SetWord4B4(DWORD word, DWORD block);
    bool GetWord4B4(DWORD *word, DWORD block);
    // Screen picture n (0..15) at 0x1000 x (n + 34): 384 bytes (FamilyA::ImageToByteArr).
    bool WritePicture(int index, const BYTE *src, DWORD len = kPictureBytes);
    bool ReadPictureBytes(int index, BYTE *dest, DWORD len = kPictureBytes);
    // Reads picture n back as a 32-bit image (the exact inverse of writing it).
    bool ReadPicture(int index, QImage *image);

    // Product id of the mouse (behind the receiver, too), from 0x0004.
    bool GetMousePid(BYTE *low, BYTE *high);
    // Power saving flag (byte 3 of the behaviour word of block 1: 0 = on).
    bool GetPowerSavingState(bool *on);
    bool SetPowerSavingState(bool on);

    // Macro slot index 0..10: bank 0 at 0x1000 x (index + 1), bank 1 at
    // 0x1000 x (index + 16). Converts the source and writes as many bytes as
    // its length field says.
    bool WriteMacro(int index, const FamilyA::MacroSource &source, int bank);
    // True when slot index (bank 0) is empty or invalid (length 0 or above
    // 4096); false when it holds a macro, when the read fails, and for indexes
    // above 10 (no read is made).
    bool ReadMacroLength(int index, DWORD *length = nullptr);
    // The slot into a 4096-byte image, zero beyond the macro; an empty slot
    // gives a zero image. Indexes above 10 give a zero image and false.
    bool ReadMacro(BYTE *dest, int index, int bank);
    static DWORD macroAddress(int index, int bank);

    // Raw memory access in 24-byte chunks. Below 0x1000 only whole words
    // (address and length multiples of 4). A failed chunk stops the transfer.
    bool ReadMemory(DWORD address, DWORD length, BYTE *dest);
    bool WriteMemory(DWORD address, DWORD length, const BYTE *src);

    // The profile block the mouse used at the last GetCurrentProfile / SetCurrentProfile.
    DWORD currentBlock() const { return m_currentBlock; }

Q_SIGNALS:
    void sigMsg(QString text);
    void sigWriteIntoMouseSucced();

private:
    bool command(const BYTE *request, DWORD length, BYTE *reply, DWORD replyLength, const char *what);
    bool transferAllowed(DWORD address, DWORD length, const void *buffer, const char *what) const;
    bool readWord(DWORD address, DWORD *word);
    bool writeWord(DWORD address, DWORD word);
    bool readByteOf(DWORD offset, int byte, BYTE *value, DWORD block);
    // Read-modify-write of one byte of the word at 0x400 x block + offset.
    bool writeByteOf(DWORD offset, int byte, BYTE value, DWORD block, const char *what);
    bool writeByteOfBlock1(DWORD offset, int byte, BYTE value);
    // Byte 0..3 of the light word (current CPI level, mode, breath speed,
    // degree): always written to block 1, the block argument is only checked.
    bool setLightWordByte(int byte, BYTE value, DWORD block);
    bool getWord(DWORD offset, DWORD *word, DWORD block, const char *what);
    bool setWord(DWORD offset, DWORD word, DWORD block, const char *what);

    FamilyATransport m_transport;
    DWORD m_currentBlock = 0;
};
