// Lead e-mail details and server-model details: two small documents of the catalogue folder,
// read afresh at every call and handed back unchanged (the web pages interpret them).
#include "catalogue/percall_files.h"
#include "catalogue/queries_frame.h"
#include "catalogue/validator.h"

namespace qorva::catalogue {

HRESULT CoQorvaXmlValidator::GetEmailInfo(Variant* pVarEmailInfo) {
    return frame(pVarEmailInfo, [&](std::string& answer) {
        xml::Document doc;
        switch (loadPerCallFile(*this, "Miscellaneous.xml", doc)) {
            case PerCallLoad::NoFolder: fail();
            // A missing or broken file means there are no e-mail details to hand out, which the
            // pages handle; it is not an error of the call.
            case PerCallLoad::Failed: answerNull();
            case PerCallLoad::Loaded: break;
        }
        xml::Node info = doc.root().selectSingle("LeadGenerator/EmailInfo");
        if (!info) answerNull();
        answer = info.xml();
    });
}

HRESULT CoQorvaXmlValidator::GetTervalisServerDetailsFromTervalisInfoXML(const Variant& /*varServerDetails*/,
                                                                         const Variant& /*varReserved*/,
                                                                         Variant* pVarOutputXML) {
    return frame(pVarOutputXML, [&](std::string& answer) {
        xml::Document doc = requirePerCallFile(*this, "TervalisInfo.xml");
        answer = need(doc.root()).xml();
    });
}

}  // namespace qorva::catalogue
