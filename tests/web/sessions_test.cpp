#include "support/temp_home.hpp"
#include "tunara/config/config.hpp"
#include "tunara/web/api/sessions.hpp"

#include <gtest/gtest.h>

namespace tunara {
namespace {

TEST(ClientId, OnlyASingleFolderNameIsUsable) {
    struct Case {
        std::string id;
        bool usable;
    };
    const Case cases[] = {
        {"tab-4f2a", true},
        {"0.7731", true},
        {"...", true},
        {"..a", true},
        {"caf\xc3\xa9", true},
        {std::string(255, 'a'), true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"../other", false},
        {"/", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {std::string(256, 'a'), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_usable_client_id(c.id), c.usable)
            << "id of " << c.id.size() << " bytes: " << c.id;
    }
}

TEST(ClientId, SessionFoldersLieInTheProgramDirectory) {
    const test::TempHome home;
    const auto root = get_tunara_path() / "web" / "sessions";
    EXPECT_EQ(sessions_folder(), root);
    EXPECT_EQ(session_folder("tab-1"), root / "tab-1");
    EXPECT_EQ(session_folder("...").parent_path(), root);
}

}  // namespace
}  // namespace tunara
