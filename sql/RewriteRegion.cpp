// The walk state of the rebuilding of host queries (sql/RewriteRegion.h).
#include "sql/RewriteRegion.h"

#include "core/TString.h"
#include "host/interfaces/ItemDescription.h"
#include "sql/ParsedStatement.h"

// length measures the member text, never the possibly null parameter, so text must stay declared
// before length.
CRewriteWalk::CRewriteWalk(CParsedStatement* statement, const char16_t* text, int32_t region)
    : statement(statement), text(text ? text : u""), length(int64_t(WideLength(this->text))), region(region) {
    // The text is matched by address, not content: an equal copy gets no name list.
    IHostStatementAnalysis* analysis = statement ? statement->GetAnalysis() : nullptr;
    ownText = analysis && text && text == statement->GetText();
    if (ownText) names = analysis->GetNamesAndParameters();
}

void CRewriteWalk::Remember(IItemDescription* column) {
    // Remembering the held column again must not add a second reference, since Forget releases
    // just one.
    if (column == m_column) return;
    if (column) column->AddRef();
    IItemDescription* previous = m_column;
    m_column = column;
    if (previous) previous->Release();
}
