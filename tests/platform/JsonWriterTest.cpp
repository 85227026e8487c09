/*
 * Pins the exact text JsonWriter produces, so any change to key order, number format, escaping or
 * indentation fails here. The compact form comes from write and the indented one from writePretty.
 * Number texts are also parsed back to show that no precision is lost, and a number that JSON
 * cannot express must raise JsonError.
 */
#include "platform/JsonWriter.h"
#include "platform/JsonReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace morvane;

namespace {

struct NumberCase {
    double value;
    const char* text;
};

TEST(JsonWriter, PinsTheCanonicalForm) {
    Json range = Json::array({Json{{"start", 0.0}, {"end", 12.5}, {"black", false}}});
    EXPECT_EQ(JsonWriter::write(range), R"([{"black":false,"end":12.5,"start":0}])");
}

TEST(JsonWriter, WritesNumbersInShortestRoundTripForm) {
    // Shortest means the fewest digits that still identify the double: 0.1 needs one, while 0.1 +
    // 0.2 needs seventeen because it is not the same double as 0.3.
    const NumberCase cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {12.5, "12.5"},
        {0.1, "0.1"},
        {1e21, "1e+21"},
        {1e-7, "1e-07"},
        {0.45, "0.45"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-250.0, "-250"},
        {31536000.0, "31536000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonWriter::write(Json(c.value)), c.text) << c.text;
        // Negative zero compares equal to zero, so its sign is checked only by the text comparison
        // above.
        EXPECT_EQ(parseJson(c.text).get<double>(), c.value) << "round trip of " << c.text;
    }
    // Integers past 2^53 keep every digit, which they would lose if written through a double.
    EXPECT_EQ(JsonWriter::write(Json(std::int64_t{-9007199254740993})), "-9007199254740993");
    EXPECT_EQ(JsonWriter::write(Json(std::uint64_t{18446744073709551615ull})),
              "18446744073709551615");
}

TEST(JsonWriter, EscapesStrings) {
    EXPECT_EQ(JsonWriter::write(Json("a/b\"c\\d\n\t\x01 Тромбалка")),
              R"("a\/b\"c\\d\n\t\u0001 Тромбалка")");
}

TEST(JsonWriter, SortsKeysAtEveryDepth) {
    Json value = Json::parse(R"({"b":{"z":1,"a":[{"y":true,"x":null}]},"a":"q","B":2})");
    // Keys sort by character code, not alphabetically, so "B" comes before "a".
    EXPECT_EQ(JsonWriter::write(value), R"({"B":2,"a":"q","b":{"a":[{"x":null,"y":true}],"z":1}})");
}

TEST(JsonWriter, PrettyPrints) {
    Json value =
        Json::parse(R"({"segments":[],"version":23,"range":{"end":1.5,"start":0},"tags":[1,2]})");
    // The colon has a space on both sides, an empty array stays on one line, and no newline
    // follows the last brace.
    EXPECT_EQ(JsonWriter::writePretty(value), "{\n"
                                              "  \"range\" : {\n"
                                              "    \"end\" : 1.5,\n"
                                              "    \"start\" : 0\n"
                                              "  },\n"
                                              "  \"segments\" : [],\n"
                                              "  \"tags\" : [\n"
                                              "    1,\n"
                                              "    2\n"
                                              "  ],\n"
                                              "  \"version\" : 23\n"
                                              "}");
}

TEST(JsonWriter, RefusesNumbersThatAreNotFinite) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        Json value = {{"clips", Json::array({Json{{"gain", bad}}})}};
        try {
            JsonWriter::write(value);
            FAIL() << "wrote a non-finite number";
        } catch (const JsonError& e) {
            // The path runs from the root through the array index to the member, as it does for
            // errors in reading.
            EXPECT_EQ(e.path(), "clips[0].gain");
        }
    }
}

} // namespace
