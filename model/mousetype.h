#pragma once
// The model table: every per-model fact lives in kModels (mousetype.cpp).
// Adding a model means adding a row there (and its pictures).
#include "platform/udevrules.h"
#include "platform/wintypes.h"

#include <QString>
#include <atomic>
#include <vector>

enum class Family { None, A, B };

struct ModelInfo {
    int type;            // mouse type code 2..17
    const char *name;    // marketing name, e.g. "KX520"
    const char *key;     // lower-case model key, folder and cloud key
    Family family;
    USHORT cablePid;     // 0: none
    USHORT receiverPid;  // 0: none (family B)
    bool driverVariant;  // family B variant (ZA430 driver and manager)
};

// Process-wide current model code (0 = no mouse). Written by the device
// coordinator, read everywhere else; atomic so readers on other threads are safe.
extern std::atomic_int MouseType;

const std::vector<ModelInfo> &allModels();
const ModelInfo *modelByType(int type);
// Finds the model a product id belongs to; *isReceiver tells which link.
const ModelInfo *modelByProductId(USHORT pid, bool *isReceiver = nullptr);
// Model key by code ("kx510" for unknown codes); 16 -> "kx510", 17 -> "kx420".
QString modelKey(int type);
// Model key for firmware and resource look-ups: 15 -> "kx520", 16 -> "kx510", 17 -> "kx420".
QString modelResourceKey(int type);
// Code of a model key, 0 when unknown.
int mouseTypeForKey(const QString &key);
// "VID_1209&PID_0002": the device-id text of one product id.
QString deviceIdString(USHORT vid, USHORT pid);

bool isReceiverProductId(USHORT pid);

// Every device the program may open: each model's cable and receiver, the
// update mode and the boot loader. Sorted, without duplicates.
QVector<UdevDeviceId> openableDeviceIds();
bool isOpenableDevice(USHORT vendorId, USHORT productId);

int maxCPILevelIndex(int type);
bool hasBatteryReport(int type, int firmwareVersion);
bool isFamilyA(int type);
int usesCPIGearCodes(int type);
bool hasCPIStep50(int type);
bool hasScreen(int type);
bool isKX520Series(int type);
bool isRA440Series(int type);
bool isVO410Zeries(int type);
bool isType3Or10To12(int type);
bool isType3_6_11_12(int type);
bool isLightingFamilyA(int type);
bool isNotRU520VO(int type);
bool isRU520VOOr17(int type);
inline bool isType2(int t) { return t == 2; }
inline bool isType3(int t) { return t == 3; }
inline bool isType4(int t) { return t == 4; }
inline bool isType5(int t) { return t == 5; }
inline bool isType12(int t) { return t == 12; }
inline bool isType13(int t) { return t == 13; }
inline bool isType14(int t) { return t == 14; }
inline bool isType15(int t) { return t == 15; }
inline bool isType16(int t) { return t == 16; }
inline bool isType17(int t) { return t == 17; }
