// The device library qelzar40.dll: its 42 entry points, looked up by name
// when the window is created, and the operations that load and release it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "device/entry_points.h"
#include "platform/win32/library_loading.h"

inline constexpr const char* DeviceLibraryName = "qelzar40.dll";

// One slot of the table: an entry point's address, or null.
class EntryPointSlot {
public:
    void* Address() const { return address_; }
    void Set(void* address) { address_ = address; }

protected:
    void* address_ = nullptr;
};

// A slot with the prototype its callers use. Calling through a slot that
// holds no address does nothing and returns 0, the failure result of every
// operation, so the window stays safe after a failed load.
template <typename Fn>
class EntryPoint;

template <typename R, typename... Args>
class EntryPoint<R (*)(Args...)> : public EntryPointSlot {
public:
    R operator()(Args... args) const {
        if (!address_) return R{};
        return reinterpret_cast<R (*)(Args...)>(address_)(args...);
    }
};

// The table, one slot per entry point of device/entry_points.h.
// Slots that nothing calls are kept untyped.
#define ZARVO_DECLARE_CALLED_SLOT(name, Prototype) extern EntryPoint<Prototype> name;
#define ZARVO_DECLARE_UNCALLED_SLOT(name) extern EntryPointSlot name;
ZARVO_ENTRY_POINTS(ZARVO_DECLARE_CALLED_SLOT, ZARVO_DECLARE_UNCALLED_SLOT)
#undef ZARVO_DECLARE_CALLED_SLOT
#undef ZARVO_DECLARE_UNCALLED_SLOT

struct EntryPointName {
    const char* name;
    EntryPointSlot* slot;
};

// Every entry point in the order the loader looks them up.
extern const std::array<EntryPointName, EntryPointCount> entryPointTable;

// The module handle of the loaded library; null while none is loaded.
extern HMODULE libraryModule;

// Loads qelzar40.dll by its bare name and resolves all 42 entry points.
// All or nothing: when the library is missing or lacks any name, the handle
// behind module and every slot read null afterwards and false is returned.
bool LoadDeviceLibrary(HMODULE* module);

// Releases the library if the handle behind module is not null. The handle
// and the table are left as they are.
void UnloadDeviceLibrary(HMODULE* module);

// Why the last LoadDeviceLibrary failed, as the loader says it on stderr:
// each path tried with the dynamic loader's reason, or the entry points the
// library lacks. Empty after a load that succeeded.
const std::string& DeviceLibraryLoadFailure();

// The reason the loaded library gives for its last failed call on this
// thread (what it wrote on stderr for it), through qelzarGetLastReason, an
// entry point beyond the 42 that the loader looks up but does not require.
// Empty when the library gives no reason, lacks that entry point or is not
// loaded.
std::string DeviceLibraryReason();
