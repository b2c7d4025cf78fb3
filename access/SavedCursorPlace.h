// stSavedCursorPlace, what a table cursor (access/SqlTableAccess.h) writes
// when it saves its position and reads back when it returns to it: its row
// in the current result or row cache (or -1), a pooled copy of its record
// (one pool reference held by the place), its duplicate rank, its last
// search and the filter its row was read under. A saved-position object of
// the table context keeps one and hands it to CSqlTableAccess::SavePosition
// and RestorePosition.
#pragma once

#include <cstdint>

#include "access/LastSearch.h"
#include "sql/SqlFilter.h"

class CRecordPool;

struct stSavedCursorPlace {
    int32_t row = -1;
    // Entry of the table context's record pool; the place holds a reference.
    int32_t poolId = -1;
    int32_t duplicateRank = 0;
    // 0 when only the pooled copy of the record as read could be kept.
    int32_t valid = 0;
    // The record was deleted since the place was saved.
    int32_t deleted = 0;
    CLastSearch lastSearch;
    stFilterRef filter;

    stSavedCursorPlace() = default;
    stSavedCursorPlace(const stSavedCursorPlace&) = delete;
    stSavedCursorPlace& operator=(const stSavedCursorPlace&) = delete;

    // Drops the pool reference (the pool the place was saved with) and the
    // filter; the place is empty again.
    void Release(CRecordPool* pool);
};
