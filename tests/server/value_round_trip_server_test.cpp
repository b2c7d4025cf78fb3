// Every value a column can hold comes back unchanged or is refused, through
// the stand-in host and the built library as a host program works: a table
// of every column type the type parser knows (integers signed and unsigned
// at their limits, decimals, reals, dates and times, years, texts in every
// Unicode character set and in latin1, non-Latin text, every byte value in
// binary columns, geometry, JSON, INET6, UUID, NULL) and a table of BIT(1) to
// BIT(64) are read through the SQL functions (each cell's text, or bytes,
// against the server's own) and through the record functions of a table the
// root describes; each record read is written into a second table by
// AddRecord and over the rows of a third by ModifyRecord, and the server
// compares the copies with the source column by column. Values an item
// cannot hold (times beyond two hour digits, fraction digits past the
// milliseconds, decimals past a double's precision) fail their row with error
// 53, which says why; out-of-range host values are refused by the current
// record and never reach the server; columns the server computes are read
// and never written; a descending index reads descending.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/HostValue.h"
#include "host/interfaces/FileDescription.h"
#include "host/interfaces/ItemDescription.h"
#include "host/interfaces/RecordAccess.h"
#include "records/RowBuffer.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostErrorView.h"
#include "standin/HostFileHandle.h"
#include "standin/SqlClient.h"
#include "standin/StandInHost.h"
#include "tests/support/ByteText.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/StandInHostSuite.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"

namespace {

using standin::CHostFileHandle;
using standin::CSqlClient;
using tk::test::Hex;

constexpr int32_t kReadFirst = 0;
constexpr int32_t kReadNext = 2;

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

std::string Utf8Of(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F)), out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Every byte value, as a hexadecimal literal's digits.
std::string AllBytesHex(int times = 1) {
    std::string bytes;
    for (int t = 0; t < times; ++t)
        for (int b = 0; b < 256; ++b) bytes += char(b);
    return Hex(bytes);
}

// A column of the matrix: its type and the SQL literals of rows 1 to 3 (row
// 4 is NULL everywhere but its identifier).
struct Column {
    const char* name;
    const char* type;
    std::vector<std::string> values;
    // The expression whose text the SQL functions must give, "%" standing for
    // the column (empty: the column itself); binary columns compare bytes.
    const char* text = "";
    bool binary = false;
};

std::vector<Column> MatrixColumns() {
    const std::string all = "X'" + AllBytesHex() + "'";
    return {
        // Integers at their limits, signed and unsigned.
        {"ti", "TINYINT", {"-128", "127", "0"}},
        {"tu", "TINYINT UNSIGNED", {"0", "255", "1"}},
        {"si", "SMALLINT", {"-32768", "32767", "-1"}},
        {"su", "SMALLINT UNSIGNED", {"0", "65535", "12345"}},
        {"mi", "MEDIUMINT", {"-8388608", "8388607", "42"}},
        {"mu", "MEDIUMINT UNSIGNED", {"0", "16777215", "7"}},
        {"ii", "INT", {"-2147483648", "2147483647", "0"}},
        {"iu", "INT UNSIGNED", {"0", "4294967295", "3000000000"}},
        {"bi", "BIGINT", {"-9223372036854775808", "9223372036854775807", "1"}},
        {"bu", "BIGINT UNSIGNED", {"0", "18446744073709551615", "9223372036854775808"}},
        {"bo", "BOOLEAN", {"0", "1", "-5"}},
        // Decimals of every item they map to.
        {"d4", "DECIMAL(4,0)", {"-9999", "9999", "0"}},
        {"d18", "DECIMAL(18,0)", {"-999999999999999999", "999999999999999999", "1"}},
        {"d19", "DECIMAL(19,0)", {"-9999999999999999999", "9999999999999999999", "0"}},
        {"dc", "DECIMAL(10,2)", {"-99999999.99", "99999999.99", "0.01"}},
        {"du", "DECIMAL(12,6) UNSIGNED", {"0.000000", "999999.999999", "0.000001"}},
        {"dn", "DECIMAL(38,10)", {"-9999999999999999999999999999.9999999999", "9999999999999999999999999999.9999999999",
                                  "-0.0000000001"}},
        // Past 38 digits a decimal is a double: the values it holds exactly.
        {"dr", "DECIMAL(65,30)", {"-1.5", "100000000000000000000", "0.000000000000000000000000000001"}},
        // Reals at their limits.
        {"fl", "FLOAT", {"-3.4028234663852886e38", "1.1754943508222875e-38", "0.1"}},
        {"db", "DOUBLE", {"-1.7976931348623157e308", "1.7976931348623157e308", "5e-324"}},
        // Dates and times.
        // The text of a DATE or DATETIME is the host's: its date as eight digits.
        {"da", "DATE", {"'1000-01-01'", "'9999-12-31'", "'0000-00-00'"}, "REPLACE(%, '-', '')"},
        {"dt", "DATETIME", {"'1000-01-01 00:00:00'", "'9999-12-31 23:59:59'", "'2024-02-29 13:45:07'"},
         "REPLACE(%, '-', '')"},
        {"d3", "DATETIME(3)", {"'1000-01-01 00:00:00.000'", "'9999-12-31 23:59:59.999'", "'2024-02-29 13:45:07.001'"},
         "REPLACE(%, '-', '')"},
        {"d6", "DATETIME(6)", {"'1000-01-01 00:00:00'", "'9999-12-31 23:59:59.999000'", "'2024-02-29 13:45:07.120000'"},
         "REPLACE(%, '-', '')"},
        {"ts", "TIMESTAMP NULL", {"'1970-01-02 00:00:00'", "'2038-01-19 03:14:07'", "'2024-02-29 13:45:07'"}},
        {"tm", "TIME", {"'00:00:00'", "'99:59:59'", "'12:34:56'"}},
        {"t3", "TIME(3)", {"'00:00:00.000'", "'99:59:59.999'", "'07:08:09.010'"}},
        {"yr", "YEAR", {"1901", "2155", "0"}},
        // Texts: latin1 and every Unicode character set, non-Latin text.
        {"la", "VARCHAR(20) CHARACTER SET latin1", {"''", "_latin1 X'E9E0FCFF'", "'a''b\\\\c'"}},
        {"u8", "VARCHAR(20) CHARACTER SET utf8mb4",
         {"_utf8mb4 X'F09F9880'", "_utf8mb4 X'E697A5E69CACE8AA9E'", "_utf8mb4 X'D096D0B8D0B2'"}},
        {"u6", "VARCHAR(20) CHARACTER SET utf16", {"_utf8mb4 X'F09F9880'", "_utf8mb4 X'E697A5E69CAC'", "'x'"}},
        {"u2", "VARCHAR(20) CHARACTER SET utf32", {"_utf8mb4 X'F09F9880'", "_utf8mb4 X'D096'", "''"}},
        {"uc", "VARCHAR(20) CHARACTER SET ucs2", {"_utf8mb4 X'E697A5'", "_utf8mb4 X'CEA9'", "'z'"}},
        {"ch", "CHAR(5) CHARACTER SET latin1", {"'abcde'", "'a'", "''"}},
        {"cu", "CHAR(5) CHARACTER SET utf8mb4", {"_utf8mb4 X'E697A5E69CAC'", "'abcde'", "''"}},
        {"tl", "TEXT CHARACTER SET latin1", {"_latin1 X'E9'", "REPEAT('x', 3000)", "''"}},
        {"tt", "TINYTEXT CHARACTER SET utf8mb4", {"_utf8mb4 X'D096'", "REPEAT('y', 255)", "''"}},
        {"tx", "MEDIUMTEXT CHARACTER SET utf8mb4", {"_utf8mb4 X'F09F9880E697A5'", "REPEAT(_utf8mb4 X'D096', 2000)", "''"}},
        {"lt", "LONGTEXT", {"'x'", "REPEAT('z', 70000)", "''"}},
        {"js", "JSON", {"'{}'", "'[1, 2.5, \"x\"]'", "_utf8mb4 X'7B2261223A22C3BC227D'"}},
        {"en", "ENUM('a','b','z') CHARACTER SET utf8mb4", {"'a'", "'z'", "'b'"}},
        {"se", "SET('x','y','z')", {"'x,z'", "''", "'y'"}},
        // Bytes: every byte value.
        {"bn", "BINARY(4)", {"X'00000000'", "X'FFFFFFFF'", "X'00FF1000'"}, "", true},
        {"vb", "VARBINARY(300)", {all, "X''", "X'00'"}, "", true},
        {"bl", "BLOB", {"X'" + AllBytesHex(2) + "'", "X''", "X'FF'"}, "", true},
        {"tb", "TINYBLOB", {all.substr(0, 2 + 2 * 255) + "'", "X'00'", "X''"}, "", true},
        {"mb", "MEDIUMBLOB", {"X'" + AllBytesHex(300) + "'", "X''", "X'0A0D'"}, "", true},
        {"lb", "LONGBLOB", {"X'00'", "X'" + AllBytesHex(3) + "'", "X''"}, "", true},
        // Types of their own that read and write as text.
        {"i6", "INET6", {"'::'", "'ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff'", "'::ffff:127.0.0.1'"}},
        {"uu", "UUID", {"'00000000-0000-0000-0000-000000000000'", "'ffffffff-ffff-ffff-ffff-ffffffffffff'",
                        "'123e4567-e89b-12d3-a456-426614174000'"}},
        {"ge", "GEOMETRY", {"ST_GeomFromText('POINT(1 2)')", "ST_GeomFromText('LINESTRING(0 0,1 1,2 2)')",
                            "ST_GeomFromText('POLYGON((0 0,0 3,3 3,0 0))')"}, "", true},
    };
}

std::vector<Column> BitColumns() {
    std::vector<Column> columns;
    static std::vector<std::string> names, types;
    names.clear();
    types.clear();
    for (int n = 1; n <= 64; ++n) {
        names.push_back("b" + std::to_string(n));
        types.push_back("BIT(" + std::to_string(n) + ")");
    }
    for (int n = 1; n <= 64; ++n) {
        const unsigned __int128 top = (unsigned __int128)1 << n;
        const uint64_t all = uint64_t(top - 1);
        // Alternating bits, the highest one set.
        uint64_t pattern = 0;
        for (int b = n - 1; b >= 0; b -= 2) pattern |= uint64_t(1) << b;
        columns.push_back({names[size_t(n - 1)].c_str(),
                           types[size_t(n - 1)].c_str(),
                           {"0", std::to_string(all), std::to_string(pattern)},
                           "CAST(% + 0 AS CHAR)"});
    }
    return columns;
}

using CAdminSession = tk::test::CServerAdminSession;

class ValueRoundTripTest : public tk::test::StandInHostSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(HasHost());
        ASSERT_TRUE(Host().IsStarted());
        mClient = std::make_unique<CSqlClient>(Host());
        ASSERT_TRUE(mClient->IsReady());
        mAdmin = std::make_unique<CAdminSession>();
        mDescription = tk::test::NamedServerDescription(u"roundtrip");
        DropTables();
    }
    void TearDown() override {
        for (IRecordAccess* object : mObjects) object->Release();
        mObjects.clear();
        DropTables();
        mAdmin.reset();
        mClient.reset();
    }
    void DropTables() {
        for (const char* table : {"vr_src", "vr_add", "vr_mod", "vr_refused", "vr_range"})
            mAdmin->Run(std::string("DROP TABLE IF EXISTS ") + table);
    }

    // The source table of the columns, its rows 1 to 3 and the all-NULL row
    // 4, and two empty copies of it; the rows to modify hold other values.
    void CreateTables(const std::vector<Column>& columns) {
        std::string create = "CREATE TABLE vr_src (id INT NOT NULL PRIMARY KEY";
        for (const Column& c : columns) create += std::string(", ") + c.name + " " + c.type;
        create += ") DEFAULT CHARSET=latin1";
        ASSERT_TRUE(mAdmin->Run(create));
        for (int row = 0; row < 4; ++row) {
            std::string insert = "INSERT INTO vr_src VALUES (" + std::to_string(row + 1);
            for (const Column& c : columns) insert += ", " + (row < 3 ? c.values[size_t(row)] : std::string("NULL"));
            ASSERT_EQ(mAdmin->Value(insert + ")"), "<no result>");
        }
        ASSERT_TRUE(mAdmin->Run("CREATE TABLE vr_add LIKE vr_src"));
        ASSERT_TRUE(mAdmin->Run("CREATE TABLE vr_mod LIKE vr_src"));
        // The rows to overwrite hold the values of another row: 1 those of 2,
        // 2 of 3, 3 of 1 and 4 (NULL in the source) those of 1. (A NULL memo
        // given an empty value stays NULL: the host's empty memo is no value.)
        ASSERT_TRUE(mAdmin->Run("INSERT INTO vr_mod SELECT * FROM vr_src WHERE id < 4"));
        ASSERT_TRUE(mAdmin->Run("UPDATE vr_mod SET id = id + 10"));
        ASSERT_TRUE(mAdmin->Run("INSERT INTO vr_mod SELECT * FROM vr_src WHERE id = 1"));
        ASSERT_TRUE(mAdmin->Run("UPDATE vr_mod SET id = 4 WHERE id = 1"));
        ASSERT_TRUE(mAdmin->Run("UPDATE vr_mod SET id = CASE id WHEN 12 THEN 1 WHEN 13 THEN 2 ELSE 3 END "
                                "WHERE id > 10"));
    }

    // The record-access object of a table the root describes, opened on a
    // handle of its own.
    struct Opened {
        IRecordAccess* object = nullptr;
        IFileDescription* file = nullptr;
        std::unique_ptr<CHostFileHandle> handle;
        std::vector<IItemDescription*> items;  // plain items and memos, by position
        std::vector<int32_t> memoIndex;        // -1 for plain items
    };
    Opened Open(const char16_t* table, int64_t key) {
        Opened o;
        o.file = mClient->Root()->DescribeTable(table, mDescription.Get());
        EXPECT_NE(o.file, nullptr) << Narrow(standin::CHostErrorContextView(mClient->Root()->GetErrorContext()).ErrorText());
        if (!o.file) return o;
        o.object = static_cast<IRecordAccess*>(mClient->Root()->OpenRecordAccess(mDescription.Get(), o.file));
        EXPECT_NE(o.object, nullptr);
        if (!o.object) return o;
        mObjects.push_back(o.object);
        o.handle = std::make_unique<CHostFileHandle>(key, key * 10);
        EXPECT_EQ(o.object->Open(o.handle.get(), 0, 0), 1) << Errors(o);
        for (int32_t i = 0; i < o.file->GetItemCount(); ++i) {
            IItemDescription* item = o.file->GetItem(i);
            if (item->IsCompositeKey()) {
                item->Release();
                continue;
            }
            int32_t memo = -1;
            for (int32_t m = 0; item->IsMemo() && m < o.file->GetMemoCount(); ++m) {
                IItemDescription* candidate = o.file->GetMemoItem(m);
                if (candidate == item) memo = m;
                candidate->Release();
            }
            o.items.push_back(item);
            o.memoIndex.push_back(memo);
            item->Release();  // the file keeps its items
        }
        o.file->Release();
        return o;
    }
    std::string Errors(const Opened& o) {
        return Narrow(standin::CHostErrorContextView(o.object->GetErrorContext(o.handle.get())).ErrorText());
    }
    uint32_t ErrorId(const Opened& o) {
        return standin::CHostErrorContextView(o.object->GetErrorContext(o.handle.get())).ErrorId();
    }
    // A read along the primary key; false at its end or on failure.
    bool Read(Opened& o, int32_t kind) {
        int64_t remaining = 0;
        if (o.object->ReadOnKey(o.handle.get(), u"id", kind, 1, 0, &remaining, 0) != 1) return false;
        int32_t outOfRange = 1;
        EXPECT_EQ(o.object->GetOutOfRange(o.handle.get(), u"id", &outOfRange), 1);
        return !outOfRange;
    }
    // The current record's values, item by item (memos from the memo list).
    std::vector<CHostValue> Values(Opened& o) {
        std::vector<CHostValue> values(o.items.size());
        CRowBuffer* row = nullptr;
        EXPECT_EQ(o.object->GetCurrentRecord(o.handle.get(), &row), 1);
        if (!row) return values;
        for (size_t i = 0; i < o.items.size(); ++i) {
            if (o.memoIndex[i] >= 0) {
                EXPECT_EQ(o.object->GetMemoValue(o.handle.get(), o.memoIndex[i], &values[i]), 1) << Errors(o);
            } else if (!row->IsPresent(o.items[i], 0)) {
                values[i].SetNullFlag();
            } else {
                EXPECT_EQ(row->GetColumnValue(values[i], o.items[i], 0), 1);
            }
        }
        EXPECT_EQ(o.object->SetCurrentRecord(o.handle.get(), row), 1);
        return values;
    }
    // The values into the current record, the items matched by name.
    void Fill(Opened& o, const Opened& from, const std::vector<CHostValue>& values) {
        CRowBuffer* row = nullptr;
        ASSERT_EQ(o.object->GetCurrentRecord(o.handle.get(), &row), 1);
        ASSERT_NE(row, nullptr);
        std::vector<std::pair<int32_t, const CHostValue*>> memos;
        for (size_t i = 0; i < o.items.size(); ++i) {
            const std::u16string name = o.items[i]->GetName();
            size_t k = 0;
            while (k < from.items.size() && name != from.items[k]->GetName()) ++k;
            ASSERT_LT(k, from.items.size()) << Narrow(name);
            SCOPED_TRACE(Narrow(name));
            if (o.memoIndex[i] >= 0) {
                memos.push_back({o.memoIndex[i], &values[k]});
            } else {
                EXPECT_EQ(row->SetColumnValue(o.items[i], values[k], 0), 1);
            }
        }
        ASSERT_EQ(o.object->SetCurrentRecord(o.handle.get(), row), 1);
        for (const auto& [memo, value] : memos)
            EXPECT_EQ(o.object->SetMemoValue(o.handle.get(), memo, const_cast<CHostValue*>(value)), 1) << Errors(o);
    }

    // Every record of the source added to vr_add and written over the row of
    // the same identifier in vr_mod, through the record functions.
    void CopyThroughRecords() {
        Opened source = Open(u"vr_src", 11);
        Opened added = Open(u"vr_add", 12);
        Opened modified = Open(u"vr_mod", 13);
        ASSERT_TRUE(source.object && added.object && modified.object);
        int rows = 0;
        bool more = Read(source, kReadFirst);
        bool other = Read(modified, kReadFirst);
        while (more) {
            SCOPED_TRACE("row " + std::to_string(rows + 1));
            const std::vector<CHostValue> values = Values(source);
            Fill(added, source, values);
            EXPECT_EQ(added.object->AddRecord(added.handle.get(), 0, 0), 1) << Errors(added);
            ASSERT_TRUE(other) << Errors(modified);
            Fill(modified, source, values);
            EXPECT_EQ(modified.object->ModifyRecord(modified.handle.get(), 0, 0, 0), 1) << Errors(modified);
            ++rows;
            more = Read(source, kReadNext);
            other = Read(modified, kReadNext);
        }
        EXPECT_EQ(rows, 4) << Errors(source);
    }

    // The identifiers of the rows whose column differs between the source and
    // a copy ("" when none does): by value, and byte for byte, so that neither
    // a collation that ignores case or trailing blanks nor the six digits of a
    // FLOAT's text hides a change.
    std::string Differences(const char* copy, const char* column) {
        const std::string s = std::string("s.") + column, a = std::string("a.") + column;
        const std::string v = mAdmin->Value("SELECT GROUP_CONCAT(s.id ORDER BY s.id) FROM vr_src s LEFT JOIN " +
                                            std::string(copy) + " a ON a.id = s.id WHERE a.id IS NULL OR NOT (" + s +
                                            " <=> " + a + " AND CAST(" + s + " AS BINARY) <=> CAST(" + a +
                                            " AS BINARY))");
        return v == "<null>" ? "" : v;
    }
    void ExpectCopiesEqual(const std::vector<Column>& columns) {
        for (const char* copy : {"vr_add", "vr_mod"}) {
            SCOPED_TRACE(copy);
            EXPECT_EQ(mAdmin->Value(std::string("SELECT COUNT(*) FROM ") + copy), "4");
            for (const Column& c : columns) EXPECT_EQ(Differences(copy, c.name), "") << c.name;
        }
    }

    // Every cell read through the SQL functions against the server's text
    // (or bytes) of the same cell.
    void ExpectSqlFunctionsRead(const std::vector<Column>& columns) {
        const int32_t connection = mClient->Connect(mDescription.Get());
        ASSERT_NE(connection, 0) << Narrow(mClient->ErrorText());
        int32_t query = 0;
        ASSERT_TRUE(mClient->Exec(connection, u"SELECT * FROM vr_src ORDER BY id", &query)) << Narrow(mClient->ErrorText());
        for (int row = 1; row <= 4; ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            ASSERT_TRUE(mClient->Fetch(query)) << Narrow(mClient->ErrorText());
            for (size_t i = 0; i < columns.size(); ++i) {
                const Column& c = columns[i];
                SCOPED_TRACE(c.name);
                const int32_t index = int32_t(i) + 2;  // from 1, after the identifier
                std::string expression = *c.text ? c.text : "%";
                expression.replace(expression.find('%'), 1, c.name);
                const std::string where = " FROM vr_src WHERE id = " + std::to_string(row);
                bool isNull = false;
                if (c.binary) {
                    std::string bytes;
                    ASSERT_TRUE(mClient->ColumnBytes(query, index, bytes, &isNull)) << Narrow(mClient->ErrorText());
                    EXPECT_EQ(isNull ? "<null>" : Hex(bytes), mAdmin->Value("SELECT HEX(" + expression + ")" + where));
                } else {
                    std::u16string text;
                    ASSERT_TRUE(mClient->ColumnText(query, index, text, &isNull)) << Narrow(mClient->ErrorText());
                    EXPECT_EQ(isNull ? "<null>" : Hex(Utf8Of(text)),
                              mAdmin->Value("SELECT HEX(CONVERT(" + expression + " USING utf8mb4))" + where));
                }
                if (row == 4) {
                    EXPECT_TRUE(isNull);
                }
            }
        }
        mClient->Close(query);
        mClient->Disconnect(connection);
    }

    std::unique_ptr<CSqlClient> mClient;
    std::unique_ptr<CAdminSession> mAdmin;
    tk::test::ServerDescriptionPtr mDescription;
    std::vector<IRecordAccess*> mObjects;
};


TEST_F(ValueRoundTripTest, EveryColumnTypeComesBackUnchanged) {
    const std::vector<Column> columns = MatrixColumns();
    CreateTables(columns);
    ASSERT_FALSE(HasFatalFailure());
    ExpectSqlFunctionsRead(columns);
    CopyThroughRecords();
    ExpectCopiesEqual(columns);
}

TEST_F(ValueRoundTripTest, EveryBitWidthComesBackUnchanged) {
    const std::vector<Column> columns = BitColumns();
    CreateTables(columns);
    ASSERT_FALSE(HasFatalFailure());
    ExpectSqlFunctionsRead(columns);
    CopyThroughRecords();
    ExpectCopiesEqual(columns);
}

// Host values out of range are refused by the current record (the answer
// 0 of the row buffer's store) and leave the value stored before, which is
// what AddRecord writes.
TEST_F(ValueRoundTripTest, OutOfRangeHostValuesNeverReachTheServer) {
    ASSERT_TRUE(mAdmin->Run("CREATE TABLE vr_range (id INT NOT NULL PRIMARY KEY, ti TINYINT, tu TINYINT UNSIGNED, "
                            "ii INT, iu INT UNSIGNED, bu BIGINT UNSIGNED, fl FLOAT, da DATE, tm TIME, dt DATETIME, "
                            "la VARCHAR(10) CHARACTER SET latin1)"));
    auto integer = [](int64_t n) {
        CHostValue v;
        v.SetInt64(n);
        return v;
    };
    auto real = [](double d) {
        CHostValue v;
        v.SetDouble(d);
        return v;
    };
    auto text = [](const char16_t* t) {
        CHostValue v;
        v.SetWideCText(t);
        return v;
    };
    struct Case {
        const char* column;
        CHostValue good;
        CHostValue bad;
        const char* stored;  // the server's text of the good value
    };
    const Case cases[] = {
        {"ti", integer(-7), integer(300), "-7"},
        {"tu", integer(7), integer(256), "7"},
        {"ii", integer(-2), integer(int64_t(1) << 40), "-2"},
        {"iu", integer(2), integer(-1), "2"},
        {"bu", text(u"18446744073709551615"), text(u"18446744073709551616"), "18446744073709551615"},
        {"fl", real(0.5), real(1e39), "0.5"},
        {"da", text(u"2024-02-29"), text(u"hello"), "2024-02-29"},
        {"tm", text(u"12:34:56"), text(u"12:61:00"), "12:34:56"},
        {"dt", text(u"2024-02-29 13:45:07"), text(u"2024-02-30 00:00:00"), "2024-02-29 13:45:07"},
        {"la", text(u"abc"), text(u"\u0416uk"), "abc"},
    };
    Opened table = Open(u"vr_range", 31);
    ASSERT_NE(table.object, nullptr);
    CRowBuffer* row = nullptr;
    ASSERT_EQ(table.object->GetCurrentRecord(table.handle.get(), &row), 1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->SetColumnValue(table.items[0], integer(1), 0), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        IItemDescription* item = nullptr;
        for (IItemDescription* candidate : table.items)
            if (Narrow(candidate->GetName()) == c.column) item = candidate;
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(row->SetColumnValue(item, c.good, 0), 1);
        EXPECT_EQ(row->SetColumnValue(item, c.bad, 0), 0);
    }
    ASSERT_EQ(table.object->SetCurrentRecord(table.handle.get(), row), 1);
    ASSERT_EQ(table.object->AddRecord(table.handle.get(), 0, 0), 1) << Errors(table);
    for (const Case& c : cases)
        EXPECT_EQ(mAdmin->Value(std::string("SELECT ") + c.column + " FROM vr_range WHERE id = 1"), c.stored) << c.column;
}

// Columns the server computes are read and never written: a record read
// is added and modified as it is; an invisible column is copied.
TEST_F(ValueRoundTripTest, ColumnsTheServerComputesAreLeftToIt) {
    ASSERT_TRUE(mAdmin->Run("CREATE TABLE vr_src (id INT NOT NULL PRIMARY KEY, a INT, v INT AS (a + 1) VIRTUAL, "
                            "s INT AS (a * 2) STORED, h INT INVISIBLE DEFAULT 5)"));
    ASSERT_TRUE(mAdmin->Run("INSERT INTO vr_src (id, a, h) VALUES (1, 10, 7), (2, NULL, 8)"));
    ASSERT_TRUE(mAdmin->Run("CREATE TABLE vr_add LIKE vr_src"));
    Opened source = Open(u"vr_src", 41);
    Opened added = Open(u"vr_add", 42);
    ASSERT_TRUE(source.object && added.object);
    for (bool more = Read(source, kReadFirst); more; more = Read(source, kReadNext)) {
        Fill(added, source, Values(source));
        EXPECT_EQ(added.object->AddRecord(added.handle.get(), 0, 0), 1) << Errors(added);
    }
    for (const char* column : {"a", "v", "s", "h"}) EXPECT_EQ(Differences("vr_add", column), "") << column;

    // A record read and changed is written back; the server computes again.
    ASSERT_TRUE(Read(added, kReadFirst)) << Errors(added);
    CRowBuffer* row = nullptr;
    ASSERT_EQ(added.object->GetCurrentRecord(added.handle.get(), &row), 1);
    CHostValue twenty;
    twenty.SetInt32(20);
    ASSERT_EQ(row->SetColumnValue(added.items[1], twenty, 0), 1);
    ASSERT_EQ(added.object->SetCurrentRecord(added.handle.get(), row), 1);
    EXPECT_EQ(added.object->ModifyRecord(added.handle.get(), 0, 0, 0), 1) << Errors(added);
    EXPECT_EQ(mAdmin->Value("SELECT CONCAT_WS(',', a, v, s, h) FROM vr_add WHERE id = 1"), "20,21,40,7");
}

// A key of a descending index reads in the server's order.
TEST_F(ValueRoundTripTest, ADescendingIndexReadsDescending) {
    ASSERT_TRUE(mAdmin->Run("CREATE TABLE vr_src (id INT NOT NULL PRIMARY KEY, c INT, KEY down (c DESC))"));
    ASSERT_TRUE(mAdmin->Run("INSERT INTO vr_src VALUES (1, 20), (2, 30), (3, 10)"));
    Opened table = Open(u"vr_src", 51);
    ASSERT_NE(table.object, nullptr);
    std::string order;
    int64_t remaining = 0;
    for (int32_t kind = kReadFirst;; kind = kReadNext) {
        ASSERT_EQ(table.object->ReadOnKey(table.handle.get(), u"c", kind, 1, 0, &remaining, 0), 1) << Errors(table);
        int32_t outOfRange = 1;
        ASSERT_EQ(table.object->GetOutOfRange(table.handle.get(), u"c", &outOfRange), 1);
        if (outOfRange) break;
        const std::vector<CHostValue> values = Values(table);
        CHostValue c(values[1]);
        ASSERT_EQ(c.ConvertTo(HOSTTYPE_WIDE_CSTRING), 0);
        const char16_t* text = nullptr;
        c.GetWideText(&text);
        order += (order.empty() ? "" : ",") + Narrow(text ? text : u"");
    }
    EXPECT_EQ(order, "30,20,10");
}

// Values an item cannot hold fail their row's read with error 53, which
// says why, and leave the item NULL rather than holding the row before's
// value; the SQL functions read their text as the server wrote it.
TEST_F(ValueRoundTripTest, ValuesAnItemCannotHoldFailTheirRow) {
    ASSERT_TRUE(mAdmin->Run("CREATE TABLE vr_refused (id INT NOT NULL PRIMARY KEY, tm TIME, d6 DATETIME(6), "
                            "dr DECIMAL(65,30))"));
    ASSERT_TRUE(mAdmin->Run("INSERT INTO vr_refused VALUES (1, '12:00:00', '2024-01-01 00:00:00', 1.5), "
                            "(2, '-838:59:59', NULL, NULL), (3, '100:00:00', NULL, NULL), (4, '838:59:59', NULL, NULL), "
                            "(5, NULL, '2024-01-01 00:00:00.123456', NULL), (6, NULL, '9999-12-31 23:59:59.999999', NULL), "
                            "(7, NULL, NULL, 12345678901234567890), (8, NULL, NULL, 0.1234567890123456789)"));
    struct Refused {
        int id;
        const char* item;
        const char* reason;  // in the error's message
    };
    const Refused refused[] = {
        {2, "tm", "The server's time '-838:59:59' is outside the times of the item, 00:00:00 to 99:59:59.999."},
        {3, "tm", "The server's time '100:00:00' is outside the times of the item"},
        {4, "tm", "The server's time '838:59:59' is outside the times of the item"},
        {5, "d6", "fraction digits past the milliseconds"},
        {6, "d6", "fraction digits past the milliseconds"},
        {7, "dr", "(value: 12345678901234567890.000000000000000000000000000000)"},
        {8, "dr", "(value: 0.123456789012345678900000000000)"},
    };
    Opened table = Open(u"vr_refused", 21);
    ASSERT_NE(table.object, nullptr);
    for (const Refused& r : refused) {
        SCOPED_TRACE("row " + std::to_string(r.id));
        // The row before, read whole, holds values in every item.
        int64_t remaining = 0;
        CHostValue before;
        before.SetInt32(1);
        ASSERT_EQ(table.object->Search(table.handle.get(), u"id", &before, 1, 1, 0, &remaining, 1, 0), 1) << Errors(table);
        CHostValue key;
        key.SetInt32(r.id);
        EXPECT_EQ(table.object->Search(table.handle.get(), u"id", &key, 1, 1, 0, &remaining, 1, 0), 0);
        EXPECT_EQ(ErrorId(table), 53u);
        const std::string errors = Errors(table);
        EXPECT_NE(errors.find(r.reason), std::string::npos) << errors;
        CRowBuffer* row = nullptr;
        ASSERT_EQ(table.object->GetCurrentRecord(table.handle.get(), &row), 1);
        for (IItemDescription* item : table.items) {
            if (Narrow(item->GetName()) == r.item) {
                EXPECT_FALSE(row->IsPresent(item, 0)) << "kept the row before's value";
            }
        }
        EXPECT_EQ(table.object->SetCurrentRecord(table.handle.get(), row), 1);
    }

    // Their text through the SQL functions is the server's.
    const int32_t connection = mClient->Connect(mDescription.Get());
    ASSERT_NE(connection, 0) << Narrow(mClient->ErrorText());
    int32_t query = 0;
    ASSERT_TRUE(mClient->Exec(connection, u"SELECT tm, d6, dr FROM vr_refused WHERE id IN (2, 6, 7) ORDER BY id", &query));
    const char* texts[][3] = {{"-838:59:59", nullptr, nullptr},
                              {nullptr, "99991231 23:59:59.999999", nullptr},
                              {nullptr, nullptr, "12345678901234567890.000000000000000000000000000000"}};
    for (const auto& row : texts) {
        ASSERT_TRUE(mClient->Fetch(query));
        for (int32_t c = 0; c < 3; ++c) {
            std::u16string text;
            bool isNull = false;
            ASSERT_TRUE(mClient->ColumnText(query, c + 1, text, &isNull));
            EXPECT_EQ(isNull ? "<null>" : Narrow(text), row[c] ? row[c] : "<null>");
        }
    }
    mClient->Close(query);
    mClient->Disconnect(connection);
}

}  // namespace
