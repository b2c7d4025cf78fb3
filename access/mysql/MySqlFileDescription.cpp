// The MySQL table description reader (access/mysql/MySqlFileDescription.h):
// the column and index queries of a load from the server and the readers
// that turn their rows into items and keys.
#include "access/mysql/MySqlFileDescription.h"

#include <cstring>
#include <utility>

#include "core/TString.h"
#include "core/TextBuilder.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlResultReader.h"
#include "server/mysql/MySqlConnection.h"

namespace {

// Columns of the two SHOW COLUMNS layouts.
struct stColumnLayout {
    int32_t field, type, collation, null, key, defaultValue, extra;
};
constexpr stColumnLayout kFullColumns = {0, 1, 2, 3, 4, 5, 6};
constexpr stColumnLayout kPlainColumns = {0, 1, -1, 2, 3, 4, 5};

// Columns of SHOW INDEX.
constexpr int32_t kIndexTable = 0;
constexpr int32_t kIndexNonUnique = 1;
constexpr int32_t kIndexKeyName = 2;
constexpr int32_t kIndexSequence = 3;
constexpr int32_t kIndexColumnName = 4;
constexpr int32_t kIndexCollation = 5;

// Composite keys are binary items whose bytes are their components' values.
constexpr int32_t kCompositeKeyType = ITEM_BINARY;

bool StartsWithNoCase(const char16_t* text, const char* prefix);

// Whether the Extra text of a column says that the server computes it: the
// words VIRTUAL, STORED or PERSISTENT ("VIRTUAL GENERATED", "STORED
// GENERATED", older servers' "PERSISTENT"). Such a column cannot be written.
bool IsGeneratedColumn(const char16_t* extra) {
    static const char* const kWords[] = {"VIRTUAL", "STORED", "PERSISTENT"};
    for (const char16_t* p = extra; p && *p;) {
        while (*p == u' ') ++p;
        const char16_t* end = p;
        while (*end && *end != u' ') ++end;
        for (const char* word : kWords) {
            const size_t n = std::strlen(word);
            if (size_t(end - p) == n && StartsWithNoCase(p, word)) return true;
        }
        p = end;
    }
    return false;
}

bool StartsWithNoCase(const char16_t* text, const char* prefix) {
    for (; *prefix; ++prefix, ++text) {
        char16_t c = text ? *text : 0;
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
        if (c != char16_t(*prefix)) return false;
    }
    return true;
}

// The one item value a reading reads its cells through, held for the
// reading and released at its end.
class CCellReader {
public:
    CCellReader(CFileDescription& description, CSqlResultReader* reader) : m_reader(reader) {
        if (gDriverModule)
            m_value = CSharedRef<CItemValue>::Retain(
                gDriverModule->NewItemValue(description.GetErrorContext(), description.GetConnection()));
    }
    CCellReader(const CCellReader&) = delete;
    CCellReader& operator=(const CCellReader&) = delete;

    bool IsReady() const { return bool(m_value); }

    // The cell's text into `out` ("" for NULL; `isNull` says which); false
    // when the cell cannot be read.
    bool Read(int32_t column, CTString& out, bool* isNull = nullptr) {
        m_value->InitAsValue(HOSTTYPE_STRING, 0);
        if (!m_reader->GetColumnValue(*m_value, column, 0)) return false;
        const bool null = m_value->IsNull();
        if (isNull) *isNull = null;
        const char16_t* text = nullptr;
        if (!null) m_value->GetHostValue()->GetWideText(&text);
        out = text ? text : u"";
        return true;
    }

private:
    CSqlResultReader* m_reader;
    CSharedRef<CItemValue> m_value;
};

// The layout of the result: the full form has "Collation" as its third
// column.
const stColumnLayout& LayoutOf(CSqlResultReader* reader) {
    const char16_t* third = reader->GetColumnName(2);
    return third && WideEqual(third, u"Collation") ? kFullColumns : kPlainColumns;
}

// The default text converted to the item's host type and kept as its
// default. A text the item cannot take (an expression such as
// current_timestamp()) leaves the definition's default; the conversion's
// error goes to a context of its own, since the load itself has not failed.
void SetDefaultFromText(CItemDescription* item, const CTString& text, CSqlConnection* connection) {
    CErrorContext scratch;
    scratch.AddRef();
    const auto value =
        CSharedRef<CItemValue>::Retain(gDriverModule ? gDriverModule->NewItemValue(&scratch, connection) : nullptr);
    if (!value) return;
    value->InitAsValue(item->GetDefaultValueType(), 0);
    value->SetDescriptions(item, nullptr);
    CHostValue converted;
    if (value->SetWideTextBound(text.GetText(), int64_t(text.GetLength())) && value->GetValue(converted))
        item->SetDefaultValue(converted);
}

}  // namespace

uint16_t KeyFlagsFromColumnKey(const char16_t* key) {
    if (StartsWithNoCase(key, "PRI")) return uint16_t(ITEM_FLAG_PRIMARY_KEY | ITEM_FLAG_ASCENDING);
    if (StartsWithNoCase(key, "UNI")) return uint16_t(ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_ASCENDING);
    return 0;
}

void CMySqlFileDescription::DeletingDestructor(uint32_t flags) {
    this->~CMySqlFileDescription();
    if (flags & 1) ::operator delete(static_cast<void*>(this));
}

int32_t CMySqlFileDescription::BuildQuery(CWideTextBuilder& query, const char16_t* prefix) {
    CSqlConnection* connection = GetConnection();
    if (!connection) return 0;
    CTString quoted;
    if (!connection->QuoteDottedName(GetErrorContext(), SqlName().GetText(), quoted)) return 0;
    query.Clear();
    query.Append(prefix);
    query.Append(quoted.GetText());
    return 1;
}

int32_t CMySqlFileDescription::BuildColumnsQuery(CWideTextBuilder& query) {
    auto* mysql = dynamic_cast<CMySqlConnection*>(GetConnection());
    const bool full = !mysql || mysql->IsServerAtLeast41();
    return BuildQuery(query, full ? u"SHOW FULL COLUMNS FROM " : u"SHOW COLUMNS FROM ");
}

int32_t CMySqlFileDescription::BuildIndexQuery(CWideTextBuilder& query) {
    return BuildQuery(query, u"SHOW INDEX FROM ");
}

int32_t CMySqlFileDescription::ReadColumns(CSqlResultReader* reader) {
    if (!reader) return 0;
    CCellReader cells(*this, reader);
    if (!cells.IsReady()) return 0;
    const stColumnLayout& layout = LayoutOf(reader);
    CSqlConnection* connection = GetConnection();
    CTString field, type, collation, nullText, key, defaultText, extra;
    int32_t row = 0;
    int32_t autoIdKeys = 0;
    while (reader->FetchNext(0)) {
        if (reader->IsAtEnd()) {
            // The host reads sizes and offsets of a described table as soon
            // as it has it; the index reading lays out its keys again.
            ComputeLayout();
            return 1;
        }
        bool defaultIsNull = false;
        if (!cells.Read(layout.field, field) || !cells.Read(layout.type, type) ||
            (layout.collation >= 0 && !cells.Read(layout.collation, collation)) ||
            !cells.Read(layout.null, nullText) || !cells.Read(layout.key, key) ||
            !cells.Read(layout.defaultValue, defaultText, &defaultIsNull) || !cells.Read(layout.extra, extra))
            return 0;
        if (layout.collation < 0) collation.Assign(nullptr);

        int32_t itemType = 0, size = 0, integerDigits = 0, decimals = 0;
        connection->ParseServerTypeName(GetErrorContext(), &itemType, &size, &integerDigits, &decimals,
                                        type.GetText(), collation.GetText());
        uint16_t flags = KeyFlagsFromColumnKey(key.GetText());
        int32_t keyIndex = -1;
        if (WideFind(extra.GetText(), u"auto_increment")) {
            // The server fills the column in whatever key it is part of; a
            // key other than the primary one comes from the index rows.
            if (flags & ITEM_FLAG_PRIMARY_KEY)
                keyIndex = autoIdKeys++;
            else
                flags = 0;
            itemType = size == 4 ? ITEM_AUTO_ID32 : ITEM_AUTO_ID64;
            // The slot follows the identifier's type: a TINYINT or SMALLINT
            // counter is read and written as the 8-byte identifier.
            size = itemType == ITEM_AUTO_ID32 ? 4 : 8;
        } else if (itemType != ITEM_AUTO_ID64 && itemType != ITEM_AUTO_ID32) {
            // Other keys come from the index rows.
            flags = 0;
        }

        const auto item = CSharedRef<CItemDescription>::Retain(NewItemDescription());
        if (!item) {
            if (GetErrorContext()) GetErrorContext()->ReportOutOfMemory(connection);
            return 0;
        }
        const int32_t defined = item->InitFromDefinition(field.GetText(), SqlName().GetText(), field.GetText(), 1,
                                                         size, itemType, row, keyIndex, flags, integerDigits,
                                                         decimals);
        if (defined) {
            if (!nullText.Equals(u"YES")) item->SetNotNull();
            if (IsGeneratedColumn(extra.GetText())) item->SetWritable(0);
            if (defaultIsNull) {
                CHostValue nullDefault;
                nullDefault.SetType(item->GetDefaultValueType());
                nullDefault.SetNullFlag();
                item->SetDefaultValue(nullDefault);
            } else {
                SetDefaultFromText(item.Get(), defaultText, connection);
            }
            AddItem(item.Get());
        }
        if (!defined) return 0;
        ++row;
    }
    return 0;
}

int32_t CMySqlFileDescription::ReadIndexes(CSqlResultReader* reader) {
    if (!reader) return 0;
    CCellReader cells(*this, reader);
    if (!cells.IsReady()) return 0;
    CTString table, nonUnique, keyName, sequence, column, collation;
    int32_t indexColumns = 0;
    reader->GetColumnCount(&indexColumns);
    CTString previousKeyName, previousColumn;
    // An index with a part that is an expression (no column) cannot be
    // navigated as a key: its rows are passed over.
    CTString skippedKeyName;
    bool skipping = false;
    uint16_t previousFlags = 0;
    bool havePrevious = false;
    CSharedRef<CItemDescription> composite;
    int32_t result = 1;
    while (result) {
        if (!reader->FetchNext(0)) {
            result = 0;
            break;
        }
        if (reader->IsAtEnd()) break;
        bool noColumn = false;
        if (!cells.Read(kIndexTable, table) || !cells.Read(kIndexNonUnique, nonUnique) ||
            !cells.Read(kIndexKeyName, keyName) || !cells.Read(kIndexSequence, sequence) ||
            !cells.Read(kIndexColumnName, column, &noColumn) ||
            (indexColumns > kIndexCollation && !cells.Read(kIndexCollation, collation))) {
            result = 0;
            break;
        }
        if (skipping && keyName.Equals(skippedKeyName.GetText())) continue;
        skipping = false;
        if (noColumn) {
            if (havePrevious && keyName.Equals(previousKeyName.GetText())) {
                // The index's earlier parts are dropped with it.
                composite.Reset();
                havePrevious = false;
            }
            skippedKeyName = keyName;
            skipping = true;
            if (!havePrevious) continue;
            // The row before ended an index of its own: finish it.
            result = FinishKey(composite, previousColumn.GetText(), previousFlags);
            havePrevious = false;
            continue;
        }
        const bool unique = nonUnique.Equals(u"0");
        // The order of the index part as the server keeps it: "D" descending;
        // a key of several parts takes the order of its first.
        const uint16_t order = collation.Equals(u"D") ? ITEM_FLAG_DESCENDING : ITEM_FLAG_ASCENDING;
        uint16_t flags = uint16_t((unique ? ITEM_FLAG_UNIQUE_KEY : ITEM_FLAG_DUPLICATE_KEY) | order);
        if (unique && keyName.Equals(u"PRIMARY")) flags = uint16_t(flags | ITEM_FLAG_PRIMARY_KEY);
        if (havePrevious)
            result = AddKeyColumn(composite, keyName.GetText(), !keyName.Equals(previousKeyName.GetText()),
                                  previousColumn.GetText(), previousFlags);
        previousKeyName = keyName;
        previousColumn = column;
        previousFlags = flags;
        havePrevious = true;
    }
    // A reading that stopped early leaves its last index unfinished: the
    // description is incomplete and the load fails.
    if (result && havePrevious) result = FinishKey(composite, previousColumn.GetText(), previousFlags);
    ComputeLayout();
    return result;
}

int32_t CMySqlFileDescription::AddKeyColumn(CSharedRef<CItemDescription>& composite, const char16_t* keyName,
                                            bool nameChanged, const char16_t* previousColumn, uint16_t previousFlags) {
    if (nameChanged) return FinishKey(composite, previousColumn, previousFlags);
    if (!composite) {
        auto item = CSharedRef<CItemDescription>::Retain(NewItemDescription());
        if (!item) {
            if (GetErrorContext()) GetErrorContext()->ReportOutOfMemory(GetConnection());
            return 0;
        }
        if (!item->InitFromDefinition(keyName, Name().GetText(), keyName, 1, 0, kCompositeKeyType, -1, GetKeyCount(),
                                      uint16_t(previousFlags | ITEM_FLAG_COMPOSITE), 0, 0))
            return 0;
        composite = std::move(item);
    }
    return AddComponentByName(composite.Get(), previousColumn);
}

int32_t CMySqlFileDescription::FinishKey(CSharedRef<CItemDescription>& composite, const char16_t* column,
                                         uint16_t flags) {
    if (!composite) {
        // A column missing from the items is reported (error 26) and the
        // reading goes on.
        SetKeyFlagsByName(column, flags);
        return 1;
    }
    const int32_t added = AddComponentByName(composite.Get(), column);
    if (added) {
        if (composite->IsPrimaryKey()) DemoteComponentsOfPrimary(composite.Get());
        AddItem(composite.Get());
    }
    composite.Reset();
    return added;
}

void CMySqlFileDescription::DemoteComponentsOfPrimary(CItemDescription* composite) {
    for (int32_t i = 0; i < composite->GetComponentCount(); ++i) {
        CItemDescription* component = composite->ComponentAt(i);
        if (!component || !component->IsPrimaryKey() || component->IsCompositeKey()) continue;
        // Still a key of its own (the server indexes an automatic
        // identifier), but one that may repeat.
        component->SetKeyIndexAndFlags(component->GetKeyIndex(),
                                       uint16_t(ITEM_FLAG_DUPLICATE_KEY | ITEM_FLAG_ASCENDING));
    }
}
