/*
 * Pins down the exact bytes and values of the JSON helpers: what parsing accepts, what each
 * printer writes, what a typed read stores, and which empty values are left out. Expected output
 * and error messages are compared as whole strings, so a change of wording, member order or number
 * format fails here. Several tests parse what was printed, or print what was parsed, to check that
 * the two directions agree.
 */
#include "core/json.h"

#include <cmath>

#include <gtest/gtest.h>

namespace veltra::core {
namespace {

TEST(ParseJson, AcceptsDocumentsAndRejectsGarbage) {
  auto ok = ParseJson(R"( {"b": 1, "a": [true, null, "x"]} )");
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(DumpJson(*ok), R"({"b":1,"a":[true,null,"x"]})");  // member order kept

  // The run of 20000 open brackets tests nesting depth as well as missing ends: a parser that
  // recursed once per level would use stack for each one.
  for (const std::string& bad : std::vector<std::string>{"", "{", R"({"a":1} x)", R"({"a":1}{})", "[1,]", "{'a':1}",
                                                         "\"\xff\"", "nul", std::string(20000, '[')}) {
    auto r = ParseJson(bad);
    ASSERT_FALSE(r) << bad.substr(0, 20);
    EXPECT_TRUE(r.error().Message().starts_with("json: ")) << r.error().Message();
    // The library's own exception texts begin with "[json.exception", which must not leak into the
    // message.
    EXPECT_EQ(r.error().Message().find("[json.exception"), std::string::npos) << r.error().Message();
  }
}

// Each string is built with an explicit length, because the constructor from a plain literal would
// stop at the first NUL and drop the very byte under test.
TEST(ParseJson, RefusesANulAnywhere) {
  // A raw NUL ends the text for a reader that stops there: "{}" followed by
  // a NUL and garbage must not pass for "{}", nor a NUL inside a string.
  for (const std::string& bad : {std::string("{}\0garbage", 10), std::string("{\"theme\":\"dark\"}\0", 17),
                                 std::string("\0{}", 3), std::string("[\"a\0b\"]", 7)}) {
    auto r = ParseJson(bad);
    ASSERT_FALSE(r) << bad.size();
    EXPECT_EQ(r.error().Message(), "json: NUL byte in the text");
  }
  // In a raw string the escape is six ordinary characters, so the text holds no NUL byte; only the
  // decoded value does.
  auto escaped = ParseJson(R"(["a\u0000b"])");
  ASSERT_TRUE(escaped) << escaped.error().Message();
  EXPECT_EQ((*escaped)[0].get<std::string>(), std::string("a\0b", 3));
}

TEST(ParseJson, RepeatedKeysAndWideObjects) {
  // A repeated key keeps its first place and takes the last value.
  auto dup = ParseJson(R"({"a":1,"b":{"x":[1,{"y":2}]},"a":3,"c":[{},[]]})");
  ASSERT_TRUE(dup) << dup.error().Message();
  // Objects nested in "b" open and close between the two "a" members, so the second "a" must still
  // be matched against the outer object.
  EXPECT_EQ(DumpJson(*dup), R"({"a":3,"b":{"x":[1,{"y":2}]},"c":[{},[]]})");

  // Members are found through the index; their order is the text's.
  std::string wide = "{";
  for (int i = 0; i < 80000; ++i) wide += fmt::format("{}\"k{}\":{}", i ? "," : "", i, i);
  wide += "}";
  auto w = ParseJson(wide);
  ASSERT_TRUE(w) << w.error().Message();
  // Checked before the lookup below, since operator[] on a mutable object adds a null member when
  // the key is absent.
  ASSERT_EQ(w->size(), 80000u);
  EXPECT_EQ(w->begin().key(), "k0");
  EXPECT_EQ((*w)["k79999"], 79999);
  EXPECT_EQ(DumpJson(*w), wide);
}

TEST(DumpJson, NegativeZeroReadsBackAsAFloat) {
  const std::string text = DumpJson(Json::array({-0.0, 0.0}));
  // Printed as "-0", the value would read back as the integer 0 and lose its sign.
  EXPECT_EQ(text, "[-0.0,0]");
  auto back = ParseJson(text);
  ASSERT_TRUE(back);
  ASSERT_TRUE((*back)[0].is_number_float());
  // -0.0 == 0.0 holds, so only the sign bit tells them apart.
  EXPECT_TRUE(std::signbit((*back)[0].get<double>()));
}

TEST(DumpJson, CompactIndentedAndHtmlSafe) {
  Json j = Json::object();
  j["s"] = "a<b>&\"\\\n\t\x01\xe2\x80\xa8\xc3\xa9";
  j["bad"] = "\xff";
  j["n"] = Json::array({1, -2, 1.5, 1.0, 1e21, 1e-7, 0.0, 18446744073709551615ull});
  j["e"] = Json::object();
  j["z"] = Json::array();
  EXPECT_EQ(DumpJson(j),
            R"({"s":"a<b>&\"\\\n\t\u0001\u2028é","bad":"\ufffd","n":[1,-2,1.5,1,1e+21,1e-7,0,18446744073709551615],)"
            R"("e":{},"z":[]})");
  EXPECT_EQ(DumpJsonGo(Json{{"h", "<a&b>"}}), R"({"h":"\u003ca\u0026b\u003e"})");
  Json nested = Json::object();
  nested["a"] = Json::array({1, Json{{"b", true}}});
  nested["c"] = Json::object();
  EXPECT_EQ(DumpJsonIndented(nested), "{\n  \"a\": [\n    1,\n    {\n      \"b\": true\n    }\n  ],\n  \"c\": {}\n}");
  auto back = ParseJson(DumpJson(j));
  ASSERT_TRUE(back);
  // 1.0 was printed as "1" and comes back as an integer, yet the library compares numbers by
  // value. "bad" could not match, its byte having been replaced.
  EXPECT_EQ((*back)["n"], j["n"]);
}

TEST(ReadField, ReadsTypesKeepsZeroValuesAndNamesMismatches) {
  auto doc = ParseJson(R"({"b":true,"s":"x","i":-7,"big":9223372036854775808,"f":1.5,"l":["a",null],
                           "li":[1,2],"nul":null,"o":{"k":1}})");
  ASSERT_TRUE(doc);
  bool b = false;
  // A non-empty start value shows that null and absent members leave the target untouched rather
  // than clearing it.
  std::string s = "keep", missing = "zero";
  int64_t i = 0;
  int small = 0;
  double f = 0;
  std::vector<std::string> l;
  std::vector<int64_t> li;
  Json o;
  EXPECT_TRUE(ReadField(*doc, "b", b));
  EXPECT_TRUE(ReadField(*doc, "s", s));
  EXPECT_TRUE(ReadField(*doc, "i", i));
  EXPECT_TRUE(ReadField(*doc, "i", small));
  EXPECT_TRUE(ReadField(*doc, "f", f));
  EXPECT_TRUE(ReadField(*doc, "l", l));
  EXPECT_TRUE(ReadField(*doc, "li", li));
  EXPECT_TRUE(ReadField(*doc, "o", o));
  EXPECT_TRUE(ReadField(*doc, "nul", missing));
  EXPECT_TRUE(ReadField(*doc, "absent", missing));
  EXPECT_TRUE(b);
  EXPECT_EQ(s, "x");
  EXPECT_EQ(i, -7);
  EXPECT_EQ(small, -7);
  EXPECT_EQ(f, 1.5);
  // A null element becomes "" instead of being dropped, so later elements keep their positions.
  EXPECT_EQ(l, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(li, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(o["k"], 1);
  EXPECT_EQ(missing, "zero");

  struct Case {
    std::string error;
    Status got;
  };
  std::string str;
  int64_t num = 5;
  bool flag = false;
  std::vector<std::string> list;
  // The reads run while this array is built. A number that is fractional or beyond int64 (here
  // 2^63) is quoted in the message; a wrong list element is reported with the element type, a
  // non-list with "[]string".
  const Case cases[] = {
      {"json: cannot unmarshal number into field i of type string", ReadField(*doc, "i", str)},
      {"json: cannot unmarshal string into field s of type int64", ReadField(*doc, "s", num)},
      {"json: cannot unmarshal number 1.5 into field f of type int64", ReadField(*doc, "f", num)},
      {"json: cannot unmarshal number 9223372036854775808 into field big of type int64", ReadField(*doc, "big", num)},
      {"json: cannot unmarshal object into field o of type bool", ReadField(*doc, "o", flag)},
      {"json: cannot unmarshal number into field li of type string", ReadField(*doc, "li", list)},
      {"json: cannot unmarshal string into field s of type []string", ReadField(*doc, "s", list)},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got) << c.error;
    EXPECT_EQ(c.got.error().Message(), c.error);
  }
  EXPECT_EQ(num, 5);  // a failed read leaves the value alone
  EXPECT_FALSE(ReadField(Json::array(), "x", str));
}

TEST(SetOmitEmpty, SkipsZeroValues) {
  Json j = Json::object();
  // The explicit types choose the overload: a bare literal "" would convert to bool, and a bare 0
  // would be ambiguous.
  SetOmitEmpty(j, "s", std::string());
  SetOmitEmpty(j, "b", false);
  SetOmitEmpty(j, "i", int64_t{0});
  SetOmitEmpty(j, "l", std::vector<std::string>{});
  EXPECT_EQ(DumpJson(j), "{}");
  SetOmitEmpty(j, "s", std::string("x"));
  SetOmitEmpty(j, "b", true);
  SetOmitEmpty(j, "i", int64_t{3});
  SetOmitEmpty(j, "l", std::vector<std::string>{"a"});
  EXPECT_EQ(DumpJson(j), R"({"s":"x","b":true,"i":3,"l":["a"]})");
}

}  // namespace
}  // namespace veltra::core
