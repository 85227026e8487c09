/*
 * Checks a copy-on-write optional from three sides: when two holders share one stored value, how
 * it compares and converts like std::optional, and how it is written to JSON. Sharing is observed
 * through sharesStorageWith and through addresses, since equal contents alone would not show
 * whether a copy was made. Writes go through mutate(), the point at which a shared value is
 * separated.
 */
#include "platform/CowOptional.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace morvane;

TEST(CowOptional, SharesUntilChanged) {
    CowOptional<std::vector<int>> original = std::vector<int>{1, 2, 3};
    CowOptional<std::vector<int>> snapshot = original;
    EXPECT_TRUE(snapshot.sharesStorageWith(original));
    EXPECT_EQ(&*snapshot, &*original) << "a copy reads the shared value";
    // snapshot still refers to the same vector, so mutate() has to give original its own copy
    // before the 9 is written.
    original.mutate()[0] = 9;
    EXPECT_FALSE(snapshot.sharesStorageWith(original));
    EXPECT_EQ(*snapshot, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(*original, (std::vector<int>{9, 2, 3}));

    CowOptional<std::vector<int>> alone = std::vector<int>{4};
    // A detach would copy the vector into another buffer, so an unchanged data address after the
    // write proves that nothing was copied.
    const int* before = alone->data();
    alone.mutate()[0] = 5;
    EXPECT_EQ(alone->data(), before) << "an unshared value changes in place";

    CowOptional<std::vector<int>> empty;
    empty.mutate().push_back(7);
    EXPECT_EQ(*empty, std::vector<int>{7}) << "changing an empty holder starts from a default";
}

TEST(CowOptional, BehavesAsAnOptional) {
    CowOptional<std::string> value;
    EXPECT_FALSE(value.has_value());
    EXPECT_THROW((void)value.value(), std::bad_optional_access);
    EXPECT_EQ(value, std::nullopt);
    EXPECT_EQ(value.optional(), std::nullopt);

    value = std::string("a");
    EXPECT_TRUE(value);
    EXPECT_EQ(value, std::string("a"));
    EXPECT_EQ(value, std::optional<std::string>("a"));
    EXPECT_NE(value, std::optional<std::string>());
    const std::optional<std::string> plain = value;
    EXPECT_EQ(plain, "a");

    value = std::optional<std::string>();
    EXPECT_FALSE(value);
    // The arguments go to the string constructor as count and character, so 2 and 'b' make "bb".
    value.emplace(2, 'b');
    EXPECT_EQ(*value, "bb");
    value.reset();
    EXPECT_EQ(value, CowOptional<std::string>());
}

TEST(CowOptional, ComparesStorageThenValue) {
    const CowOptional<std::string> a = std::string("x");
    const CowOptional<std::string> b = std::string("x");
    EXPECT_FALSE(a.sharesStorageWith(b));
    EXPECT_EQ(a, b) << "separate storage with equal values";
    EXPECT_NE(a, CowOptional<std::string>(std::string("y")));
    EXPECT_NE(a, CowOptional<std::string>());
    EXPECT_EQ(CowOptional<std::string>(), CowOptional<std::string>(std::nullopt));
}

TEST(CowOptional, CodesAsItsValueAndLeavesAnEmptyOneOut) {
    Json j = Json::object();
    putOptional(j, "absent", CowOptional<double>());
    putOptional(j, "present", CowOptional<double>(0.5));
    EXPECT_EQ(JsonWriter::write(j), R"({"present":0.5})");
}

TEST(CowOptional, ReadsAsAPlainOptionalInPlace) {
    const CowOptional<std::string> value = std::string("a");
    const std::optional<std::string>& plain = value;
    EXPECT_EQ(&*plain, &*value) << "a plain optional reads the shared value, not a copy";
    const CowOptional<std::string> snapshot = value;
    EXPECT_EQ(&value.optional(), &snapshot.optional());
    const std::optional<std::string>& none = CowOptional<std::string>();
    // The temporary holder is already destroyed here, so the empty optional behind this reference
    // has to outlive it.
    EXPECT_FALSE(none.has_value());
}
