// The stand-in host's connection description: the object the framework hands
// the driver to describe one connection, answering every slot of
// IHostConnectionDescription (host/interfaces/HostConnectionDescription.h)
// from values that a test, the shell or the demo sets. Texts left unset are
// answered as null, as the framework may answer them.
//
// It is counted: it starts with one reference, the creator's, and the last
// Release deletes it, so it must be made with new. The driver takes its own
// reference for as long as it keeps a description. The counts are atomic: a
// multi-threaded host hands one description to several threads, and the
// last reference may go on any of them.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "host/interfaces/HostConnectionDescription.h"

namespace standin {

class CConnectionDescription final : public IHostConnectionDescription {
public:
    CConnectionDescription() = default;
    CConnectionDescription(const CConnectionDescription&) = delete;
    CConnectionDescription& operator=(const CConnectionDescription&) = delete;

    // The host's slots.
    int32_t GetInterfaceVersion() override { return mVersion; }
    void Reserved1() override {}
    void Reserved2() override {}
    void Reserved3() override {}
    void Reserved4() override {}
    int32_t AddRef() override;
    int32_t Release() override;
    const char16_t* GetUserName() override { return Text(mUser); }
    const char16_t* GetPassword() override { return Text(mPassword); }
    const char16_t* GetDataSource() override { return Text(mDataSource); }
    const char16_t* GetName() override { return Text(mName); }
    int32_t GetAccessMode() override { return mAccessMode; }
    void Reserved12() override {}
    void Reserved13() override {}
    const char16_t* GetProvider() override { return Text(mProvider); }
    int32_t GetConnectionTimeout() override { return mConnectionTimeout; }
    int32_t GetCommandTimeout() override { return mCommandTimeout; }
    const char16_t* GetExtendedInformation() override { return Text(mExtendedInformation); }
    void Reserved18() override {}
    int32_t GetCursorOptions() override { return mCursorOptions; }
    void Reserved20() override {}
    const char16_t* GetDatabase() override { return Text(mDatabase); }
    int32_t GetRowsPerFetchBlock() override;
    void Reserved23() override {}
    void Reserved24() override {}
    const char16_t* GetInfoText() override { return Text(mInfoText); }

    // Setters; an unset text (std::nullopt) is answered as null.
    using OptionalText = std::optional<std::u16string>;
    void SetInterfaceVersion(int32_t version) { mVersion = version; }
    void SetUser(OptionalText text) { mUser = std::move(text); }
    void SetPassword(OptionalText text) { mPassword = std::move(text); }
    void SetDataSource(OptionalText text) { mDataSource = std::move(text); }
    void SetName(OptionalText text) { mName = std::move(text); }
    void SetAccessMode(int32_t mode) { mAccessMode = mode; }
    void SetProvider(OptionalText text) { mProvider = std::move(text); }
    void SetConnectionTimeout(int32_t seconds) { mConnectionTimeout = seconds; }
    void SetCommandTimeout(int32_t seconds) { mCommandTimeout = seconds; }
    void SetExtendedInformation(OptionalText text) { mExtendedInformation = std::move(text); }
    void SetCursorOptions(int32_t options) { mCursorOptions = options; }
    void SetDatabase(OptionalText text) { mDatabase = std::move(text); }
    void SetRowsPerFetchBlock(int32_t rows) { mRowsPerFetchBlock = rows; }
    void SetInfoText(OptionalText text) { mInfoText = std::move(text); }

    int32_t RefCount() const { return mRefCount.load(); }
    // How often slot 22 was asked (a version below 4 must never ask it).
    int32_t FetchBlockQueries() const { return mFetchBlockQueries.load(); }

    // UTF-8 to UTF-16, for callers that hold their texts as std::string.
    static std::u16string FromUtf8(const std::string& text);

private:
    ~CConnectionDescription() = default;
    static const char16_t* Text(const OptionalText& text) { return text ? text->c_str() : nullptr; }

    std::atomic<int32_t> mRefCount{1};
    int32_t mVersion = 4;
    OptionalText mUser;
    OptionalText mPassword;
    OptionalText mDataSource;
    OptionalText mName;
    int32_t mAccessMode = 0;
    OptionalText mProvider;
    int32_t mConnectionTimeout = -1;
    int32_t mCommandTimeout = -1;
    OptionalText mExtendedInformation;
    int32_t mCursorOptions = 0;
    OptionalText mDatabase;
    int32_t mRowsPerFetchBlock = 0;
    std::atomic<int32_t> mFetchBlockQueries{0};
    OptionalText mInfoText;
};

}  // namespace standin
