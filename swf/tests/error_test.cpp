/*
 * Pins down how Error presents itself: display text, debug text, cause and copying. Wrapping an
 * error with swf_parse puts a tag name in front of the inner text and makes the inner error the
 * cause. The strings are compared in full, so a change in wording or punctuation breaks these
 * tests.
 */
#include "swf/error.hpp"

#include <gtest/gtest.h>

namespace vindle::swf {
namespace {

TEST(Error, DisplayTexts) {
    EXPECT_EQ(Error(io_eof()).to_string(), "unexpected end of file");
    EXPECT_EQ(Error(io_fill_buffer()).to_string(), "failed to fill whole buffer");
    EXPECT_EQ(Error::invalid_data("Invalid bitmap format.").to_string(),
              "Invalid data: Invalid bitmap format.");
    EXPECT_EQ(Error::unsupported("x").to_string(), "Unsupported data: x");
    EXPECT_EQ(Error::swf_parse(20, Error::invalid_data("Invalid bitmap format.")).to_string(),
              "Error parsing SWF tag DefineBitsLossless: Invalid data: Invalid bitmap format.");
    // A tag code without a name falls back to Unknown with the number.
    EXPECT_EQ(Error::swf_parse(3, io_eof()).to_string(),
              "Error parsing SWF tag Unknown(3): unexpected end of file");
    // Wrappers nest: each layer adds its own prefix, with the outermost tag first.
    EXPECT_EQ(
        Error::swf_parse(39, Error::swf_parse(26, io_eof())).to_string(),
        "Error parsing SWF tag DefineSprite: Error parsing SWF tag PlaceObject2: unexpected end of file");
    EXPECT_EQ(Error(avm1::Avm1ParseError{0x96, {}}).to_string(),
              "Error parsing AVM1 bytecode: unterminated action Push");
    // Opcode 0 selects the header message instead of naming an action.
    EXPECT_EQ(Error(avm1::Avm1ParseError{0, {}}).to_string(),
              "Error parsing AVM1 bytecode: incomplete action header");
    EXPECT_EQ(Error(avm2::AbcParseError{avm2::AbcParseError::InvalidNamespace{9}}).to_string(),
              "Error parsing ABC: Invalid namespace kind 0x9");
    EXPECT_EQ(Error(avm2::AbcParseError{}).to_string(), "Error parsing ABC: Unexpected end of bytecode");
}

TEST(Error, DebugForms) {
    EXPECT_EQ(Error::invalid_data("x").debug_string(), "InvalidData(\"x\")");
    EXPECT_EQ(Error::swf_parse(2, io_eof()).debug_string(),
              "SwfParseError { tag_code: 2, source: IoError(Kind(UnexpectedEof)) }");
}

TEST(Error, Causes) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(Error::invalid_data("x").cause()));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(Error::unsupported("x").cause()));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(Error(io_eof()).cause()));
    // Kept in a variable because cause() returns a plain pointer to the inner error, which has to
    // stay alive for the check below.
    Error wrapped = Error::swf_parse(2, Error::invalid_data("y"));
    auto c = wrapped.cause();
    ASSERT_TRUE(std::holds_alternative<const Error*>(c));
    EXPECT_EQ(std::get<const Error*>(c)->to_string(), "Invalid data: y");
    // Default-built parse errors stand for running out of bytes, so their cause is an
    // UnexpectedEof value, not an Error pointer.
    EXPECT_TRUE(std::holds_alternative<UnexpectedEof>(Error(avm1::Avm1ParseError{}).cause()));
    EXPECT_TRUE(std::holds_alternative<UnexpectedEof>(Error(avm2::AbcParseError{}).cause()));
    // An illegal opcode is a fault in the data itself and has no deeper cause.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        Error(avm2::AbcParseError{avm2::AbcParseError::IllegalOpcode{0xFF}}).cause()));
}

TEST(Error, CopiesShareSource) {
    Error a = Error::swf_parse(2, io_eof());
    Error b = a;
    // The copy must refer to the same source as the original.
    EXPECT_EQ(a.get_if<Error::SwfParseError>()->source, b.get_if<Error::SwfParseError>()->source);
    EXPECT_EQ(b.kind(), Error::Kind::SwfParseError);
}

}  // namespace
}  // namespace vindle::swf
