#pragma once
// A format-preserving TOML 1.0 document: the one reader and writer of the
// desktop's settings files.
//
// Parsing keeps everything the text holds: comments, blank lines, key order,
// the written form of every key and value, inline tables, arrays of tables and
// tables whose headers come in any order. Rendering an unedited document gives
// its text back byte for byte. An edit formats only what it writes: a replaced
// value keeps its key's written form, its place and the comment lines above it;
// a new key goes after the last key of its table (before the next header); a new
// table goes to the end of the document.
//
//     auto doc = vindle::toml::Document::parse(text);
//     if (!doc) log(doc.error().to_string());
//     doc->root().insert("volume", vindle::toml::Item::floating(0.5));
//     write(doc->to_string());
//
// Arrays and inline tables are kept as written until something inside them
// changes; from then on they are written in the default form
// (`[1, 2]`, `{ a = 1, b = 2 }`).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vindle::toml {

enum class Kind : uint8_t {
    None,
    String,
    Integer,
    Float,
    Boolean,
    Datetime,
    Array,
    InlineTable,
    Table,
    ArrayOfTables,
};

// The kind's name as errors and warnings show it: "none", "string", "integer",
// "float", "boolean", "datetime", "array", "inline table", "table",
// "array of tables".
std::string_view kind_name(Kind k);

// An offset date-time, local date-time, local date or local time.
struct Datetime {
    struct Date {
        uint16_t year;
        uint8_t month;
        uint8_t day;
        bool operator==(const Date&) const = default;
    };
    struct Time {
        uint8_t hour;
        uint8_t minute;
        uint8_t second;
        uint32_t nanosecond;
        bool operator==(const Time&) const = default;
    };
    std::optional<Date> date;
    std::optional<Time> time;
    // Minutes east of UTC ("Z" is 0); only with both date and time.
    std::optional<int16_t> offset_minutes;
    bool operator==(const Datetime&) const = default;

    // RFC 3339 form: "1979-05-27T07:32:00Z", "07:32:00.5", "1979-05-27".
    std::string to_string() const;
};

struct ParseError {
    std::string message;
    // 1-based position of the problem.
    size_t line = 1;
    size_t column = 1;

    // "{message} at line {line}, column {column}".
    std::string to_string() const;
};

class Table;

// One value or section: a scalar, an array, an inline table, a table or an
// array of tables.
class Item {
public:
    Item() = default;
    Item(const Item& other);
    Item& operator=(const Item& other);
    Item(Item&&) noexcept = default;
    Item& operator=(Item&&) noexcept = default;
    ~Item();

    static Item string(std::string_view s);
    static Item integer(int64_t i);
    static Item floating(double f);
    static Item boolean(bool b);
    static Item datetime(const Datetime& d);
    static Item array();
    static Item inline_table();
    // A table written as a section of its own (a header).
    static Item table();
    static Item array_of_tables();

    Kind kind() const { return kind_; }
    std::string_view type_name() const { return kind_name(kind_); }
    bool is_none() const { return kind_ == Kind::None; }
    // Anything but a table and an array of tables.
    bool is_value() const;
    // A table or an inline table.
    bool is_table_like() const { return kind_ == Kind::Table || kind_ == Kind::InlineTable; }

    const std::string* as_string() const { return kind_ == Kind::String ? &text_ : nullptr; }
    std::optional<int64_t> as_integer() const;
    std::optional<double> as_float() const;
    std::optional<bool> as_bool() const;
    const Datetime* as_datetime() const { return kind_ == Kind::Datetime ? &datetime_ : nullptr; }
    // A table or an inline table.
    const Table* as_table() const;
    Table* as_table_mut();
    // Elements of an array.
    const std::vector<Item>* as_array() const { return kind_ == Kind::Array ? &elements_ : nullptr; }
    // Changing an array through this pointer writes it in the default form.
    std::vector<Item>* as_array_mut();
    // Tables of an array of tables.
    const std::vector<Table>* as_array_of_tables() const;
    std::vector<Table>* as_array_of_tables_mut();

    // The value's text: as written when it is unchanged, else in the default form.
    // Empty for tables and arrays of tables.
    std::string to_string() const;

private:
    friend class Table;
    friend class Parser;
    friend class Renderer;

    bool clean() const;

    Kind kind_ = Kind::None;
    std::string text_;  // string value
    int64_t integer_ = 0;
    double float_ = 0;
    bool bool_ = false;
    Datetime datetime_;
    std::vector<Item> elements_;                  // array elements
    std::unique_ptr<Table> table_;                // table or inline table
    std::unique_ptr<std::vector<Table>> tables_;  // array of tables
    // The text as written (values only); empty when formatted afresh.
    std::optional<std::string> repr_;
    // For array elements and inline tables: set when changed since parsing.
    bool dirty_ = false;
};

// One key of a table with its item and the text around it.
struct Entry {
    std::string key;
    Item item;

    // Formatting of a key/value line (unused for sections).
    std::string line_prefix;   // comment lines, blank lines and indentation before the key
    std::string key_repr;      // the whole key as written, dotted parts included, up to "="
    std::string value_prefix;  // blanks after "="
    std::string value_suffix;  // blanks and comment after the value
    std::string line_end;      // "\n", "\r\n" or "" (end of file)
    std::optional<size_t> position;
};

class Table {
public:
    Table() = default;

    bool is_inline() const { return inline_; }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }

    const Item* get(std::string_view key) const;
    Item* get_mut(std::string_view key);
    bool contains(std::string_view key) const { return get(key) != nullptr; }

    // Sets the key. A key that exists keeps its place, its written form and the
    // comment lines above it, and gets the new value in the default form (a
    // comment after the old value goes with it). A new key comes last.
    Item& insert(std::string_view key, Item item);
    // Removes the key; the other keys keep their order. False when absent.
    bool remove(std::string_view key);

    // The keys in document order.
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>& entries_mut();

private:
    friend class Item;
    friend class Parser;
    friend class Renderer;

    // The entry of a key, or npos; large tables keep an index.
    size_t find_index(std::string_view key) const;
    void push_entry(Entry e);

    std::vector<Entry> entries_;
    mutable std::unordered_map<std::string, size_t> index_;
    mutable bool index_valid_ = false;
    bool inline_ = false;
    // Made by the path of a header ([a.b] makes a) and not defined itself.
    bool implicit_ = false;
    // Made by dotted keys (a.b = 1 makes a).
    bool dotted_ = false;
    // Formatting of the header line of a section.
    std::string header_prefix;
    std::string header_repr;  // "[a.b]" or "[[a]]" as written
    std::string header_suffix;
    std::string header_line_end;
    std::optional<size_t> position_;
    bool dirty_ = false;
};

class Document {
public:
    Document() = default;

    static std::expected<Document, ParseError> parse(std::string_view text);

    const Table& root() const { return root_; }
    Table& root() { return root_; }

    // The document's text.
    std::string to_string() const;

private:
    friend class Parser;
    Table root_;
    std::string trailing_;  // comments and blanks after the last line
};

// A key as written in a new line: bare when it can be, else a quoted string.
std::string key_repr(std::string_view key);
// A string in the default form: a basic string with escapes.
std::string quote_string(std::string_view s);
// A float in the default form: the shortest text that reads back as the same
// number, with ".0" for whole numbers; "inf", "-inf", "nan".
std::string format_float(double f);

}  // namespace vindle::toml
