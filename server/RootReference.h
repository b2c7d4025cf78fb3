// CRootReference: the root (server/DriverModule.h) that made an object, as
// the object keeps it. Several roots may live in one process; an object
// works with its own root's pools, never with whichever root is newest.
#pragma once

#include <cstdint>

class CDriverModule;

// A root without a count: it names the root while that root lives, and
// nothing once it is gone (a root made later at the same address is another
// root). Resolved under gDriverLock.
class CRootReference {
public:
    CRootReference() = default;
    explicit CRootReference(CDriverModule* root);
    // The root while it lives, else null.
    CDriverModule* Get() const;
    bool IsSet() const { return m_root != nullptr; }

private:
    CDriverModule* m_root = nullptr;
    uint64_t m_serial = 0;
};
