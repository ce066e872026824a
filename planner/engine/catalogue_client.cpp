#include "planner/engine/catalogue_client.h"

#include "platform/com/activation.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

com::ComPtr<IQorvaXmlValidator> CreateValidator() {
    com::ComPtr<IQorvaXmlValidator> v;
    const com::HRESULT hr =
        com::createInstance(CLSID_CoQorvaXmlValidator, nullptr, com::CLSCTX_ALL, IID_IQorvaXmlValidator, v.put());
    if (com::failed(hr) || !v) return nullptr;
    v->InitialiseQorvaMatrix();  // its status is not looked at
    return v;
}

IQorvaXmlValidator* CatalogueClient::Get() {
    if (!validator_ && !creationTried_) {
        creationTried_ = true;
        validator_ = CreateValidator();
    }
    return validator_.get();
}

std::string PropertyQuery(std::string_view name) {
    return "<ROOT><ComponentName>" + xml::escapeText(name) + "</ComponentName></ROOT>";
}

CatalogueClient::Answer& CatalogueClient::answer(int componentType, std::string_view name) {
    auto key = std::make_pair(componentType, std::string(name));
    auto it = propertyAnswers_.find(key);
    if (it != propertyAnswers_.end()) return it->second;
    Answer a;
    if (IQorvaXmlValidator* v = Get()) {
        ++calls_;
        com::Variant out = com::Variant::string(com::BStr(""));
        const com::Variant query = com::Variant::string(com::BStr(PropertyQuery(name)));
        if (com::succeeded(v->GetComponentProperty(componentType, query, &out))) a.text = out.text();
    }
    return propertyAnswers_.emplace(std::move(key), std::move(a)).first->second;
}

const std::string& CatalogueClient::ComponentProperty(int componentType, std::string_view name) {
    return answer(componentType, name).text;
}

const xml::Document& CatalogueClient::ComponentPropertyDocument(int componentType, std::string_view name) {
    Answer& a = answer(componentType, name);
    if (!a.parsed) {
        a.parsed = std::make_unique<xml::Document>();
        a.parsed->loadXml(a.text);
    }
    return *a.parsed;
}

}  // namespace qorva::planner

namespace qorva::planner {

int CatalogueClient::MediaPartitionSupport(const std::string& query) {
    auto it = partitionAnswers_.find(query);
    if (it != partitionAnswers_.end()) return it->second;
    int supported = 0;
    if (IQorvaXmlValidator* v = Get()) {
        ++calls_;
        com::Variant out = com::Variant::boolean(0);
        v->CheckMediaPartitionSupport(com::Variant::string(com::BStr(query)), &out);
        supported = out.type() == com::VT_BOOL ? (out.boolValue() != 0 ? 1 : 0) : 0;
    }
    partitionAnswers_.emplace(query, supported);
    return supported;
}

}  // namespace qorva::planner
