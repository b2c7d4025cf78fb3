// The root driver object (server/DriverModule.h): identity, the connection
// pool with its open counts, the record-access and host-context pools, the
// factories that have a generic body, the debug labels and the order of
// destruction. The host-visible operations on connections, transactions,
// locks and tables are in server/DriverModuleOperations.cpp, the pool of
// host contexts in server/DriverModuleHostContexts.cpp.
#include "server/DriverModule.h"

#include <cstdlib>
#include <new>

#include "access/FileDescription.h"
#include "access/MaxAutoIdGenerator.h"
#include "access/RecordAccessInterface.h"
#include "access/TableContext.h"
#include "host/ErrorNumbers.h"
#include "host/MessageCatalogue.h"
#include "host/RaiseError.h"
#include "host/XError.h"
#include "host/Library.h"
#include "platform/ReentrantLock.h"
#include "records/ItemDescription.h"
#include "records/ItemValue.h"
#include "records/RuntimeItem.h"
#include "server/HostContext.h"
#include "server/SqlConnection.h"
#include "server/SqlFunctionInterface.h"
#include "server/SqlParameter.h"
#include "sql/SqlRewriter.h"

// The constructor does not set this pointer. The destructor moves it to the newest root still
// alive, or to null, when it pointed at the root being destroyed.
CDriverModule* gDriverModule = nullptr;

namespace {

// The roots alive, oldest first, and the serial of the last one made; used
// under gDriverLock.
std::vector<CDriverModule*> gLiveRoots;
// Counted up before use, so the first root gets 1, and 0 stays the serial of a reference made from
// a null root.
uint64_t gRootSerial = 0;

}  // namespace

// Reads the serial from the root itself, so the root must be alive here; afterwards the reference
// works from the copied pair of address and serial.
CRootReference::CRootReference(CDriverModule* root) : m_root(root), m_serial(root ? root->GetSerial() : 0) {}

// Looks the root up among the living ones and never dereferences m_root, which may point at freed
// memory. The serial settles a reused address: if root 1 has ended and root 2 was allocated at the
// same place, a reference made for root 1 finds the address but not the serial and gives null. The
// result carries no reference of its own.
CDriverModule* CRootReference::Get() const {
    if (!m_root) return nullptr;
    platform::ReentrantLockGuard lock(gDriverLock);
    for (CDriverModule* root : gLiveRoots)
        if (root == m_root && root->GetSerial() == m_serial) return root;
    return nullptr;
}

// Goes through the root while it lives, because ReleaseConnection also closes and unpools a
// connection that nobody but the pool holds any more. Once the root is gone there is no pool to
// consult, and dropping the reference is all that is left.
void GiveBackConnection(CSqlConnection* connection) {
    if (!connection) return;
    if (CDriverModule* root = connection->GetRoot().Get())
        root->ReleaseConnection(connection);
    else
        ReleaseSharedObject(connection);
}

// Takes the same internal reference that CDriverModule::ReleaseConnection counts down, so each
// Retain must be matched by one give-back.
void stConnectionGiveBack::Retain(CSqlConnection* connection) { connection->AddInternalReference(); }

namespace {

// Pool keys compare exactly, unit by unit: a key carries the password, and a
// key that differs in letter case or accents must never reuse an
// authenticated connection.
int CompareKeysExactly(void* first, void* second) {
    // Tells equal (0) from different (1) and gives no order, so it suits a hash lookup but not a
    // sorted container.
    return WideEqual(static_cast<const char16_t*>(first), static_cast<const char16_t*>(second)) ? 0 : 1;
}

// FNV-1a over the key's code units.
uint32_t HashKeyExactly(void* key) {
    // Mixes whole UTF-16 units instead of bytes, and the unsigned product wraps by definition. A
    // null key hashes like an empty one, to the start value. Keys that CompareKeysExactly calls
    // equal must get the same hash here, so the two functions have to change together.
    uint32_t hash = 2166136261u;
    for (const char16_t* p = static_cast<const char16_t*>(key); p && *p; ++p) {
        hash ^= uint32_t(*p);
        hash *= 16777619u;
    }
    return hash;
}

// One debug label: its number, counted from 1 and stored in slot label - 1 of m_debugLabels, its
// message in the catalogue, and the text used when the catalogue gives none.
struct stDebugLabelDef {
    int label;
    uint32_t messageId;
    const char16_t* defaultText;
};

// Numbers 8 to 10 have no row, so their slots stay empty. The highest label, 28, must not exceed
// kDebugLabelCount, since LoadDebugLabels indexes the array without a check. Label 1 must stay in
// the table: its slot tells whether the labels are loaded.
const stDebugLabelDef kDebugLabelDefs[] = {
    {1, 25676, u"Texte de la requête :"},
    {2, 25679, u"Nombre de paramètres :"},
    {3, 25678, u"Paramètre :"},
    {4, 25675, u"Type Dravol"},
    {5, 25680, u"Type ADO"},
    {6, 25670, u"Valeur"},
    {7, 25674, u"Echec de la conversion de la valeur en texte."},
    {11, 25810, u"Informations de bind des paramètres :"},
    {12, 25843, u"Connexion parameters : "},
    {13, 25846, u"DataSource : "},
    {14, 25849, u"Provider : "},
    {15, 25847, u"Utilisateur : "},
    {16, 25848, u"Database : "},
    {17, 25834, u"Connexion Timeout : "},
    {18, 25835, u"Command Timeout : "},
    {19, 25836, u"Lock Timeout : "},
    {20, 25837, u"Cursor Position : "},
    {21, 25838, u"Unicode actived : "},
    {22, 25839, u"Lock Tag : "},
    {23, 25840, u"Lock mode : "},
    {24, 25841, u"RZ5 compatible Date Format : "},
    {25, 25842, u"Charset : "},
    {26, 25844, u"DV Page Code : "},
    {27, 25845, u"Connexion Page Code: "},
    {28, 25869, u"Native Library : "},
};

// GetDebugLabel returns a reference, so its answer for a bad number needs an object that outlives
// the call.
const CTString kEmptyLabel;

// Keeps a null part of the connection key apart from an empty one: a null password gives
// "password=NULL", an empty one "password=".
const char16_t* TextOrNull(const char16_t* text) { return text ? text : u"NULL"; }

}  // namespace

CDriverModule::CDriverModule() {
    {
        // The lock covers the serial and the list together, so the list stays ordered by serial
        // and its last element is the newest root.
        platform::ReentrantLockGuard lock(gDriverLock);
        m_serial = ++gRootSerial;
        gLiveRoots.push_back(this);
    }
    // Both functions must be in place before the first insertion, because an entry filed under
    // another hash would not be found again.
    m_connections.SetCompareFunction(CompareKeysExactly);
    m_connections.SetHashFunction(HashKeyExactly);
    // Record-access keys end with the connection key, so they compare the
    // same way.
    m_recordAccess.SetCompareFunction(CompareKeysExactly);
    m_recordAccess.SetHashFunction(HashKeyExactly);
}

// The order matters. Host contexts go first, then the record-access objects, which work on a
// connection, then the connections. The error context is released after them, so it still exists
// while they end. The entry in gLiveRoots goes last, so a CRootReference used by any of these
// objects during the teardown still finds this root.
CDriverModule::~CDriverModule() {
    if (m_errorContext) m_errorContext->Clear();

    int32_t position = 0;
    void* value = nullptr;
    void* key = nullptr;
    while (m_hostContexts.GetNext(position, true, &value, nullptr))
        ReleaseSharedObject(static_cast<CSharedObject*>(value));
    m_hostContexts.RemoveAll(7);

    position = 0;
    while (m_recordAccess.GetNext(position, true, &value, &key)) {
        ReleaseRecordAccessIfNotNull(static_cast<CRecordAccessInterface*>(value));
        // The pool's keys are its own copies, made when the entry was inserted, so they are freed
        // here along with the entry's reference.
        std::free(key);
    }
    m_recordAccess.ClearCache();
    m_recordAccess.RemoveAll(7);

    // A connection still open for the host gives back its open state's
    // references with the pool's, so that it is closed here and not leaked.
    position = 0;
    while (m_connections.GetNext(position, true, &value, &key)) {
        auto* connection = static_cast<CSqlConnection*>(static_cast<CSharedObject*>(value));
        auto open = m_openCounts.find(connection);
        // One reference belongs to the pool and one to each open that was not closed: a connection
        // opened twice by the host gives back 1 + 2 = 3. The count is read before the entry is
        // erased, which invalidates the iterator, and the entry is erased before the releases,
        // which may delete the object that serves as its key.
        int32_t references = 1 + (open != m_openCounts.end() ? open->second : 0);
        if (open != m_openCounts.end()) m_openCounts.erase(open);
        for (int32_t i = 0; i < references; ++i) ReleaseSharedObject(connection);
        std::free(key);
    }
    m_connections.ClearCache();
    m_connections.RemoveAll(7);
    m_openCounts.clear();

    CErrorContext* context = m_errorContext;
    // The member is cleared before the release, so code reached from the release sees no context
    // rather than one that is ending.
    m_errorContext = nullptr;
    if (context) context->Release();

    CSqlFunctionInterface* functions = m_sqlFunctions;
    m_sqlFunctions = nullptr;
    if (functions) {
        // The host may hold references of its own from QueryInterface, so the object can outlive
        // this root. It is cut off from the root before the root's reference goes.
        functions->DetachRoot();
        functions->ReleaseInternalReference();
    }

    // When the destruction came through DeletingDestructor this thread already holds the lock; the
    // re-entrant lock allows taking it again.
    platform::ReentrantLockGuard lock(gDriverLock);
    for (auto it = gLiveRoots.begin(); it != gLiveRoots.end(); ++it) {
        if (*it != this) continue;
        gLiveRoots.erase(it);
        break;
    }
    // Another root may still live: the newest one left is the driver's root.
    if (gDriverModule == this) gDriverModule = gLiveRoots.empty() ? nullptr : gLiveRoots.back();
}

// ---- Identity.

int32_t CDriverModule::Release() {
    // A release the host does not hold changes nothing.
    int32_t count = m_refCount.load(std::memory_order_relaxed);
    // A failed exchange reloads `count`, so the test for zero runs again on the fresh value and
    // two threads cannot both take the last reference. After the loop `count` is the value before
    // the decrement: 3 returns 2, while 1 destroys the root, after which no member may be touched.
    do {
        if (count <= 0) return 0;
    } while (!m_refCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
    if (count > 1) return count - 1;
    DeletingDestructor(1);
    return 0;
}

// Bit 0 of the flags asks for the memory to be freed too; without it the object is destroyed in
// place and its storage stays with the caller. The guard refers to the global gDriverLock and not
// to a member, so it can still unlock after the object is gone.
void CDriverModule::DeletingDestructor(uint32_t flags) {
    // Other threads may be inside operations of the SQL-function object or
    // of record-access objects, which reach this root: it ends between them.
    platform::ReentrantLockGuard lock(gDriverLock);
    if (flags & 1)
        delete this;
    else
        this->~CDriverModule();
}

// Answers a single kind and gives null for any other. Earlier errors are cleared first, so what
// the context holds afterwards comes from this call. The host reference added here belongs to the
// caller.
void* CDriverModule::QueryInterface(int32_t kind) {
    platform::ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    if (kind != kRootInterfaceSqlFunctions) return nullptr;
    CSqlFunctionInterface* functions = GetSqlFunctionInterface();
    if (!functions) return nullptr;
    functions->AddHostReference();
    // The cast to the interface must come before the conversion to void*: the interface part may
    // lie at another address than the object, and the host uses the pointer as it receives it.
    return static_cast<ISqlFunctionInterface*>(functions);
}

// Drops the old context before making the new one. If none can be made, m_errorContext stays null,
// which is why its users test it before reporting.
void CDriverModule::AttachNewErrorContext() {
    CErrorContext* previous = m_errorContext;
    m_errorContext = nullptr;
    if (previous) previous->Release();
    CErrorContext* context = NewErrorContext();
    if (context) {
        // Every host thread reports into and reads this one context.
        context->SetStatePerThread();
        // This is the root's own reference, given back by the next call of this method or by the
        // destructor.
        context->AddRef();
    }
    m_errorContext = context;
}

int32_t CDriverModule::SetHostInfo(int64_t first, int64_t second) {
    m_hostInfo[0] = first;
    m_hostInfo[1] = second;
    return 1;
}

int32_t CDriverModule::SetHostObject(void* object) {
    // Only the pointer is kept; no reference is taken, so the object's lifetime stays with whoever
    // passed it.
    m_hostObject = object;
    return 1;
}

// ---- Connection key and pool.

int32_t CDriverModule::BuildConnectionKey(CTString& out, IHostConnectionDescription* description) {
    if (!description) {
        out.Assign(nullptr);
        return 0;
    }
    const char16_t* name = description->GetName();
    const char16_t* provider = description->GetProvider();
    const char16_t* extended = description->GetExtendedInformation();
    const char16_t* dataSource = description->GetDataSource();
    const char16_t* user = description->GetUserName();
    const char16_t* password = description->GetPassword();
    // Mode 1 alone means read-only; every other value counts as read-write. As the mode is part of
    // the key, a read-only and a read-write use of the same database get separate connections.
    const char16_t* access = description->GetAccessMode() == 1 ? u"R" : u"RW";
    // Two descriptions share a pooled connection when all seven parts agree. A new setting that
    // must keep connections apart has to be added here.
    out.Format(u"Connection=%s;Provider=%s;ExtendedInformation=%s;Data source=%s;user id=%s;password=%s;access=%s",
               TextOrNull(name), TextOrNull(provider), TextOrNull(extended), TextOrNull(dataSource), TextOrNull(user),
               TextOrNull(password), access);
    return 1;
}

// Returns the connection with one internal reference added for the caller, to be given back with
// ReleaseConnection. The cache of the last hit spares the hash lookup when the same description is
// asked for repeatedly.
CSqlConnection* CDriverModule::FindConnection(IHostConnectionDescription* description) {
    CTString key;
    if (!BuildConnectionKey(key, description)) return nullptr;
    CSqlConnection* connection = nullptr;
    auto* cachedKey = static_cast<const char16_t*>(m_connections.GetCachedKey());
    if (cachedKey && WideEqual(cachedKey, key.GetText())) {
        connection = static_cast<CSqlConnection*>(static_cast<CSharedObject*>(m_connections.GetCachedValue()));
    } else {
        void* value = nullptr;
        void* storedKey = nullptr;
        if (m_connections.Lookup(const_cast<char16_t*>(key.GetText()), &value, &storedKey)) {
            connection = static_cast<CSqlConnection*>(static_cast<CSharedObject*>(value));
            // The cache gets the pool's stored key and not the local `key`, whose text ends with
            // this call. For the same reason the cache must be cleared when its entry leaves the
            // pool.
            m_connections.SetCache(value, storedKey);
        }
    }
    if (connection) connection->AddInternalReference();
    return connection;
}

// A new connection ends up with two internal references, the pool's from CreateConnection and the
// caller's from here, so found and created connections are given back in the same way. A null
// description fails in both steps and gives null.
CSqlConnection* CDriverModule::FindOrCreateConnection(IHostConnectionDescription* description) {
    if (CSqlConnection* found = FindConnection(description)) return found;
    CTString key;
    if (!BuildConnectionKey(key, description)) return nullptr;
    CSqlConnection* connection = CreateConnection(key.GetText(), description);
    if (connection) connection->AddInternalReference();
    return connection;
}

CSqlConnection* CDriverModule::CreateConnection(const char16_t* key, IHostConnectionDescription* description) {
    // Keys are unique in the pool: a removal must find the very object.
    if (m_connections.Find(const_cast<char16_t*>(key))) return nullptr;
    // The key must become the connection's name: IsPooled and RemoveFromPool look the connection
    // up by GetName.
    CSqlConnection* connection = NewConnection(key, description);
    if (!connection) return nullptr;
    connection->SetRoot(CRootReference(this));
    if (!m_connections.InsertCopyRetained(key, connection)) throw std::bad_alloc();
    return connection;
}

// The pool is keyed by text, so an id needs a walk through the entries. Id 0 stands for no
// connection. The result carries an internal reference for the caller.
CSqlConnection* CDriverModule::FindConnectionById(int32_t connectionId) {
    if (connectionId == 0) return nullptr;
    platform::ReentrantLockGuard lock(gDriverLock);
    int32_t position = 0;
    void* value = nullptr;
    while (m_connections.GetNext(position, false, &value, nullptr)) {
        auto* connection = static_cast<CSqlConnection*>(static_cast<CSharedObject*>(value));
        if (connection->GetConnectionId() == connectionId) {
            // The walk is left before its end here, so the enumeration has to be ended explicitly.
            m_connections.EndEnumeration();
            connection->AddInternalReference();
            return connection;
        }
    }
    return nullptr;
}

// Finding the name is not enough: after a removal another connection may stand under the same key.
// The object itself must match, compared as CSharedObject because that is the pointer the pool
// stores.
bool CDriverModule::IsPooled(const CSqlConnection* connection) const {
    if (!connection) return false;
    void* value = m_connections.Find(const_cast<char16_t*>(connection->GetName().GetText()));
    return value == static_cast<const CSharedObject*>(connection);
}

// Each successful open adds one internal reference and one to m_openCounts, and the two must stay
// in step, since MarkClosedAndRelease, RemoveFromPool and the destructor rely on the count to know
// how many references to drop. After a failed open the connection leaves the pool, so the next
// request for the same description makes a new one; the caller's own reference remains to be given
// back.
int32_t CDriverModule::OpenPooledConnection(CSqlConnection* connection) {
    if (!connection) return 0;
    if (connection->Open(m_errorContext)) {
        connection->SetClosedByHost(false);
        connection->AddInternalReference();
        ++m_openCounts[connection];
        return 1;
    }
    RemoveFromPool(connection);
    if (m_errorContext) m_errorContext->SetErrorLevel2();
    return 0;
}

void CDriverModule::RemoveFromPool(CSqlConnection* connection) {
    if (!IsPooled(connection)) return;
    CSharedObject* removed = nullptr;
    m_connections.RemoveAndFreeKey(connection->GetName().GetText(), &removed);
    // The cache would otherwise keep a freed key and a connection that is no longer pooled, and
    // FindConnection reads both before it asks the pool.
    if (m_connections.GetCachedValue() == removed) m_connections.ClearCache();
    // The open state's references go with the pool's: nothing can close the
    // connection through the pool any more.
    auto open = m_openCounts.find(connection);
    int32_t references = 1 + (open != m_openCounts.end() ? open->second : 0);
    if (open != m_openCounts.end()) m_openCounts.erase(open);
    // These releases may delete the connection, so a caller that goes on using it must hold a
    // reference of its own.
    for (int32_t i = 0; i < references; ++i) ReleaseSharedObject(removed);
}

// Returns the references left, or 0 when the connection is gone from the pool or had none to give
// back. With one open state and one user the count is 3: pool, open state, user. The user's
// release leaves 2 and the connection stays open; the release of the open state leaves 1, the
// pool's, and the connection can be closed.
int32_t CDriverModule::ReleaseConnection(CSqlConnection* connection) {
    if (!connection) return 0;
    if (connection->GetInternalCount() <= 0) return 0;
    const int32_t left = connection->ReleaseInternalReference();
    // The count is tested first: with one reference left the object still exists and may be asked
    // the other questions.
    if (left == 1 && connection->CanDisconnect() && IsPooled(connection)) {
        // Closing comes before the removal, which drops the pool's reference and may delete the
        // connection.
        if (connection->IsOpen()) connection->Close(m_errorContext);
        RemoveFromPool(connection);
        return 0;
    }
    return left;
}

// Ends one open state. Without one, or for a null connection, nothing happens and the result is
// still 1, so an extra close cannot take a reference that belongs to somebody else.
int32_t CDriverModule::MarkClosedAndRelease(CSqlConnection* connection) {
    auto open = m_openCounts.find(connection);
    if (!connection || open == m_openCounts.end() || open->second <= 0) return 1;
    if (--open->second == 0) {
        m_openCounts.erase(open);
        // Set when the last open state ends, and before ReleaseConnection, which may delete the
        // connection.
        connection->SetClosedByHost(true);
    }
    ReleaseConnection(connection);
    return 1;
}

int32_t CDriverModule::CloseConnectionById(int32_t connectionId) {
    platform::ReentrantLockGuard lock(gDriverLock);
    CSqlConnection* connection = FindConnectionById(connectionId);
    // The first release returns the reference that FindConnectionById added. A result above 0
    // means the connection is still there, and then one open state is ended. Opened once and
    // otherwise unused, the count goes 2, 3 with the lookup, 2, then 1, where ReleaseConnection
    // closes the connection if it can be disconnected.
    if (connection && ReleaseConnection(connection) > 0) MarkClosedAndRelease(connection);
    return 1;
}

// ---- Record-access pool.

void CDriverModule::BuildRecordAccessKey(CTString& out, const char16_t* name, const CSqlConnection* connection) const {
    // The connection's key is part of the text, so the same table reached through two connections
    // has two record-access objects.
    out.Format(u"Table=%s;%s", name ? name : u"", connection ? connection->GetName().GetText() : u"");
}

// Works like FindConnection, with the same cache rules: a hit comes back with a reference for the
// caller.
CRecordAccessInterface* CDriverModule::FindRecordAccess(const char16_t* key) {
    CRecordAccessInterface* found = nullptr;
    auto* cachedKey = static_cast<const char16_t*>(m_recordAccess.GetCachedKey());
    if (cachedKey && WideEqual(cachedKey, key)) {
        found = static_cast<CRecordAccessInterface*>(m_recordAccess.GetCachedValue());
    } else {
        void* value = nullptr;
        void* storedKey = nullptr;
        if (m_recordAccess.Lookup(const_cast<char16_t*>(key), &value, &storedKey)) {
            found = static_cast<CRecordAccessInterface*>(value);
            m_recordAccess.SetCache(value, storedKey);
        }
    }
    AddRefRecordAccessIfNotNull(found);
    return found;
}

CRecordAccessInterface* CDriverModule::FindOrCreateRecordAccess(IFileDescription* tableDescription,
                                                                CSqlConnection* connection) {
    if (!tableDescription || !connection) return nullptr;
    CTString key;
    BuildRecordAccessKey(key, tableDescription->GetName(), connection);
    if (CRecordAccessInterface* found = FindRecordAccess(key.GetText())) return found;
    CRecordAccessInterface* made = NewRecordAccessInterface(key.GetText(), tableDescription, connection, m_errorContext);
    if (!made) return nullptr;
    made->SetRoot(CRootReference(this));
    // This reference is the caller's; RegisterRecordAccess takes a second one for the pool.
    AddRefRecordAccessIfNotNull(made);
    RegisterRecordAccess(made);
    return made;
}

// Unlike FindOrCreateRecordAccess, this passes no table description and does not enter a new
// object in the pool; it belongs to the caller alone until RegisterRecordAccess is called for it.
CRecordAccessInterface* CDriverModule::FindOrCreateRecordAccessByName(const char16_t* name,
                                                                      CSqlConnection* connection) {
    if (!connection) return nullptr;
    CTString key;
    BuildRecordAccessKey(key, name, connection);
    if (CRecordAccessInterface* found = FindRecordAccess(key.GetText())) return found;
    CRecordAccessInterface* made = NewRecordAccessInterface(key.GetText(), nullptr, connection, m_errorContext);
    if (made) made->SetRoot(CRootReference(this));
    AddRefRecordAccessIfNotNull(made);
    return made;
}

void CDriverModule::RegisterRecordAccess(CRecordAccessInterface* recordAccess) {
    if (!recordAccess) return;
    const char16_t* key = recordAccess->GetName().GetText();
    // The first object registered under a key stays; a later one with the same key is left out of
    // the pool and gets no pool reference.
    if (m_recordAccess.Find(const_cast<char16_t*>(key))) return;
    // InsertCopy copies the key but takes no reference on the value, so the pool's reference is
    // added by hand and taken back when the insertion fails.
    AddRefRecordAccessIfNotNull(recordAccess);
    if (!m_recordAccess.InsertCopy(key, recordAccess)) {
        ReleaseRecordAccessIfNotNull(recordAccess);
        throw std::bad_alloc();
    }
}

void CDriverModule::CloseRecordAccess(CRecordAccessInterface* recordAccess, IHostFileHandle* fileHandle) {
    if (!recordAccess) return;
    recordAccess->Close(fileHandle);
    UnregisterRecordAccess(recordAccess, recordAccess->GetName().GetText());
}

void CDriverModule::UnregisterRecordAccess(CRecordAccessInterface* recordAccess, const char16_t* key) {
    platform::ReentrantLockGuard lock(gDriverLock);
    if (!recordAccess || !key) return;
    void* value = nullptr;
    void* storedKey = nullptr;
    // Another object may be registered under the same key; it must not lose its place because this
    // one is going.
    if (!m_recordAccess.Lookup(const_cast<char16_t*>(key), &value, &storedKey) || value != recordAccess) return;
    CRecordAccessInterface* removed = nullptr;
    m_recordAccess.RemoveAndFreeKey(key, &removed);
    if (m_recordAccess.GetCachedValue() == removed) m_recordAccess.ClearCache();
    // The release comes last because `key` may be the object's own name, as in CloseRecordAccess,
    // and would end with it.
    ReleaseRecordAccessIfNotNull(removed);
}

void CDriverModule::ReleaseRecordAccess(CRecordAccessInterface* recordAccess) {
    if (!recordAccess) return;
    // Two internal references: the pool's (when it is pooled) and the caller's.
    if (recordAccess->GetInternalCount() == 2 && recordAccess->GetHostCount() == 0 &&
        recordAccess->GetTableContextCount() == 0)
        UnregisterRecordAccess(recordAccess, recordAccess->GetName().GetText());
    // The caller's reference goes in either case. For an unused pooled object the count runs 2, 1
    // after the unregistering, and 0 here.
    ReleaseRecordAccessIfNotNull(recordAccess);
}

void CDriverModule::CollectPooledRecordAccess(std::vector<CSharedRef<CRecordAccessInterface>>& out) {
    // Reserving first keeps the vector from growing, and perhaps throwing, in the middle of the
    // enumeration.
    out.reserve(size_t(m_recordAccess.GetCount()));
    int32_t position = 0;
    void* value = nullptr;
    while (m_recordAccess.GetNext(position, false, &value, nullptr))
        out.push_back(CSharedRef<CRecordAccessInterface>::Retain(static_cast<CRecordAccessInterface*>(value)));
}

void CDriverModule::CloseTablesOfConnection(CSqlConnection* connection) {
    platform::ReentrantLockGuard lock(gDriverLock);
    // Works on a snapshot that holds a reference on each object, so detaching cursors may change
    // the pool or drop its references without disturbing the loop.
    std::vector<CSharedRef<CRecordAccessInterface>> objects;
    CollectPooledRecordAccess(objects);
    for (CSharedRef<CRecordAccessInterface>& object : objects) {
        if (object->GetConnection() == connection) object->DetachAllCursors();
        object.Reset();
    }
}

// ---- Factories with a generic body.

CSqlFunctionInterface* CDriverModule::GetSqlFunctionInterface() {
    platform::ReentrantLockGuard lock(gDriverLock);
    if (!m_sqlFunctions) {
        CSqlFunctionInterface* functions = NewSqlFunctionInterface(m_errorContext);
        if (!functions) return nullptr;
        functions->AddInternalReference();
        m_sqlFunctions = functions;
    }
    return m_sqlFunctions;
}

CItemValue* CDriverModule::NewItemValue(CErrorContext* context, CSqlConnection* connection) {
    if (!context) context = m_errorContext;
    CItemValue* value = new (std::nothrow) CItemValue(context, connection);
    if (!value && context) context->ReportOutOfMemory();
    return value;
}

CFileDescription* CDriverModule::NewFileDescription(CSqlConnection* connection, CErrorContext* context) {
    return new (std::nothrow) CFileDescription(connection, context);
}

CHostContext* CDriverModule::NewHostContext(IHostFileHandle*) {
    CHostContext* hostContext = new (std::nothrow) CHostContext();
    // Without its error context the failures of its tables would be lost.
    if (hostContext && !hostContext->HasErrorContext()) {
        delete hostContext;
        hostContext = nullptr;
    }
    return hostContext;
}

CTableContext* CDriverModule::NewTableContext(IFileDescription* hostFileDescription, CSqlConnection* connection,
                                              CErrorContext* context) {
    return new (std::nothrow) CTableContext(hostFileDescription, connection, context);
}
CRuntimeItem* CDriverModule::NewRuntimeItem(CErrorContext* context, IItemDescription* description) {
    return NewMemoRuntimeItem(context, description);
}
CSqlRewriter* CDriverModule::NewSqlRewriter(CErrorContext* context, CSqlConnection* connection) {
    return new (std::nothrow) CSqlRewriter(context, connection);
}
CErrorContext* CDriverModule::NewErrorContext() { return new (std::nothrow) CErrorContext(); }
CMaxAutoIdGenerator* CDriverModule::NewAutoIdGenerator() { return new (std::nothrow) CMaxAutoIdGenerator(); }
CSqlParameter* CDriverModule::NewSqlParameter(CItemValue* value, int64_t kind, int32_t flags, const char16_t* name) {
    // Plain new: running out of memory throws std::bad_alloc here, where the neighbouring
    // factories return null.
    return new CSqlParameter(value, kind, flags, name);
}
CItemDescription* CDriverModule::NewItemDescription() { return new (std::nothrow) CItemDescription(); }
void CDriverModule::AddClientVersionHint(CErrorContext*, int32_t) {}
CRecordAccessInterface* CDriverModule::NewRecordAccessInterface(const char16_t* key, IFileDescription* tableDescription,
                                                                CSqlConnection* connection, CErrorContext* context) {
    return new (std::nothrow) CRecordAccessInterface(key, tableDescription, connection, context);
}
// With this generic body GetSqlFunctionInterface, and through it QueryInterface, answers null.
CSqlFunctionInterface* CDriverModule::NewSqlFunctionInterface(CErrorContext*) { return nullptr; }

CFileDescription* CDriverModule::LoadTableDescription(const char16_t* table, CSqlConnection* connection) {
    auto description = CSharedRef<CFileDescription>::Retain(NewFileDescription(connection, m_errorContext));
    if (!description) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return nullptr;
    }
    // The host names one table here: a '.' in its name is part of the name,
    // not a database before it, so the SQL name quotes it whole (a name
    // already quoted part by part stays as it is).
    CTString sqlName(table);
    // The connection is needed for a name with a '.', so it must not be null then. Other names go
    // on unchanged as the SQL name.
    if (table && WideFindChar(table, u'.') && !connection->QuoteIdentifier(m_errorContext, table, sqlName))
        return nullptr;
    // On failure the shared reference releases the description on return; on success Detach passes
    // that reference to the caller.
    if (!description->LoadTable(table, sqlName.GetText())) return nullptr;
    return description.Detach();
}

IFileDescription* CDriverModule::DescribeTableForHost(const char16_t* table, CSqlConnection* connection) {
    CFileDescription* description = LoadTableDescription(table, connection);
    return description ? description->HandToHost() : nullptr;
}

// ---- Labels and texts.

void LoadDebugLabelText(int n, CTString& out) {
    // A number without a row leaves the text empty. Otherwise the catalogue's text is used, or the
    // default when it is missing or empty, so the text has at least one character when its last
    // one is read. Label 6 becomes "Valeur " with a blank added; label 12 already ends with one.
    out.Assign(nullptr);
    for (const stDebugLabelDef& def : kDebugLabelDefs) {
        if (def.label != n) continue;
        if (!LoadMessageText(&gstModuleDef, def.messageId, out) || out.IsEmpty()) out = def.defaultText;
        // One blank between the label and its value: most labels end with it.
        if (out.GetAt(out.GetLength() - 1) != u' ') out.AppendBlank();
        return;
    }
}

void CDriverModule::LoadDebugLabels() {
    // Label 1 receives a non-empty text on the first load, so its slot serves as the mark that the
    // labels are loaded.
    if (!m_debugLabels[0].IsEmpty()) return;
    for (const stDebugLabelDef& def : kDebugLabelDefs) LoadDebugLabelText(def.label, m_debugLabels[def.label - 1]);
}

const CTString& CDriverModule::GetDebugLabel(int n) const {
    if (n < 1 || n > kDebugLabelCount) return kEmptyLabel;
    return m_debugLabels[n - 1];
}

// The offset of 1000 gives the aliases four digits from the start: n = 1 yields "Expr1001".
void CDriverModule::MakeExpressionAlias(CTString& out, int32_t n) const { out.Format(u"%s%d", u"Expr", n + 1000); }

// ---- Reports.

void CDriverModule::ReportNoConnection(IHostConnectionDescription* description, uint32_t fileNumber,
                                       uint32_t siteNumber) {
    // Without a description, or with one that has no name, the message is filled with an empty
    // text instead of a null pointer.
    const char16_t* name = description ? description->GetName() : nullptr;
    RaiseError(m_errorContext, nullptr, kReportError, kErrorNotConnected, fileNumber, siteNumber, nullptr, nullptr,
               name ? name : u"");
}

void CDriverModule::ReportNotSupported(uint32_t fileNumber, uint32_t siteNumber, const char16_t* table) {
    RaiseError(m_errorContext, nullptr, kReportNotSupported, kErrorNotSupported, fileNumber, siteNumber, table,
               nullptr);
}
