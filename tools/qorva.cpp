// qorva: the command-line automation host. Registers component libraries and calls methods of
// registered classes by name, as a script page would.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/descriptor.h"
#include "platform/com/error_info.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/odbc/objects.h"
#include "platform/registry/registry.h"

namespace {

using namespace qorva;

void usage(std::ostream& os) {
    os << "usage:\n"
          "  qorva register LIBRARY...          register the classes of component libraries\n"
          "  qorva unregister LIBRARY...        remove their registration\n"
          "  qorva call [--local] PROGID METHOD [ARG...]\n"
          "                                     create the class and call a method by name;\n"
          "                                     --local runs it in its surrogate host\n"
          "  qorva import FILE                  merge a registry-export file into the store\n"
          "  qorva methods [--local] PROGID     list the methods of the class's interface\n"
          "  qorva help                         this text\n"
          "\n"
          "Arguments of 'call' are given in the method's parameter order. Give either the\n"
          "in-parameters only (in-out parameters then start empty) or every parameter\n"
          "(the result is never given). A number parameter takes a decimal number; any\n"
          "other takes text, @FILE passes the text of FILE, and new:PROGID creates an\n"
          "object of that class and passes it. After the call, each in-out parameter and\n"
          "the result are printed with their type and value, then the status, and for a\n"
          "failure the error's number, source and description when the class raised one.\n"
          "The exit status is 0 only for a success status. The registry store is the file\n"
          "named by QORVA_REGISTRY.\n";
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

int registerCommand(const std::vector<std::string>& libs, bool unregister) {
    if (libs.empty()) {
        std::cerr << "qorva: name at least one library\n";
        return 2;
    }
    int rc = 0;
    for (const auto& lib : libs) {
        std::string error;
        com::HRESULT hr = com::registerLibrary(lib, unregister, &error);
        std::cout << (unregister ? "unregister " : "register ") << lib << ": " << com::describeStatus(hr);
        if (!error.empty()) std::cout << " (" << error << ")";
        std::cout << "\n";
        if (com::failed(hr)) rc = 1;
    }
    return rc;
}

bool gLocal = false;  // --local: activate in the class's surrogate host

com::ComPtr<com::IDispatch> createDispatch(const std::string& progId) {
    com::ComPtr<com::IDispatch> disp;
    com::HRESULT hr = com::createInstance(progId, nullptr, gLocal ? com::CLSCTX_LOCAL_SERVER : com::CLSCTX_INPROC_SERVER,
                                          com::IID_IDispatch, disp.put());
    if (com::failed(hr)) {
        std::cerr << "qorva: cannot create " << progId << ": " << com::describeStatus(hr) << "\n";
        return nullptr;
    }
    return disp;
}

const char* directionName(com::ParamDirection d) {
    switch (d) {
        case com::ParamDirection::In: return "in";
        case com::ParamDirection::InOut: return "in-out";
        default: return "out-retval";
    }
}
const char* typeName(com::ParamType t) {
    switch (t) {
        case com::ParamType::Int: return "int";
        case com::ParamType::Short: return "short";
        case com::ParamType::Double: return "double";
        case com::ParamType::Bool: return "bool";
        case com::ParamType::String: return "string";
        case com::ParamType::Dispatch: return "object";
        case com::ParamType::Variant: return "VARIANT";
        default: return "VARIANT*";
    }
}


int methodsCommand(const std::string& progId) {
    auto disp = createDispatch(progId);
    if (!disp) return 1;
    const com::InterfaceDescriptor& desc = disp->GetTypeInfo();
    std::cout << desc.name << "\n";
    for (const auto& m : desc.methods) {
        std::cout << "  " << m.dispid << " " << m.name;
        if (m.kind == com::MemberKind::PropertyGet) {
            std::cout << " [property get: " << typeName(m.params.back().type) << "]\n";
            continue;
        }
        std::cout << "(";
        for (std::size_t i = 0; i < m.params.size(); ++i) {
            if (m.params[i].direction == com::ParamDirection::Retval) {
                std::cout << ") -> " << typeName(m.params[i].type);
                break;
            }
            if (i) std::cout << ", ";
            std::cout << directionName(m.params[i].direction) << " " << typeName(m.params[i].type) << " "
                      << m.params[i].name;
            if (i + 1 == m.params.size()) std::cout << ")";
        }
        if (m.params.empty()) std::cout << ")";
        std::cout << "\n";
    }
    return 0;
}

// An argument given on the command line, as the variant the method receives.
bool makeArgument(const com::ParamDescriptor& p, const std::string& text, com::Variant& out, std::string& error) {
    if (text.rfind("new:", 0) == 0) {
        com::ComPtr<com::IDispatch> obj = createDispatch(text.substr(4));
        if (!obj) {
            error = "cannot create the object for " + p.name;
            return false;
        }
        out = com::Variant::dispatch(obj.get());
        return true;
    }
    com::Variant v = com::Variant::string(com::BStr(text));
    if (p.type == com::ParamType::Int) {
        std::int32_t n = 0;
        if (!v.toInt32(n)) {
            error = "argument " + p.name + " must be an integer";
            return false;
        }
        out = com::Variant::i4(n);
        return true;
    }
    if (p.type == com::ParamType::Short) {
        std::int16_t n = 0;
        if (com::failed(v.toInt16(n))) {
            error = "argument " + p.name + " must be an integer from -32768 to 32767";
            return false;
        }
        out = com::Variant::i2(n);
        return true;
    }
    if (p.type == com::ParamType::Double) {
        double d = 0;
        if (!v.toDouble(d)) {
            error = "argument " + p.name + " must be a number";
            return false;
        }
        out = com::Variant::r8(d);
        return true;
    }
    out = std::move(v);
    return true;
}

// A recordset prints as its column names and then one line per row, fields separated by " | ".
void printRows(const odbc::RowSet& rows) {
    std::cout << "  (" << rows.rowCount() << " row" << (rows.rowCount() == 1 ? "" : "s") << ")\n  ";
    for (std::size_t c = 0; c < rows.columns().size(); ++c) std::cout << (c ? " | " : "") << rows.columns()[c].name;
    std::cout << "\n";
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        std::cout << "  ";
        for (std::size_t c = 0; c < rows.columns().size(); ++c) {
            const com::Variant& v = rows.row(r)[c];
            std::cout << (c ? " | " : "")
                      << (v.type() == com::VT_DATE ? odbc::formatDateTime(odbc::DateTime::fromAutomationDate(v.r8Value()))
                                                   : v.display());
        }
        std::cout << "\n";
    }
}

void printValue(const std::string& name, const com::Variant& v) {
    std::cout << name << " [" << v.typeName() << "]: " << v.display() << "\n";
    auto rs = odbc::recordsetOf(v);
    if (rs && rs->isOpen()) printRows(rs->rows());
}

int callCommand(const std::string& progId, const std::string& methodName, const std::vector<std::string>& given) {
    auto disp = createDispatch(progId);
    if (!disp) return 1;
    const com::InterfaceDescriptor& desc = disp->GetTypeInfo();
    std::int32_t dispid = 0;
    if (com::failed(disp->GetIDsOfNames(methodName, &dispid))) {
        std::cerr << "qorva: " << desc.name << " has no method named '" << methodName << "'\n";
        return 1;
    }
    const com::MethodDescriptor& m = *desc.find(dispid);
    std::size_t inCount = 0;
    std::size_t givenCount = 0;  // every parameter but the result
    for (const auto& p : m.params) {
        if (p.direction == com::ParamDirection::In) ++inCount;
        if (p.direction != com::ParamDirection::Retval) ++givenCount;
    }
    const bool allGiven = given.size() == givenCount;
    if (!allGiven && given.size() != inCount) {
        std::cerr << "qorva: " << m.name << " takes " << inCount << " input argument(s) (" << givenCount
                  << " with the in-out ones), " << given.size() << " given\n";
        return 1;
    }
    std::vector<com::Variant> args(m.params.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < m.params.size(); ++i) {
        const auto& p = m.params[i];
        if (p.direction == com::ParamDirection::Retval) continue;
        if (!allGiven && p.direction != com::ParamDirection::In) continue;
        std::string text = given[next++];
        if (!text.empty() && text[0] == '@') {
            std::string content;
            if (!readFile(text.substr(1), content)) {
                std::cerr << "qorva: cannot read " << text.substr(1) << "\n";
                return 1;
            }
            text = std::move(content);
        }
        std::string error;
        if (!makeArgument(p, text, args[i], error)) {
            std::cerr << "qorva: " << error << " (" << m.name << ")\n";
            return 1;
        }
    }
    com::HRESULT hr = disp->Invoke(dispid, args);
    auto errorInfo = disp->TakeErrorInfo();
    for (std::size_t i = 0; i < m.params.size(); ++i) {
        const auto& p = m.params[i];
        if (p.direction == com::ParamDirection::InOut) printValue(p.name, args[i]);
        if (p.direction == com::ParamDirection::Retval && com::succeeded(hr)) printValue("result", args[i]);
    }
    std::cout << "status: " << com::describeStatus(hr) << "\n";
    if (com::failed(hr) && errorInfo) {
        std::cout << "error: " << com::errorNumberOfStatus(hr) << "\n"
                  << "source: " << errorInfo->source << "\n"
                  << "description: " << errorInfo->description << "\n";
    }
    return com::succeeded(hr) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty() || a[0] == "help" || a[0] == "--help" || a[0] == "-h") {
        usage(a.empty() ? std::cerr : std::cout);
        return a.empty() ? 2 : 0;
    }
    try {
        const std::string cmd = a[0];
        std::vector<std::string> rest(a.begin() + 1, a.end());
        if ((cmd == "call" || cmd == "methods") && !rest.empty() && rest[0] == "--local") {
            gLocal = true;
            rest.erase(rest.begin());
        }
        if (cmd == "register") return registerCommand(rest, false);
        if (cmd == "unregister") return registerCommand(rest, true);
        if (cmd == "import") {
            if (rest.size() != 1) {
                std::cerr << "qorva: import takes one file\n";
                return 2;
            }
            registry::Store::fromEnvironment().importFile(rest[0]);
            std::cout << "imported " << rest[0] << " into " << registry::Store::fromEnvironment().path().string() << "\n";
            return 0;
        }
        if (cmd == "methods") {
            if (rest.size() != 1) {
                std::cerr << "qorva: methods takes one ProgID\n";
                return 2;
            }
            return methodsCommand(rest[0]);
        }
        if (cmd == "call") {
            if (rest.size() < 2) {
                std::cerr << "qorva: call needs a ProgID and a method name\n";
                return 2;
            }
            return callCommand(rest[0], rest[1], std::vector<std::string>(rest.begin() + 2, rest.end()));
        }
        std::cerr << "qorva: unknown command '" << cmd << "'\n";
        usage(std::cerr);
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "qorva: " << e.what() << "\n";
        return 1;
    }
}
