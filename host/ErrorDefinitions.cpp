// The driver's table of error definitions and its module descriptor. In
// every row the code equals the error identifier and the level is 3, except
// that errors 17 to 20 take their message identifiers as codes and errors 21
// and 73 have level 2. There are no definitions for 3 and 36.
#include "host/ErrorDefinitions.h"

#include "host/MessageCatalogue.h"
#include "ModuleVersion.h"

// Maps error identifiers to message, code and level through constant rows, and bundles those rows
// with the module's number, file name, version and message lookup in one descriptor. A search
// works on whatever descriptor it is handed, not on this table directly. Error 17, for example,
// gives message 28544, code 28544 and level 3.
const stErrorDef gstErrorDef[] = {
    {1, 25624, 1, 3},
    {2, 25016, 2, 3},
    {4, 25625, 4, 3},
    {5, 25017, 5, 3},
    {6, 25626, 6, 3},
    {7, 28432, 7, 3},
    {8, 28437, 8, 3},
    {9, 28536, 9, 3},
    {10, 28537, 10, 3},
    {11, 28538, 11, 3},
    {12, 28546, 12, 3},
    {13, 28540, 13, 3},
    {14, 28542, 14, 3},
    {15, 28541, 15, 3},
    {16, 28543, 16, 3},
    {17, 28544, 28544, 3},
    {18, 28563, 28563, 3},
    {19, 28417, 28417, 3},
    {20, 28565, 28565, 3},
    {21, 28576, 21, 2},
    {22, 28585, 22, 3},
    {23, 28586, 23, 3},
    {24, 28587, 24, 3},
    {25, 28588, 25, 3},
    {26, 28589, 26, 3},
    {27, 28590, 27, 3},
    {28, 28591, 28, 3},
    {29, 28624, 29, 3},
    {30, 28636, 30, 3},
    {31, 28839, 31, 3},
    {32, 28876, 32, 3},
    {33, 28884, 33, 3},
    {34, 28885, 34, 3},
    {35, 28910, 35, 3},
    {37, 28994, 37, 3},
    {38, 25003, 38, 3},
    {39, 25004, 39, 3},
    {40, 25008, 40, 3},
    {41, 25199, 41, 3},
    {42, 25524, 42, 3},
    {43, 28575, 43, 3},
    {44, 25574, 44, 3},
    {45, 25602, 45, 3},
    {46, 25607, 46, 3},
    {47, 25609, 47, 3},
    {48, 25613, 48, 3},
    {49, 25615, 49, 3},
    {50, 28583, 50, 3},
    {51, 28584, 51, 3},
    {52, 25616, 52, 3},
    {53, 25621, 53, 3},
    {54, 25628, 54, 3},
    {55, 25667, 55, 3},
    {56, 25681, 56, 3},
    {57, 25833, 57, 3},
    {58, 25854, 58, 3},
    {59, 25867, 59, 3},
    {60, 25293, 60, 3},
    {61, 25294, 61, 3},
    {62, 25295, 62, 3},
    {63, 25296, 63, 3},
    {64, 25297, 64, 3},
    {65, 25298, 65, 3},
    {66, 25292, 66, 3},
    {67, 25861, 67, 3},
    {68, 25862, 68, 3},
    {69, 25863, 69, 3},
    {70, 25864, 70, 3},
    {71, 25865, 71, 3},
    {72, 25866, 72, 3},
    {73, 25860, 73, 2},
    {74, 25868, 74, 3},
    {75, 25871, 75, 3},
    {76, 25872, 76, 3},
    {77, 25873, 77, 3},
    {78, 25575, 78, 3},
    {79, 25877, 79, 3},
    {80, 25878, 80, 3},
    {81, 28566, 81, 3},
    {82, 25880, 82, 3},
    {83, 25881, 83, 3},
    {84, 25874, 84, 3},
    {85, 25882, 85, 3},
    {86, 25883, 86, 3},
    {320101, 3221, 320101, 3},
    {320102, 3355, 320102, 3},
};

// Computed here because the header declares the array without a size, so sizeof works only after
// the full definition. With 86 rows of 16 bytes it is 1376 / 16 = 86, and it follows added rows by
// itself.
const uint32_t gErrorDefCount = sizeof gstErrorDef / sizeof gstErrorDef[0];

// The initializers are positional and must keep the member order of stModuleDef. The count bounds
// the search, so it has to belong to the same table.
const stModuleDef gstModuleDef = {
    gstErrorDef, gErrorDefCount, uint32_t(kDriverModuleNumber), u"tk180msql64.dll", kDriverModuleVersion,
    FindMessageRecord,
};

// The result points into the descriptor's own table, so the caller must not free it.
const stErrorDef* FindErrorDef(const stModuleDef* descriptor, uint32_t errorId) {
    if (descriptor == nullptr || descriptor->errorDefs == nullptr) return nullptr;
    // Identifiers have gaps, so they cannot serve as indexes: error 4 sits at index 2, and 320101
    // follows 86.
    for (uint32_t i = 0; i < descriptor->rowCount; ++i) {
        if (descriptor->errorDefs[i].errorId == errorId) return &descriptor->errorDefs[i];
    }
    // Identifiers without a row, such as 3 and 36 in gstErrorDef, end here.
    return nullptr;
}
