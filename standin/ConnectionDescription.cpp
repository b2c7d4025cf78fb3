// The stand-in connection description (standin/ConnectionDescription.h).
#include "standin/ConnectionDescription.h"

#include "platform/CodePage.h"

namespace standin {

// Counts references on a description that deletes itself, tallies fetch block queries, and turns
// UTF-8 into UTF-16 by measuring first and filling second.
int32_t CConnectionDescription::AddRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t CConnectionDescription::Release() {
    // Acquire-release ordering makes other threads' earlier uses happen before the delete. The
    // local copy is returned because no member may be read after it.
    const int32_t left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

int32_t CConnectionDescription::GetRowsPerFetchBlock() {
    ++mFetchBlockQueries;
    return mRowsPerFetchBlock;
}

std::u16string CConnectionDescription::FromUtf8(const std::string& text) {
    if (text.empty()) return std::u16string();
    const int n = platform::MultiByteToWide(platform::CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::u16string out(size_t(n > 0 ? n : 0), u'\0');
    if (n > 0) platform::MultiByteToWide(platform::CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

}  // namespace standin
