// CValueHolder (records/ValueHolder.h) and the file functions behind its
// LoadFromFile and SaveToFile.
#include "records/ValueHolder.h"

#include <cstdlib>
#include <cstring>

#include "core/StreamProxy.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostNumeric.h"
#include "host/HostString.h"
#include "host/RaiseError.h"
#include "host/XError.h"
#include "platform/File.h"
#include "records/ItemTypes.h"

namespace {

// Keeps one host value, answers questions about it (equality, hash, emptiness, decimal digits,
// dump text) and moves values between memory and files. Hashing, the emptiness tests, the digit
// counts and the dump read through virtual accessors, so a derived class may keep its value
// elsewhere, whereas ConvertTo, EqualsHostValue and CopyValueFrom work directly on m_value.
// Conversions and comparisons count as done when the host's status is below 100. The two file
// functions need no holder: they take a host value, a path and an error context, and answer 1 or
// 0.
constexpr uint32_t kFileValueTransfer = 7;
constexpr int64_t kTransferChunk = 16384;
// Writes of the stream take 32-bit counts.
constexpr int64_t kWriteChunk = int64_t(1) << 30;

// Error 15: the path and the system's text of why the file cannot be opened.
void ReportOpenFailure(CErrorContext* context, CStreamProxy& stream, const char16_t* path) {
    CXError* streamError = stream.GetError();
    // The system's text without its line end: it ends a line of the message.
    CTString why(streamError ? streamError->GetSystemMessage() : u"");
    // Loops because a line end can be two characters, CR and LF; the test for empty comes first so
    // that GetAt is not asked for place -1.
    while (!why.IsEmpty() && (why.GetAt(why.GetLength() - 1) == u'\n' || why.GetAt(why.GetLength() - 1) == u'\r'))
        why.Truncate(why.GetLength() - 1);
    RaiseError(context, nullptr, kReportError, kErrorCannotOpen, kFileValueTransfer, 1, nullptr, nullptr, path,
               why.GetText());
}

// A failed read or write: the stream's own error, as it reported it.
void ReportStreamFailure(CErrorContext* context, CStreamProxy& stream) {
    // Without a context the failure is told only by the caller's return value.
    if (!context) return;
    if (CXError* streamError = stream.GetError()) context->Report(kReportError, *streamError);
}

}  // namespace

uint64_t HashDataBytes(const void* data, int64_t size) {
    if (!data || size <= 0) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t sum = 0;
    while (size >= 4) {
        // Putting the word together from bytes works at any alignment and gives the same sum
        // whatever the byte order of the machine. The five bytes 1, 0, 0, 0, 2 give 1 + 2 = 3.
        uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        // Equal bytes give equal sums, but not the reverse: the words 1, 2 and 2, 1 both give 3,
        // so a match still needs a comparison.
        sum += word;
        p += 4;
        size -= 4;
    }
    while (size-- > 0) sum += *p++;
    return sum;
}

void MakeNullValue(CHostValue& value, uint32_t type) {
    value.SetType(HOSTTYPE_EMPTY);
    value.SetType(type);
    // The empty type means no value at all, which is kept apart from NULL, so it gets no flag. An
    // unset holder given a null source in CopyValueFrom thus stays unset.
    if (type != HOSTTYPE_EMPTY) value.SetNullFlag();
}

int32_t LoadHostValueFromFile(CHostValue& value, const char16_t* path, CErrorContext* context, bool binary) {
    CStreamProxy stream;
    // Others may write to the file while it is open here, which is why the size can change under
    // the read loop.
    if (!stream.Open(path, platform::kGenericRead, platform::kFileShareRead | platform::kFileShareWrite,
                     platform::kOpenExisting, platform::kFileFlagSequentialScan, nullptr)) {
        ReportOpenFailure(context, stream, path);
        return 0;
    }
    const int64_t size = stream.GetSize();
    if (size < 0) {
        ReportStreamFailure(context, stream);
        return 0;
    }
    CHostString collected;
    if (size > 0) {
        int32_t status = binary ? collected.AllocateRaw(size) : collected.AllocateBytes(size);
        if (status != HOSTSTATUS_OK) {
            if (context) context->ReportOutOfMemory();
            return 0;
        }
    }
    // Frees the transfer buffer on each way out of the function; std::free accepts the null
    // pointer of a failed allocation.
    struct FreeOnExit {
        void* p;
        ~FreeOnExit() { std::free(p); }
    } transfer{std::malloc(kTransferChunk)};
    if (!transfer.p) {
        RaiseError(context, nullptr, kReportError, kErrorOutOfMemory, kFileValueTransfer, 0, nullptr, nullptr);
        return 0;
    }
    // The file may grow while it is read; only the size found at opening is
    // kept, and reading goes on until a read brings nothing.
    int64_t got = 0;
    for (;;) {
        uint32_t read = 0;
        if (!stream.Read(transfer.p, uint32_t(kTransferChunk), &read)) {
            ReportStreamFailure(context, stream);
            return 0;
        }
        if (read == 0) break;
        int64_t keep = read;
        // Keeps the copy inside the `size` bytes allocated. With 20000 bytes at opening and 30000
        // by the second read, that read brings 13616 and only 3616 are kept; later reads keep
        // nothing.
        if (keep > size - got) keep = size - got;
        if (keep > 0) {
            std::memcpy(static_cast<uint8_t*>(collected.GetData()) + got, transfer.p, size_t(keep));
            got += keep;
        }
    }
    // A file that shrank while it was read keeps what was there.
    if (size > 0) {
        // Since got never exceeds size, this can only shorten the data or leave its length alone.
        int32_t status = binary ? collected.SetByteLength(got) : collected.SetByteLengthInPlace(got);
        if (status != HOSTSTATUS_OK) {
            if (context) context->ReportOutOfMemory();
            return 0;
        }
    }
    // Built aside and assigned as the last step, so that no failing path above has touched the
    // caller's value. The flags are cleared after type and storage are set, so none from those
    // steps remains.
    CHostValue loaded;
    loaded.SetType(binary ? HOSTTYPE_BINARY : HOSTTYPE_ANSI_STRING);
    loaded.SetStorage(&collected);
    loaded.ClearFlags();
    value = loaded;
    return 1;
}

int32_t SaveHostValueToFile(const CHostValue& value, const char16_t* path, CErrorContext* context) {
    CStreamProxy stream;
    // The file is created or emptied before the value is looked at, so the early returns below
    // leave an empty file behind.
    if (!stream.Open(path, platform::kGenericRead | platform::kGenericWrite, platform::kFileShareRead,
                     platform::kCreateAlways, platform::kFileFlagSequentialScan, nullptr)) {
        ReportOpenFailure(context, stream, path);
        return 0;
    }
    if (value.IsEmpty()) return 0;
    const void* data = nullptr;
    int64_t size = 0;
    if (value.GetDataAddress(&data) != HOSTSTATUS_OK) return 0;
    // Without the terminator, so that loading the file gives the same bytes.
    if (value.GetDataSizeNoTerminator(&size) != HOSTSTATUS_OK || size < 0) return 0;
    // A size of 0 passes even with a null address: nothing is written and the answer is 1.
    if (size > 0 && !data) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // The cap makes the cast to 32 bits lossless: 2.5 GiB go out as 1, 1 and 0.5 GiB.
        int64_t part = size < kWriteChunk ? size : kWriteChunk;
        if (!stream.Write(p, uint32_t(part), nullptr)) {
            ReportStreamFailure(context, stream);
            return 0;
        }
        p += part;
        size -= part;
    }
    // Closed explicitly because a delayed write error may show only now, while the stream can
    // still be asked for it.
    if (!stream.Close()) {
        ReportStreamFailure(context, stream);
        return 0;
    }
    return 1;
}

CValueHolder::~CValueHolder() = default;

int32_t CValueHolder::ChangeType(uint32_t hostType, int32_t) { return ConvertTo(hostType) ? 1 : 0; }

int32_t CValueHolder::VirtualGetValue(CHostValue& out) const {
    CopyValueOut(out);
    return 1;
}

bool CValueHolder::IsUnset() const { return m_value.GetTypeCode() == HOSTTYPE_EMPTY; }

const void* CValueHolder::VirtualGetDataPointer() const {
    if (m_value.IsEmpty()) return nullptr;
    const void* address = nullptr;
    if (m_value.GetDataAddress(&address) != HOSTSTATUS_OK) return nullptr;
    return address;
}

int64_t CValueHolder::VirtualGetDataLength() const {
    int64_t size = 0;
    // For a text this size includes the terminator, unlike the one SaveHostValueToFile asks for.
    if (m_value.GetDataSize(&size) != HOSTSTATUS_OK) return 0;
    return size;
}

bool CValueHolder::ConvertTo(uint32_t hostType) { return m_value.ConvertTo(hostType) < 100; }

int32_t CValueHolder::ItemTypeOfValue() const { return HostTypeToItemType(m_value.GetTypeCode()); }

bool CValueHolder::ConvertToItemType(int32_t itemType) { return ConvertTo(ItemTypeToHostType(itemType)); }

void CValueHolder::CopyValueFrom(const CValueHolder* other) {
    if (!other) {
        MakeNullValue(m_value, m_value.GetTypeCode());
        return;
    }
    m_value = other->m_value;
}

bool CValueHolder::EqualsHostValue(const CHostValue& value) const {
    bool thisMissing = m_value.IsNull() || m_value.IsEmpty();
    bool otherMissing = value.IsNull() || value.IsEmpty();
    // Settles NULL and typeless values before the host is asked; two missing values are equal even
    // when their types differ.
    if (thisMissing || otherMissing) return thisMissing && otherMissing;
    int32_t result = 0;
    // A comparison the host cannot carry out counts as unequal.
    if (m_value.Equals(value, &result) >= 100) return false;
    return result != 0;
}

bool CValueHolder::Equals(const CValueHolder& other) const {
    // The same object is equal to itself without asking the host.
    return &other == this || EqualsHostValue(other.m_value);
}

// Both parts come from the virtual accessors, so a derived class is hashed by the bytes it
// presents; without data the hash is 0.
uint64_t CValueHolder::Hash() const { return HashDataBytes(VirtualGetDataPointer(), VirtualGetDataLength()); }

bool CValueHolder::IsEmptyText() const {
    if (IsUnset() || m_value.IsNull()) return true;
    const uint32_t type = m_value.GetTypeCode();
    const bool narrow = IsNarrowTextHostType(type);
    if (!narrow && !IsWideTextHostType(type)) return false;
    const uint8_t* p = static_cast<const uint8_t*>(VirtualGetDataPointer());
    const int64_t n = VirtualGetDataLength();
    if (!p) return true;
    // The length may include the terminator, so an empty text can have n above 0; the first
    // character decides. Wide text needs both bytes of its first unit to be 0.
    if (narrow) return n < 1 || p[0] == 0;
    return n < 2 || (p[0] == 0 && p[1] == 0);
}

bool CValueHolder::IsZeroNumber() const {
    if (IsUnset() || m_value.IsNull()) return true;
    const uint32_t type = m_value.GetTypeCode();
    if (type < HOSTTYPE_BOOLEAN || type > HOSTTYPE_UINT64_UNCHECKED) return false;
    // The conversion to double runs on a copy, because it would otherwise change the type of the
    // held value.
    CHostValue number;
    if (!VirtualGetValue(number)) return true;
    if (number.IsNull() || number.ConvertTo(HOSTTYPE_DOUBLE) >= 100) return true;
    double d = 0;
    // After the conversion the value's storage holds the double itself; copying the bytes avoids
    // reading it through a pointer of another type.
    std::memcpy(&d, number.GetStorageBytes(), sizeof d);
    return d == 0.0;
}

int32_t CValueHolder::GetNumericDigits(int32_t* precision, int32_t* scale) const {
    if (precision) *precision = 0;
    if (scale) *scale = 0;
    CHostValue number;
    const CHostValue* source = &m_value;
    // The held decimal is used directly only when it is the real value. A holder that keeps its
    // value elsewhere may carry just the type in m_value, so the value is read out first.
    if (m_value.GetTypeCode() != HOSTTYPE_NUMERIC || !HoldsValueItself()) {
        if (!VirtualGetValue(number)) return 0;
        if (number.GetTypeCode() != HOSTTYPE_NUMERIC && number.ConvertTo(HOSTTYPE_NUMERIC) >= 100) return 0;
        source = &number;
    }
    if (source->GetTypeCode() != HOSTTYPE_NUMERIC) return 0;
    IHostNumeric* decimal = nullptr;
    // The storage holds a pointer to the decimal object. It is only borrowed from `source`, so it
    // is not released here, and `number` has to live until the digits are read.
    std::memcpy(&decimal, source->GetStorageBytes(), sizeof decimal);
    if (!decimal) return 0;
    if (precision) *precision = decimal->GetPrecision();
    if (scale) *scale = decimal->GetScale();
    return 1;
}

void CValueHolder::AppendDumpText(CTString& text, const char16_t* prefix, bool verbose) const {
    CHostValue value;
    // A value that cannot be read out is passed to the dump as a null pointer.
    const CHostValue* shown = VirtualGetValue(value) ? &value : nullptr;
    CHostString dump;
    dump.SetValueDump(shown, prefix, verbose);
    text.AppendN(dump.GetWideText(), dump.GetWideLength());
}
