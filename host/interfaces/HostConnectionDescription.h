// The host's connection description: the object through which the host
// describes one connection (server, user, password, provider, timeouts, the
// extended-information text of key=value options, the database, the fetch
// block size). The driver calls it by position, so the slots below are in the
// host's order; the stand-in host implements the same class
// (standin/ConnectionDescription.h). Slots the driver never calls are listed
// only to keep the positions.
//
// The host's order gives no positions for the description's name and access
// mode, which the connection pool key needs; this project fixes them at slots
// 10 and 11.
//
// Every text may be answered as null, which the driver reads as empty. Texts
// stay valid while the description lives and is not changed.
#pragma once
#include <cstdint>

class IHostConnectionDescription {
public:
    // Slot 0: the interface version; the rows per fetch block (slot 22) exist
    // from version 4 on.
    virtual int32_t GetInterfaceVersion() = 0;
    virtual void Reserved1() = 0;
    virtual void Reserved2() = 0;
    virtual void Reserved3() = 0;
    virtual void Reserved4() = 0;
    // Slots 5 and 6: the host's reference count; the last Release frees it.
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    // Slot 7: the user name; slot 8: the password; slot 9: the data source
    // (the server's host name or address).
    virtual const char16_t* GetUserName() = 0;
    virtual const char16_t* GetPassword() = 0;
    virtual const char16_t* GetDataSource() = 0;
    // Slot 10: the description's name; slot 11: its access mode (positions
    // fixed by this project, see above).
    virtual const char16_t* GetName() = 0;
    virtual int32_t GetAccessMode() = 0;
    virtual void Reserved12() = 0;
    virtual void Reserved13() = 0;
    // Slot 14: the provider text (may hold key=value pairs as well).
    virtual const char16_t* GetProvider() = 0;
    // Slots 15 and 16: the connection and command timeouts in seconds.
    virtual int32_t GetConnectionTimeout() = 0;
    virtual int32_t GetCommandTimeout() = 0;
    // Slot 17: the extended-information text, key=value pairs separated by ';'.
    virtual const char16_t* GetExtendedInformation() = 0;
    virtual void Reserved18() = 0;
    // Slot 19: cursor options: bit 0 server-side cursors, bit 1 client-side.
    virtual int32_t GetCursorOptions() = 0;
    virtual void Reserved20() = 0;
    // Slot 21: the database.
    virtual const char16_t* GetDatabase() = 0;
    // Slot 22: the rows per fetch block (interface version 4 and later only).
    virtual int32_t GetRowsPerFetchBlock() = 0;
    virtual void Reserved23() = 0;
    virtual void Reserved24() = 0;
    // Slot 25: a further text of the host that the table context shows in an
    // error.
    virtual const char16_t* GetInfoText() = 0;

protected:
    IHostConnectionDescription() = default;
    IHostConnectionDescription(const IHostConnectionDescription&) = default;
    IHostConnectionDescription& operator=(const IHostConnectionDescription&) = default;
    ~IHostConnectionDescription() = default;
};

// Cursor option bits of slot 19.
inline constexpr int32_t kHostCursorServer = 0x1;
inline constexpr int32_t kHostCursorClient = 0x2;
// The first interface version that has slot 22.
inline constexpr int32_t kHostDescriptionVersionWithFetchBlock = 4;
