// JSON string literals of the host's events: valid UTF-8 whatever the bytes.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/recorder.h"

namespace {

using vex::host::json_quote;

// Well-formed UTF-8 throughout (RFC 3629), as a JSON reader requires.
bool valid_utf8(const std::string& s) {
  // Walks the string one sequence at a time: the lead byte gives the length n, the continuation
  // bytes fill in the code point, and the result is checked against the range allowed for that
  // length. It shares nothing with json_quote, so it is an independent check.
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // C0, C1 and F5 to FF cannot start a valid sequence, nor can a lone continuation byte, so they
    // get length 0 and fail.
    size_t n = c < 0x80                 ? 1
               : c >= 0xC2 && c <= 0xDF ? 2
               : c >= 0xE0 && c <= 0xEF ? 3
               : c >= 0xF0 && c <= 0xF4 ? 4
                                        : 0;
    if (n == 0 || i + n > s.size()) return false;
    // The mask keeps the payload bits of the lead byte. For E2 82 AC, n is 3 and the mask 0x0F,
    // giving 0x2, then 0x82, then 0x20AC.
    unsigned cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // Indexed by length: the smallest code point that needs n bytes. E0 80 AF decodes to 0x2F,
    // below 0x800, and is refused as overlong.
    static const unsigned kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

TEST(JsonQuote, EveryLiteralIsValidUtf8AndValidTextStaysAsItIs) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x90",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x90\""},
      {"caf\xe9", "\"caf\\u00e9\""},  // Latin-1
      {"M\xfc"
       "ller \xb5m",
       "\"M\\u00fcller \\u00b5m\""},                             // Latin-1
      {"\xc3", "\"\\u00c3\""},                                   // cut short at the end
      {"\xc3(", "\"\\u00c3(\""},                                 // no continuation
      {"\x80\xbf", "\"\\u0080\\u00bf\""},                        // lone continuations
      {"\xc0\xaf", "\"\\u00c0\\u00af\""},                        // overlong '/'
      {"\xe0\x80\xaf", "\"\\u00e0\\u0080\\u00af\""},             // overlong
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},             // a surrogate
      {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},  // above U+10FFFF
      {"\xff\xfe", "\"\\u00ff\\u00fe\""},
      {"a\"b\\c\n\r\t\x01\x7f", "\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u007f\""},
      {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
  };
  for (const Case& c : cases) {
    std::string q = json_quote(c.in);
    EXPECT_EQ(q, c.out) << c.in;
    EXPECT_TRUE(valid_utf8(q)) << q;
  }
}

TEST(JsonQuote, AnyByteStringGivesValidUtf8) {
  std::string all;
  // Rising and then falling order means no lead byte is followed by a continuation byte that would
  // complete it, so every byte from 0x80 up has to be escaped.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (int i = 255; i >= 0; --i) all += static_cast<char>(i);
  EXPECT_TRUE(valid_utf8(json_quote(all)));
}

}  // namespace
