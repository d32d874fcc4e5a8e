#pragma once
// Makes the driver and profile manager pair of a model's protocol family. The
// rest of the program reaches a family only through the USBDriverManger and
// DizovUSBDriver interfaces; a new family is its own files plus one entry in
// the factory's table.
#include "model/mousetype.h"
#include "storage/macronode.h"
#include "transport/familyatransport.h"
#include "transport/familybtransport.h"

class USBDriverManger;
class DizovUSBDriver;

// How the mouse was found, and the request pacing of each family (tests and
// benchmarks shorten it).
struct DeviceLink {
    bool throughReceiver = false;
    FamilyAPacing familyAPacing;
    FamilyBPacing familyBPacing;
};

struct DevicePair {
    USBDriverManger *manager = nullptr; // owns the driver
    DizovUSBDriver *driver = nullptr;
};

// Both null when the model's family has no pair in this build.
DevicePair createDevicePair(const ModelInfo &model, const DeviceLink &link);
// Whether this build can open a model at all.
bool hasDevicePair(const ModelInfo &model);

// What a recorded macro may hold, by the encoder of the family that writes it.
// mouseType 0 (no mouse) asks every family: the macro must fit them all.
namespace MacroRules {
// Encoded bytes of the events in the model's macro memory (the largest over
// the families without a mouse); -1 when they do not fit.
int encodedBytes(int mouseType, const QList<MacroNode> &nodes);
inline bool fits(int mouseType, const QList<MacroNode> &nodes) { return encodedBytes(mouseType, nodes) >= 0; }
// The key code to record for a key (see each family's macroRecordedKey); 0
// when the mouse cannot play it.
int recordedKey(int mouseType, int vk);
} // namespace MacroRules
