// The plan oracle (see plan_oracle.h): a reader of the server's plan tree in the text the server
// writes nodes in ({KIND :field value ...}, lists in parentheses, <> for none), and the walk that
// counts the document reads of one row of each plan node.
#include "tests/database/plan_oracle.h"

#include <cstdlib>
#include <functional>

namespace qorva::testdb {

namespace {

// A value of the tree: a word, a list, or a node with its fields (each a run of values: most hold
// one, a few hold several, as a sort's key columns "1 2").
struct Item;
struct Field {
    std::string name;
    std::vector<Item> value;
};
struct Item {
    enum Kind { Word, List, Node } kind = Word;
    std::string text;  // a word, or a node's kind
    std::vector<Item> items;
    std::vector<Field> fields;

    const std::vector<Item>* field(std::string_view name) const {
        for (const Field& f : fields)
            if (f.name == name) return &f.value;
        return nullptr;
    }
    // The field's single node, or null (<> or absent).
    const Item* node(std::string_view name) const {
        const std::vector<Item>* v = field(name);
        return v && v->size() == 1 && (*v)[0].kind == Node ? &(*v)[0] : nullptr;
    }
    const std::vector<Item>* list(std::string_view name) const {
        const std::vector<Item>* v = field(name);
        return v && v->size() == 1 && (*v)[0].kind == List ? &(*v)[0].items : nullptr;
    }
    long number(std::string_view name, long otherwise = 0) const {
        const std::vector<Item>* v = field(name);
        if (!v || v->empty() || (*v)[0].kind != Word) return otherwise;
        return std::strtol((*v)[0].text.c_str(), nullptr, 10);
    }
    bool is(std::string_view type) const { return kind == Node && text == type; }
};

// The server's reader's tokens: ( ) { } alone, else a run up to blank space or one of those, a
// backslash taking the byte after it as it is.
class Reader {
public:
    explicit Reader(const std::string& s) : s_(s) {}
    bool value(Item& out) {
        const std::string t = token();
        if (t.empty()) return false;
        if (t == "{") {
            out.kind = Item::Node;
            out.text = token();
            std::string next = token();
            while (!next.empty() && next != "}") {
                if (next[0] != ':') return false;
                Field f;
                f.name = next.substr(1);
                for (;;) {
                    next = token();
                    if (next.empty() || next == "}" || (next[0] == ':' && next.size() > 1)) break;
                    back(next);
                    Item v;
                    if (!value(v)) return false;
                    f.value.push_back(std::move(v));
                }
                out.fields.push_back(std::move(f));
            }
            return next == "}";
        }
        if (t == "(") {
            out.kind = Item::List;
            for (std::string next = token(); next != ")"; next = token()) {
                if (next.empty()) return false;
                back(next);
                Item v;
                if (!value(v)) return false;
                out.items.push_back(std::move(v));
            }
            return true;
        }
        if (t == ")" || t == "}") return false;
        out.kind = Item::Word;
        out.text = t;
        return true;
    }

private:
    std::string token() {
        if (!pending_.empty()) return std::exchange(pending_, std::string());
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
        if (at_ >= s_.size()) return {};
        const char c = s_[at_];
        if (c == '(' || c == ')' || c == '{' || c == '}') return std::string(1, s_[at_++]);
        std::string t;
        while (at_ < s_.size()) {
            const char d = s_[at_];
            if (d == ' ' || d == '\n' || d == '\t' || d == '\r' || d == '(' || d == ')' || d == '{' || d == '}') break;
            if (d == '\\' && at_ + 1 < s_.size()) ++at_;
            t += s_[at_++];
        }
        return t;
    }
    void back(std::string t) { pending_ = std::move(t); }
    const std::string& s_;
    std::size_t at_ = 0;
    std::string pending_;
};

// The server's numbers for the references of an upper plan node to its inputs' outputs.
constexpr long kInnerVar = -1, kOuterVar = -2, kIndexVar = -3;
constexpr long kParamExec = 1;

class Walk {
public:
    Walk(const Item& statement, const std::map<std::pair<long, long>, std::string>& documents, PlanReads& out)
        : stmt_(statement), documents_(documents), out_(out) {
        if (const std::vector<Item>* r = stmt_.list("rtable"))
            for (const Item& e : *r) rtable_.push_back(&e);
        if (const std::vector<Item>* s = stmt_.list("subplans"))
            for (const Item& p : *s) subplans_.push_back(p.kind == Item::Node ? &p : nullptr);
        forEachPlan([&](const Item& p) {
            if (const long scan = p.number("scanrelid"); scan > 0 && !scans_.count(scan)) scans_[scan] = &p;
            if (p.is("RECURSIVEUNION")) recursive_[p.number("wtParam", -1)] = &p;
        });
    }

    void run() {
        // The parameters first (a sub-plan's may carry another's): read until they stay.
        for (int pass = 0; pass < 4; ++pass) {
            const auto before = params_;
            counting_ = false;
            forEachPlan([&](const Item& p) { walkPlanFields(p); });
            if (params_ == before) break;
        }
        counting_ = true;
        forEachPlan([&](const Item& p) { walkPlanFields(p); });
    }

private:
    using Docs = std::vector<std::string>;

    // Every plan node of the statement: the main tree's and each sub-plan's.
    void forEachPlan(const std::function<void(const Item&)>& f) {
        const std::function<void(const Item&)> visit = [&](const Item& p) {
            if (p.kind != Item::Node) return;
            f(p);
            for (const char* child : {"lefttree", "righttree", "subplan"})
                if (const Item* c = p.node(child)) visit(*c);
            for (const char* children : {"appendplans", "mergeplans", "bitmapplans", "chain"})
                if (const std::vector<Item>* l = p.list(children))
                    for (const Item& c : *l) visit(c);
        };
        if (const Item* top = stmt_.node("planTree")) visit(*top);
        for (const Item* s : subplans_)
            if (s) visit(*s);
    }

    static const Item* entry(const Item* plan, long at) {
        if (!plan || at < 1) return nullptr;
        const std::vector<Item>* tl = plan->list("targetlist");
        if (!tl || static_cast<std::size_t>(at) > tl->size()) return nullptr;
        const Item& te = (*tl)[static_cast<std::size_t>(at - 1)];
        return te.node("expr");
    }
    const Item* subplan(long id) const {
        return id >= 1 && static_cast<std::size_t>(id) <= subplans_.size() ? subplans_[static_cast<std::size_t>(id - 1)]
                                                                           : nullptr;
    }

    void unattributed(const Item* plan, const std::string& why, Docs& out) {
        out_.unattributed.push_back((plan ? plan->text : std::string("?")) + ": " + why);
        out.push_back("(unattributed)");
    }

    // The documents a value that is a bare reference stands for (a column, a whole row, a
    // parameter), followed to their source; none for any other value (computed where it is).
    Docs source(const Item& e, const Item* plan, int depth = 0) {
        Docs out;
        if (depth > 64) {
            unattributed(plan, "a reference too deep to follow", out);
            return out;
        }
        if (e.is("PARAM")) {
            if (e.number("paramkind") == kParamExec)
                if (const auto p = params_.find(e.number("paramid")); p != params_.end()) return p->second;
            return out;
        }
        if (!e.is("VAR")) return out;
        const long varno = e.number("varno"), attno = e.number("varattno");
        // The outputs of an input: every column of it for a whole row.
        const auto outputs = [&](const Item* input) {
            if (!input) return unattributed(plan, "a reference to an input it does not have", out);
            if (attno != 0) {
                if (const Item* x = entry(input, attno)) {
                    const Docs d = source(*x, input, depth + 1);
                    out.insert(out.end(), d.begin(), d.end());
                } else {
                    unattributed(plan, "a reference to an output its input does not have", out);
                }
                return;
            }
            if (const std::vector<Item>* tl = input->list("targetlist"))
                for (const Item& te : *tl) {
                    const std::vector<Item>* junk = te.field("resjunk");
                    if (junk && !junk->empty() && (*junk)[0].text == "true") continue;
                    if (const Item* x = te.node("expr")) {
                        const Docs d = source(*x, input, depth + 1);
                        out.insert(out.end(), d.begin(), d.end());
                    }
                }
        };
        if (varno == kOuterVar || varno == kInnerVar) {
            if (!plan) return unattributed(plan, "an input's reference outside a plan node", out), out;
            // A write's ON CONFLICT names the row it would have inserted (excluded): its input's.
            if (varno == kInnerVar && plan->is("MODIFYTABLE")) return outputs(plan->node("lefttree")), out;
            if (varno == kOuterVar && !plan->node("lefttree")) {
                // An append's outputs are its inputs' together.
                for (const char* children : {"appendplans", "mergeplans"})
                    if (const std::vector<Item>* l = plan->list(children)) {
                        for (const Item& c : *l) outputs(&c);
                        return out;
                    }
            }
            outputs(plan->node(varno == kOuterVar ? "lefttree" : "righttree"));
            return out;
        }
        if (varno == kIndexVar) {
            // An index's columns: the index's own outputs where the node lists them (no index holds
            // a document).
            if (const std::vector<Item>* itl = plan ? plan->list("indextlist") : nullptr) {
                if (attno >= 1 && static_cast<std::size_t>(attno) <= itl->size())
                    if (const Item* x = (*itl)[static_cast<std::size_t>(attno - 1)].node("expr"))
                        return source(*x, plan, depth + 1);
            }
            return out;
        }
        if (varno < 1 || static_cast<std::size_t>(varno) > rtable_.size())
            return unattributed(plan, "a reference to source " + std::to_string(varno), out), out;
        const Item& rte = *rtable_[static_cast<std::size_t>(varno - 1)];
        const long kind = rte.number("rtekind", -1);
        if (kind == 0) {  // a relation
            const long rel = rte.number("relid");
            for (const auto& [key, name] : documents_)
                if (key.first == rel && (attno == 0 || key.second == attno)) out.push_back(name);
            return out;
        }
        const auto scan = scans_.find(varno);
        const Item* node = scan == scans_.end() ? nullptr : scan->second;
        if (node && node->is("SUBQUERYSCAN")) return outputs(node->node("subplan")), out;
        if (node && node->is("CTESCAN")) return outputs(subplan(node->number("ctePlanId"))), out;
        if (node && node->is("WORKTABLESCAN")) {
            // The rows of a recursive query: its first part's outputs, and its step's.
            const auto r = recursive_.find(node->number("wtParam", -2));
            if (r == recursive_.end()) return unattributed(node, "a recursive query's rows whose query is not found", out), out;
            outputs(r->second->node("lefttree"));
            return out;
        }
        // Functions, VALUES, tables of functions, a result: no stored document.
        if (kind == 3 || kind == 4 || kind == 5 || kind == 8) return out;
        return unattributed(node ? node : plan, "a reference to a source of kind " + std::to_string(kind), out), out;
    }

    void add(const Docs& docs) {
        if (!counting_) return;
        for (const std::string& d : docs) {
            ++out_.documents;
            ++out_.byColumn[d];
        }
    }

    static bool bare(const Item& e) { return (e.is("VAR") && e.number("varattno") != 0) || e.is("PARAM"); }

    // The document reads of a value of plan node `plan`: each reference in it that is an operand.
    void count(const Item& v, const Item* plan) {
        switch (v.kind) {
            case Item::Word: return;
            case Item::List:
                for (const Item& i : v.items) count(i, plan);
                return;
            case Item::Node: break;
        }
        if (v.is("VAR") || v.is("PARAM")) return add(source(v, plan));
        if (v.is("SUBPLAN")) {
            // The values it hands its plan: a bare reference passes its value on (read where the
            // plan reads the parameter); the plan's own outputs become parameters too.
            const std::vector<Item>* args = v.list("args");
            const std::vector<Item>* parParam = v.list("parParam");
            const Item* sub = subplan(v.number("plan_id"));
            if (args)
                for (std::size_t k = 0; k < args->size(); ++k) {
                    const Item& a = (*args)[k];
                    // parParam is "(i 3 4)": the parameter of the k-th argument at k + 1
                    if (!counting_ && parParam && k + 1 < parParam->size())
                        params_[std::strtol((*parParam)[k + 1].text.c_str(), nullptr, 10)] = source(a, plan);
                    if (!bare(a)) count(a, plan);
                }
            for (const char* outs : {"paramIds", "setParam"})
                if (const std::vector<Item>* ids = v.list(outs); ids && !counting_)
                    for (std::size_t k = 1; k < ids->size(); ++k)
                        if (const Item* x = entry(sub, static_cast<long>(k)))
                            params_[std::strtol((*ids)[k].text.c_str(), nullptr, 10)] = source(*x, sub);
            if (const Item* t = v.node("testexpr")) count(*t, plan);
            return;
        }
        if (v.is("NESTLOOPPARAM")) {
            if (const Item* val = v.node("paramval"); val && !counting_) params_[v.number("paramno")] = source(*val, plan);
            return;
        }
        for (const Field& f : v.fields)
            for (const Item& i : f.value) count(i, plan);
    }

    // The key columns a node compares rows by, as places in its outputs (a sort's own, which are
    // its input's) or its input's.
    void keys(const Item& plan, const std::vector<Item>& places) {
        const bool own = plan.is("SORT") || plan.is("INCREMENTALSORT") || plan.is("MERGEAPPEND") || plan.is("GATHERMERGE");
        const Item* input = own ? &plan : plan.node("lefttree");
        for (const Item& w : places) {
            if (w.kind != Item::Word) continue;
            const long at = std::strtol(w.text.c_str(), nullptr, 10);
            if (const Item* x = entry(input, at)) add(source(*x, input));
        }
    }

    void walkPlanFields(const Item& p) {
        static const std::set<std::string> structure = {"lefttree", "righttree", "subplan", "appendplans", "mergeplans",
                                                        "bitmapplans", "chain", "initPlan"};
        static const std::set<std::string> keyFields = {"sortColIdx", "grpColIdx", "uniqColIdx",
                                                        "partColIdx", "ordColIdx", "dupColIdx"};
        for (const Field& f : p.fields) {
            if (structure.count(f.name)) continue;
            if (keyFields.count(f.name)) {
                if (counting_) keys(p, f.value);
                continue;
            }
            // A write's outputs are its RETURNING lists, one for each table it changes (its
            // targetlist only repeats the first: the executor projects the lists).
            if (f.name == "indextlist" || (f.name == "targetlist" && p.is("MODIFYTABLE"))) continue;
            if (f.name == "targetlist" || f.name == "returningLists") {
                // An output that is a bare column or parameter passes its value on.
                const std::function<void(const Item&)> outputs = [&](const Item& l) {
                    if (l.kind == Item::List)
                        for (const Item& i : l.items) outputs(i);
                    else if (const Item* x = l.is("TARGETENTRY") ? l.node("expr") : nullptr; x && !bare(*x))
                        count(*x, &p);
                };
                for (const Item& l : f.value) outputs(l);
                continue;
            }
            // The index conditions as the index reads them (its own columns); their text over the
            // table's columns is indexqualorig, which a lossy page rechecks: that one counts.
            if (f.name == "indexqual" || f.name == "indexorderby") continue;
            for (const Item& i : f.value) count(i, &p);
        }
    }

    const Item& stmt_;
    const std::map<std::pair<long, long>, std::string>& documents_;
    PlanReads& out_;
    std::vector<const Item*> rtable_, subplans_;
    std::map<long, const Item*> scans_, recursive_;
    std::map<long, Docs> params_;
    bool counting_ = false;
};

}  // namespace

void PlanOracle::onNotice(void* self, const PGresult* res) {
    const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    const char* detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL);
    if (primary && detail && std::string_view(primary) == "plan:") static_cast<PlanOracle*>(self)->detail_ = detail;
}

PlanOracle::PlanOracle(const std::string& host, const std::string& port, const std::string& user,
                       const std::string& password, const std::string& dbname) {
    const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
    const char* values[] = {host.c_str(), port.c_str(), user.c_str(), password.c_str(), dbname.c_str(), nullptr};
    pg_ = PQconnectdbParams(keys, values, 0);
    if (!connected()) return;
    PQsetNoticeReceiver(pg_, &PlanOracle::onNotice, this);
    PQclear(PQexec(pg_, "SET debug_print_plan = on; SET debug_pretty_print = off; SET client_min_messages = log"));
    // The documents: the portal tables' columns of a saved document's size, by relation and place.
    PGresult* r = PQexec(pg_,
                         "SELECT a.attrelid::bigint, a.attnum, c.relname || '.' || a.attname FROM pg_attribute a "
                         "JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
                         "WHERE n.nspname = 'public' AND c.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped AND "
                         "(c.relname, a.attname) IN (('wexosasolutions', 'ssadata'), ('wexosvrfarminfo', 'fssvrfrmtxtdata'))");
    if (PQresultStatus(r) == PGRES_TUPLES_OK)
        for (int i = 0; i < PQntuples(r); ++i)
            documents_[{std::strtol(PQgetvalue(r, i, 0), nullptr, 10), std::strtol(PQgetvalue(r, i, 1), nullptr, 10)}] =
                PQgetvalue(r, i, 2);
    PQclear(r);
}

PlanOracle::~PlanOracle() { PQfinish(pg_); }

bool PlanOracle::connected() const { return pg_ && PQstatus(pg_) == CONNECTION_OK; }
std::string PlanOracle::connectionError() const { return pg_ ? PQerrorMessage(pg_) : "no connection"; }

PlanReads PlanOracle::reads(const std::string& sql) {
    PlanReads out;
    if (documents_.empty()) {
        out.error = "the portal's tables with documents are not in the catalogue";
        return out;
    }
    detail_.clear();
    PGresult* r = PQexec(pg_, ("EXPLAIN (VERBOSE) " + sql).c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        out.error = std::string(state ? state : "?????") + " " + PQresultErrorMessage(r);
        PQclear(r);
        return out;
    }
    for (int i = 0; i < PQntuples(r); ++i) out.planText += std::string(PQgetvalue(r, i, 0)) + "\n";
    PQclear(r);
    Item statement;
    Reader reader(detail_);
    if (detail_.empty() || !reader.value(statement) || !statement.is("PLANNEDSTMT")) {
        out.error = "the server sent no plan tree the oracle reads";
        return out;
    }
    Walk(statement, documents_, out).run();
    out.planned = true;
    return out;
}

}  // namespace qorva::testdb
