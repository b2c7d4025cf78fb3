// Date and time literals and the column expressions of date and time
// columns. The host keeps dates and times as compact digit texts (YYYYMMDD,
// HHMMSSmmm) and date-times as a binary value; DateTimeLiteral writes them
// as the quoted forms the server reads ('YYYY-MM-DD', 'HH:MM:SS.mmm' and
// both together), reading the digits with CDateTimeValue
// (core/DateTimeValue.h). DateTimeColumnExpression goes the other way for
// the SQL rewriter: it wraps a column in the expression that gives its value
// as compact digit text, so that the column can be compared with a value
// the host wrote in that form.
#include "core/DateTimeValue.h"
#include "core/DualTextBuffer.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostValue.h"
#include "host/RaiseError.h"
#include "host/interfaces/ItemDescription.h"
#include "records/ItemTypes.h"
#include "server/SqlConnection.h"
#include "server/SqlLiteral.h"

namespace {

constexpr uint32_t kGenericConnectionFile = 1;
enum : uint32_t {
    kSiteDateUnreadable = 8,
    kSiteTimeUnreadable = 9,
};

bool StartsWithZeroDate(const char16_t* text) {
    for (int i = 0; i < 8; ++i)
        if (text[i] != u'0') return false;
    return true;
}

void WriteTimeLiteral(CDualTextBuffer& out, const CDateTimeValue& time) {
    out.Clear();
    out.AppendFormat(u"'%02d:%02d:%02d.%03d'", time.Hour(), time.Minute(), time.Second(), time.Millisecond());
}

}  // namespace

int32_t CSqlConnection::DateTimeLiteral(CErrorContext* context, CDualTextBuffer& out, const CHostValue& value,
                                        int32_t itemType) {
    const uint32_t type = value.GetTypeCode();
    const bool isDate = type == HOSTTYPE_DATE_TEXT || type == HOSTTYPE_ANSI_DATE_TEXT;
    const bool isTime = type == HOSTTYPE_TIME_TEXT || type == HOSTTYPE_ANSI_TIME_TEXT;
    if (!isDate && !isTime && type != HOSTTYPE_DATETIME) return 1;
    const uint32_t site = isTime ? kSiteTimeUnreadable : kSiteDateUnreadable;
    if (value.IsNull()) {
        ReplaceLiteralText(out, u"NULL", 4);
        return 1;
    }

    CHostValue copy(value);
    const int32_t status = copy.ConvertTo(HOSTTYPE_WIDE_CSTRING);
    if (status >= HOSTSTATUS_OUT_OF_MEMORY) {
        if (context)
            context->ReportHostStatus(status, int(type), int(HOSTTYPE_WIDE_CSTRING), kGenericConnectionFile, site,
                                      this, nullptr, nullptr);
        return 0;
    }
    const char16_t* text = nullptr;
    if (copy.GetWideText(&text) >= HOSTSTATUS_OUT_OF_MEMORY || !text || !*text) {
        // An empty date or time is no value.
        ReplaceLiteralText(out, u"NULL", 4);
        return 1;
    }
    const bool zeroDate = WideLengthBounded(text, 8) == 8 && StartsWithZeroDate(text);

    CDateTimeValue parsed;
    if (isDate) {
        if (zeroDate) {
            ReplaceLiteralText(out, u"'0000-00-00'");
            return 1;
        }
        if (!parsed.ParseDate(text)) {
            RaiseError(context, this, kReportError, kErrorDateTimeUnreadable, kGenericConnectionFile, site, nullptr,
                       nullptr);
            return 0;
        }
        out.Clear();
        out.AppendFormat(u"'%04d-%02d-%02d'", parsed.Year(), parsed.Month(), parsed.Day());
        return 1;
    }
    if (isTime) {
        if (!parsed.ParseTime(text)) {
            RaiseError(context, this, kReportError, kErrorDateTimeUnreadable, kGenericConnectionFile, site, nullptr,
                       nullptr);
            return 0;
        }
        WriteTimeLiteral(out, parsed);
        return 1;
    }
    // A date-time's text comes from the host's own conversion; one that does
    // not read is still no date to write.
    if (!parsed.ParseDate(text)) {
        RaiseError(context, this, kReportError, kErrorDateTimeUnreadable, kGenericConnectionFile, site, nullptr,
                   nullptr);
        return 0;
    }
    if (itemType == ITEM_TIME) {
        WriteTimeLiteral(out, parsed);
        return 1;
    }
    out.Clear();
    if (zeroDate)
        out.AppendFormat(u"'0000-00-00 %02d:%02d:%02d.%03d'", parsed.Hour(), parsed.Minute(), parsed.Second(),
                         parsed.Millisecond());
    else
        out.AppendFormat(u"'%04d-%02d-%02d %02d:%02d:%02d.%03d'", parsed.Year(), parsed.Month(), parsed.Day(),
                         parsed.Hour(), parsed.Minute(), parsed.Second(), parsed.Millisecond());
    return 1;
}

int32_t CSqlConnection::DateTimeColumnExpression(CErrorContext*, CTString& out, const char16_t* column,
                                                 IItemDescription* item) const {
    const char16_t* col = column ? column : u"";
    const int32_t itemType = item ? item->GetItemType() : 0;
    const int32_t size = item ? item->GetElementSize() : 0;
    CTString expression;
    switch (itemType) {
    case ITEM_DATE:
        expression = u"DATE_FORMAT(";
        expression.Append(col);
        expression.Append(u",'%Y%m%d')");
        break;
    case ITEM_TIME:
        // A time item's size counts its digits plus one: HHMM, then seconds,
        // then one to three digits of the fraction ("%f" gives six).
        switch (size) {
        case 5:
            expression = u"TIME_FORMAT(";
            expression.Append(col);
            expression.Append(u",'%H%i')");
            break;
        case 7:
            expression = u"TIME_FORMAT(";
            expression.Append(col);
            expression.Append(u",'%H%i%S')");
            break;
        case 6: case 8: case 9: case 10:
            expression = u"SUBSTR(TIME_FORMAT(";
            expression.Append(col);
            expression.Append(size == 6 ? u",'%H%i%S')" : u",'%H%i%S%f')");
            expression.Append(u", 1, ");
            expression.AppendChar(char16_t(u'0' + (size - 1)));
            expression.Append(u")");
            break;
        default:
            out = col;
            return 0;
        }
        break;
    case ITEM_DATETIME:
        // DATE_FORMAT: TIME_FORMAT answers NULL for a format with date parts.
        expression = u"SUBSTR(DATE_FORMAT(";
        expression.Append(col);
        expression.Append(u",'%Y%m%d%H%i%S%f'), 1, 17)");
        break;
    default:
        out = col;
        return 0;
    }
    out = expression;
    return 1;
}
