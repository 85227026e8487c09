/*
 * Checks the dashed and the undashed text of a UUID, and that parsing takes the dashed one in
 * either letter case.
 */
#include "platform/Uuid.h"

#include <gtest/gtest.h>

using namespace morvane;

TEST(Uuid, FormatsAndParsesTheTwoForms) {
    const QUuid id = QUuid::fromString(QStringLiteral("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"));
    EXPECT_EQ(Uuid::text(id), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(Uuid::label(id), QStringLiteral("E621E1F8C36C495A93FC0C247A3E6E5F"));
    EXPECT_EQ(Uuid::parse(Uuid::text(id)), id);
    EXPECT_EQ(Uuid::parse(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")), id);
    EXPECT_EQ(Uuid::parse(QStringLiteral("00000000-0000-0000-0000-000000000000")), QUuid());
    // Among these are the undashed label, a text one digit too long, an underscore in a dash's
    // place and a Cyrillic last letter at the right length.
    for (const char* bad :
         {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",
          "E621E1F8_C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5Я"})
        EXPECT_FALSE(Uuid::parse(QString::fromUtf8(bad))) << bad;
}
