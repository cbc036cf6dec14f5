// Extraction children started ahead of their downloads, with a stand-in
// program that notes how it was started and what it read.

#include "tunara/net/endpoints.hpp"
#include "tunara/providers/audio/extraction_reserve.hpp"
#include "tunara/providers/audio/media_extractor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "support/temp_home.hpp"

namespace tunara {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::read_file;
using test::TempDir;
using test::TempHome;

using test::lines_of;

// The words after the handler's own, which every call shares.
std::vector<std::string> call_words(const std::vector<std::string>& words) {
    const auto first = std::find(words.begin(), words.end(), "--print-json");
    return {first, words.end()};
}

class ExtractionReserveTest : public ::testing::Test {
protected:
    ExtractionReserveTest() {
        // Notes its arguments as soon as it runs, then what it read, then
        // answers like the program.
        program_ = (bin_.path() / "extractor").string();
        std::ofstream(program_) << "#!/bin/sh\n"
                                << "log=" << bin_.path().string() << "/run.$$\n"
                                << "printf '%s\\n' \"$@\" > \"$log.args\"\n"
                                << "if [ \"$(eval echo \\${$#})\" = - ]; then\n"
                                << "  cat > \"$log.part\"; mv \"$log.part\" \"$log.in\"\nfi\n"
                                << R"(echo '{"id": "x1", "ext": "m4a", "title": "X", "url": "u"}')"
                                << "\n";
        ::chmod(program_.c_str(), 0755);
        set_endpoint_url(Endpoint::youtube_music, "http://127.0.0.1:9");
    }
    ~ExtractionReserveTest() override { reset_endpoints(); }

    MediaExtractor make() const {
        MediaExtractorOptions options;
        options.program = program_;
        options.extraction_args = "--no-part";
        return MediaExtractor(std::move(options));
    }
    // The runs so far: their arguments and, for those that read it, their input.
    struct Run {
        std::vector<std::string> args;
        std::optional<std::string> input;
    };
    std::vector<Run> runs() const {
        std::vector<Run> found;
        for (const auto& entry : std::filesystem::directory_iterator(bin_.path())) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with("run.") || !name.ends_with(".args")) continue;
            Run run{lines_of(read_file(entry.path())), std::nullopt};
            const auto input = entry.path().parent_path() /
                               (name.substr(0, name.size() - 5) + ".in");
            if (std::filesystem::exists(input)) run.input = read_file(input);
            found.push_back(std::move(run));
        }
        return found;
    }
    void wait_for_runs(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (runs().size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
    }

    TempHome home_;
    TempDir bin_;
    std::string program_;
};

TEST_F(ExtractionReserveTest, ADownloadTakesAChildStartedAheadThatReadsItsLinkFromItsInput) {
    const std::string link = "http://127.0.0.1:9/watch?v=x1";
    auto reserve = std::make_shared<ExtractionReserve>(2);
    MediaExtractor extractor = make();
    extractor.use_reserve(reserve);

    extractor.prepare_downloads(link);  // no batch yet: nothing starts
    EXPECT_EQ(reserve->waiting(), 0u);
    reserve->begin_batch(3);
    extractor.prepare_downloads(link);
    EXPECT_EQ(reserve->waiting(), 2u);
    wait_for_runs(2);
    ASSERT_EQ(runs().size(), 2u);  // running before any download asked
    for (const Run& run : runs()) EXPECT_FALSE(run.input.has_value());

    const MediaInfo info = extractor.extract_info(link, /*download=*/true);
    EXPECT_EQ(info.id, "x1");
    wait_for_runs(3);
    std::vector<Run> seen = runs();
    ASSERT_EQ(seen.size(), 3u);  // the one taken was replaced
    const auto done = std::find_if(seen.begin(), seen.end(),
                                   [](const Run& run) { return run.input.has_value(); });
    ASSERT_NE(done, seen.end());
    EXPECT_EQ(*done->input, link + "\n");
    // The command it would have been started with, the link read from its
    // input instead of following "--"; only the extractors of the source.
    const std::vector<std::string> words = call_words(done->args);
    EXPECT_THAT(std::vector<std::string>(words.end() - 5, words.end()),
                ElementsAre("--use-extractors", "youtube,generic", "--no-part", "--batch-file", "-"));

    // Two downloads remain expected, but at most two wait at a time.
    EXPECT_EQ(reserve->waiting(), 2u);
    reserve->end_batch();
    EXPECT_EQ(reserve->waiting(), 0u);
}

TEST_F(ExtractionReserveTest, ChildrenStartedWhileTheSongsAreListedCountForTheBatch) {
    const std::string link = "http://127.0.0.1:9/watch?v=x1";
    auto reserve = std::make_shared<ExtractionReserve>(4);
    MediaExtractor extractor = make();
    extractor.use_reserve(reserve);

    reserve->expect_ahead(2);
    extractor.prepare_downloads(link);
    EXPECT_EQ(reserve->waiting(), 2u);
    // A batch of one: the two started ahead are more than it needs, and no
    // more start for it.
    reserve->begin_batch(1);
    EXPECT_EQ(extractor.extract_info(link, true).id, "x1");
    EXPECT_EQ(reserve->waiting(), 1u);
    reserve->end_batch();
    EXPECT_EQ(reserve->waiting(), 0u);
    wait_for_runs(2);
    EXPECT_EQ(runs().size(), 2u);
}

TEST_F(ExtractionReserveTest, OtherLinksAreNotRestrictedAndWithoutABatchADownloadStartsItsOwn) {
    auto reserve = std::make_shared<ExtractionReserve>(1);
    MediaExtractor extractor = make();
    extractor.use_reserve(reserve);
    struct Case {
        std::string name;
        std::string link;
        bool batch;
        std::vector<std::string> last_words;  // from the user's on
        bool link_on_input;
    };
    const std::vector<Case> cases = {
        {"a link of no source we search, in a batch", "http://elsewhere.test/v/1", true,
         {"--no-part", "--batch-file", "-"}, true},
        {"a link of no source we search, no batch", "http://elsewhere.test/v/1", false,
         {"--no-part", "--", "http://elsewhere.test/v/1"}, false},
        {"a link of ours, no batch", "http://127.0.0.1:9/watch?v=x1", false,
         {"--no-part", "--", "http://127.0.0.1:9/watch?v=x1"}, false},
        // The program would take a list line starting with "#" for a comment.
        {"a link that is no list line, in a batch", "#frag", true, {"--no-part", "--", "#frag"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.batch) reserve->begin_batch(1);
        EXPECT_EQ(extractor.extract_info(c.link, true).id, "x1");
        if (c.batch) reserve->end_batch();
        const std::vector<Run> seen = runs();
        const auto run = std::find_if(seen.begin(), seen.end(), [&](const Run& r) {
            return r.input == c.link + "\n" ||
                   std::find(r.args.begin(), r.args.end(), c.link) != r.args.end();
        });
        ASSERT_NE(run, seen.end());
        EXPECT_EQ(run->input.has_value(), c.link_on_input);
        const bool ours = c.link.starts_with("http://127.0.0.1:9/");
        EXPECT_EQ(std::find(run->args.begin(), run->args.end(), "--use-extractors") !=
                      run->args.end(),
                  ours);
        EXPECT_EQ(std::vector<std::string>(run->args.end() - 3, run->args.end()), c.last_words);
        for (const auto& entry : std::filesystem::directory_iterator(bin_.path())) {
            if (entry.path().filename().string().starts_with("run.")) {
                std::filesystem::remove(entry.path());
            }
        }
    }
}

// A release from before the choice of extractors stops at the option; it
// is run again without it, and never given it again.
TEST_F(ExtractionReserveTest, AProgramWithoutTheChoiceOfExtractorsIsRunAsBefore) {
    const std::string old_program = (bin_.path() / "old-extractor").string();
    std::ofstream(old_program)
        << "#!/bin/sh\n"
        << "echo \"$*\" >> " << (bin_.path() / "old-runs").string() << "\n"
        << "for word in \"$@\"; do if [ \"$word\" = --use-extractors ]; then\n"
        << "  echo 'Usage: yt-dlp [OPTIONS] URL [URL...]' >&2\n"
        << "  echo 'yt-dlp: error: no such option: --use-extractors' >&2; exit 2\n"
        << "fi; done\n"
        << "if [ \"$(eval echo \\${$#})\" = - ]; then cat > /dev/null; fi\n"
        << R"(echo '{"id": "x1", "ext": "m4a", "title": "X", "url": "u"}')" << "\n";
    ::chmod(old_program.c_str(), 0755);
    MediaExtractorOptions options;
    options.program = old_program;
    MediaExtractor extractor(std::move(options));
    auto reserve = std::make_shared<ExtractionReserve>(1);
    extractor.use_reserve(reserve);
    reserve->begin_batch(3);

    const std::string link = "http://127.0.0.1:9/watch?v=x1";
    extractor.prepare_downloads(link);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(extractor.extract_info(link, true).id, "x1") << i;
    reserve->end_batch();

    // The children started with the option fail; after the first refusal
    // every run goes without it.
    const auto runs = lines_of(read_file(bin_.path() / "old-runs"));
    ASSERT_GE(runs.size(), 4u);
    std::size_t with_choice = 0;
    for (const auto& run : runs) with_choice += run.find("--use-extractors") != std::string::npos;
    // The child started ahead, and, when that one has ended already, the
    // one started in its place and the one kept ready after it.
    EXPECT_LE(with_choice, 3u);
    EXPECT_GE(runs.size() - with_choice, 3u);  // every download, without it
    EXPECT_EQ(runs.back().find("--use-extractors"), std::string::npos);
}

TEST(ExtractorsForLinks, OnlyTheSourcesWeSearchHaveTheirsNamed) {
    set_endpoint_url(Endpoint::youtube_music, "http://127.0.0.1:4001");
    set_endpoint_url(Endpoint::youtube, "https://www.youtube.com");
    set_endpoint_url(Endpoint::soundcloud, "https://soundcloud.com");
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"http://127.0.0.1:4001/watch?v=abc", {"youtube", "generic"}},
        {"https://www.YouTube.com/watch?v=abc", {"youtube", "generic"}},
        {"https://soundcloud.com/artist/song", {"soundcloud", "generic"}},
        {"http://127.0.0.1:4002/watch?v=abc", {}},  // another port: another site
        {"https://vimeo.example/123", {}},
        {"not a link", {}},
    };
    for (const auto& [link, names] : cases) EXPECT_EQ(extractors_for(link), names) << link;
    reset_endpoints();
}

}  // namespace
}  // namespace tunara
