// The stand-in host's parameter set of a query (host/interfaces/
// HostStatementAnalysis.h): named host values, the state number the host
// raises each time it sets the values again for a re-run, and the read flags
// and key name of a query opened as a data file. Counted: Create answers it
// with one reference; the last Release deletes it.
//
// Its values are host values of this process (host/HostValue.h), so a
// program that uses it binds the value classes to the stand-in runtime
// first (the tests' BindInProcessHost).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/HostValue.h"
#include "host/interfaces/HostStatementAnalysis.h"

namespace standin {

class CHostParameterSet final : public IHostParameterSet {
public:
    static CHostParameterSet* Create() { return new CHostParameterSet(); }
    CHostParameterSet(const CHostParameterSet&) = delete;
    CHostParameterSet& operator=(const CHostParameterSet&) = delete;

    // Sets (or replaces) a value, copied.
    void Set(std::u16string_view name, const CHostValue& value);
    // The host set the values again: the state number goes up by one.
    void MarkReset() { ++mState; }
    void SetReadFlags(int32_t flags) { mReadFlags = flags; }
    void SetKeyName(std::u16string name) { mKeyName = std::move(name); }
    int32_t References() const { return mReferences; }
    // Sets alive in the process, for leak checks.
    static int32_t LiveCount();

    int32_t AddRef() override { return ++mReferences; }
    int32_t Release() override;
    CHostValue* GetValueByName(const char16_t* name) override;
    int32_t GetState() override { return mState; }
    int32_t GetReadFlags() override { return mReadFlags; }
    const char16_t* GetKeyName() override { return mKeyName.c_str(); }

private:
    CHostParameterSet();
    ~CHostParameterSet();

    struct stEntry {
        std::u16string name;
        std::unique_ptr<CHostValue> value;
    };
    std::vector<stEntry> mEntries;
    int32_t mReferences = 1;
    int32_t mState = 0;
    int32_t mReadFlags = 0;
    std::u16string mKeyName;
};

}  // namespace standin
