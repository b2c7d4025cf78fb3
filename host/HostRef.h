// CHostRef: the holder of a host-counted reference, one whose count the
// object's host-facing operations keep (AddRef and Release in the object's
// operation table): host interfaces the driver is handed (parameter sets,
// table objects, statement analyses, connection descriptions) and the
// driver's own objects as the host holds them (item and file descriptions).
// It is core/SharedRef.h's holder, with the same moves and invariants;
// only the counting differs.
#pragma once

#include "core/SharedRef.h"

struct stHostCounting {
    template <class T>
    static void Retain(T* object) {
        object->AddRef();
    }
    template <class T>
    static void Release(T* object) {
        object->Release();
    }
};

template <class T>
using CHostRef = CIntrusiveRef<T, stHostCounting>;
