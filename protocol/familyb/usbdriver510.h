#pragma once
// Driver of the family B mice (KX420, KX510, KX410, DE420V, VO410Z) and, through
// USBDriver_ZA430, of the ZA430. The mouse is not a memory: whole blocks move
// through feature reports (transport/familybtransport.h) and every write is
// confirmed by a status query.
//
//   82            status query       -> data channel: 06 82 s0 s1 s2 s3 s4 x
//   83 00         read the profile   -> 06 83 ..., profile from byte 8
//   84 idx 00     read a macro block -> 06 84 idx 00 ..., block from byte 8
//   85 80         read system block  -> 06 85 80 ..., block from byte 8
//   03 00 00 02 00 00 00 + 504 bytes  write the profile      (status byte 1)
//   04 idx 00 04 00 00 00 + 1024      write a macro block    (status byte 2)
//   05 80 00 04 00 00 00 + 1024       write the system block (status byte 3)
//
// Reads are asked on the command channel and answered on the data channel;
// an answer counts only when its report id, command and index all match the
// request. A profile write carries a checksum of the model's fixed first half
// (protocol/familyb/codec.h) and is not sent when that half does not match.
//
// Used only from the device thread; every call blocks it.
#include "protocol/dizovusbdriver.h"
#include "protocol/familyb/codec.h"
#include "protocol/familyb/profilefile.h"
#include "transport/familybtransport.h"

#include <QByteArray>
#include <QList>
#include <QMap>

class USBDriver_510 : public DizovUSBDriver
{
    Q_OBJECT
public:
    // Status bytes of the status answer (answer byte 2 + index).
    enum StatusIndex { StatusCommand = 0, StatusProfile = 1, StatusMacro = 2, StatusSystem = 3 };
    static constexpr int kStatusTries = 4;
    static constexpr int kStatusAnswerBytes = 8;
    static constexpr int kAnswerHeader = 8; // block data starts here in an answer
    static constexpr BYTE kSystemIndex = 0x80;
    // Macro blocks ReadAllMacros reads (the first 17 of the index list).
    static constexpr int kReadAllMacroCount = 17;

    explicit USBDriver_510(int mouseType, QObject *parent = nullptr);
    ~USBDriver_510() override;

    // ---- DizovUSBDriver ----
    bool InitDevice() override;
    void UnInitDevice() override;

    // ---- family B (asked by its manager only) ----
    void SetVidPid(USHORT vid, USHORT pid);
    // Writes the cached blocks of these macro indexes, in order; stops at the first failure.
    bool WriteMacros(const QList<int> &macroIndexes);
    bool SetSystemBlock(const DWORD *src);   // 256 dwords
    bool GetSystemBlock(DWORD *dest);        // 256 dwords
    bool GetProfileData(DWORD *dest);        // 476 bytes
    bool SetProfileData(const DWORD *src);   // 476 bytes
    bool GetFirmwareVersion(DWORD *version); // the device's release number

    // ---- family B ----
    // Byte forms of the profile operations.
    bool readProfile(BYTE *dest476);
    // The last writeProfile was not sent because its first half fails the checksum.
    bool checksumRefused() const { return m_checksumRefused; }
    bool writeProfile(const BYTE *src476);
    // Reads the first 17 macro blocks of the index list; blocks that hold no
    // macro are returned as empty macros.
    bool ReadAllMacros(QList<MacroDataRoroz> *macros);
    // One macro block as read (1024 bytes).
    bool ReadMacroBlock(int index, QByteArray *block);
    // Puts a block into the macro cache for the next WriteMacros.
    void SetMacroBlock(int index, const QByteArray &block1024);
    USHORT GetReleaseNumber() const { return m_transport.releaseNumber(); }
    // Checks the profile in the 1024-byte cache and fills its checksum area;
    // false when the profile must not be written.
    virtual bool CheckProfileChecksum(BYTE *cache1024);
    // Status query: *out = status byte `index`; true only when it is 0.
    bool GetStatus(BYTE *out, int index);

    void SetPacing(const FamilyBPacing &pacing) { m_transport.setPacing(pacing); }
    FamilyBTransport &transport() { return m_transport; }
    int mouseType() const { return m_mouseType; }
    // The profile cache: the last profile block read or written.
    const QByteArray &profileCache() const { return m_profileCache; }

protected:
    // Sends a read command and takes the data-channel answer; false unless
    // report id, command and index (when given) match.
    bool readAnswer(const BYTE *command, int commandLength, int indexBytes, QByteArray *answer);
    bool writeBlock(const QByteArray &payload, DWORD pauseMs, int statusIndex);
    void pause(DWORD ms) const;

    FamilyBTransport m_transport;
    int m_mouseType;
    QByteArray m_profileCache; // 1024 bytes
    QMap<int, QByteArray> m_macroCache;
    bool m_checksumRefused = false;
};

// The ZA430: the same protocol without the profile checksum.
class USBDriver_ZA430 : public USBDriver_510
{
    Q_OBJECT
public:
    explicit USBDriver_ZA430(int mouseType, QObject *parent = nullptr) : USBDriver_510(mouseType, parent) {}
    bool CheckProfileChecksum(BYTE *cache1024) override;
};
