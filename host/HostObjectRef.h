// The host objects that reference values point at: counted host objects
// (types 30, 50 and 65: an int32 reference count at byte 8, released through
// their second operation) and host interfaces (types 108 and 111: a reference
// taken through the first operation and released through the second). Both
// are host objects called by position.
#pragma once
#include <cstdint>

class IHostCountedObject {
public:
    virtual int32_t Reserved0() = 0;
    // Drops one reference (the count at byte 8).
    virtual int32_t Release() = 0;
};

// The byte offset of the reference count of an IHostCountedObject.
constexpr int kHostCountedObjectCountOffset = 8;

class IHostInterfaceRef {
public:
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
};
