#pragma once
// The model table: every per-model fact lives in one row of kModels
// (mousetype.cpp). Adding a model means adding a row there, plus its pictures;
// code elsewhere asks the row (or one of the thin predicates below), never a
// list of model codes of its own.
#include "platform/udevrules.h"
#include "platform/wintypes.h"

#include <QString>
#include <QVector>
#include <atomic>
#include <vector>

// The wire protocol a model speaks; a factory makes the driver and manager pair.
enum class Family { None, A, B };

// Which button set a model has: its hotspot pictures and their places on the
// page, the titles of its buttons and, in family A, its original button words.
enum class ButtonGroup { None, KX420, KX510, KX410, RA440, KX520, KX530 };

// How a model stores its CPI levels.
enum class CpiEncoding {
    None,
    Hundreds, // family A: (cpi - 200) / 100, six levels, the current level at most 2
    Fifty,    // cpi / 50, seven levels (both families)
    RU520VO,  // family A: steps of 100 up to 5000, of 200 above
    GearMap,  // family B: gear code of the CPI step (200..6200) from the gear map
    Gear23,   // family B: 23 gear codes per 1000 CPI (200..6200)
};

// The factory profile record a model starts from and resets to.
enum class DefaultRecord {
    None,
    RA440Group,
    VU520Z,
    KX520Group,
    KX530,
    RU520VO,
    KX420Group,
    KX510,
    KX410,
    DE420V,
    VO410Z
};

// The CPI range the CPI controls offer, with their step rule.
struct CpiRange {
    int minimum = 200;
    int middle = 2500; // the middle scale label
    int maximum = 5000;
    int smallStep = 100;
    int largeStep = 100;  // the same as smallStep on one-step models
    int threshold = 5000; // from here up the large step applies
    bool twoStep = false;
};

struct ModelInfo {
    int type;                // mouse type code 2..17
    const char *name;        // marketing name, e.g. "KX520"
    const char *key;         // lower-case model key: folder and cloud key
    const char *resourceKey; // firmware look-ups
    const char *pictureKey;  // picture folder of the page
    Family family;
    bool driverVariant; // family B variant (ZA430 driver and manager)
    USHORT cablePid;    // 0: none
    USHORT receiverPid; // 0: none (the cable and receiver ids are partners)

    // CPI
    CpiRange cpi;
    int cpiLevels;        // rows of the CPI page
    int maxCpiLevelIndex; // highest level a button may switch to directly
    CpiEncoding cpiEncoding;
    int defaultCpi[7]; // what a level is switched on with; 0: none given

    // Buttons, lighting, screen, power
    ButtonGroup buttons;
    DefaultRecord defaultRecord;
    int lightZones;  // 1: main light only; 2: wheel and main light
    int screenWidth; // pixels of the small screen; 0: none
    int screenHeight;
    int screenModesFromFirmware; // firmware version from which the screen mode can be set; 0: any
    int batteryFromFirmware;     // firmware version from which the mouse reports a percentage; -1: never
    DWORD fallbackFirmware;      // version assumed when the mouse cannot be read

    // Presence scan and firmware update
    int scanRank;               // preference when several mice are present (1 first); 0: never opened
    bool bootLoaderNamesModel;  // the boot loader reports this model's cable id as its release number
    const char *updateModeName; // text of its product string in update mode; null: not recognised there

    // Lighting page
    bool lightsTogether;    // both zones can cycle colours together (light mode 5)
    bool powerSavingSwitch; // the page offers the mouse's power-saving switch

    // Firmware update
    bool nuc123Flash;          // the program flashes it itself through the NUC123 boot loader
    int minimumFirmware;       // older firmware gets the update warning (26); 0: none
    int firmwareNeedingRepair; // this version gets the repair prompt (25) instead; -1: none
};

// Process-wide current model code (0 = no mouse). Read-only for everyone but
// the device session: its coordinator writes it on the device thread as it
// opens and closes a mouse. The one owner of the current model (and of the
// configuration number) is the session's announcement, DeviceState
// (device/devicesession.h): front ends and pages take the model from there,
// passed in. What still reads this value only does so while a mouse is open,
// when the two agree: the warning card's model-dependent texts and its update
// offer, the key dialog's and the cloud page's defaults (for pages made without
// a window), the window's firmware-age check and kxctl's warning texts. Atomic so readers on
// other threads are safe.
extern std::atomic_int MouseType;

const std::vector<ModelInfo> &allModels();
// The row of a code; null for codes not in the table.
const ModelInfo *modelByType(int type);
// The row of a model that can be opened (firmware-only codes are not).
const ModelInfo *openableModel(int type);
// Finds the model a product id belongs to; *isReceiver tells which link.
const ModelInfo *modelByProductId(USHORT pid, bool *isReceiver = nullptr);
// Model key by code ("kx510" for unknown codes); 16 -> "kx510", 17 -> "kx420".
QString modelKey(int type);
// Model key for firmware and resource look-ups: 15 -> "kx520", 16 -> "kx510", 17 -> "kx420".
QString modelResourceKey(int type);
// Key of the page's pictures of a model.
QString modelPictureKey(int type);
// Code of a model key, 0 when unknown.
int mouseTypeForKey(const QString &key);
// "VID_1209&PID_0002": the device-id text of one product id.
QString deviceIdString(USHORT vid, USHORT pid);

bool isReceiverProductId(USHORT pid);
// The cable id of the model a receiver id belongs to; 0 for other ids.
USHORT cablePartnerOf(USHORT receiverPid);
// Every model's ids in order of preference (cable before receiver), after the
// update-mode and boot-loader ids: the order the presence scan starts with.
QVector<USHORT> scanPreferenceOrder();
// The model a mouse in update mode or a boot loader stands for; 0 when unknown.
int updateModeMouseType(const QString &productString);
int bootLoaderMouseType(USHORT releaseNumber);
// The NUC123 boot loader the program flashes through (one for every model).
bool isNuc123BootLoader(USHORT vendorId, USHORT productId);
// Whether the program flashes this model itself (NUC123 boot loader); the others
// are updated with the maker's own tool.
bool flashesThroughNuc123(int type);
// The warning a mouse reporting this firmware version gets at open: 25 (its
// firmware needs repairing), 26 (older than the model's minimum) or 0.
int outdatedFirmwareWarning(int type, int version);
// Key of a model's firmware images (folder below the update root, download key).
QString modelFirmwareKey(int type);

// Every device the program may open: each model's cable and receiver, the
// update mode and the boot loader. Sorted, without duplicates.
QVector<UdevDeviceId> openableDeviceIds();
bool isOpenableDevice(USHORT vendorId, USHORT productId);

// Thin readers of the row, named as the rest of the program knows them.
int maxCPILevelIndex(int type);
bool hasBatteryReport(int type, int firmwareVersion);
bool isFamilyA(int type);
bool isVO410Zeries(int type); // the KX410 button group (KX410, VO410Z)
inline bool isType3(int t) { return t == 3; }
