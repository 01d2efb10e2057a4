// A checked printf-style formatter for language texts. The texts come from a file, so they are
// never handed to printf as a format: each conversion of the text must match the kind of the
// argument the caller gives at its position, and the count must match, or the text is returned
// unchanged, without substitution.
//
// Accepted conversions: flags "-+ #0", a width and a precision of at most two digits each, an
// optional "l" or "ll" (ignored), and
//   d i      TextArg::Int
//   u x X    TextArg::Unsigned
//   f F e E g G   TextArg::Double ("l" allowed, "ll" not)
//   s        TextArg::Text, no flags, width, precision or length
// "%%" yields "%". Anything else ("%n", "%*d", "%c", "%p", a lone "%") is a mismatch.
// Numbers are formatted in the C locale whatever the process's locale is.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace enqx {

class TextArg {
  public:
    enum class Kind { Int, Unsigned, Double, Text };

    static TextArg Int(int64_t value) { return TextArg(Kind::Int, value, 0, 0, {}); }
    static TextArg Unsigned(uint64_t value) { return TextArg(Kind::Unsigned, 0, value, 0, {}); }
    static TextArg Double(double value) { return TextArg(Kind::Double, 0, 0, value, {}); }
    // The text must outlive the call of FormatText.
    static TextArg Text(std::u16string_view value) { return TextArg(Kind::Text, 0, 0, 0, value); }

    Kind kind() const { return kind_; }
    int64_t intValue() const { return int_; }
    uint64_t unsignedValue() const { return unsigned_; }
    double doubleValue() const { return double_; }
    std::u16string_view textValue() const { return text_; }

  private:
    TextArg(Kind kind, int64_t i, uint64_t u, double d, std::u16string_view t)
        : kind_(kind), int_(i), unsigned_(u), double_(d), text_(t) {}
    Kind kind_;
    int64_t int_;
    uint64_t unsigned_;
    double double_;
    std::u16string_view text_;
};

// The text with its conversions filled from `args`, or the text unchanged when they do not match.
std::u16string FormatText(std::u16string_view text, std::initializer_list<TextArg> args);

}  // namespace enqx
