// A host condition object as the record-access and table-context filter
// operations take it: the host's SQL-layer object (which answers the
// driver's version check) that is also the host's analysis of the condition
// text; the same object serves as the host query object of a query opened
// as a data file (AnalyseQuery). Here the analysis is the stand-in's (standin/StatementAnalysis.h),
// to which every analysis operation is handed on; the object holds one
// reference on it. The driver counts the object through its analysis's
// count, so the object must outlive every table context that may hold it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/interfaces/HostStatementAnalysis.h"
#include "host/interfaces/RecordAccess.h"
#include "standin/HostSchema.h"
#include "standin/StatementParser.h"

namespace tk::test {

// The SQL-layer side: answers the version check with `sqlLayerVersion`
// (tests of the check answer it their own way).
class CSqlLayerSide : public IHostSqlLayerObject {
public:
    void Reserved0() override {}
    void Reserved1() override {}
    void Reserved2() override {}
    void Reserved3() override {}
    void Reserved4() override {}
    void Reserved5() override {}
    void Reserved6() override {}
    void Reserved7() override {}
    void Reserved8() override {}
    void Reserved9() override {}
    void Reserved10() override {}
    void Reserved11() override {}
    void Reserved12() override {}
    void Reserved13() override {}
    void Reserved14() override {}
    void Reserved15() override {}
    void Reserved16() override {}
    void Reserved17() override {}
    void Reserved18() override {}
    int32_t CheckDriverVersion(int32_t, int32_t, uint32_t* version) override {
        if (version) *version = sqlLayerVersion;
        return 1;
    }

    uint32_t sqlLayerVersion = 30;
};

// The analysis side, handed on to the stand-in's analysis.
class CAnalysisSide : public IHostStatementAnalysis {
public:
    explicit CAnalysisSide(IHostStatementAnalysis* analysis) : mAnalysis(analysis) {}
    int32_t AddRef() override { return mAnalysis->AddRef(); }
    int32_t Release() override { return mAnalysis->Release(); }
    const char16_t* GetStatementText() override { return mAnalysis->GetStatementText(); }
    int64_t GetWhereStart() override { return mAnalysis->GetWhereStart(); }
    int64_t GetWhereEnd() override { return mAnalysis->GetWhereEnd(); }
    int64_t GetOrderByStart() override { return mAnalysis->GetOrderByStart(); }
    int64_t Reserved6() override { return mAnalysis->Reserved6(); }
    int64_t Reserved7() override { return mAnalysis->Reserved7(); }
    int64_t Reserved8() override { return mAnalysis->Reserved8(); }
    int64_t Reserved9() override { return mAnalysis->Reserved9(); }
    int64_t Reserved10() override { return mAnalysis->Reserved10(); }
    IHostClauseStructure* GetClauseStructure() override { return mAnalysis->GetClauseStructure(); }
    int64_t GetHavingStart() override { return mAnalysis->GetHavingStart(); }
    int64_t GetHavingEnd() override { return mAnalysis->GetHavingEnd(); }
    IHostExpressionNode* GetWhereCondition() override { return mAnalysis->GetWhereCondition(); }
    IHostNameList* GetNamesAndParameters() override { return mAnalysis->GetNamesAndParameters(); }
    IItemDescription* GetItemKeyInfo(IHostSelectItem* item) override { return mAnalysis->GetItemKeyInfo(item); }
    IHostSelectItem* FindItemByName(const char16_t* name) override { return mAnalysis->FindItemByName(name); }
    IHostTableObject* GetTableObject(IHostTableItem* table) override { return mAnalysis->GetTableObject(table); }
    int32_t GetStatementType() override { return mAnalysis->GetStatementType(); }
    IHostExpressionNode* GetHavingCondition() override { return mAnalysis->GetHavingCondition(); }
    int64_t GetFirstClauseEnd() override { return mAnalysis->GetFirstClauseEnd(); }
    int64_t GetSecondClauseEnd() override { return mAnalysis->GetSecondClauseEnd(); }
    int64_t GetSelectListEnd() override { return mAnalysis->GetSelectListEnd(); }
    int32_t EvaluateText(const char16_t* text, char16_t* buffer, int32_t capacity) override {
        return mAnalysis->EvaluateText(text, buffer, capacity);
    }
    IItemDescription* FindColumn(const char16_t* table, const char16_t* column) override {
        return mAnalysis->FindColumn(table, column);
    }
    const char16_t* GetTableNameFor(const char16_t* qualifier) override {
        return mAnalysis->GetTableNameFor(qualifier);
    }

protected:
    IHostStatementAnalysis* mAnalysis;
};

// A column of a stand-in schema table, for the analyser to type names by.
inline standin::stHostItemDefinition SchemaColumn(const char16_t* name, int32_t itemType, int32_t size) {
    standin::stHostItemDefinition definition;
    definition.name = name;
    definition.itemType = itemType;
    definition.elementSize = size;
    return definition;
}

class CHostConditionObject final : public CSqlLayerSide, public CAnalysisSide {
public:
    // Takes the caller's reference on the analysis.
    explicit CHostConditionObject(IHostStatementAnalysis* analysis) : CAnalysisSide(analysis) {}
    ~CHostConditionObject() {
        if (mAnalysis) mAnalysis->Release();
    }
    CHostConditionObject(const CHostConditionObject&) = delete;
    CHostConditionObject& operator=(const CHostConditionObject&) = delete;

    // The condition text analysed over the schema's tables; null (with the
    // analyser's message in `error`) when it does not analyse.
    static std::unique_ptr<CHostConditionObject> Analyse(std::shared_ptr<standin::CHostSchema> schema,
                                                         const std::vector<std::u16string>& tables,
                                                         const std::u16string& text, std::u16string* error) {
        IHostStatementAnalysis* analysis = standin::AnalyseCondition(std::move(schema), tables, text, nullptr, error);
        return analysis ? std::make_unique<CHostConditionObject>(analysis) : nullptr;
    }
    // A host query object: the statement text analysed over the schema, its
    // parameters taken from the set (may be null); null (with the
    // analyser's message in `error`) when it does not analyse.
    static std::unique_ptr<CHostConditionObject> AnalyseQuery(std::shared_ptr<standin::CHostSchema> schema,
                                                              const std::u16string& text,
                                                              IHostParameterSet* parameters, std::u16string* error) {
        IHostStatementAnalysis* analysis = standin::AnalyseStatement(std::move(schema), text, parameters, error);
        return analysis ? std::make_unique<CHostConditionObject>(analysis) : nullptr;
    }
};

}  // namespace tk::test
