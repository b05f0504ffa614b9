// The JSON layer under the native format: the streaming writer's text and the strict reader.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Json.hpp"

using namespace Quadrivon;

namespace {

// AWrite is any callable that takes the writer by reference. The writer holds text back in its own
// buffer, so Flush has to come before out.str(); without it the end of the document could be
// missing from the result.
template <class TWrite>
std::string Written(TWrite AWrite) {
  std::ostringstream out;
  TJsonWriter w(out);
  AWrite(w);
  w.Flush();
  return out.str();
}

TEST(NativeJson, WriterEmitsCompactEscapedUtf8) {
  const std::string text = Written([](TJsonWriter& w) {
    w.BeginObject();
    // The lone high surrogate 0xD800 has no UTF-8 form and is expected as U+FFFD (EF BF BD), while
    // the valid pair for U+1F600 becomes one four-byte sequence.
    w.MemberStr("s", u"a\"b\\c\x01\n\u00e9\U0001F600\xD800z");
    w.Key(u"k\u00fc");
    w.BeginArray();
    w.Num(0.1);
    w.Num(-0.0);
    w.Num(1e300);
    // JSON has no NaN, so it goes out as the string "#NUM!".
    w.Num(std::numeric_limits<double>::quiet_NaN());
    w.Int(-5);
    w.UInt(4294967295u);
    w.Bool(false);
    w.EndArray();
    w.Key("o");
    w.BeginObject();
    w.EndObject();
    w.EndObject();
  });
  EXPECT_EQ(
      text,
      "{\"s\":\"a\\\"b\\\\c\\u0001\\n\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDz\",\"k\xC3\xBC\":[0.1,-0,1e+300,\"#NUM!\","
      "-5,4294967295,false],\"o\":{}}");
}

TEST(NativeJson, WriterStreamsLongDocumentsThroughItsBuffer) {
  const std::u16string long16(200000, u'x');
  const std::string text = Written([&](TJsonWriter& w) {
    w.BeginArray();
    for (int i = 0; i < 3; ++i) w.Str(long16);
    w.EndArray();
  });
  // Each string is 200000 characters plus two quotes; the two brackets and two commas make 600010
  // in all.
  EXPECT_EQ(text.size(), 3 * 200002u + 2 + 2);
  TJsonCursor c(text);
  EXPECT_EQ(c.ParseValue()[2].get_ref<const std::string&>().size(), 200000u);
}

TEST(NativeJson, ReaderKeepsNumberKindsAndDecodesEscapes) {
  TJsonCursor c(R"( {"i":-9223372036854775808,"u":18446744073709551615,"d":2.5e-3,"z":-0,"tiny":1e-400,)"
                R"("s":"\u00e9\ud83d\ude00\/\t"} )");
  const TJson v = c.ParseValue();
  c.ExpectEnd();
  EXPECT_TRUE(v["i"].is_number_integer());
  EXPECT_EQ(v["i"].get<int64_t>(), std::numeric_limits<int64_t>::min());
  EXPECT_TRUE(v["u"].is_number_unsigned());
  EXPECT_DOUBLE_EQ(v["d"].get<double>(), 0.0025);
  // The sign of -0 survives only if it is read as a double, since an integer zero has none.
  EXPECT_TRUE(std::signbit(v["z"].get<double>()));
  EXPECT_EQ(v["tiny"].get<double>(), 0.0);
  EXPECT_EQ(v["s"].get_ref<const std::string&>(), "\xC3\xA9\xF0\x9F\x98\x80/\t");
}

TEST(NativeJson, ScalarConversionsAreStrictButReadTheNumMarkerAsDefault) {
  const TJson o = TJson::parse(R"({"n":3.9,"m":-3.9,"big":3e9,"s":"12","marker":"#NUM!","b":true,"null":null})");
  EXPECT_EQ(GetInt(&o, "n", 0), 3);
  // Conversion truncates toward zero; rounding down would give -4.
  EXPECT_EQ(GetInt(&o, "m", 0), -3);
  EXPECT_EQ(GetInt(&o, "absent", 7), 7);
  EXPECT_EQ(GetInt(&o, "null", 7), 7);
  EXPECT_EQ(GetNum(&o, "marker", 1.5), 1.5);
  // 3e9 is above the int32 maximum of 2147483647, so it throws here but fits GetInt64 below.
  EXPECT_THROW(GetInt(&o, "big", 0), EQdvFormatError);
  EXPECT_THROW(GetInt(&o, "s", 0), EQdvFormatError);
  EXPECT_THROW(GetBool(&o, "n", false), EQdvFormatError);
  EXPECT_THROW(GetStr(&o, "b", u""), EQdvFormatError);
  EXPECT_EQ(GetInt64(&o, "big", 0), 3000000000);
  EXPECT_EQ(ColorFromValue(Member(&o, "s"), 9), 12u);
  EXPECT_EQ(ColorFromValue(Member(&o, "n"), 9), 9u);  // "3.9" is no unsigned integer
}

TEST(NativeJson, Base64UsesMimeLinesAndSkipsLineBreaks) {
  TBytes bytes(100);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(255 - i);
  const std::string text = BytesToBase64(bytes);
  // A 76-character line holds 57 bytes. The other 43 are 14 triples and one byte, so 15 groups or
  // 60 characters, ending in "==".
  ASSERT_EQ(text.size(), 76u + 2u + 60u);
  EXPECT_EQ(text.substr(76, 2), "\r\n");
  EXPECT_EQ(text.substr(text.size() - 3), "A==");
  EXPECT_EQ(Base64ToBytes(text), bytes);
  EXPECT_EQ(BytesToBase64({}), "");
  EXPECT_TRUE(Base64ToBytes("").empty());
  EXPECT_EQ(Base64ToBytes("TWFu"), (TBytes{'M', 'a', 'n'}));
  EXPECT_EQ(Base64ToBytes("TWE="), (TBytes{'M', 'a'}));
  // Data after padding, a lone character, padding that opens a group and a space are all refused;
  // only line breaks are skipped.
  for (const char* bad : {"TW=u", "T", "TWFu=A", "TW u"}) EXPECT_THROW(Base64ToBytes(bad), EQdvFormatError) << bad;
}

}  // namespace
