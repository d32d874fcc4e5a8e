#pragma once
// The firmware of an emulated family A mouse (and of its 2.4 GHz receiver):
// a flat memory with the profile blocks, macro banks and screen pictures, and
// the status commands. It knows bytes and addresses only. Its factory contents
// are written out here on their own, not taken from the program's tables, so a
// wrong byte on either side shows up as a difference.
//
// Mouse, frames with link byte (0xFF on the cable, 0xA5 through the receiver):
//   A1 b          select profile block b (0 or 1)           -> 01
//   A2 00         current block                             -> 01 b
//   A3 00         firmware version                          -> 01 v0 v1 v2 v3
//   A4 n addr32   read n (1..24) bytes                      -> 01 n a0 a1 data...
//   A5 n addr32 d write n (1..24) bytes                     -> 01
//   A7, A8        acknowledged                              -> 01
//   A9            16-bit value                              -> 01 lo hi
//   AA            battery value                             -> 01 b0 b1 b2 b3
//   AB v          store v                                   -> 01
// Mouse on its cable, frame without link byte: AA -> 01 lo hi (raw battery poll).
// Receiver, frames without link byte: A0 81, A1 81, A1 8F r0..r3 -> 01;
// A7 -> 01 workMode; AA -> 01 lo hi (the mouse's battery).
// Anything else, or a bad argument, answers 00.
#include "emulator/firmware.h"
#include "platform/wintypes.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPair>

#include <memory>

class FamilyAMouseFirmware : public FamilyAFirmware
{
public:
    // The memory covers every address the mouse answers; beyond it reads and
    // writes fail.
    static constexpr quint32 kMemorySize = 0x40000;

    // cablePid: the model's cable product id (it selects the factory contents
    // and is what the mouse reports at 0x0004).
    explicit FamilyAMouseFirmware(USHORT cablePid);

    QByteArray handleRequest(const QByteArray &request, FamilyALink link) override;
    QByteArray saveState() const override;
    bool loadState(const QByteArray &state) override;

    // Back to the state a new mouse leaves the factory in.
    void factoryReset();

    // --- test and demo controls (thread-safe) ------------------------------
    USHORT cablePid() const { return m_cablePid; }
    QByteArray memory(quint32 address, int length) const;
    void setMemory(quint32 address, const QByteArray &bytes);
    int currentBlock() const;
    void setCurrentBlock(int block);
    DWORD battery() const;
    void setBattery(DWORD raw);
    void setFirmwareVersion(const QByteArray &fourBytes);
    USHORT valueA9() const;
    void setValueA9(USHORT value);
    BYTE lastAB() const;
    // Every request that reached the firmware, oldest first.
    QList<QPair<FamilyALink, QByteArray>> requests() const;
    // Address and length of every memory write that was carried out.
    QList<QPair<quint32, int>> writes() const;
    void clearLog();
    // What the screen shows of picture n (stored at 0x1000 x (n + 34)): lit dots
    // white, at the screen size of the model's row; null for a model without one.
    QImage screenPicture(int index = 0) const;
    // Requests that touch [address, address + length) answer 00 from now on
    // (length 0 switches it off): a memory area the mouse refuses.
    void failAccessTo(quint32 address, quint32 length);

private:
    QByteArray handleMouseCommand(const QByteArray &r);
    // A read or write of n bytes (one request) that the mouse carries out.
    bool accessible(quint32 address, int n) const;
    bool blocked(quint32 address, quint32 length) const;
    void resetLocked();

    const USHORT m_cablePid;
    mutable QMutex m_mutex;
    QByteArray m_memory;
    int m_block = 0;
    DWORD m_battery = 0;
    QByteArray m_version;
    USHORT m_valueA9 = 0;
    BYTE m_lastAB = 0;
    quint32 m_failFrom = 0;
    quint32 m_failLength = 0;
    QList<QPair<FamilyALink, QByteArray>> m_requests;
    QList<QPair<quint32, int>> m_writes;
};

// The 2.4 GHz receiver: answers the frames without link byte; the frames with
// link byte 0xA5 go to the mouse behind it (the virtual device does that).
class FamilyAReceiverFirmware : public FamilyAFirmware
{
public:
    // mouse: the mouse behind the receiver (for the raw battery poll); may be null.
    explicit FamilyAReceiverFirmware(std::shared_ptr<FamilyAMouseFirmware> mouse);

    QByteArray handleRequest(const QByteArray &request, FamilyALink link) override;

    // Work mode read by A7 (0: paired and working).
    int workMode() const;
    void setWorkMode(int mode);
    // After A1 8F the receiver reports work mode 1 (pairing) for this many A7
    // reads, then 0. -1 (default): A1 8F leaves the work mode alone.
    void setPairingCompletesAfter(int reads);
    // The four address bytes of the last A1 8F command.
    QByteArray pairingAddress() const;
    // Every request that reached the receiver, oldest first.
    QList<QByteArray> requests() const;

private:
    std::shared_ptr<FamilyAMouseFirmware> m_mouse;
    mutable QMutex m_mutex;
    int m_workMode = 0;
    int m_pairingReads = -1;
    int m_pairingLeft = 0;
    QByteArray m_pairingAddress;
    QList<QByteArray> m_requests;
};
