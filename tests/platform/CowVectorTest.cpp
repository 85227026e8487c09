/*
 * Checks that copies of a copy-on-write list share storage until one is changed through mutate(),
 * and that the list compares, encodes and decodes by its elements.
 */
#include "platform/CowVector.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

using namespace morvane;

TEST(CowVector, SharesUntilChanged) {
    CowVector<int> original{1, 2, 3};
    CowVector<int> snapshot = original;
    EXPECT_TRUE(snapshot.sharesStorageWith(original));
    original.mutate()[0] = 9;
    EXPECT_FALSE(snapshot.sharesStorageWith(original));
    EXPECT_EQ(snapshot.vector(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(original.vector(), (std::vector<int>{9, 2, 3}));

    CowVector<int> alone{4};
    // The address of the first element would differ after the write if mutate() had copied the
    // list.
    const int* before = &alone[0];
    alone.mutate()[0] = 5;
    EXPECT_EQ(&alone[0], before) << "an unshared list changes in place";
}

TEST(CowVector, ComparesByValueAndCodesAsAnArray) {
    EXPECT_EQ(CowVector<int>({1, 2}), CowVector<int>({1, 2}));
    EXPECT_NE(CowVector<int>({1, 2}), CowVector<int>({2, 1}));
    EXPECT_EQ(CowVector<int>(), CowVector<int>(std::vector<int>{}));
    EXPECT_EQ(JsonWriter::write(Json(CowVector<double>{0.5, 2})), "[0.5,2]");
    EXPECT_EQ(decode<CowVector<double>>(parseJson("[0.5,2]")), (CowVector<double>{0.5, 2}));
    // An empty list is still written, as [], whereas putOptional leaves an empty optional out.
    EXPECT_EQ(JsonWriter::write(Json(CowVector<int>())), "[]");
}
