/*
 * Checks how spotify_id turns what a user may type into the bare ID of one expected kind of item.
 * The first test is a table of accepted texts, each with the kind asked for and the ID that must
 * come back. The second lists texts that must throw SpotifyError, with the whole message compared.
 * Nothing here needs a client or a server.
 */
#include "support/expect_error.hpp"
#include "tunara/services/spotify/spotify.hpp"
#include "tunara/services/spotify/spotify_links.hpp"

#include <gtest/gtest.h>

namespace tunara {
namespace {

TEST(SpotifyId, ReadsLinksUrisAndBareIds) {
    struct Case {
        std::string text;
        std::string kind;
        std::string id;
    };
    // A bare ID says nothing of its kind, so the kind asked for is taken on trust. Elsewhere the
    // rows fix what is dropped (outer whitespace, query, fragment, locale and embed segments) and
    // that user names are percent-decoded: "caf%C3%A9.fan" comes back with the bytes C3 A9.
    const std::vector<Case> cases = {
        {"2xR7kQp4LmN8vB3cZ1sT6d", "track", "2xR7kQp4LmN8vB3cZ1sT6d"},
        {"  2xR7kQp4LmN8vB3cZ1sT6d\n", "track", "2xR7kQp4LmN8vB3cZ1sT6d"},
        {"spotify:track:2xR7kQp4LmN8vB3cZ1sT6d", "track", "2xR7kQp4LmN8vB3cZ1sT6d"},
        {"https://open.spotify.com/track/2xR7kQp4LmN8vB3cZ1sT6d", "track", "2xR7kQp4LmN8vB3cZ1sT6d"},
        {"https://open.spotify.com/track/2xR7kQp4LmN8vB3cZ1sT6d?si=a1b2c3d4e5f6g7h8&utm_source=copy-link",
         "track", "2xR7kQp4LmN8vB3cZ1sT6d"},
        {"https://open.spotify.com/intl-de/track/2xR7kQp4LmN8vB3cZ1sT6d", "track", "2xR7kQp4LmN8vB3cZ1sT6d"},
        {"https://open.spotify.com/embed/album/1aB2cD3eF4gH5iJ6kL7mN8#top", "album", "1aB2cD3eF4gH5iJ6kL7mN8"},
        {"open.spotify.com/artist/0pL9oK8iJ7uH6yG5tF4rD3", "artist", "0pL9oK8iJ7uH6yG5tF4rD3"},
        // An album link that highlights a track is still an album link.
        {"https://open.spotify.com/album/1aB2cD3eF4gH5iJ6kL7mN8?highlight=spotify:track:2xR7kQp4LmN8vB3cZ1sT6d",
         "album", "1aB2cD3eF4gH5iJ6kL7mN8"},
        {"https://open.spotify.com/user/some.one/playlist/3pQ8rS1tU6vW2xY7zA4bC9", "playlist",
         "3pQ8rS1tU6vW2xY7zA4bC9"},
        {"spotify:user:some.one:playlist:3pQ8rS1tU6vW2xY7zA4bC9", "playlist", "3pQ8rS1tU6vW2xY7zA4bC9"},
        {"https://open.spotify.com/user/caf%C3%A9.fan?si=x", "user", "caf\xC3\xA9.fan"},
        {"spotify:user:track", "user", "track"},
        {"fakeuser", "user", "fakeuser"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(spotify_id(c.text, c.kind), c.id);
    }
}

TEST(SpotifyId, RefusesTextThatNamesNoItemOfThatKind) {
    // The first two texts are well-formed but name an album, so a valid ID alone is not enough
    // when its link or URI states another kind.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"spotify:album:1aB2cD3eF4gH5iJ6kL7mN8", "track"},
        {"https://open.spotify.com/album/1aB2cD3eF4gH5iJ6kL7mN8", "track"},
        {"https://open.spotify.com/track/", "track"},
        {"", "track"},
        {"../me", "track"},            // would leave the item's path
        {"abc?x=1", "album"},
        {"https://open.spotify.com/user/", "user"},
    };
    for (const auto& [text, kind] : cases) {
        SCOPED_TRACE(text);
        EXPECT_ERROR(spotify_id(text, kind), SpotifyError,
                     "'" + text + "' is not a Spotify " + kind + " link, URI or ID");
    }
    // The message is written out once as a literal, so the expected wording does not rest only on
    // the concatenation in the loop.
    EXPECT_ERROR(spotify_id("spotify:album:1aB2cD3eF4gH5iJ6kL7mN8", "track"), SpotifyError,
                 "'spotify:album:1aB2cD3eF4gH5iJ6kL7mN8' is not a Spotify track link, URI or ID");
}

}  // namespace
}  // namespace tunara
