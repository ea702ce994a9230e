/*
 * Parses TOML into a tree of tables and items that remembers its source text, lets callers edit
 * it, and writes it back with untouched parts unchanged. The Parser stores the raw text of each
 * key, value, comment and line break, and numbers key lines and headers with one counter. Edits
 * through Table and Item drop the stored text or set a dirty flag where a value no longer matches
 * it. The Renderer collects sections and key lines, sorts them by those numbers, and prints stored
 * text where it still holds and a default form elsewhere. New entries have no number and are
 * placed by rule.
 */
#include "toml/toml.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <fmt/format.h>

namespace vindle::toml {

std::string_view kind_name(Kind k) {
    switch (k) {
        case Kind::None: return "none";
        case Kind::String: return "string";
        case Kind::Integer: return "integer";
        case Kind::Float: return "float";
        case Kind::Boolean: return "boolean";
        case Kind::Datetime: return "datetime";
        case Kind::Array: return "array";
        case Kind::InlineTable: return "inline table";
        case Kind::Table: return "table";
        case Kind::ArrayOfTables: return "array of tables";
    }
    // Reached only if k holds a number outside the enumerators.
    return "none";
}

// Writes the parts that are present, so the same code serves a full date-time, a date alone or a
// time alone.
std::string Datetime::to_string() const {
    std::string out;
    if (date) out += fmt::format("{:04}-{:02}-{:02}", date->year, date->month, date->day);
    if (date && time) out += 'T';
    if (time) {
        out += fmt::format("{:02}:{:02}:{:02}", time->hour, time->minute, time->second);
        if (time->nanosecond != 0) {
            // Padding to nine digits keeps the place value before the zeros at the end are cut:
            // 5000000 ns gives "005000000" and then ".005". The cutting stops because the value is
            // not zero here.
            std::string frac = fmt::format("{:09}", time->nanosecond);
            while (frac.back() == '0') frac.pop_back();
            out += '.';
            out += frac;
        }
    }
    if (offset_minutes) {
        int m = *offset_minutes;
        if (m == 0) {
            out += 'Z';
        } else {
            // The sign is written before the value is made positive, since an offset of -30 has 0
            // whole hours and would lose it. It gives "-00:30".
            out += m < 0 ? '-' : '+';
            m = std::abs(m);
            out += fmt::format("{:02}:{:02}", m / 60, m % 60);
        }
    }
    return out;
}

std::string ParseError::to_string() const {
    return fmt::format("{} at line {}, column {}", message, line, column);
}

// ---------------------------------------------------------------------------
// Item and Table

Item::~Item() = default;

// The tables are held by unique_ptr, so they are cloned, down through nested tables. Raw text and
// the dirty flag are copied as well, so a copy renders like its source.
Item::Item(const Item& o)
    : kind_(o.kind_),
      text_(o.text_),
      integer_(o.integer_),
      float_(o.float_),
      bool_(o.bool_),
      datetime_(o.datetime_),
      elements_(o.elements_),
      table_(o.table_ ? std::make_unique<Table>(*o.table_) : nullptr),
      tables_(o.tables_ ? std::make_unique<std::vector<Table>>(*o.tables_) : nullptr),
      repr_(o.repr_),
      dirty_(o.dirty_) {}

Item& Item::operator=(const Item& o) {
    if (this != &o) {
        // The copy is complete before the old content is released, so assigning an item from one
        // of its own children works.
        Item copy(o);
        *this = std::move(copy);
    }
    return *this;
}

// Like the other scalar factories, this leaves repr_ empty. That makes clean() false, and the
// value is written in the default form.
Item Item::string(std::string_view s) {
    Item i;
    i.kind_ = Kind::String;
    i.text_ = std::string(s);
    return i;
}

Item Item::integer(int64_t v) {
    Item i;
    i.kind_ = Kind::Integer;
    i.integer_ = v;
    return i;
}

Item Item::floating(double f) {
    Item i;
    i.kind_ = Kind::Float;
    i.float_ = f;
    return i;
}

Item Item::boolean(bool b) {
    Item i;
    i.kind_ = Kind::Boolean;
    i.bool_ = b;
    return i;
}

Item Item::datetime(const Datetime& d) {
    Item i;
    i.kind_ = Kind::Datetime;
    i.datetime_ = d;
    return i;
}

Item Item::array() {
    Item i;
    i.kind_ = Kind::Array;
    // There is no source text yet, so the array counts as changed from the start. The parser
    // resets the flag when it builds an array from text.
    i.dirty_ = true;
    return i;
}

Item Item::inline_table() {
    Item i;
    i.kind_ = Kind::InlineTable;
    i.table_ = std::make_unique<Table>();
    // inline_ makes later inserts and removals mark the table dirty, and makes a section table
    // inserted into it inline too.
    i.table_->inline_ = true;
    i.table_->dirty_ = true;
    return i;
}

// The new table has no header text and no position. The renderer takes that as a sign to write a
// fresh header.
Item Item::table() {
    Item i;
    i.kind_ = Kind::Table;
    i.table_ = std::make_unique<Table>();
    return i;
}

Item Item::array_of_tables() {
    Item i;
    i.kind_ = Kind::ArrayOfTables;
    i.tables_ = std::make_unique<std::vector<Table>>();
    return i;
}

// True for items written as "key = value". Tables and arrays of tables get headers instead, and
// insert and the Renderer both rely on this split.
bool Item::is_value() const {
    return kind_ != Kind::None && kind_ != Kind::Table && kind_ != Kind::ArrayOfTables;
}

// Gives a value for its own kind only, so an integer read as a float gives nothing rather than a
// conversion.
std::optional<int64_t> Item::as_integer() const {
    if (kind_ == Kind::Integer) return integer_;
    return std::nullopt;
}

std::optional<double> Item::as_float() const {
    if (kind_ == Kind::Float) return float_;
    return std::nullopt;
}

std::optional<bool> Item::as_bool() const {
    if (kind_ == Kind::Boolean) return bool_;
    return std::nullopt;
}

const Table* Item::as_table() const { return is_table_like() ? table_.get() : nullptr; }
// Sets no dirty flag, unlike the array version, because insert, remove and entries_mut do so on
// the Table itself.
Table* Item::as_table_mut() { return is_table_like() ? table_.get() : nullptr; }

std::vector<Item>* Item::as_array_mut() {
    if (kind_ != Kind::Array) return nullptr;
    // A plain vector cannot report changes, so the array counts as changed once it is handed out.
    // "[1, 2,  3]" is then written as "[1, 2, 3]" even if the caller altered nothing.
    dirty_ = true;
    return &elements_;
}

const std::vector<Table>* Item::as_array_of_tables() const {
    return kind_ == Kind::ArrayOfTables ? tables_.get() : nullptr;
}
// No flag is needed, as each element is rendered from its own header and entries. Adding elements
// can move the tables, so pointers to earlier ones must be fetched again.
std::vector<Table>* Item::as_array_of_tables_mut() {
    return kind_ == Kind::ArrayOfTables ? tables_.get() : nullptr;
}

// Tells whether the stored source text still matches the value. An edit deep inside marks only its
// own container, so the check goes down through the children.
bool Item::clean() const {
    switch (kind_) {
        case Kind::Array:
            if (dirty_ || !repr_) return false;
            for (const auto& e : elements_)
                if (!e.clean()) return false;
            return true;
        case Kind::InlineTable:
            // A table made by dotted keys inside an inline table has no text of its own, as it is
            // spread over the parent's text. Its missing repr_ therefore does not count as a
            // change.
            if (table_->dirty_ || (!repr_ && !table_->dotted_)) return false;
            for (const auto& e : table_->entries_)
                if (!e.item.clean()) return false;
            return true;
        case Kind::Table:
            // A dotted table inside an inline table.
            for (const auto& e : table_->entries_)
                if (!e.item.clean()) return false;
            return true;
        case Kind::None:
        // These have no value text that could go stale; their content is written through sections.
        case Kind::ArrayOfTables: return true;
        // A scalar has stored text only if it came from the parser, since the factories leave it
        // empty.
        default: return repr_.has_value();
    }
}

// Keys made of ASCII letters, digits, "_" and "-" are written bare, others quoted. The empty key
// must be quoted as well, so bare starts out false for it.
std::string key_repr(std::string_view key) {
    bool bare = !key.empty();
    for (char c : key) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-')) {
            bare = false;
            break;
        }
    }
    return bare ? std::string(key) : quote_string(key);
}

std::string quote_string(std::string_view s) {
    std::string out = "\"";
    // Unsigned, so that the bytes of multi-byte characters are not negative. Otherwise they would
    // pass the test for control characters below and be escaped.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{:04X}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string format_float(double f) {
    if (std::isnan(f)) return std::signbit(f) ? "-nan" : "nan";
    if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
    std::string s = fmt::format("{}", f);
    // A float without a point or an exponent would read back as an integer, so 800 becomes
    // "800.0", while "1e+22" stays.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

namespace {

// Declared ahead because Item::to_string and this function call each other.
std::string render_inline_entries(const Table& t);

}  // namespace

std::string Item::to_string() const {
    // An unchanged value returns its source text. A dotted table inside an inline table can be
    // clean without any text, so repr_ is tested too and such a table is built below.
    if (clean() && repr_) return *repr_;
    switch (kind_) {
        case Kind::String: return quote_string(text_);
        case Kind::Integer: return fmt::format("{}", integer_);
        case Kind::Float: return format_float(float_);
        case Kind::Boolean: return bool_ ? "true" : "false";
        case Kind::Datetime: return datetime_.to_string();
        case Kind::Array: {
            std::string out = "[";
            for (size_t i = 0; i < elements_.size(); ++i) {
                if (i) out += ", ";
                // Each element decides for itself, so unchanged neighbours of an edited element
                // keep their own text and only the spacing between them is made new.
                out += elements_[i].to_string();
            }
            return out + "]";
        }
        case Kind::InlineTable:
        // A section table that ends up inside a value is written with braces, as headers cannot
        // appear there.
        case Kind::Table: return render_inline_entries(*table_);
        case Kind::None:
        case Kind::ArrayOfTables: return {};
    }
    return {};
}

namespace {

// Writes an inline table on one line in entry order. Dotted keys come out as nested braces: once
// "{ a.b = 1, c = 2 }" has been edited, the first part is written as "a = { b = 1 }".
std::string render_inline_entries(const Table& t) {
    if (t.entries().empty()) return "{}";
    std::string out = "{ ";
    bool first = true;
    for (const auto& e : t.entries()) {
        if (e.item.is_none()) continue;
        if (!first) out += ", ";
        first = false;
        out += key_repr(e.key);
        out += " = ";
        out += e.item.to_string();
    }
    return out + " }";
}

}  // namespace

// Gives the entry's place, or npos. Up to 16 entries are scanned; larger tables use a hash map
// that is built at the first lookup after a change. As a const lookup may fill that map, threads
// sharing a large table must lock around reads as well.
size_t Table::find_index(std::string_view key) const {
    constexpr size_t LINEAR = 16;
    if (entries_.size() <= LINEAR) {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key == key) return i;
        return std::string_view::npos;
    }
    if (!index_valid_) {
        index_.clear();
        // emplace keeps the first place of a repeated key, the same one the linear scan would
        // find.
        for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].key, i);
        index_valid_ = true;
    }
    auto it = index_.find(std::string(key));
    return it == index_.end() ? std::string_view::npos : it->second;
}

void Table::push_entry(Entry e) {
    entries_.push_back(std::move(e));
    // Appending moves no other entry to a new place, so a valid index is extended instead of
    // rebuilt. Without this, parsing a long table would rebuild it for each line.
    if (index_valid_) index_.emplace(entries_.back().key, entries_.size() - 1);
}

const Item* Table::get(std::string_view key) const {
    size_t i = find_index(key);
    return i == std::string_view::npos ? nullptr : &entries_[i].item;
}

Item* Table::get_mut(std::string_view key) {
    size_t i = find_index(key);
    return i == std::string_view::npos ? nullptr : &entries_[i].item;
}

// The caller may rename, reorder or remove entries, so the index is dropped and the table counts
// as changed. Fetch the vector again after any lookup, since a lookup can rebuild the index.
std::vector<Entry>& Table::entries_mut() {
    dirty_ = true;
    index_valid_ = false;
    return entries_;
}

// Adds or replaces an entry and returns the stored item. The reference lasts until entries of this
// same table are added or removed, as the vector may then move them.
Item& Table::insert(std::string_view key, Item item) {
    if (inline_) {
        dirty_ = true;
        if (item.kind_ == Kind::Table) {
            // A section cannot be opened inside braces, so the table is turned into an inline one.
            // A new empty table put into "m = {}" gives "m = { x = {} }".
            item.kind_ = Kind::InlineTable;
            item.table_->inline_ = true;
            item.table_->dirty_ = true;
        }
    }
    if (size_t i = find_index(key); i != std::string_view::npos) {
        Entry& old = entries_[i];
        // Value for value keeps the entry, and with it the comment above, the key as written, the
        // line break and the position. Only the spacing before the value and the comment after it
        // are reset.
        if (old.item.is_value() && item.is_value()) {
            old.item = std::move(item);
            old.value_prefix = " ";
            old.value_suffix.clear();
            return old.item;
        }
        // A change between value and table cannot keep its place, since one lives on a key line
        // and the other under a header. The old entry goes, and the new one is added without a
        // position.
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        index_valid_ = false;
    }
    Entry e;
    e.key = std::string(key);
    e.item = std::move(item);
    e.value_prefix = " ";
    // Key text and position stay unset, so the renderer writes the key in the default form and
    // after the entries that came from the source.
    e.line_end = "\n";
    push_entry(std::move(e));
    return entries_.back().item;
}

// The comment lines above the key are part of the entry and go with it.
bool Table::remove(std::string_view key) {
    size_t i = find_index(key);
    if (i == std::string_view::npos) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    // The later entries have moved down by one, so their places in the index are wrong now.
    index_valid_ = false;
    // Only an inline table has text of its own that still shows the removed key. Other tables are
    // written entry by entry.
    if (inline_) dirty_ = true;
    return true;
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Nesting of arrays and inline tables deeper than this is refused.
constexpr size_t MAX_DEPTH = 128;

}  // namespace

// A recursive descent parser that reads the text once from front to back. The first error is
// stored in error_ and ends the loops, so each method must test error_ after calling another
// before it uses the result.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    std::expected<Document, ParseError> run() {
        // Checking the encoding first lets the string readers below copy bytes without looking at
        // multi-byte sequences. pos_ is set to the bad byte so that the error names its place.
        if (size_t bad = invalid_utf8_at(s_); bad != std::string_view::npos) {
            pos_ = bad;
            fail("invalid UTF-8");
            return std::unexpected(*error_);
        }
        Document doc;
        // The table that key lines go into: the root until the first header, then the one named by
        // the latest header.
        Table* current = &doc.root_;
        // Blank lines, comment lines and indentation read so far. They belong to the next key or
        // header, or to the end of the document if none follows.
        std::string pending;
        while (!error_) {
            size_t start = pos_;
            skip_blanks();
            if (at_end()) {
                pending.append(s_.substr(start, pos_ - start));
                break;
            }
            char c = s_[pos_];
            if (c == '#') {
                skip_comment();
                if (error_) break;
                if (!at_end() && !newline()) {
                    fail("expected a line break");
                    break;
                }
                pending.append(s_.substr(start, pos_ - start));
                continue;
            }
            if (c == '\n' || c == '\r') {
                // A carriage return counts as a line break only together with "\n".
                if (!newline()) {
                    fail("expected a line break after a carriage return");
                    break;
                }
                pending.append(s_.substr(start, pos_ - start));
                continue;
            }
            pending.append(s_.substr(start, pos_ - start));
            if (c == '[') {
                // After an error this gets the root back, which does no harm because the loop ends
                // before another key is read.
                current = header(doc.root_, pending);
            } else {
                key_value_line(*current, pending);
            }
            // The string may have been moved from by now, and clearing it gives it a known state
            // again.
            pending.clear();
        }
        if (error_) return std::unexpected(*error_);
        doc.trailing_ = std::move(pending);
        return doc;
    }

private:
    // A view of the caller's text, which must live as long as the parser. The Document holds
    // copies and does not depend on it.
    std::string_view s_;
    size_t pos_ = 0;
    // Counts key lines and headers together, so one number gives the source order of both.
    size_t position_ = 0;
    // Counts open values, plus the extra levels that dotted keys add inside inline tables.
    int depth_ = 0;
    std::optional<ParseError> error_;

    bool at_end() const { return pos_ >= s_.size(); }
    // Gives a zero character past the end. The callers' tests for expected characters fail on it,
    // so they can look ahead without checking the length.
    char peek(size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }

    void fail(std::string message) {
        // The first error is the one nearest the cause. Callers on the way out may report their
        // own, which is ignored.
        if (error_) return;
        ParseError e;
        e.message = std::move(message);
        size_t line = 1, col = 1;
        // Line and column are counted only when an error occurs, so good input does not pay for
        // them. Both start at 1.
        for (size_t i = 0; i < pos_ && i < s_.size(); ++i) {
            if (s_[i] == '\n') {
                ++line;
                // The bytes after the first of a UTF-8 character are not counted, so "é" with its
                // two bytes is one column.
                col = 1;
            } else if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80) {
                ++col;
            }
        }
        e.line = line;
        e.column = col;
        error_ = std::move(e);
    }

    void skip_blanks() {
        while (!at_end() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
    }

    // A line break: "\n" or "\r\n".
    bool newline() {
        if (peek() == '\n') {
            ++pos_;
            return true;
        }
        // A carriage return alone is not consumed; the caller then reports it at its own place.
        if (peek() == '\r' && peek(1) == '\n') {
            pos_ += 2;
            return true;
        }
        return false;
    }

    void skip_comment() {
        // At "#": up to the line break.
        ++pos_;
        while (!at_end()) {
            auto c = static_cast<unsigned char>(s_[pos_]);
            // Stops in front of the break, which the caller stores separately. A lone carriage
            // return is not a break and falls through to the control character test.
            if (c == '\n' || (c == '\r' && peek(1) == '\n')) return;
            if ((c < 0x20 && c != '\t') || c == 0x7F) {
                fail("control character in a comment");
                return;
            }
            ++pos_;
        }
    }

    // After a value or a header: blanks, an optional comment, then a line break or
    // the end. Gives the blanks and comment; the line break goes to `line_end`.
    std::string line_rest(std::string& line_end) {
        size_t start = pos_;
        skip_blanks();
        if (peek() == '#') skip_comment();
        std::string rest(s_.substr(start, pos_ - start));
        if (error_) return rest;
        size_t nl = pos_;
        if (at_end()) {
            // The last line may lack a break. It stays that way when written, unless the renderer
            // puts something after it and closes the line first.
            line_end.clear();
        } else if (newline()) {
            line_end = std::string(s_.substr(nl, pos_ - nl));
        } else {
            fail("expected a line break after the value");
        }
        return rest;
    }

    // A dotted key; the parts are decoded. Blanks around the dots are allowed.
    std::vector<std::string> key() {
        std::vector<std::string> parts;
        while (!error_) {
            skip_blanks();
            char c = peek();
            if (c == '"') {
                // Two quotes alone are an empty key and are fine; three would open a multi-line
                // string.
                if (peek(1) == '"' && peek(2) == '"') {
                    fail("a key cannot be a multi-line string");
                    break;
                }
                parts.push_back(basic_string());
            } else if (c == '\'') {
                if (peek(1) == '\'' && peek(2) == '\'') {
                    fail("a key cannot be a multi-line string");
                    break;
                }
                parts.push_back(literal_string());
            } else if (is_bare_key_char(c)) {
                size_t start = pos_;
                while (is_bare_key_char(peek())) ++pos_;
                parts.emplace_back(s_.substr(start, pos_ - start));
            } else {
                fail("expected a key");
                break;
            }
            // Blanks after the last part are consumed too, so the key text stored by
            // key_value_line runs right up to "=" and keeps the spacing in front of it.
            skip_blanks();
            if (peek() != '.') break;
            // Checked at the dot, so 128 parts are accepted and a 129th is refused. Each part but
            // the last makes a nested table, and later recursion goes as deep.
            if (parts.size() >= MAX_DEPTH) {
                fail("key has too many parts");
                break;
            }
            ++pos_;
        }
        return parts;
    }

    static Entry* find(Table& t, std::string_view key) {
        size_t i = t.find_index(key);
        return i == std::string_view::npos ? nullptr : &t.entries_[i];
    }

    Table* new_subtable(Table& parent, const std::string& key, bool inline_table) {
        Entry e;
        e.key = key;
        e.item = inline_table ? Item::inline_table() : Item::table();
        // The inline factory marks its table as changed, but this one mirrors the source text.
        e.item.table_->dirty_ = false;
        parent.push_entry(std::move(e));
        // The table lives on the heap behind a unique_ptr, so this pointer stays good while the
        // parent's entry vector grows.
        return parent.entries_.back().item.table_.get();
    }

    // Inserts a dotted key/value into `t`; the last part names the entry.
    Entry* insert_dotted(Table& t, const std::vector<std::string>& parts, Item value) {
        Table* cur = &t;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            Entry* e = find(*cur, parts[i]);
            if (!e) {
                Table* sub = new_subtable(*cur, parts[i], cur->inline_);
                // Marks a table that exists only through dotted keys. It gets no header, and its
                // keys are written among the lines of the table around it.
                sub->dotted_ = true;
                cur = sub;
                continue;
            }
            // Only tables made by dotted keys can be extended this way. "a.b = 1" and then "a.c =
            // 2" is fine, but after "a = {}" the line "a.c = 2" is refused.
            if (e->item.is_table_like() && e->item.table_->dotted_) {
                cur = e->item.table_.get();
                continue;
            }
            fail(fmt::format("cannot add to \"{}\" with a dotted key: it is defined elsewhere", parts[i]));
            return nullptr;
        }
        if (find(*cur, parts.back())) {
            fail(fmt::format("the key \"{}\" is defined twice", parts.back()));
            return nullptr;
        }
        Entry e;
        e.key = parts.back();
        e.item = std::move(value);
        cur->push_entry(std::move(e));
        // Points into the entry vector, so it is good only until the next entry is added.
        // key_value_line fills it in at once.
        return &cur->entries_.back();
    }

    // Reads "key = value" with its comment and line break, and adds the entry only when the whole
    // line has been read, so a bad line leaves no entry behind.
    void key_value_line(Table& table, std::string& prefix) {
        size_t key_start = pos_;
        auto parts = key();
        if (error_) return;
        std::string key_text(s_.substr(key_start, pos_ - key_start));
        if (peek() != '=') {
            fail("expected \"=\" after a key");
            return;
        }
        ++pos_;
        size_t vstart = pos_;
        skip_blanks();
        std::string value_prefix(s_.substr(vstart, pos_ - vstart));
        Item v = value();
        if (error_) return;
        std::string line_end;
        std::string suffix = line_rest(line_end);
        if (error_) return;
        Entry* e = insert_dotted(table, parts, std::move(v));
        if (!e) return;
        // The pieces cover the line without a gap: prefix, key text, "=", spacing, value, rest and
        // line break. Joined in that order by the renderer, they give back the source bytes.
        e->line_prefix = std::move(prefix);
        e->key_repr = std::move(key_text);
        e->value_prefix = std::move(value_prefix);
        e->value_suffix = std::move(suffix);
        e->line_end = std::move(line_end);
        e->position = position_++;
    }

    // Reads "[a.b]" or "[[a.b]]", finds or makes the table it names, and returns it as the target
    // for the key lines that follow.
    Table* header(Table& root, std::string& prefix) {
        size_t start = pos_;
        // The brackets must touch: in "[ [a]" the second one is not seen here, and the key reader
        // refuses it.
        bool array = peek(1) == '[';
        pos_ += array ? 2 : 1;
        auto parts = key();
        if (error_) return &root;
        if (peek() != ']' || (array && peek(1) != ']')) {
            fail(array ? "expected \"]]\" after a table name" : "expected \"]\" after a table name");
            return &root;
        }
        pos_ += array ? 2 : 1;
        std::string repr(s_.substr(start, pos_ - start));
        std::string line_end;
        std::string suffix = line_rest(line_end);
        if (error_) return &root;

        Table* cur = &root;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            Entry* e = find(*cur, parts[i]);
            if (!e) {
                cur = new_subtable(*cur, parts[i], false);
                // A table that only appears on the way to another has no header in the source. The
                // flag lets one header define it later and keeps the renderer from writing a
                // header for it while it has no values.
                cur->implicit_ = true;
            } else if (e->item.kind_ == Kind::Table) {
                cur = e->item.table_.get();
            } else if (e->item.kind_ == Kind::ArrayOfTables) {
                // A path through an array of tables means its latest element, so "[p.q]" after a
                // second "[[p]]" belongs to that second element. The array is never empty here, as
                // the parser adds an element as soon as it makes one.
                cur = &e->item.tables_->back();
            } else {
                // Inline tables end up here as well: they are complete once closed and cannot be
                // extended by a header.
                fail(fmt::format("\"{}\" is not a table", parts[i]));
                return &root;
            }
        }
        const std::string& last = parts.back();
        Entry* e = find(*cur, last);
        Table* made = nullptr;
        if (array) {
            if (!e) {
                Entry ne;
                ne.key = last;
                ne.item = Item::array_of_tables();
                cur->push_entry(std::move(ne));
                e = &cur->entries_.back();
            } else if (e->item.kind_ != Kind::ArrayOfTables) {
                fail(fmt::format("\"{}\" is not an array of tables", last));
                return &root;
            }
            e->item.tables_->emplace_back();
            // Growing the vector may move earlier elements. That is harmless, as the latest
            // element is now the one in use.
            made = &e->item.tables_->back();
        } else {
            if (!e) {
                made = new_subtable(*cur, last, false);
            } else if (e->item.kind_ == Kind::Table && e->item.table_->implicit_ &&
                       !e->item.table_->dotted_) {
                made = e->item.table_.get();
                // The header uses up the permission. After "[a.b]" one "[a]" is accepted, and a
                // second "[a]" is an error.
                made->implicit_ = false;
            } else {
                fail(fmt::format("the table \"{}\" is defined twice", last));
                return &root;
            }
        }
        made->header_prefix = std::move(prefix);
        made->header_repr = std::move(repr);
        made->header_suffix = std::move(suffix);
        made->header_line_end = std::move(line_end);
        // Taken from the same counter as the key lines, so sections can be put back in source
        // order even if their tables sit elsewhere in the tree.
        made->position_ = position_++;
        return made;
    }

    // ---- values

    Item value() {
        // Counts the level before reading the value, so 128 nested arrays pass and the next one is
        // refused. This bounds the recursion between value, array and inline_table.
        if (++depth_ > static_cast<int>(MAX_DEPTH)) {
            fail("values nested too deeply");
            return {};
        }
        size_t start = pos_;
        Item v = value_inner();
        --depth_;
        // Stores the value exactly as written, such as "0xFF" or an array with comments in it.
        // Nested values keep their own text too, so an edit to a container does not disturb the
        // values inside it.
        if (!error_) v.repr_ = std::string(s_.substr(start, pos_ - start));
        return v;
    }

    // The first character decides which reader is used, so nothing has to be tried and undone.
    Item value_inner() {
        char c = peek();
        switch (c) {
            case '"':
                if (peek(1) == '"' && peek(2) == '"') return Item::string(multiline_basic_string());
                return Item::string(basic_string());
            case '\'':
                if (peek(1) == '\'' && peek(2) == '\'') return Item::string(multiline_literal_string());
                return Item::string(literal_string());
            case 't':
                if (s_.substr(pos_, 4) == "true") {
                    // Text right after the word, as in "truex", is left for the caller, which
                    // finds no line break or separator there and reports an error.
                    pos_ += 4;
                    return Item::boolean(true);
                }
                break;
            case 'f':
                if (s_.substr(pos_, 5) == "false") {
                    pos_ += 5;
                    return Item::boolean(false);
                }
                break;
            case '[': return array();
            case '{': return inline_table();
            default: break;
        }
        if (is_digit(c) || c == '+' || c == '-' || c == 'i' || c == 'n') return number_or_datetime();
        fail("expected a value");
        return {};
    }

    Item array() {
        ++pos_;
        Item a = Item::array();
        // The factory marks new arrays as changed, but this one matches its source text.
        a.dirty_ = false;
        while (!error_) {
            skip_ws_comments_newlines();
            if (error_) break;
            // Tested before each value, which allows both "[]" and a comma after the last value.
            // "[,]" is refused because a comma does not start a value.
            if (peek() == ']') {
                ++pos_;
                return a;
            }
            a.elements_.push_back(value());
            if (error_) break;
            skip_ws_comments_newlines();
            if (error_) break;
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ']') {
                ++pos_;
                return a;
            }
            fail("expected \",\" or \"]\" in an array");
        }
        return {};
    }

    void skip_ws_comments_newlines() {
        while (!at_end() && !error_) {
            char c = s_[pos_];
            if (c == ' ' || c == '\t') {
                ++pos_;
            } else if (c == '#') {
                skip_comment();
            } else if (c == '\n' || c == '\r') {
                if (!newline()) {
                    fail("expected a line break after a carriage return");
                    return;
                }
            } else {
                return;
            }
        }
        // Used inside arrays only, where the end of the text means that the closing bracket is
        // missing.
        if (at_end() && !error_) fail("unexpected end of document");
    }

    // Unlike an array, this skips only blanks between its parts, so a line break there is an
    // error. A comma before the closing brace is one too, since a key must follow it.
    Item inline_table() {
        ++pos_;
        Item t = Item::inline_table();
        t.table_->dirty_ = false;
        skip_blanks();
        if (peek() == '}') {
            ++pos_;
            return t;
        }
        while (!error_) {
            auto parts = key();
            if (error_) break;
            if (peek() != '=') {
                fail("expected \"=\" after a key");
                break;
            }
            ++pos_;
            skip_blanks();
            // Dotted parts nest tables as deeply as values do.
            int extra = static_cast<int>(parts.size()) - 1;
            // Each dotted part before the last makes one more table. "a.b.c = 1" adds 2 here, and
            // value() adds 1 for itself.
            depth_ += extra;
            Item v = value();
            depth_ -= extra;
            if (error_) break;
            // Tables made on the way copy the inline flag from their parent, so later edits inside
            // them are noticed.
            insert_dotted(*t.table_, parts, std::move(v));
            if (error_) break;
            skip_blanks();
            if (peek() == ',') {
                ++pos_;
                skip_blanks();
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                return t;
            }
            fail("expected \",\" or \"}\" in an inline table");
        }
        return {};
    }

    bool escape(std::string& out) {
        // At the character after "\".
        char c = peek();
        // Moves on even at the end of the text, where the character is zero. The default case
        // steps back, so the error names the right column.
        ++pos_;
        switch (c) {
            case 'b': out += '\b'; return true;
            case 't': out += '\t'; return true;
            case 'n': out += '\n'; return true;
            case 'f': out += '\f'; return true;
            case 'r': out += '\r'; return true;
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case 'u':
            case 'U': {
                int n = c == 'u' ? 4 : 8;
                uint32_t cp = 0;
                for (int i = 0; i < n; ++i) {
                    char h = peek();
                    int d;
                    if (h >= '0' && h <= '9')
                        d = h - '0';
                    else if (h >= 'a' && h <= 'f')
                        d = h - 'a' + 10;
                    else if (h >= 'A' && h <= 'F')
                        d = h - 'A' + 10;
                    else {
                        fail("invalid unicode escape");
                        return false;
                    }
                    // Each hex digit adds four bits, so "00e9" gives 0xE9, and eight digits just
                    // fill the 32 bits.
                    cp = (cp << 4) | static_cast<uint32_t>(d);
                    ++pos_;
                }
                // Surrogates and numbers above 0x10FFFF are not characters and have no valid UTF-8
                // form.
                if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                    fail("unicode escape is not a scalar value");
                    return false;
                }
                append_utf8(out, cp);
                return true;
            }
            default:
                --pos_;
                fail("invalid escape sequence");
                return false;
        }
    }

    static bool bad_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

    // Reads a quoted string on one line and returns it decoded. The text as written is kept by
    // value() or by the code that stores the key.
    std::string basic_string() {
        ++pos_;
        std::string out;
        while (!error_) {
            if (at_end()) {
                fail("unterminated string");
                break;
            }
            auto c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c == '\\') {
                ++pos_;
                // The result need not be tested, as a failed escape sets error_ and the loop
                // condition ends the string.
                escape(out);
                continue;
            }
            if (bad_control(c)) {
                fail("control character in a string");
                break;
            }
            out += static_cast<char>(c);
            ++pos_;
        }
        return {};
    }

    // Between single quotes a backslash is an ordinary character, so the content is copied without
    // decoding.
    std::string literal_string() {
        ++pos_;
        std::string out;
        while (!error_) {
            if (at_end()) {
                fail("unterminated string");
                break;
            }
            auto c = static_cast<unsigned char>(s_[pos_]);
            if (c == '\'') {
                ++pos_;
                return out;
            }
            if (bad_control(c)) {
                fail("control character in a string");
                break;
            }
            out += static_cast<char>(c);
            ++pos_;
        }
        return {};
    }

    // At a run of quotes inside a multi-line string: true when it closes the
    // string (after up to two quotes that belong to the content).
    bool closing(char q, std::string& out) {
        size_t n = 0;
        while (peek(n) == q) ++n;
        // One or two quotes inside the string are content, and reading goes on after them.
        if (n < 3) {
            out.append(n, q);
            pos_ += n;
            return false;
        }
        // Two quotes of content plus the closing three make five at most. The result is also true
        // after this error, so callers look at error_ before using the string.
        if (n > 5) {
            fail("too many quotes at the end of a multi-line string");
            return true;
        }
        // The last three quotes close the string and the others belong to it: a run of 4 adds one
        // quote to the content.
        out.append(n - 3, q);
        pos_ += n;
        return true;
    }

    std::string multiline_basic_string() {
        pos_ += 3;
        // A line break straight after the opening quotes is not content. The result is ignored
        // because the break is optional.
        newline();
        std::string out;
        while (!error_) {
            if (at_end()) {
                fail("unterminated string");
                break;
            }
            auto c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                if (closing('"', out)) return error_ ? std::string() : out;
                continue;
            }
            if (c == '\\') {
                // A line-ending backslash trims the line break and the blanks after it.
                size_t p = pos_ + 1;
                while (p < s_.size() && (s_[p] == ' ' || s_[p] == '\t')) ++p;
                if (p < s_.size() &&
                    (s_[p] == '\n' || (s_[p] == '\r' && p + 1 < s_.size() && s_[p + 1] == '\n'))) {
                    pos_ = p;
                    // Takes blanks and any number of line breaks up to the next text, so the next
                    // word joins directly to what stood before the backslash.
                    while (!at_end()) {
                        char d = s_[pos_];
                        if (d == ' ' || d == '\t') {
                            ++pos_;
                        } else if (d == '\n' || d == '\r') {
                            if (!newline()) {
                                fail("expected a line break after a carriage return");
                                return {};
                            }
                        } else {
                            break;
                        }
                    }
                    continue;
                }
                ++pos_;
                escape(out);
                continue;
            }
            if (c == '\n' || c == '\r') {
                size_t nl = pos_;
                if (!newline()) {
                    fail("expected a line break after a carriage return");
                    break;
                }
                // The break goes into the value as written, so a "\r\n" in the source stays two
                // characters.
                out.append(s_.substr(nl, pos_ - nl));
                continue;
            }
            if (bad_control(c)) {
                fail("control character in a string");
                break;
            }
            out += static_cast<char>(c);
            ++pos_;
        }
        return {};
    }

    std::string multiline_literal_string() {
        pos_ += 3;
        // As in the other multi-line form, a break right after the opening quotes is dropped.
        // Backslashes have no meaning in this one.
        newline();
        std::string out;
        while (!error_) {
            if (at_end()) {
                fail("unterminated string");
                break;
            }
            auto c = static_cast<unsigned char>(s_[pos_]);
            if (c == '\'') {
                if (closing('\'', out)) return error_ ? std::string() : out;
                continue;
            }
            if (c == '\n' || c == '\r') {
                size_t nl = pos_;
                if (!newline()) {
                    fail("expected a line break after a carriage return");
                    break;
                }
                out.append(s_.substr(nl, pos_ - nl));
                continue;
            }
            if (bad_control(c)) {
                fail("control character in a string");
                break;
            }
            out += static_cast<char>(c);
            ++pos_;
        }
        return {};
    }

    // ---- numbers and dates

    // Digits with single underscores between them; gives the digits without
    // underscores, or nothing.
    static std::optional<std::string> digits(std::string_view s, bool (*is_d)(char)) {
        // With a digit at both ends, an underscore always has a neighbour on each side, so the
        // reads at i - 1 and i + 1 below stay in range. "1_0" gives "10", while "1__0" gives
        // nothing.
        if (s.empty() || !is_d(s.front()) || !is_d(s.back())) return std::nullopt;
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '_') {
                if (!is_d(s[i - 1]) || !is_d(s[i + 1])) return std::nullopt;
                continue;
            }
            if (!is_d(s[i])) return std::nullopt;
            out += s[i];
        }
        return out;
    }

    // Tells dates and times from numbers by looking ahead, then takes the whole token and splits
    // it into sign, prefix or integer part, fraction and exponent.
    Item number_or_datetime() {
        // Dates begin with four digits and "-", times with two digits and ":".
        if (is_digit(peek()) && is_digit(peek(1))) {
            if (peek(2) == ':') return time_only();
            if (is_digit(peek(2)) && is_digit(peek(3)) && peek(4) == '-') return datetime();
        }
        size_t start = pos_;
        while (!at_end()) {
            char c = s_[pos_];
            if (is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' ||
                c == '+' || c == '-')
                ++pos_;
            else
                break;
        }
        std::string_view tok = s_.substr(start, pos_ - start);
        // Goes back to the start so that errors point at the number's first character. The
        // position moves past the token only once the number has been accepted.
        pos_ = start;
        auto fail_number = [&] {
            fail("invalid number");
            return Item();
        };
        std::string_view body = tok;
        bool negative = false;
        bool signed_ = false;
        if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
            negative = body[0] == '-';
            signed_ = true;
            body.remove_prefix(1);
        }
        if (body == "inf" || body == "nan") {
            pos_ = start + tok.size();
            double f = body == "inf" ? std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::quiet_NaN();
            // Negating NaN sets its sign bit, which format_float reads to write "-nan".
            return Item::floating(negative ? -f : f);
        }
        // Prefixed integers.
        if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
            // A prefixed integer takes no sign, so "+0x1" is refused.
            if (signed_) return fail_number();
            int base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
            // The unary plus turns each lambda into a plain function pointer. Without it the three
            // would have different types and could not share one conditional expression.
            auto d = digits(
                body.substr(2),
                base == 16  ? +[](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
                : base == 8 ? +[](char c) { return c >= '0' && c <= '7'; }
                            : +[](char c) { return c == '0' || c == '1'; });
            if (!d) return fail_number();
            uint64_t v = 0;
            auto r = std::from_chars(d->data(), d->data() + d->size(), v, base);
            // Read as unsigned, so that a value between the signed maximum and 64 full bits is
            // caught here rather than turned negative: 0x7FFFFFFFFFFFFFFF passes,
            // 0x8000000000000000 does not.
            if (r.ec != std::errc() || v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                fail("integer does not fit in 64 bits");
                return {};
            }
            pos_ = start + tok.size();
            return Item::integer(static_cast<int64_t>(v));
        }
        // Decimal: integer part, fraction, exponent.
        size_t i = 0;
        while (i < body.size() && (is_digit(body[i]) || body[i] == '_')) ++i;
        std::string_view int_part = body.substr(0, i);
        auto ip = digits(int_part, is_digit);
        if (!ip) return fail_number();
        // Refuses leading zeros, with or without underscores: "0" is fine, "01" and "0_1" are not.
        if (ip->size() > 1 && (*ip)[0] == '0') return fail_number();
        if (int_part.size() > 1 && int_part[0] == '0') return fail_number();
        // A plus sign is left out because from_chars does not accept one in front. The minus stays
        // in the text, so the lowest 64-bit integer reads without overflow.
        std::string text = negative ? "-" : "";
        text += *ip;
        bool is_float = false;
        if (i < body.size() && body[i] == '.') {
            size_t j = i + 1;
            while (j < body.size() && (is_digit(body[j]) || body[j] == '_')) ++j;
            auto fp = digits(body.substr(i + 1, j - i - 1), is_digit);
            // At least one digit must follow the point, so "1." is refused.
            if (!fp) return fail_number();
            text += '.';
            text += *fp;
            i = j;
            is_float = true;
        }
        if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
            size_t j = i + 1;
            std::string exp = "e";
            if (j < body.size() && (body[j] == '+' || body[j] == '-')) exp += body[j++];
            size_t k = j;
            while (k < body.size() && (is_digit(body[k]) || body[k] == '_')) ++k;
            auto ep = digits(body.substr(j, k - j), is_digit);
            if (!ep) return fail_number();
            // Leading zeros are allowed here, so the "1e-07" that format_float writes can be read
            // again.
            exp += *ep;
            text += exp;
            i = k;
            is_float = true;
        }
        // Anything left over makes the token invalid: "1.2.3" stops at the second point.
        if (i != body.size()) return fail_number();
        pos_ = start + tok.size();
        if (is_float) {
            double f = 0;
            auto r = std::from_chars(text.data(), text.data() + text.size(), f);
            if (r.ec == std::errc::result_out_of_range) {
                // Underflow reads as zero; overflow has no float.
                bool big = text.find('e') != std::string::npos && text.find("e-") == std::string::npos;
                if (big) {
                    fail("float is out of range");
                    return {};
                }
                f = negative ? -0.0 : 0.0;
            } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
                return fail_number();
            }
            return Item::floating(f);
        }
        int64_t v = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
            fail("integer does not fit in 64 bits");
            return {};
        }
        return Item::integer(v);
    }

    // n decimal digits as a number, or -1.
    int fixed_digits(int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) {
            char c = peek();
            // A real result is never negative, so -1 can stand for a missing digit and callers
            // need just one test. The position stays at the character that failed.
            if (!is_digit(c)) return -1;
            v = v * 10 + (c - '0');
            ++pos_;
        }
        return v;
    }

    std::optional<Datetime::Time> time_part() {
        int h = fixed_digits(2);
        if (h < 0 || h > 23 || peek() != ':') return std::nullopt;
        ++pos_;
        int m = fixed_digits(2);
        if (m < 0 || m > 59 || peek() != ':') return std::nullopt;
        ++pos_;
        int sec = fixed_digits(2);
        if (sec < 0 || sec > 59) return std::nullopt;
        uint32_t nanos = 0;
        if (peek() == '.') {
            ++pos_;
            int n = 0;
            while (is_digit(peek())) {
                // Nanoseconds hold nine digits; further ones are read and dropped. The cut also
                // keeps the number below one billion, well within 32 bits.
                if (n < 9) nanos = nanos * 10 + static_cast<uint32_t>(peek() - '0');
                ++n;
                ++pos_;
            }
            if (n == 0) return std::nullopt;
            // Scales short fractions: ".5" reads as 5 with one digit and is multiplied by ten
            // eight times, giving 500000000.
            for (int k = n; k < 9; ++k) nanos *= 10;
        }
        return Datetime::Time{static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(sec),
                              nanos};
    }

    Item time_only() {
        auto t = time_part();
        // An offset has no meaning without a date, so "07:32:00Z" is refused here along with other
        // text stuck to the time.
        if (!t || value_continues()) {
            fail("invalid time");
            return {};
        }
        Datetime d;
        d.time = t;
        return Item::datetime(d);
    }

    // True when the text after a date or time does not end the value.
    bool value_continues() const {
        // A blank, comma, bracket or "#" passes, so the caller can go on with its own separator.
        char c = peek();
        return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' ||
               c == ':' || c == '-' || c == '+';
    }

    Item datetime() {
        auto fail_dt = [&] {
            fail("invalid date or time");
            return Item();
        };
        int y = fixed_digits(4);
        if (y < 0 || peek() != '-') return fail_dt();
        ++pos_;
        int mo = fixed_digits(2);
        // The month must be checked before it is used below as an index into DAYS.
        if (mo < 1 || mo > 12 || peek() != '-') return fail_dt();
        ++pos_;
        int da = fixed_digits(2);
        static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // 2000 and 2024 are leap years, 1900 is not, so February 29 is accepted for the first two
        // only.
        bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        int max_day = DAYS[mo - 1] + (mo == 2 && leap ? 1 : 0);
        if (da < 1 || da > max_day) return fail_dt();
        Datetime d;
        d.date = Datetime::Date{static_cast<uint16_t>(y), static_cast<uint8_t>(mo), static_cast<uint8_t>(da)};
        char sep = peek();
        // A blank separates date and time only if a time really follows. In "1979-05-27 # note"
        // the value ends after the day, and the blank is left for the rest of the line.
        bool has_time = sep == 'T' || sep == 't' ||
                        (sep == ' ' && is_digit(peek(1)) && is_digit(peek(2)) && peek(3) == ':');
        if (!has_time) {
            if (value_continues()) return fail_dt();
            return Item::datetime(d);
        }
        ++pos_;
        auto t = time_part();
        if (!t) return fail_dt();
        d.time = t;
        char o = peek();
        if (o == 'Z' || o == 'z') {
            ++pos_;
            d.offset_minutes = 0;
        } else if (o == '+' || o == '-') {
            ++pos_;
            int oh = fixed_digits(2);
            if (oh < 0 || oh > 23 || peek() != ':') return fail_dt();
            ++pos_;
            int om = fixed_digits(2);
            if (om < 0 || om > 59) return fail_dt();
            int total = oh * 60 + om;
            // "-07:00" gives 420 and is stored as -420. The largest size is 23 * 60 + 59 = 1439,
            // which fits in 16 bits.
            d.offset_minutes = static_cast<int16_t>(o == '-' ? -total : total);
        }
        if (value_continues()) return fail_dt();
        return Item::datetime(d);
    }
};

std::expected<Document, ParseError> Document::parse(std::string_view text) { return Parser(text).run(); }

// ---------------------------------------------------------------------------
// Rendering

class Renderer {
public:
    // The text written so far. The helpers append to it and look at its last character to decide
    // whether a line is still open.
    std::string out;

    void document(const Table& root, const std::string& trailing) {
        std::vector<std::string> path;
        // The root's own keys come first, because after a header they would belong to that
        // header's table.
        body(root);
        std::vector<Section> sections;
        collect(root, path, sections);
        // The sort has to be stable: a new section takes the same key as the section it follows,
        // and only the order of collection keeps it behind that one.
        std::stable_sort(sections.begin(), sections.end(),
                         [](const Section& a, const Section& b) { return a.key < b.key; });
        for (const auto& s : sections) {
            const Table& t = *s.table;
            end_line();
            // Without header text the section was made by an edit. It gets a blank line above it,
            // unless it starts the document, and a header built from its path.
            if (t.header_repr.empty()) {
                if (!out.empty()) out += '\n';
                std::string name;
                for (size_t i = 0; i < s.path.size(); ++i) {
                    if (i) name += '.';
                    name += key_repr(s.path[i]);
                }
                out += s.array ? "[[" + name + "]]" : "[" + name + "]";
                out += t.header_suffix;
                out += '\n';
            } else {
                out += t.header_prefix;
                out += t.header_repr;
                out += t.header_suffix;
                out += t.header_line_end;
            }
            body(t);
        }
        // Comments and blank lines after the last entry stay at the end of the document, even
        // behind newly added keys.
        out += trailing;
    }

private:
    // Points into the document, which must not change while it is rendered. The path is copied
    // because collect goes on using the same vector.
    struct Section {
        const Table* table;
        std::vector<std::string> path;
        bool array;
        // Where the section goes: its header's position; a new section after the
        // sections of the array-of-tables element it belongs to, else last.
        double key;
    };

    static double key_of(const Table& t) {
        // Infinity sorts behind each real position. collect later replaces it where a new section
        // has to follow an array element.
        return t.position_ ? static_cast<double>(*t.position_) : std::numeric_limits<double>::infinity();
    }
    // An entry to be written on a key line, with the names leading to it from the table whose body
    // is written. The path has more than one part for dotted keys.
    struct Leaf {
        const Entry* entry;
        std::vector<std::string> path;
    };

    void end_line() {
        // Closes a last source line that had no break, so "a = 1" followed by a new key does not
        // end up on one line.
        if (!out.empty() && out.back() != '\n') out += '\n';
    }

    // Tells whether a table has lines to write under a header. Dotted subtables count, since their
    // keys are written in the same body.
    static bool has_values(const Table& t) {
        for (const auto& e : t.entries_) {
            if (e.item.is_value()) return true;
            if (e.item.kind_ == Kind::Table && e.item.table_->dotted_ && has_values(*e.item.table_))
                return true;
        }
        return false;
    }

    // Walks the tree and lists each section with its sort key. The order of the walk matters, as
    // it decides between equal keys.
    void collect(const Table& t, std::vector<std::string>& path, std::vector<Section>& out_sections) {
        for (const auto& e : t.entries_) {
            if (e.item.kind_ == Kind::Table) {
                const Table& sub = *e.item.table_;
                path.push_back(e.key);
                // A table that exists only through another's path needs a header once it has
                // values. For "[a.b]" with "y" added to "a", a new "[a]" is written at the end.
                if (!sub.dotted_ && (!sub.implicit_ || has_values(sub)))
                    out_sections.push_back({&sub, path, false, key_of(sub)});
                // Goes on below tables that got no header themselves, because sections may still
                // lie under them.
                collect(sub, path, out_sections);
                path.pop_back();
            } else if (e.item.kind_ == Kind::ArrayOfTables) {
                path.push_back(e.key);
                // Where the elements before this one end; a new element follows them.
                std::optional<double> previous_end;
                for (const auto& sub : *e.item.tables_) {
                    size_t first = out_sections.size();
                    out_sections.push_back({&sub, path, true, key_of(sub)});
                    collect(sub, path, out_sections);
                    // New sections inside this element stay with it, before the next element.
                    std::optional<double> last;
                    // Finds the last source position within this element. With [[p]] at 0 and
                    // [p.q] at 2 the result is 2, so a new [p.sub] gets 2 and stays before the
                    // next [[p]] at 4.
                    for (size_t i = first; i < out_sections.size(); ++i)
                        if (std::isfinite(out_sections[i].key))
                            last = std::max(last.value_or(-1), out_sections[i].key);
                    // A wholly new element follows the one before it: after elements at 0 and 2 it
                    // gets 2, ahead of a later section at 4.
                    if (!last) last = previous_end;
                    if (!last) continue;  // nothing of the array is in the file yet: it goes last
                    for (size_t i = first; i < out_sections.size(); ++i)
                        if (!std::isfinite(out_sections[i].key)) out_sections[i].key = *last;
                    previous_end = last;
                }
                path.pop_back();
            }
        }
    }

    // Lists the key lines of one body. Dotted tables are followed, while tables with their own
    // header are left to their own section.
    static void leaves(const Table& t, std::vector<std::string>& path, std::vector<Leaf>& out_leaves) {
        for (const auto& e : t.entries_) {
            if (e.item.is_value()) {
                path.push_back(e.key);
                out_leaves.push_back({&e, path});
                path.pop_back();
            } else if (e.item.kind_ == Kind::Table && e.item.table_->dotted_) {
                path.push_back(e.key);
                leaves(*e.item.table_, path, out_leaves);
                path.pop_back();
            }
        }
    }

    void body(const Table& t) {
        std::vector<Leaf> ls;
        std::vector<std::string> path;
        leaves(t, path, ls);
        // Dotted keys of one table may stand apart in the source, with other keys in between, and
        // the positions restore that order. New entries have none and go last, in the order they
        // were added.
        std::stable_sort(ls.begin(), ls.end(), [](const Leaf& a, const Leaf& b) {
            return a.entry->position.value_or(SIZE_MAX) < b.entry->position.value_or(SIZE_MAX);
        });
        for (const auto& l : ls) {
            const Entry& e = *l.entry;
            end_line();
            out += e.line_prefix;
            // New keys are written with their whole path, as in "log.extra", because this line
            // stands in the outer table's body.
            if (e.key_repr.empty()) {
                for (size_t i = 0; i < l.path.size(); ++i) {
                    if (i) out += '.';
                    out += key_repr(l.path[i]);
                }
                out += ' ';
            } else {
                // The stored text already holds the full dotted key and the blanks before "=".
                out += e.key_repr;
            }
            out += '=';
            out += e.value_prefix;
            // Gives the source text for an unchanged value and the default form otherwise, while
            // spacing and comment come from the entry.
            out += e.item.to_string();
            out += e.value_suffix;
            out += e.line_end;
        }
    }
};

std::string Document::to_string() const {
    Renderer r;
    r.document(root_, trailing_);
    // A member of a local object is not moved by a plain return, so std::move saves copying the
    // whole text.
    return std::move(r.out);
}

}  // namespace vindle::toml
