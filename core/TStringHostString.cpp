// CTString's assignment from a host string (host/HostString.h): kept apart so
// that the string itself does not depend on the host-string code.
#include "core/TString.h"

#include "host/HostString.h"

void CTString::AssignHostString(const CHostString& text) {
    AssignChars(text.GetWideText(), size_t(text.GetWideLength()));
}
