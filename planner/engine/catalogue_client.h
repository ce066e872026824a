// The planner's way to the catalogue server: the IQorvaXmlValidator object of the call (taken
// from the planning object, or created in-process through the component runtime by its CLSID on
// first use) and a cache of the property answers of the call, so that each distinct question
// is asked once per call. One thread at a time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "interfaces/qorva_xml_validator.h"
#include "platform/com/unknown.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

// Creates CoQorvaXmlValidator through the component runtime (CLSCTX_ALL) and initialises it;
// nullptr when it cannot be created.
com::ComPtr<IQorvaXmlValidator> CreateValidator();

class CatalogueClient {
public:
    explicit CatalogueClient(com::ComPtr<IQorvaXmlValidator> validator) : validator_(std::move(validator)) {}

    // The validator of the call, created on first use; nullptr when it cannot be created.
    IQorvaXmlValidator* Get();
    bool HasValidator() const { return validator_.get() != nullptr; }

    // The answer of GetComponentProperty(type, "<ROOT><ComponentName>name</ComponentName></ROOT>"),
    // the name escaped: "" when there is no validator or the call fails. Asked once per call for
    // each (type, name).
    const std::string& ComponentProperty(int componentType, std::string_view name);
    // The same answer parsed, once per call; an empty document when the answer does not parse.
    const xml::Document& ComponentPropertyDocument(int componentType, std::string_view name);
    // CheckMediaPartitionSupport of a component query document: 1 or 0, asked once per call for
    // each distinct query; 0 without a validator or on a failure.
    int MediaPartitionSupport(const std::string& query);
    // How many questions actually reached the catalogue (for tests and benchmarks).
    int CallsMade() const { return calls_; }

private:
    com::ComPtr<IQorvaXmlValidator> validator_;
    bool creationTried_ = false;
    struct Answer {
        std::string text;
        std::unique_ptr<xml::Document> parsed;  // built on first use
    };
    Answer& answer(int componentType, std::string_view name);
    std::map<std::pair<int, std::string>, Answer, std::less<>> propertyAnswers_;
    std::map<std::string, int, std::less<>> partitionAnswers_;
    int calls_ = 0;
};

// The property query text of a component name.
std::string PropertyQuery(std::string_view name);

}  // namespace qorva::planner
