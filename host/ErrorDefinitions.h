// The driver's module descriptor and its table of error definitions. Every
// error the driver raises names a row of gstErrorDef by its error identifier
// (each one named once, in host/ErrorNumbers.h); the row gives the message
// (its text comes from the catalogue, host/MessageCatalogue.h), the code and
// the level that the error object (host/XError.h) takes. gstModuleDef is the
// descriptor handed to every error and message operation.
#pragma once

#include <cstdint>

struct stMessageLookup;

// One definition: 16 bytes, as the host's tables lay them out.
struct stErrorDef {
    uint32_t errorId;
    uint32_t messageId;
    uint32_t code;
    uint32_t level;
};
static_assert(sizeof(stErrorDef) == 16);

using MessageLookupFn = int (*)(stMessageLookup* lookup);

struct stModuleDef {
    const stErrorDef* errorDefs;
    uint32_t rowCount;
    uint32_t moduleNumber;
    const char16_t* moduleFileName;
    const char16_t* moduleVersion;
    MessageLookupFn messageLookup;
};

// The module number of every error the driver makes.
inline constexpr int32_t kDriverModuleNumber = 32;

extern const stErrorDef gstErrorDef[];
extern const uint32_t gErrorDefCount;
extern const stModuleDef gstModuleDef;

// The first row of the descriptor with that error identifier, or null.
const stErrorDef* FindErrorDef(const stModuleDef* descriptor, uint32_t errorId);
