#pragma once
// The firmware of an emulated family B mouse (KX420, KX510, KX410, DE420V,
// VO410Z, ZA430): a profile block, 24 macro blocks and a system block, moved
// whole through the two feature reports. It knows bytes only; its factory
// contents and its profile check are written out here on their own, so a
// wrong byte on the program's side shows up as a difference.
//
// Command channel (set feature, 5 bytes after the id):
//   82           status query
//   83 00        read the profile block
//   84 idx 00    read macro block idx (0x8C, 0x90, ..., 0xE8)
//   85 80        read the system block
// The answer waits in the data channel's buffer: every get feature there
// returns it (again) until the next command replaces it; zeros after the id
// before the first one. Answers: 06 82 s0 s1 s2 s3 s4 x, or 06 cmd arg 00 00 00
// 00 00 and the 1024-byte block from byte 8 (06 stands for the data channel's
// report id). A read with a bad argument or an unknown command leaves an empty
// answer (zeros after the id). A get feature on the command channel reads back
// the last command.
//
// Data channel (set feature; a short report counts as zero-padded):
//   03 00 00 02 00 00 00 + 504 bytes     profile bytes 0..503            -> s1
//   04 idx 00 04 00 00 00 + 1024 bytes   macro block idx                 -> s2
//   05 80 00 04 00 00 00 + 1024 bytes    system block                    -> s3
//
// Status bytes: s1, s2, s3 tell how the last request (read or write) on the
// profile, a macro block or the system block went: 0 carried out, 1 refused
// (nothing stored). s0 is 1 after a command the mouse does not know and 0 again
// after the next one it knows (the status query itself leaves it). s4 and x
// are 0.
//
// Every profile write must carry a right checksum for the model and the
// device's release number, except on the ZA430, which takes any profile.
#include "emulator/firmware.h"
#include "platform/wintypes.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPair>

class FamilyBMouseFirmware : public FamilyBFirmware
{
public:
    static constexpr int kBlockSize = 1024;
    static constexpr int kProfileLength = 476; // the bytes of the profile block that mean something
    static constexpr int kMacroBlocks = 24;
    static constexpr int kFirstMacroIndex = 0x8C; // then every fourth index
    static constexpr USHORT kDefaultRelease = 0x0102;

    enum class BlockKind { Profile, Macro, System };
    // Which echo byte of an answer a wrong-echo fault spoils.
    enum class EchoByte {
        ReportId, // byte 0
        Command,  // byte 1
        Index     // byte 2 (00 of a profile read, the macro index, 80 of a system read)
    };

    // mouseType: 2, 3, 4, 5, 6 or 14 (anything else gets the KX510, type 3).
    // releaseNumber: the device's, which the profile checksum depends on.
    explicit FamilyBMouseFirmware(int mouseType, USHORT releaseNumber = kDefaultRelease);

    bool setFeature(FamilyBChannel channel, const QByteArray &report) override;
    bool getFeature(FamilyBChannel channel, QByteArray *report) override;
    QByteArray saveState() const override;
    bool loadState(const QByteArray &state) override;

    // Back to the state a new mouse leaves the factory in (faults and counters stay).
    void factoryReset();

    // --- test and demo controls (thread-safe) ------------------------------
    int mouseType() const { return m_type; }
    USHORT releaseNumber() const { return m_release; }
    // Blocks are always kBlockSize bytes; planting one pads or cuts it to that.
    QByteArray profileBlock() const;
    void setProfileBlock(const QByteArray &block);
    // By wire index (0x8C + 4k); empty / false for any other index.
    QByteArray macroBlock(int index) const;
    bool setMacroBlock(int index, const QByteArray &block);
    QByteArray systemBlock() const;
    void setSystemBlock(const QByteArray &block);
    // What the screen shows (the first bytes of the system block): lit dots
    // white, at the screen size of the model's row; null for a model without one.
    QImage screenPicture() const;
    // s0..s4 as the next status query reports them (without faults).
    QByteArray statusBytes() const;
    // Writes carried out / refused since construction, per kind.
    int storedWrites(BlockKind kind) const;
    int rejectedWrites(BlockKind kind) const;
    // Every set feature, oldest first: the 5 bytes after the id on the command
    // channel, the 7 header bytes on the data channel.
    QList<QPair<FamilyBChannel, QByteArray>> received() const;
    void clearLog();

    // --- faults ------------------------------------------------------------
    // The next n status queries answer busy: every status byte 1.
    void setBusyQueries(int n);
    // The next n status answers carry byte 7 = 1.
    void setStatusFlag(int n);
    // The next n answers to block reads (83, 84, 85; with statusToo also 82)
    // carry the chosen echo byte inverted. A status answer has no index byte:
    // an Index fault leaves it right and does not count it.
    void setWrongEcho(int n, EchoByte which, bool statusToo = false);
    // The next n get features on the data channel answer zeros after the id;
    // the prepared answer stays for the get feature after them.
    void setSilentAnswers(int n);
    // The next n profile writes are refused (s1 = 1) even when they are right.
    void rejectNextProfileWrites(int n);

private:
    void resetLocked();
    void command(const QByteArray &c);
    void write(const QByteArray &report);
    void answerBlock(int statusIndex, BYTE command, BYTE argument, const QByteArray &block);
    void answerStatus();
    void refuse(int statusIndex);
    bool profileAccepted(const QByteArray &profile) const;
    static int macroSlot(int index);

    const int m_type;
    const USHORT m_release;
    mutable QMutex m_mutex;
    QByteArray m_profile;
    QList<QByteArray> m_macros;
    QByteArray m_system;
    BYTE m_status[5] = {};
    QByteArray m_lastCommand; // 5 bytes after the id
    QByteArray m_answer;      // what the data channel answers, after its report id
    bool m_answerIdWrong = false;

    int m_stored[3] = {};
    int m_rejected[3] = {};
    QList<QPair<FamilyBChannel, QByteArray>> m_received;

    int m_busyQueries = 0;
    int m_flaggedStatus = 0;
    int m_wrongEchoes = 0;
    EchoByte m_wrongEchoByte = EchoByte::Command;
    bool m_wrongEchoOnStatus = false;
    int m_silentAnswers = 0;
    int m_profileRejects = 0;
};
