// The stand-in host's SQL parameter list: a list in the host's own layout
// (host/interfaces/HostSqlParameters.h) that SqlExec reads in place, one
// record per marker of the statement text. Markers are given by position and
// length in UTF-16 characters, or found as the '?' characters of the text
// that stand outside quotes and comments.
//
// The host values of the records are host values of this process
// (host/HostValue.h), so a program that uses this header links the value
// classes and binds them to the stand-in runtime first (the tests'
// BindInProcessHost, the shell's host-value binding). Header only, so that
// the stand-in library itself links no driver code.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/HostValue.h"
#include "host/interfaces/HostSqlParameters.h"

namespace standin {

class CSqlParameterList {
public:
    CSqlParameterList() { std::memset(&mList, 0, sizeof mList); }
    ~CSqlParameterList() {
        for (auto& record : mRecords) Value(*record)->~CHostValue();
    }
    CSqlParameterList(const CSqlParameterList&) = delete;
    CSqlParameterList& operator=(const CSqlParameterList&) = delete;

    // A parameter whose marker covers `length` characters at `position`;
    // the value is copied.
    void Add(int32_t position, int32_t length, const CHostValue& value, uint32_t flags = 0) {
        auto record = std::make_unique<stHostSqlParameterRecord>();
        std::memset(record.get(), 0, sizeof *record);
        record->markerPosition = position;
        record->markerLength = length;
        record->flags = flags;
        new (record->value) CHostValue(value);
        mRecords.push_back(std::move(record));
    }
    int32_t Count() const { return int32_t(mRecords.size()); }
    // The record's value in place (for a test that changes it after adding).
    CHostValue* ValueAt(int32_t index) { return Value(*mRecords[size_t(index)]); }
    stHostSqlParameterRecord* RecordAt(int32_t index) { return mRecords[size_t(index)].get(); }

    // The list as the host hands it over; valid until the next Add.
    const stHostSqlParameterList* Get() {
        mPointers.clear();
        for (auto& record : mRecords) mPointers.push_back(record.get());
        mList.count = int32_t(mRecords.size());
        mList.records = mPointers.empty() ? nullptr : mPointers.data();
        return &mList;
    }

    // The positions of the '?' markers of a statement, as the server reads
    // it: those outside quoted texts ('...', "...", `...`) and comments (--
    // followed by a blank or a control character, or at the end, to the end
    // of the line; # to the end of the line; /* ... */). An executable
    // comment (/*! ... */, /*M! ... */) is text the server runs: its markers
    // count.
    static std::vector<int32_t> FindMarkers(const std::u16string& sql) {
        std::vector<int32_t> markers;
        const size_t n = sql.size();
        bool executable = false;
        for (size_t i = 0; i < n; ++i) {
            const char16_t c = sql[i];
            if (executable && c == u'*' && i + 1 < n && sql[i + 1] == u'/') {
                executable = false;
                ++i;
            } else if (c == u'\'' || c == u'"' || c == u'`') {
                for (++i; i < n; ++i) {
                    if (sql[i] == u'\\' && c != u'`') {
                        ++i;
                    } else if (sql[i] == c) {
                        if (i + 1 < n && sql[i + 1] == c)
                            ++i;
                        else
                            break;
                    }
                }
            } else if (c == u'#' ||
                       (c == u'-' && i + 1 < n && sql[i + 1] == u'-' && (i + 2 == n || sql[i + 2] <= u' '))) {
                while (i < n && sql[i] != u'\n') ++i;
            } else if (c == u'/' && i + 2 < n && sql[i + 1] == u'*' &&
                       (sql[i + 2] == u'!' || (sql[i + 2] == u'M' && i + 3 < n && sql[i + 3] == u'!'))) {
                // The opener and the server version it may name.
                i += sql[i + 2] == u'!' ? 2 : 3;
                while (i + 1 < n && sql[i + 1] >= u'0' && sql[i + 1] <= u'9') ++i;
                executable = true;
            } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
                i += 2;
                while (i + 1 < n && !(sql[i] == u'*' && sql[i + 1] == u'/')) ++i;
                ++i;
            } else if (c == u'?') {
                markers.push_back(int32_t(i));
            }
        }
        return markers;
    }

private:
    static CHostValue* Value(stHostSqlParameterRecord& record) {
        return reinterpret_cast<CHostValue*>(record.value);
    }

    stHostSqlParameterList mList;
    std::vector<std::unique_ptr<stHostSqlParameterRecord>> mRecords;
    std::vector<const stHostSqlParameterRecord*> mPointers;
};

}  // namespace standin
