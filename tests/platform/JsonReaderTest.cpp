/*
 * Decodes JSON text into C++ values and checks both the results and the wording of the errors. The
 * local types plug into the decoder in two ways: Range through a from_json overload found by
 * argument-dependent lookup, Mode through a specialization of EnumNames. Bad text fails in
 * parseJson and a bad value in decode, and both report it by throwing JsonError.
 */
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace morvane;

namespace {

enum class Mode { lossless, precise };

struct Range {
    double start = 0;
    double end = 0;
    bool black = false;
    int repeat = 1;
    std::optional<QString> label;
    CowVector<double> marks;
    bool operator==(const Range&) const = default;
};

} // namespace

// A template can only be specialized in a namespace that encloses it, so the unnamed namespace
// closes before this and opens again after it.
template <> struct morvane::EnumNames<Mode> {
    static constexpr std::array values{std::pair{Mode::lossless, "lossless"},
                                       std::pair{Mode::precise, "precise"}};
};

namespace {

// The fallbacks repeat the struct's own defaults, so an object with only start and end equals a
// Range with just those two set. Members not asked for here, such as "x" in the first test, are
// ignored.
void from_json(const Json& j, Range& range) {
    ObjectReader r(j);
    range.start = r.required<double>("start");
    range.end = r.required<double>("end");
    range.black = r.optional<bool>("black", false);
    range.repeat = r.optional<int>("repeat", 1);
    range.label = r.optional<QString>("label");
    range.marks = r.optional<CowVector<double>>("marks", {});
}

// Joins path and reason so that one string comparison covers both. An error at the root has an
// empty path, and the text then begins with ": ".
std::string failurePath(const std::function<void()>& read) {
    try {
        read();
    } catch (const JsonError& e) {
        return e.path() + ": " + e.reason();
    }
    return "no error";
}

TEST(JsonReader, ReadsRequiredAndOptionalMembers) {
    const Json j =
        parseJson(R"({"start":0,"end":12.5,"label":"Вступление","marks":[1,2.5],"x":1})");
    const Range range = decode<Range>(j);
    EXPECT_EQ(range, (Range{0, 12.5, false, 1, QStringLiteral("Вступление"), {1.0, 2.5}}));

    // An explicit null counts as an absent label and gives nullopt.
    const Range minimal = decode<Range>(parseJson(R"({"start":1,"end":2,"label":null})"));
    EXPECT_EQ(minimal, (Range{1, 2, false, 1, std::nullopt, {}}));
}

TEST(JsonReader, ReportsTheFailingMemberWithItsPath) {
    struct Case {
        const char* json;
        const char* expected;
    };
    // Paths grow from the outside in: array index, member, then the index inside marks. The value
    // 3000000000 is whole but exceeds the 2147483647 that a 32-bit int can hold.
    const Case cases[] = {
        {R"([{"start":0,"end":1},{"end":1}])", "[1].start: required member is missing"},
        {R"([{"start":"0","end":1}])", "[0].start: expected a number"},
        {R"([{"start":0,"end":1,"repeat":12.5}])",
         "[0].repeat: expected an integer, got a fraction"},
        {R"([{"start":0,"end":1,"repeat":3000000000}])", "[0].repeat: integer out of range"},
        {R"([{"start":0,"end":1,"repeat":true}])", "[0].repeat: expected an integer"},
        {R"([{"start":0,"end":1,"black":1}])", "[0].black: expected a Boolean"},
        {R"([{"start":0,"end":1,"marks":[1,"x"]}])", "[0].marks[1]: expected a number"},
        {R"([{"start":0,"end":1,"label":7}])", "[0].label: expected a string"},
        {R"({"start":0})", ": expected an array"},
        {R"([3])", "[0]: expected an object"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failurePath([&] { decode<std::vector<Range>>(parseJson(c.json)); }), c.expected)
            << c.json;
}

TEST(JsonReader, ChecksIntegersAgainstTheirType) {
    // A fraction of zero still makes a whole number, so 12.0 is accepted where 12.5 is refused.
    EXPECT_EQ(decode<int>(parseJson("12.0")), 12);
    // This is -(2^53 + 1), which a double cannot hold; a detour through double would end in 992.
    EXPECT_EQ(decode<std::int64_t>(parseJson("-9007199254740993")), -9007199254740993);
    EXPECT_EQ(decode<std::uint8_t>(parseJson("255")), 255);
    EXPECT_THROW(decode<std::uint8_t>(parseJson("256")), JsonError);
    EXPECT_THROW(decode<unsigned>(parseJson("-1")), JsonError);
    EXPECT_THROW(decode<std::int64_t>(parseJson("9.3e18")), JsonError);
    // 2^64 - 1 is too large for the signed type, yet the unsigned one below must take it exactly.
    EXPECT_THROW(decode<std::int64_t>(parseJson("18446744073709551615")), JsonError);
    EXPECT_EQ(decode<std::uint64_t>(parseJson("18446744073709551615")), UINT64_MAX);
}

TEST(JsonReader, ReadsEnumerationsAndIdentitiesStrictly) {
    EXPECT_EQ(decode<Mode>(Json("precise")), Mode::precise);
    EXPECT_EQ(Json(Mode::lossless), Json("lossless"));
    EXPECT_THROW(decode<Mode>(Json("Precise")), JsonError);
    EXPECT_THROW(decode<Mode>(Json(1)), JsonError);

    const QUuid id = decode<QUuid>(Json("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    EXPECT_EQ(JsonWriter::write(Json(id)), R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")");
    // Only the hyphenated form without braces passes, although QUuid itself can parse braces. The
    // other entries include one with no hyphens, one a digit short and one with a letter that is
    // not hexadecimal.
    for (const char* bad :
         {"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", "E621E1F8C36C495A93FC0C247A3E6E5F",
          "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", ""})
        EXPECT_THROW(decode<QUuid>(Json(bad)), JsonError) << bad;
}

TEST(JsonReader, TurnsBrokenTextIntoAnError) {
    for (const char* text : {R"({"start":0,"end")", "", "[1,]", "1e400", "{\"a\":NaN}"})
        EXPECT_THROW(parseJson(text), JsonError) << text;
}

} // namespace
