#include "platform/drawing/layout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qorva::drawing {

namespace {

constexpr int kMaxLabelLines = 3;
constexpr double kLabelTopGap = 0.01;       // between a shape's bottom edge and its text
constexpr double kFirstBaseline = 0.09;     // below the bottom edge
constexpr double kDescent = 0.025;          // below the last baseline
constexpr double kLaneRoom = 0.08;          // kept free above the next shape for lines
constexpr double kColumnClearance = 0.05;   // between a text and the middle of two columns
constexpr double kShapeMargin = 0.04;       // how near a line may pass a shape
constexpr double kLabelMargin = 0.03;       // how near a line may pass a text
constexpr double kBendCost = 0.3;           // one bend weighs as much as this length of line
constexpr std::size_t kTiedRows = 16;       // clear rows from its start a search turns off a lane on
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// Advance widths of the printable ASCII characters in the pictures' sans-serif face, in ems.
constexpr double kAdvance[95] = {
    0.318, 0.400, 0.460, 0.838, 0.636, 0.950, 0.780, 0.275, 0.390, 0.390, 0.500, 0.838, 0.318, 0.361, 0.318, 0.337,
    0.636, 0.636, 0.636, 0.636, 0.636, 0.636, 0.636, 0.636, 0.636, 0.636, 0.337, 0.337, 0.838, 0.838, 0.838, 0.531,
    1.000, 0.684, 0.686, 0.698, 0.770, 0.632, 0.575, 0.775, 0.752, 0.295, 0.295, 0.656, 0.557, 0.863, 0.748, 0.787,
    0.603, 0.787, 0.695, 0.635, 0.611, 0.732, 0.684, 0.989, 0.685, 0.611, 0.685, 0.390, 0.337, 0.390, 0.838, 0.500,
    0.500, 0.613, 0.635, 0.550, 0.635, 0.615, 0.352, 0.635, 0.634, 0.278, 0.278, 0.579, 0.278, 0.974, 0.634, 0.612,
    0.635, 0.635, 0.411, 0.521, 0.392, 0.634, 0.592, 0.818, 0.592, 0.592, 0.525, 0.636, 0.337, 0.636, 0.838};

// Length in bytes of the UTF-8 character that starts at `text[i]` (1 for a stray byte).
std::size_t charLength(std::string_view text, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return std::min(n, text.size() - i);
}

struct Box {
    double left, right, bottom, top;
};
Box boxOf(const Shape& s) {
    return {s.pinX() - s.width() / 2, s.pinX() + s.width() / 2, s.pinY() - s.height() / 2,
            s.pinY() + s.height() / 2};
}

// The shapes of a page by the x of their centres, for the look-ups of the text layout: the
// distinct centre x values (columns) and, per column, its shapes by the height of their top edge.
struct ShapeIndex {
    struct Column {
        double left, right;                   // the furthest edges of its shapes
        std::vector<const Shape*> shapes;     // by their top edge, lowest first
        std::vector<double> tops;             // those top edges
    };
    std::vector<double> columns;  // distinct centre x values, ascending
    std::vector<Column> shapesByColumn;  // one per column, in the same order
    double widestHalf = 0;

    explicit ShapeIndex(std::vector<const Shape*> shapes) {
        std::sort(shapes.begin(), shapes.end(), [](const Shape* a, const Shape* b) { return a->pinX() < b->pinX(); });
        for (const Shape* s : shapes) {
            const Box b = boxOf(*s);
            if (columns.empty() || s->pinX() - columns.back() > 0.01) {
                columns.push_back(s->pinX());
                shapesByColumn.push_back({b.left, b.right, {}, {}});
            }
            Column& column = shapesByColumn.back();
            column.left = std::min(column.left, b.left);
            column.right = std::max(column.right, b.right);
            column.shapes.push_back(s);
            widestHalf = std::max(widestHalf, s->width() / 2);
        }
        for (Column& column : shapesByColumn) {
            std::sort(column.shapes.begin(), column.shapes.end(),
                      [](const Shape* a, const Shape* b) { return boxOf(*a).top < boxOf(*b).top; });
            for (const Shape* s : column.shapes) column.tops.push_back(boxOf(*s).top);
        }
    }
    // Distance from x to the nearest column more than 0.01 inch away (infinity when none).
    double nearestOtherColumn(double x) const {
        double nearest = std::numeric_limits<double>::infinity();
        auto it = std::upper_bound(columns.begin(), columns.end(), x + 0.01);
        if (it != columns.end()) nearest = *it - x;
        auto below = std::lower_bound(columns.begin(), columns.end(), x - 0.01);
        if (below != columns.begin()) nearest = std::min(nearest, x - *(below - 1));
        return nearest;
    }
    // The columns with a shape whose box, widened by a shape's margin, may reach into the open
    // stretch from x - half to x + half.
    template <typename F>
    void near(double x, double half, F&& visit) const {
        const double reach = half + widestHalf + kShapeMargin;
        auto first = std::lower_bound(columns.begin(), columns.end(), x - reach - 0.01);
        for (auto it = first; it != columns.end() && *it <= x + reach; ++it) {
            const Column& column = shapesByColumn[static_cast<std::size_t>(it - columns.begin())];
            if (column.right + kShapeMargin <= x - half || column.left - kShapeMargin >= x + half) continue;
            visit(column);
        }
    }
};

// The widest text a shape may have: its text width, but no further than the middle between its
// column and the nearest other column, less a clearance.
double labelWidthLimit(const Shape& s, const ShapeIndex& index) {
    const double nearest = index.nearestOtherColumn(s.pinX());
    double limit = s.textWidth();
    if (std::isfinite(nearest)) limit = std::min(limit, nearest - 2 * kColumnClearance);
    return std::max(limit, std::min(s.textWidth(), 0.3));
}

// The number of text lines that fit below a shape before the room kept above the next shape
// below it that the text would reach. In each column near the text, the shapes are taken from the
// highest whose top is not above the shape's bottom edge downwards, and the first that the text
// would reach is the nearest of that column: a shape costs the columns near it, not the length of
// its own column.
int labelLineLimit(const Shape& s, double halfWidth, const ShapeIndex& index) {
    const Box own = boxOf(s);
    double room = std::numeric_limits<double>::infinity();
    index.near(s.pinX(), halfWidth, [&](const ShapeIndex::Column& column) {
        auto it = std::upper_bound(column.tops.begin(), column.tops.end(), own.bottom + 1e-9);
        for (std::size_t k = static_cast<std::size_t>(it - column.tops.begin()); k-- > 0;) {
            const Shape& t = *column.shapes[k];
            if (&t == &s) continue;
            const Box b = boxOf(t);
            if (b.right + kShapeMargin <= s.pinX() - halfWidth || b.left - kShapeMargin >= s.pinX() + halfWidth) continue;
            room = std::min(room, own.bottom - b.top);
            break;
        }
    });
    int lines = kMaxLabelLines;
    while (lines > 1 && kFirstBaseline + kLabelLineHeight * (lines - 1) + kDescent > room - kLaneRoom) --lines;
    return lines;
}

// Words in lines no wider than `width`; a word wider than a line is broken between characters.
// Past `maxLines` the last line is cut and ends with an ellipsis.
std::vector<std::string> wrapLabel(std::string_view text, double width, int maxLines) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t' || text[i] == '\r')) ++i;
        std::size_t j = i;
        while (j < text.size() && !(text[j] == ' ' || text[j] == '\n' || text[j] == '\t' || text[j] == '\r')) ++j;
        if (j > i) words.emplace_back(text.substr(i, j - i));
        i = j;
    }
    std::vector<std::string> lines;
    std::string line;
    bool cut = false;
    auto push = [&] {
        if (static_cast<int>(lines.size()) == maxLines) {
            cut = true;
            return;
        }
        lines.push_back(line);
        line.clear();
    };
    for (const std::string& word : words) {
        const std::string joined = line.empty() ? word : line + " " + word;
        if (labelTextWidth(joined) <= width) {
            line = joined;
            continue;
        }
        if (!line.empty()) push();
        if (cut) break;
        for (std::size_t i = 0; i < word.size();) {
            const std::size_t n = charLength(word, i);
            const std::string longer = line + word.substr(i, n);
            if (!line.empty() && labelTextWidth(longer) > width) {
                push();
                if (cut) break;
                continue;
            }
            line = longer;
            i += n;
        }
        if (cut) break;
    }
    if (!line.empty() && !cut) push();
    if (cut && !lines.empty()) {
        std::string& last = lines.back();
        while (!last.empty() && labelTextWidth(last + kEllipsis) > width) {
            std::size_t start = last.size() - 1;
            while (start > 0 && (static_cast<unsigned char>(last[start]) & 0xC0) == 0x80) --start;
            last.erase(start);
        }
        while (!last.empty() && last.back() == ' ') last.pop_back();
        last += kEllipsis;
    }
    return lines;
}

LabelLayout layoutLabel(const Shape& s, const ShapeIndex& index) {
    LabelLayout label;
    const std::string text = s.text();
    const double width = labelWidthLimit(s, index);
    label.lines = wrapLabel(text, width, labelLineLimit(s, width / 2, index));
    if (label.lines.empty()) return label;
    const Box own = boxOf(s);
    double widest = 0;
    for (const std::string& line : label.lines) {
        label.widths.push_back(labelTextWidth(line));
        widest = std::max(widest, label.widths.back());
    }
    label.firstBaselineBelow = kFirstBaseline;
    label.left = s.pinX() - widest / 2;
    label.right = s.pinX() + widest / 2;
    label.top = own.bottom - kLabelTopGap;
    label.bottom = own.bottom - kFirstBaseline - kLabelLineHeight * static_cast<double>(label.lines.size() - 1) - kDescent;
    return label;
}

// ---- routing ----

// Sorted coordinates with near-equal ones merged.
void sortUnique(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end(), [](double a, double b) { return std::abs(a - b) < 1e-6; }), v.end());
}

// The middles of the gaps that the intervals leave free, plus a lane beyond each end.
std::vector<double> freeLanes(std::vector<std::pair<double, double>> intervals) {
    std::vector<double> lanes;
    if (intervals.empty()) return lanes;
    std::sort(intervals.begin(), intervals.end());
    double reach = intervals.front().second;
    lanes.push_back(intervals.front().first - 0.15);
    for (std::size_t i = 1; i < intervals.size(); ++i) {
        if (intervals[i].first > reach + 1e-6) lanes.push_back((reach + intervals[i].first) / 2);
        reach = std::max(reach, intervals[i].second);
    }
    lanes.push_back(reach + 0.15);
    return lanes;
}

struct Obstacle {
    Box box;
};

// The states (a lane crossing and a direction) one search has reached, with the cost of the best
// path to each and the state it came from: an open-addressing table keyed by state number. It
// holds what a search visits, not a cell per crossing of the page's rows and lanes, so a page of
// a long column beside many columns costs memory in its objects, not in their product. Its storage
// is kept from search to search; a search empties it by moving to a new stamp.
class ReachedStates {
public:
    static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    struct Slot {
        std::uint64_t state = kNone;
        std::uint64_t from = kNone;
        double cost = std::numeric_limits<double>::infinity();
        std::uint32_t stamp = 0;
    };

    void clear() {
        used_ = 0;
        if (++stamp_ == 0) {  // the stamps wrapped: every slot is emptied once
            for (Slot& slot : slots_) slot.stamp = 0;
            stamp_ = 1;
        }
    }
    // The state's slot, or none when this search has not reached it.
    const Slot* find(std::uint64_t state) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t probe = home(state);; probe = (probe + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[probe];
            if (slot.stamp != stamp_) return nullptr;
            if (slot.state == state) return &slot;
        }
    }
    // The state's slot, made (no cost, no trail) when this search has not reached it yet. The
    // reference holds until the next call.
    Slot& at(std::uint64_t state) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        for (std::size_t probe = home(state);; probe = (probe + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[probe];
            if (slot.stamp != stamp_) {
                slot = Slot{state, kNone, std::numeric_limits<double>::infinity(), stamp_};
                ++used_;
                return slot;
            }
            if (slot.state == state) return slot;
        }
    }

private:
    std::size_t home(std::uint64_t state) const {
        return static_cast<std::size_t>((state * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        const std::uint32_t oldStamp = stamp_;
        slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
        stamp_ = 1;
        used_ = 0;
        for (const Slot& slot : old)
            if (slot.stamp == oldStamp) at(slot.state) = Slot{slot.state, slot.from, slot.cost, stamp_};
    }

    std::vector<Slot> slots_;
    unsigned shift_ = 64;
    std::uint32_t stamp_ = 1;
    std::size_t used_ = 0;
};

// Lanes and the obstacles lying across each lane line: an orthogonal grid of free lanes on which
// connectors are routed by a shortest-path search that counts bends.
class Router {
public:
    Router(std::vector<Obstacle> obstacles, std::vector<double> portRows) : obstacles_(std::move(obstacles)) {
        std::vector<std::pair<double, double>> xs, ys;
        for (const Obstacle& o : obstacles_) {
            xs.emplace_back(o.box.left, o.box.right);
            ys.emplace_back(o.box.bottom, o.box.top);
        }
        xs_ = freeLanes(xs);
        ys_ = freeLanes(ys);
        ys_.insert(ys_.end(), portRows.begin(), portRows.end());
        sortUnique(xs_);
        sortUnique(ys_);
        // Lanes lie in the gaps between obstacles, so no lane line and no crossing of two lanes lies
        // inside an obstacle; only a port's row crosses the shapes standing on it. Per row, the
        // stretches between two neighbouring lanes that an obstacle lies across are blocked.
        // Each obstacle finds the rows it lies across by a binary search over the sorted rows, so
        // the index costs the obstacles and their rows, not every row times every obstacle, and
        // nothing is kept per crossing of a row and a lane.
        rowClear_.assign(ys_.size(), true);
        rowSpans_.resize(ys_.size());
        blockedStretches_.resize(ys_.size());
        for (const Obstacle& o : obstacles_) {
            const auto first = std::upper_bound(ys_.begin(), ys_.end(), o.box.bottom);
            const auto last = std::lower_bound(first, ys_.end(), o.box.top);
            if (first == last) continue;
            auto it = std::lower_bound(xs_.begin(), xs_.end(), o.box.left);
            const bool blocks = it != xs_.begin() && it != xs_.end();
            for (auto row = first; row != last; ++row) {
                const std::size_t j = static_cast<std::size_t>(row - ys_.begin());
                rowSpans_[j].spans.emplace_back(o.box.left, o.box.right);
                if (!blocks) continue;
                const std::size_t stretch = static_cast<std::size_t>(it - xs_.begin()) - 1;
                rowClear_[j] = false;
                blockedStretches_[j].push_back(static_cast<std::uint32_t>(stretch));
            }
        }
        for (RowSpans& row : rowSpans_) row.index();
        clearBelow_.assign(ys_.size() + 1, 0);
        for (std::size_t j = 0; j < ys_.size(); ++j) clearBelow_[j + 1] = clearBelow_[j] + (rowClear_[j] ? 1 : 0);
        for (std::vector<std::uint32_t>& row : blockedStretches_) {
            std::sort(row.begin(), row.end());
            row.erase(std::unique(row.begin(), row.end()), row.end());
        }
    }

    // An orthogonal path that leaves `from` towards its side (right or left) and reaches `to` from
    // its side, or empty when there is none.
    std::vector<Point> route(Point from, Shape::Side fromSide, Point to, Shape::Side toSide) const {
        if (xs_.empty()) return {};
        const std::size_t row0 = rowOf(from.y), row1 = rowOf(to.y);
        if (row0 == npos || row1 == npos) return {};
        const std::size_t col0 = laneBeside(from.x, fromSide), col1 = laneBeside(to.x, toSide);
        if (col0 == npos || col1 == npos) return {};
        // The stretch from a port to its lane, beyond the margin of the port's own shape.
        auto outside = [](Point p, Shape::Side side) {
            return p.x + (side == Shape::Side::Right ? 1 : -1) * (kShapeMargin + 1e-6);
        };
        if (!clearOnRow(row0, outside(from, fromSide), xs_[col0]) || !clearOnRow(row1, xs_[col1], outside(to, toSide)))
            return {};
        std::vector<std::size_t> nodes =
            search(row0 * xs_.size() + col0, fromSide == Shape::Side::Right ? 0 : 1, row1 * xs_.size() + col1);
        if (nodes.empty()) return {};
        std::vector<Point> path{from};
        for (std::size_t n : nodes) path.push_back({xs_[n % xs_.size()], ys_[n / xs_.size()]});
        path.push_back(to);
        return simplify(path);
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t rowOf(double y) const {
        auto it = std::lower_bound(ys_.begin(), ys_.end(), y - 1e-6);
        return (it != ys_.end() && std::abs(*it - y) < 1e-6) ? static_cast<std::size_t>(it - ys_.begin()) : npos;
    }
    // The first lane right of x, or the last lane left of it.
    std::size_t laneBeside(double x, Shape::Side side) const {
        if (side == Shape::Side::Right) {
            auto it = std::upper_bound(xs_.begin(), xs_.end(), x + 1e-6);
            return it == xs_.end() ? npos : static_cast<std::size_t>(it - xs_.begin());
        }
        auto it = std::lower_bound(xs_.begin(), xs_.end(), x - 1e-6);
        return it == xs_.begin() ? npos : static_cast<std::size_t>(it - xs_.begin()) - 1;
    }
    // Whether the stretch of a row between two x values crosses no obstacle.
    bool clearOnRow(std::size_t row, double a, double b) const {
        return !rowSpans_[row].overlaps(std::min(a, b), std::max(a, b));
    }

    // The x extents of the obstacles lying across one row, sorted by their left edge, with the
    // furthest right edge of each prefix: whether a stretch meets one of them is a binary search
    // instead of a walk over every obstacle of the page.
    struct RowSpans {
        std::vector<std::pair<double, double>> spans;  // left, right
        std::vector<double> reach;                     // max right of spans[0..i]
        void index() {
            std::sort(spans.begin(), spans.end());
            reach.resize(spans.size());
            double r = -std::numeric_limits<double>::infinity();
            for (std::size_t i = 0; i < spans.size(); ++i) reach[i] = r = std::max(r, spans[i].second);
        }
        // Whether an obstacle's open extent meets the open stretch from lo to hi.
        bool overlaps(double lo, double hi) const {
            const auto end = std::lower_bound(spans.begin(), spans.end(), hi,
                                              [](const std::pair<double, double>& s, double v) { return s.first < v; });
            return end != spans.begin() && reach[static_cast<std::size_t>(end - spans.begin()) - 1] > lo;
        }
    };

    // Whether an obstacle lies across the stretch of a row from lane `i` to lane `i + 1`.
    bool stretchBlocked(std::size_t row, std::size_t i) const {
        const std::vector<std::uint32_t>& blocked = blockedStretches_[row];
        return std::binary_search(blocked.begin(), blocked.end(), i);
    }

    // On a row, the lane from which the next step from lane `i` towards lane `towards` would cross
    // an obstacle (the stretch from `i` itself being open).
    std::size_t lastLaneBeforeBlock(std::size_t row, std::size_t i, std::size_t towards) const {
        const std::vector<std::uint32_t>& blocked = blockedStretches_[row];
        if (towards > i) {
            const auto it = std::lower_bound(blocked.begin(), blocked.end(), i);
            return it == blocked.end() ? towards : std::min<std::size_t>(*it, towards);
        }
        const auto it = std::lower_bound(blocked.begin(), blocked.end(), i);  // the first at or past i
        return it == blocked.begin() ? towards : std::max<std::size_t>(*(it - 1) + 1, towards);
    }

    // The number of clear rows from one row to another, both included.
    std::size_t clearRowsBetween(std::size_t a, std::size_t b) const {
        return clearBelow_[std::max(a, b) + 1] - clearBelow_[std::min(a, b)];
    }

    // The open states of a search: a binary heap ordered by estimate, then by state number, as a
    // standard priority queue of those pairs orders them. The order is total (equal entries are
    // the same entry), so which state comes out next never depends on how the heap is kept; its
    // storage is kept from search to search.
    struct Entry {
        double estimate;
        std::uint64_t state;
    };
    static bool before(const Entry& a, const Entry& b) {
        return a.estimate < b.estimate || (a.estimate == b.estimate && a.state < b.state);
    }
    void pushOpen(Entry e) const {
        std::vector<Entry>& heap = open_;
        std::size_t at = heap.size();
        heap.push_back(e);
        while (at > 0) {
            const std::size_t parent = (at - 1) / 2;
            if (!before(e, heap[parent])) break;
            heap[at] = heap[parent];
            at = parent;
        }
        heap[at] = e;
    }
    Entry popOpen() const {
        std::vector<Entry>& heap = open_;
        const Entry top = heap.front();
        const Entry last = heap.back();
        heap.pop_back();
        const std::size_t n = heap.size();
        if (n == 0) return top;
        std::size_t at = 0;
        for (;;) {
            std::size_t child = 2 * at + 1;
            if (child >= n) break;
            if (child + 1 < n && before(heap[child + 1], heap[child])) ++child;
            if (!before(heap[child], last)) break;
            heap[at] = heap[child];
            at = child;
        }
        heap[at] = last;
        return top;
    }

    // The cost of one path that always exists: from the start along its lane to the free row
    // below or above every obstacle, along that row to the goal's lane and along it to the goal.
    // No shorter path is ever beaten by it, so a state whose estimate passes this bound would
    // come out of the open states only after the goal: it is not put there at all.
    double detourBound(std::size_t start, std::size_t goal) const {
        const std::size_t w = xs_.size();
        const double x0 = xs_[start % w], y0 = ys_[start / w], x1 = xs_[goal % w], y1 = ys_[goal / w];
        if (start % w == goal % w) return std::abs(y1 - y0) + kBendCost;
        double best = std::numeric_limits<double>::infinity();
        for (const double y : {ys_.front(), ys_.back()})
            best = std::min(best, std::abs(y - y0) + std::abs(x1 - x0) + std::abs(y - y1) + 3 * kBendCost);
        return best;
    }

    // Shortest path over the lane grid with a cost for each bend (A* on node and direction).
    std::vector<std::size_t> search(std::size_t start, int startDir, std::size_t goal) const {
        const std::size_t w = xs_.size();
        // The costs and the trail are kept only for the states this search reaches, so a search
        // costs what it explores in time and in memory, never the size of the lane grid.
        reached_.clear();
        open_.clear();
        const double gx = xs_[goal % w], gy = ys_[goal / w];
        auto heuristic = [&](std::size_t n) { return std::abs(xs_[n % w] - gx) + std::abs(ys_[n / w] - gy); };
        // Rounding makes the search's sums differ from the bound's in the last places only.
        const double bound = detourBound(start, goal);
        const double limit = bound + 1e-6 * (1 + bound);
        // The path leaves the start in the direction it came from its shape's side.
        const std::uint64_t first = start * 4 + static_cast<std::uint64_t>(startDir);
        reached_.at(first).cost = 0;
        pushOpen({heuristic(start), first});
        std::uint64_t reached = ReachedStates::kNone;
        const std::size_t gi = goal % w, gj = goal / w, startRow = start / w;
        while (!open_.empty()) {
            const auto [estimate, state] = popOpen();
            const std::size_t node = state / 4;
            const int dir = static_cast<int>(state % 4);
            const double here = reached_.find(state)->cost;
            if (estimate > here + heuristic(node) + 1e-9) continue;  // a stale entry
            if (node == goal) {
                reached = state;
                break;
            }
            const std::size_t i = node % w, j = node / w;
            auto relax = [&](std::size_t next, int d) {
                const double step = std::abs(xs_[next % w] - xs_[i]) + std::abs(ys_[next / w] - ys_[j]);
                const double c = here + step + (d != dir ? kBendCost : 0.0);
                const std::uint64_t nextState = next * 4 + static_cast<std::uint64_t>(d);
                ReachedStates::Slot& slot = reached_.at(nextState);
                if (c + 1e-12 < slot.cost) {
                    slot.cost = c;
                    slot.from = state;
                    const double e = c + heuristic(next);
                    if (e <= limit) pushOpen({e, nextState});
                }
            };
            // On the goal's lane, heading for the goal's row, the straight line to the goal has no
            // bend and is as short as any: every other move from here can only do worse. Without
            // this, a line along a long column of clients to a server beside its end took each row
            // of the column in turn.
            if (i == gi && dir == (gj > j ? 2 : 3)) {
                relax(goal, dir);
                continue;
            }
            // One lane further in each direction, never turning back; a row stretch an obstacle
            // lies across is closed. Where the row is open from here to the goal's column (always
            // on a row that no obstacle lies across), the only move towards that column is the one
            // straight to it below: a path that leaves the row at a lane short of it must come back
            // sideways later, which costs at least one bend more for no shorter line, so no best
            // path steps along that stretch lane by lane. Without this, every search walked each
            // open stretch to the end at one estimate before it could take its next bend: a clear
            // row made a page's routing grow with the square of its columns, and so did the row of
            // a shape that many lines reach from far away (a backup server below a band of its
            // clients), whose only obstacle is that shape itself.
            //
            // Towards the goal's column on a row that an obstacle closes short of it, the search goes
            // straight to the last lane before that obstacle. A path that turns off the row at a lane
            // short of that one must still cross the last lane's column to reach the goal; the path
            // that stays on the row to the last lane and turns there meets it in that column (a column
            // lane crosses nothing) with no more line and no more bends. Without this, every line into
            // a server that stands in its own row, beyond the columns of its clients, walked that row
            // lane by lane before it turned round the server: a server under the first column of a band
            // of clients made the page's routing grow with the square of its clients.
            const bool openToGoal = rowClear_[j] || (gi != i && clearOnRow(j, xs_[i], xs_[gi]));
            if (!rowClear_[j]) {
                if (i + 1 < w && dir != 1 && !stretchBlocked(j, i) && !(openToGoal && gi > i))
                    relax(gi > i ? j * w + lastLaneBeforeBlock(j, i, gi) : node + 1, 0);
                if (i > 0 && dir != 0 && !stretchBlocked(j, i - 1) && !(openToGoal && gi < i))
                    relax(gi < i ? j * w + lastLaneBeforeBlock(j, i, gi) : node - 1, 1);
            }
            // Along a lane, past a row no obstacle lies across, a line that turns at a later row
            // other than the goal's is no better than the line that turns on that clear row, goes
            // along it and up or down the other lane (clear rows and lanes cross nothing): the same
            // length and the same bends. The search explores those equal lines and takes the one its
            // order of open states meets first, but only within kTiedRows clear rows of its start:
            // beyond them, it goes on along a lane only straight to the goal's row. Otherwise every
            // line along a long column of clients into a server beside, under or over it took every
            // row of the column, and the page's routing grew with the square of its clients. Sixteen
            // clear rows hold every line of the sample's grid (three bands of five-row columns), so
            // those pages are routed as before; on a page whose clients spread over many bands, each
            // line otherwise explored as many rows as the page is tall, and the routing of clients
            // at random over 50 x 50 levels grew with the page's height times its clients.
            if (!(rowClear_[j] && dir >= 2 && clearRowsBetween(startRow, j) > kTiedRows)) {
                if (j + 1 < ys_.size() && dir != 3) relax(node + w, 2);
                if (j > 0 && dir != 2) relax(node - w, 3);
            }
            // Lanes cross nothing, so a column lane leads straight to the goal's row, and a row open
            // to the goal's column leads straight to it: the search follows a long line in one
            // step instead of one lane at a time.
            if (gj != j && (gj > j ? dir != 3 : dir != 2)) relax(gj * w + i, gj > j ? 2 : 3);
            if (gi != i && openToGoal && (gi > i ? dir != 1 : dir != 0)) relax(j * w + gi, gi > i ? 0 : 1);
        }
        if (reached == ReachedStates::kNone) return {};
        std::vector<std::size_t> nodes;
        for (std::uint64_t s = reached; s != ReachedStates::kNone; s = reached_.find(s)->from)
            nodes.push_back(static_cast<std::size_t>(s / 4));
        std::reverse(nodes.begin(), nodes.end());
        return nodes;
    }

    static std::vector<Point> simplify(const std::vector<Point>& path) {
        std::vector<Point> out;
        for (const Point& p : path) {
            if (!out.empty() && std::abs(out.back().x - p.x) < 1e-9 && std::abs(out.back().y - p.y) < 1e-9) continue;
            if (out.size() >= 2) {
                const Point& a = out[out.size() - 2];
                const Point& b = out.back();
                const bool sameX = std::abs(a.x - b.x) < 1e-9 && std::abs(b.x - p.x) < 1e-9;
                const bool sameY = std::abs(a.y - b.y) < 1e-9 && std::abs(b.y - p.y) < 1e-9;
                if (sameX || sameY) out.back() = p;
                else out.push_back(p);
                continue;
            }
            out.push_back(p);
        }
        return out;
    }

    std::vector<Obstacle> obstacles_;
    std::vector<double> xs_, ys_;
    std::vector<bool> rowClear_;  // rows no obstacle lies across
    std::vector<std::uint32_t> clearBelow_;  // per row, how many rows below it are clear
    std::vector<RowSpans> rowSpans_;  // per row, the obstacles lying across it
    // Per row, ascending, each lane whose stretch to the next lane an obstacle lies across.
    std::vector<std::vector<std::uint32_t>> blockedStretches_;
    mutable ReachedStates reached_;
    mutable std::vector<Entry> open_;
};

// A loop from a shape's right side over its top to its left side, just outside its margin: the
// path of a connector from the shape to itself where no lane leads round it.
std::vector<Point> loopAbove(const Shape& s) {
    const Box b = boxOf(s);
    const double gap = 2 * kShapeMargin, y = s.pinY();
    return {{b.right, y}, {b.right + gap, y}, {b.right + gap, b.top + gap}, {b.left - gap, b.top + gap},
            {b.left - gap, y}, {b.left, y}};
}

}  // namespace

double labelDepthLimit() { return kFirstBaseline + kLabelLineHeight * (kMaxLabelLines - 1) + kDescent; }

double labelTextWidth(std::string_view text) {
    double ems = 0;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        ems += (c >= 0x20 && c < 0x7f) ? kAdvance[c - 0x20] : 1.0;
        i += charLength(text, i);
    }
    return ems * kLabelFontSize;
}

PageLayout layoutPage(const Page& page) {
    PageLayout layout;
    std::vector<const Shape*> shapes;
    for (const auto& s : page.shapes())
        if (!s->isConnector()) shapes.push_back(s.get());

    const ShapeIndex index(shapes);
    std::vector<Obstacle> obstacles;
    for (const Shape* s : shapes) {
        const Box b = boxOf(*s);
        obstacles.push_back({{b.left - kShapeMargin, b.right + kShapeMargin, b.bottom - kShapeMargin, b.top + kShapeMargin}});
        LabelLayout label = layoutLabel(*s, index);
        if (label.lines.empty()) continue;
        obstacles.push_back({{label.left - kLabelMargin, label.right + kLabelMargin, label.bottom - kLabelMargin,
                              label.top + kLabelMargin}});
        layout.labels.emplace(s, std::move(label));
    }

    std::vector<const Shape*> connectors;
    std::vector<double> portRows;
    for (const auto& s : page.shapes()) {
        if (!s->isConnector()) continue;
        connectors.push_back(s.get());
        if (s->beginShape() && s->endShape() && !s->path().empty()) {
            portRows.push_back(s->beginPoint().y);
            portRows.push_back(s->endPoint().y);
        }
    }
    const Router router(std::move(obstacles), std::move(portRows));
    for (const Shape* c : connectors) {
        std::vector<Point> path;
        // A connector from a shape to itself is routed like any other: from the right side round
        // the shape to its left side, a loop outside it, never a line through it.
        if (c->beginShape() && c->endShape() && !c->path().empty())
            path = router.route(c->beginPoint(), c->beginSide(), c->endPoint(), c->endSide());
        if (path.empty() && c->beginShape() && c->beginShape() == c->endShape()) path = loopAbove(*c->beginShape());
        if (path.empty()) path = c->path().empty() ? std::vector<Point>{c->beginPoint(), c->endPoint()} : c->path();
        layout.paths.emplace(c, std::move(path));
    }
    return layout;
}

}  // namespace qorva::drawing
